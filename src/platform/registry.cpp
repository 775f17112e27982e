// Registry values and path forms shared by both backends.
#include "platform/registry.h"

#include <cctype>

namespace zelto::platform {
namespace {

// Translates hives, value types and paths between text and enums, and builds and compares typed
// values; reg_key_exists is the one function here that asks the backend, through reg_key_state.
// Parsing makes an upper-cased copy of its input and matches it exactly against constant tables,
// which is why the names in those tables must stay in upper case. No call leaves state behind for
// the next.
std::string upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

struct HiveName {
    const char* name;
    RegHive hive;
};

const HiveName HIVE_NAMES[] = {
    {"HKEY_LOCAL_MACHINE", RegHive::LocalMachine},
    {"HKLM", RegHive::LocalMachine},
    {"HKEY_CURRENT_USER", RegHive::CurrentUser},
    {"HKCU", RegHive::CurrentUser},
    {"HKEY_CLASSES_ROOT", RegHive::ClassesRoot},
    {"HKCR", RegHive::ClassesRoot},
    {"HKEY_USERS", RegHive::Users},
    {"HKU", RegHive::Users},
};

// Read in both directions, by reg_type_name and reg_parse_type, so a new type needs one row here;
// without it the type's name would come out as REG_SZ.
const std::pair<RegType, const char*> TYPE_NAMES[] = {
    {RegType::String, "REG_SZ"},   {RegType::ExpandString, "REG_EXPAND_SZ"}, {RegType::Dword, "REG_DWORD"},
    {RegType::Qword, "REG_QWORD"}, {RegType::MultiString, "REG_MULTI_SZ"},   {RegType::Binary, "REG_BINARY"},
};

} // namespace

bool reg_key_exists(RegHive hive, const std::string& key, RegView view) {
    return reg_key_state(hive, key, view) == KeyState::present;
}

RegValue RegValue::sz(std::string s) {
    RegValue v;
    v.text = std::move(s);
    return v;
}

RegValue RegValue::expand_sz(std::string s) {
    RegValue v;
    v.type = RegType::ExpandString;
    v.text = std::move(s);
    return v;
}

RegValue RegValue::dword(std::uint32_t n) {
    RegValue v;
    v.type = RegType::Dword;
    v.number = n;
    return v;
}

RegValue RegValue::qword(std::uint64_t n) {
    RegValue v;
    v.type = RegType::Qword;
    v.number = n;
    return v;
}

RegValue RegValue::multi_sz(std::vector<std::string> list) {
    RegValue v;
    v.type = RegType::MultiString;
    v.strings = std::move(list);
    return v;
}

RegValue RegValue::binary(std::vector<unsigned char> data) {
    RegValue v;
    v.type = RegType::Binary;
    v.bytes = std::move(data);
    return v;
}

// Compares just the field that the type uses, so leftovers in the other fields don't matter. The
// type counts too: a String and an ExpandString with the same text differ.
bool RegValue::operator==(const RegValue& o) const {
    if (type != o.type) return false;
    switch (type) {
    case RegType::String:
    case RegType::ExpandString:
        return text == o.text;
    case RegType::Dword:
    case RegType::Qword:
        return number == o.number;
    case RegType::MultiString:
        return strings == o.strings;
    case RegType::Binary:
        return bytes == o.bytes;
    }
    return false;
}

std::optional<std::pair<RegHive, std::string>> reg_parse_path(std::string_view path) {
    std::string p(path);
    for (auto& c : p)
        if (c == '/') c = '\\';
    // Upper-casing keeps the length, so a position found in up also cuts p, which still has the
    // key's own letter case. Both must be shortened together.
    std::string up = upper(p);
    // These prefixes have to go before the search for a colon below, which would otherwise take
    // "REGISTRY" for the hive name.
    for (const char* prefix : {"MICROSOFT.POWERSHELL.CORE\\REGISTRY::", "REGISTRY::"})
        if (up.rfind(prefix, 0) == 0) {
            p = p.substr(std::string(prefix).size());
            up = up.substr(std::string(prefix).size());
        }
    // For "HKCU:\Software\X\" end is 4 and head "HKCU"; the rest, ":\Software\X\", loses its colon
    // and outer backslashes and becomes "Software\X".
    size_t end = up.find_first_of(":\\");
    std::string head = up.substr(0, end);
    for (const auto& h : HIVE_NAMES) {
        if (head != h.name) continue;
        // A hive name alone is valid and gives an empty key path.
        std::string rest = end == std::string::npos ? std::string() : p.substr(end);
        if (!rest.empty() && rest[0] == ':') rest.erase(0, 1);
        while (!rest.empty() && rest.front() == '\\')
            rest.erase(0, 1);
        while (!rest.empty() && rest.back() == '\\')
            rest.pop_back();
        return std::make_pair(h.hive, rest);
    }
    return std::nullopt;
}

std::string reg_hive_name(RegHive hive) {
    switch (hive) {
    case RegHive::LocalMachine:
        return "HKLM";
    case RegHive::CurrentUser:
        return "HKCU";
    case RegHive::ClassesRoot:
        return "HKCR";
    case RegHive::Users:
        return "HKU";
    }
    // Reached only with a value outside the enumerators.
    return "HKLM";
}

std::string reg_type_name(RegType type) {
    for (const auto& [t, name] : TYPE_NAMES)
        if (t == type) return name;
    return "REG_SZ";
}

std::optional<RegType> reg_parse_type(std::string_view name) {
    std::string up = upper(name);
    for (const auto& [t, n] : TYPE_NAMES)
        if (up == n) return t;
    return std::nullopt;
}

} // namespace zelto::platform
