// The simulated PC's registry: registry.json in the machine's folder. Each hive ("HKLM", "HKCU",
// "HKCR", "HKU") is a key node {"keys": {name: node}, "values": {name: {"type", "data"}}}; data
// is text (REG_SZ, REG_EXPAND_SZ), a number (REG_DWORD, REG_QWORD), a list of texts
// (REG_MULTI_SZ) or lower-case hex digits (REG_BINARY). Names keep their case and match without it.
// A node's "written" is its last write time as a FILETIME number; a node without one has no
// readable time. A node with "denied": true cannot be opened (reg_key_state says unreadable).
#include "platform/registry.h"
#include "platform/env.h"
#include "platform/sim/store.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace zelto::platform {
namespace {

using json = nlohmann::json;
// Passed to read_doc_shared by the reads and to update_doc by the writes, so both sides work on
// the same document.
const char* const DOC = "registry.json";

// Names are compared by turning both sides into capitals with this; the stored name is not
// changed. The cast to unsigned char is needed because toupper is undefined for negative char
// values, which bytes of UTF-8 text can be.
std::string upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Splits at backslashes and slashes alike and drops empty pieces, so "\Software\\Foo/" gives
// {"Software", "Foo"}. An empty key gives no parts, which find_node and walk take as the hive
// itself.
std::vector<std::string> split_key(const std::string& key) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : key) {
        if (c == '\\' || c == '/') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

// The path a view really addresses: the 32-bit view of HKLM\SOFTWARE (and of HKCR) lives under
// WOW6432Node.
std::vector<std::string> view_path(RegHive hive, const std::string& key, RegView view) {
    auto parts = split_key(key);
    if (view != RegView::Wow64_32) return parts;
    // The node is put in only when the path does not name it already, so a caller that spells it
    // out is not sent one level too deep. In the 32-bit view of HKLM, "Software\Foo" becomes
    // {"Software", "WOW6432Node", "Foo"}, while "Software\Wow6432Node\Foo" stays as it is.
    if (hive == RegHive::LocalMachine && !parts.empty() && upper(parts[0]) == "SOFTWARE" &&
        (parts.size() < 2 || upper(parts[1]) != "WOW6432NODE"))
        parts.insert(parts.begin() + 1, "WOW6432Node");
    else if (hive == RegHive::ClassesRoot && (parts.empty() || upper(parts[0]) != "WOW6432NODE"))
        parts.insert(parts.begin(), "WOW6432Node");
    return parts;
}

// The member of obj whose name matches without case, or end.
json::iterator find_ci(json& obj, const std::string& name) {
    std::string up = upper(name);
    for (auto it = obj.begin(); it != obj.end(); ++it)
        if (upper(it.key()) == up) return it;
    return obj.end();
}

// The read-only counterpart of walk: it creates nothing, so it can work on the shared document.
// The pointer it returns points into doc, so the caller must hold the document for as long as it
// uses the node. A returned node is an object, which lets callers use value() and contains() on it
// directly.
const json* find_node(const json& doc, RegHive hive, const std::vector<std::string>& parts) {
    auto h = doc.find(reg_hive_name(hive));
    if (h == doc.end() || !h->is_object()) return nullptr;
    const json* node = &*h;
    for (auto& part : parts) {
        auto keys = node->find("keys");
        if (keys == node->end() || !keys->is_object()) return nullptr;
        const json* next = nullptr;
        std::string up = upper(part);
        for (auto it = keys->begin(); it != keys->end(); ++it)
            if (upper(it.key()) == up && it->is_object()) next = &*it;
        if (!next) return nullptr;
        node = next;
    }
    return node;
}

// The node, made (with its parents) when create is set; nullptr when missing.
json* walk(json& doc, RegHive hive, const std::vector<std::string>& parts, bool create) {
    // The subscripts below need an object: on a text, a number or a list, nlohmann's operator[]
    // with a name throws.
    if (!doc.is_object()) doc = json::object();
    std::string hn = reg_hive_name(hive);
    if (!doc.contains(hn) || !doc[hn].is_object()) {
        if (!create) return nullptr;
        doc[hn] = json::object();
    }
    json* node = &doc[hn];
    for (auto& part : parts) {
        if (!node->contains("keys") || !(*node)["keys"].is_object()) {
            if (!create) return nullptr;
            (*node)["keys"] = json::object();
        }
        json& keys = (*node)["keys"];
        auto it = find_ci(keys, part);
        if (it == keys.end()) {
            if (!create) return nullptr;
            // A new key gets the spelling the caller used; one found by find_ci keeps its stored
            // spelling. Nodes made on the way get no "written" here, so a parent made only to hold
            // a child has no readable time.
            keys[part] = json::object();
            node = &keys[part];
        } else {
            node = &*it;
        }
    }
    return node;
}

std::string to_hex(const std::vector<unsigned char>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (unsigned char b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Reads two digits at a time, in either case, and stops at the first pair that is not hex, keeping
// the bytes before it. A single digit left at the end is dropped: "abc" gives only 0xab, and
// "0aFz" only 0x0a.
std::vector<unsigned char> from_hex(const std::string& s) {
    std::vector<unsigned char> out;
    auto val = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    // Written as i + 1 < size, not i < size - 1, because size() is unsigned and would wrap round
    // on an empty text.
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        int hi = val(s[i]), lo = val(s[i + 1]);
        if (hi < 0 || lo < 0) break;
        out.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    return out;
}

json encode(const RegValue& v) {
    json data;
    switch (v.type) {
    case RegType::String:
    case RegType::ExpandString:
        data = v.text;
        break;
    case RegType::Dword:
        // Only the low 32 bits are stored: 0x100000001 is written as 1. decode masks in the same
        // way.
        data = static_cast<std::uint32_t>(v.number);
        break;
    case RegType::Qword:
        data = v.number;
        break;
    case RegType::MultiString:
        data = v.strings;
        break;
    case RegType::Binary:
        data = to_hex(v.bytes);
        break;
    }
    // nlohmann makes an object of this list because each inner pair starts with a text; it would
    // otherwise be an array.
    return {{"type", reg_type_name(v.type)}, {"data", data}};
}

// The reverse of encode, but strict about the file's content: an unknown type, or data of the
// wrong JSON kind, gives nothing instead of a default. In a list of texts, entries that are not
// texts are skipped and the rest kept.
std::optional<RegValue> decode(const json& j) {
    if (!j.is_object()) return std::nullopt;
    // A value without a "type" counts as REG_SZ, so a hand-written entry needs only its "data".
    auto type = reg_parse_type(j.value("type", std::string("REG_SZ")));
    if (!type) return std::nullopt;
    // The member is checked first because subscripting a const json with a missing name is
    // undefined. Missing data becomes null, which fails the kind check of every type below.
    const json data = j.contains("data") ? j["data"] : json();
    RegValue v;
    v.type = *type;
    switch (*type) {
    case RegType::String:
    case RegType::ExpandString:
        if (!data.is_string()) return std::nullopt;
        v.text = data.get<std::string>();
        break;
    case RegType::Dword:
    case RegType::Qword:
        if (!data.is_number_integer()) return std::nullopt;
        // A negative number keeps its two's complement bits: -1 reads as 0xffffffffffffffff for a
        // REG_QWORD and, after the mask below, as 0xffffffff for a REG_DWORD.
        v.number = data.is_number_unsigned() ? data.get<std::uint64_t>()
                                             : static_cast<std::uint64_t>(data.get<std::int64_t>());
        if (*type == RegType::Dword) v.number &= 0xffffffffu;
        break;
    case RegType::MultiString:
        if (!data.is_array()) return std::nullopt;
        for (auto& s : data)
            if (s.is_string()) v.strings.push_back(s.get<std::string>());
        break;
    case RegType::Binary:
        if (!data.is_string()) return std::nullopt;
        v.bytes = from_hex(data.get<std::string>());
        break;
    }
    return v;
}

// Now as a FILETIME: 100-nanosecond steps since 1 January 1601 UTC.
std::uint64_t filetime_now() {
    using namespace std::chrono;
    // Counted in nanoseconds and divided by 100 to get FILETIME steps. The constant added next is
    // the 11,644,473,600 seconds from 1601 to 1970 in the same steps.
    const auto since_1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
    return std::uint64_t(since_1970) + 116444736000000000ULL;
}

bool less_ci(const std::string& a, const std::string& b) {
    return upper(a) < upper(b);
}

} // namespace

std::optional<RegValue> reg_read(RegHive hive, const std::string& key, const std::string& name, RegView view,
                                 bool expand_refs) {
    auto shared = sim::read_doc_shared(DOC);
    const json& doc = *shared;
    const json* node = find_node(doc, hive, view_path(hive, key, view));
    if (!node || !node->contains("values") || !(*node)["values"].is_object()) return std::nullopt;
    std::string up = upper(name);
    for (auto& [k, v] : (*node)["values"].items()) {
        if (upper(k) != up) continue;
        auto value = decode(v);
        if (value && expand_refs && value->type == RegType::ExpandString) {
            // Once its references are expanded the value is reported as a plain String, so a
            // caller does not expand it a second time. Only the decoded copy changes; the document
            // keeps the unexpanded text.
            value->type = RegType::String;
            value->text = expand_vars(value->text);
        }
        return value;
    }
    return std::nullopt;
}

bool reg_write(RegHive hive, const std::string& key, const std::string& name, const RegValue& value,
               RegView view) {
    auto parts = view_path(hive, key, view);
    return sim::update_doc(DOC, [&](json& doc) {
               json* node = walk(doc, hive, parts, true);
               if (!node->contains("values") || !(*node)["values"].is_object())
                   (*node)["values"] = json::object();
               json& values = (*node)["values"];
               // An existing value is replaced under its stored name: writing "path" over "Path"
               // leaves one value, still called "Path". Its type may change with the write.
               auto it = find_ci(values, name);
               if (it != values.end())
                   *it = encode(value);
               else
                   values[name] = encode(value);
               (*node)["written"] = filetime_now();
               return json(true);
           }) == json(true);
}

bool reg_create_key(RegHive hive, const std::string& key, RegView view) {
    auto parts = view_path(hive, key, view);
    return sim::update_doc(DOC, [&](json& doc) {
               json* node = walk(doc, hive, parts, true);
               // A key that already has a time keeps it, so creating an existing key does not make
               // it look newly written.
               if (node && !node->contains("written")) (*node)["written"] = filetime_now();
               return json(node != nullptr);
           }) == json(true);
}

bool reg_delete_value(RegHive hive, const std::string& key, const std::string& name, RegView view) {
    auto parts = view_path(hive, key, view);
    return sim::update_doc(DOC, [&](json& doc) {
               json* node = walk(doc, hive, parts, false);
               if (!node || !node->contains("values") || !(*node)["values"].is_object()) return json(false);
               json& values = (*node)["values"];
               auto it = find_ci(values, name);
               if (it == values.end()) return json(false);
               values.erase(it);
               return json(true);
           }) == json(true);
}

bool reg_delete_tree(RegHive hive, const std::string& key, RegView view) {
    auto parts = view_path(hive, key, view);
    // A path without parts names the hive itself, which has no parent node to be erased from;
    // back() on an empty vector would also be undefined.
    if (parts.empty()) return false;
    std::string last = parts.back();
    parts.pop_back();
    // The walk stops at the parent because a member can only be erased through the object that
    // holds it. Erasing it takes the whole subtree along, since subkeys and values are nested
    // inside the node.
    return sim::update_doc(DOC, [&](json& doc) {
               json* parent = walk(doc, hive, parts, false);
               if (!parent || !parent->contains("keys") || !(*parent)["keys"].is_object()) return json(false);
               json& keys = (*parent)["keys"];
               auto it = find_ci(keys, last);
               if (it == keys.end()) return json(false);
               keys.erase(it);
               return json(true);
           }) == json(true);
}

KeyState reg_key_state(RegHive hive, const std::string& key, RegView view) {
    auto shared = sim::read_doc_shared(DOC);
    const json& doc = *shared;
    const json* node = find_node(doc, hive, view_path(hive, key, view));
    if (!node) return KeyState::missing;
    // A test marks a key {"denied": true} to have it refuse every open, as a key with a DACL
    // that shuts this user out does.
    if (node->value("denied", false)) return KeyState::unreadable;
    return KeyState::present;
}

std::optional<std::uint64_t> reg_key_time(RegHive hive, const std::string& key, RegView view) {
    auto shared = sim::read_doc_shared(DOC);
    const json& doc = *shared;
    const json* node = find_node(doc, hive, view_path(hive, key, view));
    // A "written" that is negative, fractional or text counts as no time, the same as a missing
    // one.
    if (!node || !node->contains("written") || !(*node)["written"].is_number_unsigned()) return std::nullopt;
    return (*node)["written"].get<std::uint64_t>();
}

// A missing key and a key without subkeys both give an empty list; reg_key_state tells them apart.
// Members that are not objects are left out, as find_node would not open them either.
std::vector<std::string> reg_subkeys(RegHive hive, const std::string& key, RegView view) {
    std::vector<std::string> out;
    auto shared = sim::read_doc_shared(DOC);
    const json& doc = *shared;
    const json* node = find_node(doc, hive, view_path(hive, key, view));
    if (!node || !node->contains("keys") || !(*node)["keys"].is_object()) return out;
    for (auto& [k, v] : (*node)["keys"].items())
        if (v.is_object()) out.push_back(k);
    std::sort(out.begin(), out.end(), less_ci);
    return out;
}

std::vector<std::pair<std::string, RegValue>> reg_values(RegHive hive, const std::string& key, RegView view) {
    std::vector<std::pair<std::string, RegValue>> out;
    auto shared = sim::read_doc_shared(DOC);
    const json& doc = *shared;
    const json* node = find_node(doc, hive, view_path(hive, key, view));
    if (!node || !node->contains("values") || !(*node)["values"].is_object()) return out;
    for (auto& [k, v] : (*node)["values"].items())
        if (auto value = decode(v)) out.emplace_back(k, *value);
    // Sorted without regard to case, because the JSON object orders its names by byte, which would
    // put "Zeta" before "alpha". Values that decode refused are already left out.
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return less_ci(a.first, b.first); });
    return out;
}

} // namespace zelto::platform
