// The simulated PC's reg: export, delete and import of keys over the simulated registry, with the
// words, exit codes and file format of Windows' reg.exe (an export is a "Windows Registry Editor
// Version 5.00" file in UTF-16LE with a byte-order mark and CR LF line ends). /reg:64 and /reg:32
// are accepted; the simulated registry keeps the 32-bit view under WOW6432Node, which a path names
// itself. Every call is recorded in reg_calls.jsonl; machine.json "reg": {"fail": ["export",
// "delete", "import"]} makes the verbs named there fail as access denied.
#include "engine/text.h"
#include "platform/env.h"
#include "platform/registry.h"
#include "platform/sim/store.h"
#include "roles.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zelto::simtools {
namespace {

using nlohmann::json;
using platform::RegHive;
using platform::RegType;
using platform::RegValue;

// Export and delete give this same answer for a path that cannot be parsed, a bare hive and a key
// that does not exist.
const char* const NOT_FOUND = "ERROR: The system was unable to find the specified registry key or value.\n";
// Export and delete print this to stdout, but import prints it to stderr, so a caller that
// captures only stdout sees nothing from a successful import.
const char* const DONE = "The operation completed successfully.\n";

// The header of an exported key is built from the parsed hive, so it carries the full name however
// the caller spelled the path.
std::string long_hive(RegHive hive) {
    switch (hive) {
    case RegHive::LocalMachine:
        return "HKEY_LOCAL_MACHINE";
    case RegHive::CurrentUser:
        return "HKEY_CURRENT_USER";
    case RegHive::ClassesRoot:
        return "HKEY_CLASSES_ROOT";
    case RegHive::Users:
        return "HKEY_USERS";
    }
    return {};
}

// The verb must already be in lower case, as reg_main passes it; the entries of the list are
// lowered here, so "Export" in machine.json matches too. A setting that is not an array makes
// nothing fail, and entries that are not strings are skipped.
bool fails(const std::string& verb) {
    auto list = platform::sim::machine_value("/reg/fail", json::array());
    if (!list.is_array()) return false;
    for (const auto& v : list)
        if (v.is_string() && engine::lower(v.get<std::string>()) == verb) return true;
    return false;
}

// The temporary stream closes at the end of the statement, so the line is written out before the
// verb runs. reg_main calls this first, which is why refused and malformed calls are recorded as
// well.
void record(const std::vector<std::string>& args) {
    std::ofstream(platform::sim::machine_file("reg_calls.jsonl"), std::ios::app)
        << json{{"args", args}}.dump() << "\n";
}

// A file's text: UTF-16LE after its byte-order mark, else UTF-8 (a REGEDIT4 file).
std::string text_of_file(const std::string& bytes) {
    // The casts matter where plain char is signed: the byte 0xFF would then be -1 and never equal
    // 0xFF.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE)
        return engine::utf8_of_utf16le(std::string_view(bytes).substr(2));
    return bytes;
}

// ---- export ----

std::string hex_bytes(const std::string& prefix, const std::vector<unsigned char>& bytes) {
    // Two digits per byte, high half first, with commas between bytes only: "hex:" with the bytes
    // 10 and 255 gives "hex:0a,ff". The result stays on one line however long the data is.
    static const char* digits = "0123456789abcdef";
    std::string out = prefix;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ",";
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::vector<unsigned char> bytes_of(const std::string& s) {
    return std::vector<unsigned char>(s.begin(), s.end());
}

// Backslashes and quotes each get a backslash in front, so C:\a is written as "C:\\a". unquote
// undoes exactly this on import, so the two must change together.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

// An empty name is the key's default value, which the file format writes as a bare @ without
// quotes. apply_value reads back each form written here, so a new form needs a branch there too.
std::string value_line(const std::string& name, const RegValue& v) {
    std::string head = name.empty() ? "@=" : quoted(name) + "=";
    switch (v.type) {
    case RegType::String:
        return head + quoted(v.text);
    case RegType::ExpandString:
        // The two zero bytes are the closing NUL in UTF-16; they are added after the conversion
        // because they are already encoded.
        return head + hex_bytes("hex(2):", bytes_of(engine::utf16le_of_utf8(v.text) + std::string(2, '\0')));
    // Each string gets its own NUL and the list one more, so "a" and "b" become
    // 61,00,00,00,62,00,00,00,00,00. An empty list is just the closing NUL, 00,00.
    case RegType::MultiString: {
        std::string all;
        for (const auto& s : v.strings)
            all += engine::utf16le_of_utf8(s) + std::string(2, '\0');
        all += std::string(2, '\0');
        return head + hex_bytes("hex(7):", bytes_of(all));
    }
    case RegType::Dword: {
        // The longest text is "dword:" plus eight digits and the NUL, 15 characters, because the
        // number is masked to 32 bits before it is printed.
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", static_cast<unsigned>(v.number & 0xFFFFFFFFu));
        return head + buf;
    }
    case RegType::Qword: {
        // Lowest byte first and always eight bytes: 258, which is 0x0102, gives
        // 02,01,00,00,00,00,00,00.
        std::vector<unsigned char> b;
        for (int i = 0; i < 8; ++i)
            b.push_back(static_cast<unsigned char>((v.number >> (8 * i)) & 0xFF));
        return head + hex_bytes("hex(b):", b);
    }
    case RegType::Binary:
        return head + hex_bytes("hex:", v.bytes);
    }
    return head;
}

// Writes the key, then its values, then its subkeys by recursion, so a parent's header comes
// before those of its children. The registry path and the shown path grow by the same name at each
// level. A key without values still gets its header, which is enough for an import to create it
// again.
void export_key(RegHive hive, const std::string& key, const std::string& shown, std::string& out) {
    out += "\r\n[" + shown + "]\r\n";
    for (const auto& [name, value] : platform::reg_values(hive, key))
        out += value_line(name, value) + "\r\n";
    for (const auto& sub : platform::reg_subkeys(hive, key))
        export_key(hive, key + "\\" + sub, shown + "\\" + sub, out);
}

int do_export(const std::string& path, const std::string& file, bool overwrite) {
    auto key = platform::reg_parse_path(path);
    // A bare hive parses to an empty key path and is refused here, so a whole hive cannot be
    // exported. The test comes before the file is touched, so a wrong key leaves an existing file
    // as it was.
    if (!key || key->second.empty() || !platform::reg_key_exists(key->first, key->second)) {
        std::fputs(NOT_FOUND, stderr);
        return 1;
    }
    const std::string host = platform::host_path(file);
    // Being able to open the file for reading is what counts as existing; /y or /f on the command
    // line skips the test.
    if (!overwrite && std::ifstream(host).good()) {
        std::fputs("ERROR: The file already exists.\n", stderr);
        return 1;
    }
    std::string text = "Windows Registry Editor Version 5.00\r\n";
    export_key(key->first, key->second, long_hive(key->first) + "\\" + key->second, text);
    text += "\r\n";
    // Binary mode keeps the stream from translating line ends, which on Windows would put an extra
    // byte into the UTF-16 text after it was encoded.
    std::ofstream f(host, std::ios::binary | std::ios::trunc);
    f << "\xFF\xFE" << engine::utf16le_of_utf8(text);
    // A stream that could not be opened ignores the writes and stays failed, so this check covers
    // the open as well.
    if (!f) {
        std::fputs("ERROR: Error opening the file. There may be a disk or file system error.\n", stderr);
        return 1;
    }
    std::fputs(DONE, stdout);
    return 0;
}

// ---- import ----

std::vector<unsigned char> parse_hex(const std::string& s) {
    // Splits at commas and drops white space inside each part, so "61, 00" and "61,00" read the
    // same. Empty parts, as after a trailing comma, add no byte.
    std::vector<unsigned char> out;
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, ',')) {
        std::string t;
        for (char c : part)
            if (!std::isspace(static_cast<unsigned char>(c))) t += c;
        if (t.empty()) continue;
        out.push_back(static_cast<unsigned char>(std::stoul(t, nullptr, 16)));
    }
    return out;
}

// The strings of REG_EXPAND_SZ and REG_MULTI_SZ data: UTF-16LE, each ended by a NUL.
std::vector<std::string> strings_of(const std::vector<unsigned char>& b) {
    std::vector<std::string> out;
    std::string cur;
    // Walks in 16-bit units, so an odd last byte is ignored. A unit counts as the end only when
    // both of its bytes are zero; "a" is 61 00 and must not end at its second byte.
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
        if (b[i] == 0 && b[i + 1] == 0) {
            out.push_back(engine::utf8_of_utf16le(cur));
            cur.clear();
        } else {
            cur += static_cast<char>(b[i]);
            cur += static_cast<char>(b[i + 1]);
        }
    }
    // Data without a closing NUL still yields its last string.
    if (!cur.empty()) out.push_back(engine::utf8_of_utf16le(cur));
    return out;
}

// Expects at on the opening quote and leaves it just past the closing one. With no closing quote
// it ends beyond the end of s, so callers must compare at with the size before indexing, as
// apply_value does.
std::string unquote(const std::string& s, std::size_t& at) {
    std::string out;
    ++at; // the opening quote
    while (at < s.size() && s[at] != '"') {
        // The character after a backslash is taken as it stands, so an escaped quote does not end
        // the string.
        if (s[at] == '\\' && at + 1 < s.size()) ++at;
        out += s[at++];
    }
    ++at;
    return out;
}

// Applies one value line to the key; false means that the line was not understood or the write
// failed, and do_import stops there. The line must not be empty, since its first character is read
// unchecked.
bool apply_value(RegHive hive, const std::string& key, const std::string& line) {
    std::size_t at = 0;
    std::string name;
    if (line[0] == '@') {
        at = 1;
    } else {
        name = unquote(line, at);
    }
    // For "Path"="x" the name takes positions 0 to 5, so at is 6 and must be on the equals sign.
    if (at >= line.size() || line[at] != '=') return false;
    std::string data = line.substr(at + 1);
    // A lone minus removes the value. The result of the removal is not looked at, so this line
    // counts as applied either way.
    if (data == "-") {
        platform::reg_delete_value(hive, key, name);
        return true;
    }
    RegValue v;
    if (!data.empty() && data[0] == '"') {
        std::size_t p = 0;
        v = RegValue::sz(unquote(data, p));
    } else if (data.rfind("dword:", 0) == 0) {
        v = RegValue::dword(static_cast<std::uint32_t>(std::stoul(data.substr(6), nullptr, 16)));
    } else if (data.rfind("hex(2):", 0) == 0 || data.rfind("hex(7):", 0) == 0) {
        auto strings = strings_of(parse_hex(data.substr(7)));
        // Both prefixes are seven characters long and differ only in the digit at position 4. An
        // expandable string is the text up to its first NUL; a list may hold several.
        if (data[4] == '2') {
            v = RegValue::expand_sz(strings.empty() ? std::string() : strings.front());
        } else {
            // The list ends at its first empty string (the closing NUL).
            std::vector<std::string> list;
            for (const auto& x : strings) {
                if (x.empty()) break;
                list.push_back(x);
            }
            v = RegValue::multi_sz(list);
        }
    } else if (data.rfind("hex(b):", 0) == 0) {
        auto b = parse_hex(data.substr(7));
        std::uint64_t n = 0;
        // The reverse of the export: byte i goes to bits 8*i and up. Fewer than eight bytes leave
        // the high part zero, and further ones are ignored.
        for (std::size_t i = 0; i < b.size() && i < 8; ++i)
            n |= std::uint64_t(b[i]) << (8 * i);
        v = RegValue::qword(n);
    } else if (data.rfind("hex:", 0) == 0) {
        v = RegValue::binary(parse_hex(data.substr(4)));
    } else {
        // Data of any other kind, such as a hex type with another number, is an error rather than
        // skipped.
        return false;
    }
    return platform::reg_write(hive, key, name, v);
}

int do_import(const std::string& file) {
    std::ifstream in(platform::host_path(file), std::ios::binary);
    if (!in) {
        std::fputs("ERROR: Error opening the file. There may be a disk or file system error.\n", stderr);
        return 1;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = text_of_file(ss.str());
    std::vector<std::string> lines;
    std::string cur;
    std::stringstream ls(text);
    std::string raw;
    while (std::getline(ls, raw)) {
        // getline splits at LF only, so the CR of a CR LF pair is removed here; files with plain
        // LF ends work too.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        // A value continues on the next line after a trailing backslash.
        if (!raw.empty() && raw.back() == '\\' && raw.find('=') != std::string::npos && raw[0] != '[') {
            cur += raw.substr(0, raw.size() - 1);
            continue;
        }
        if (!cur.empty()) {
            std::size_t a = raw.find_first_not_of(" \t");
            cur += a == std::string::npos ? std::string() : raw.substr(a);
            lines.push_back(cur);
            cur.clear();
            continue;
        }
        lines.push_back(raw);
    }
    // The first line must match one of the two headers exactly. This runs before any change, so
    // another kind of file leaves the registry untouched.
    if (lines.empty() || (lines[0] != "Windows Registry Editor Version 5.00" && lines[0] != "REGEDIT4")) {
        std::fputs("ERROR: Error accessing the registry.\n", stderr);
        return 1;
    }
    // The key that value lines apply to. It is empty before the first header, after a deletion
    // header and after a path that did not parse; value lines met then are skipped without an
    // error.
    std::optional<std::pair<RegHive, std::string>> key;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            // The last bracket closes the header, so a key name may contain one itself. For "[AB]"
            // it is at 3 and the path is the 2 characters after the first bracket.
            auto close = line.rfind(']');
            std::string path = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            if (!path.empty() && path[0] == '-') {
                if (auto k = platform::reg_parse_path(path.substr(1)))
                    platform::reg_delete_tree(k->first, k->second);
                // Values listed under a deleted key must not go to the key before it.
                key.reset();
                continue;
            }
            key = platform::reg_parse_path(path);
            // The key is created even when no values follow. Lines take effect as they are
            // reached, so those before a failing line stay applied.
            if (key) platform::reg_create_key(key->first, key->second);
            continue;
        }
        if (key && !apply_value(key->first, key->second, line)) {
            std::fputs("ERROR: Error accessing the registry.\n", stderr);
            return 1;
        }
    }
    std::fputs(DONE, stderr);
    return 0;
}

int do_delete(const std::string& path) {
    auto key = platform::reg_parse_path(path);
    if (!key || key->second.empty() || !platform::reg_key_exists(key->first, key->second)) {
        std::fputs(NOT_FOUND, stderr);
        return 1;
    }
    // The key is known to exist by now, so a failed deletion is reported as denied access and not
    // as a missing key.
    if (!platform::reg_delete_tree(key->first, key->second)) {
        std::fputs("ERROR: Access is denied.\n", stderr);
        return 1;
    }
    std::fputs(DONE, stdout);
    return 0;
}

} // namespace

int reg_main(const std::vector<std::string>& args) {
    record(args);
    if (args.empty()) {
        std::fputs("ERROR: Invalid syntax.\nType \"REG /?\" for usage.\n", stderr);
        return 1;
    }
    const std::string verb = engine::lower(args[0]);
    std::vector<std::string> plain;
    bool force = false;
    // Options may stand anywhere after the verb. Any option not known here stays among the plain
    // words, so "delete KEY /v Name /f" has three of them and ends as invalid syntax. Plain words
    // keep their case.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string a = engine::lower(args[i]);
        if (a == "/y" || a == "/f")
            force = true;
        else if (a == "/reg:64" || a == "/reg:32")
            continue;
        else
            plain.push_back(args[i]);
    }
    // Tested before the argument count, so a verb set to fail is denied even when its arguments
    // are wrong.
    if (fails(verb)) {
        std::fputs("ERROR: Access is denied.\n", stderr);
        return 1;
    }
    if (verb == "export" && plain.size() == 2) return do_export(plain[0], plain[1], force);
    // A delete without /f or /y falls through to the syntax error; no question is asked.
    if (verb == "delete" && plain.size() == 1 && force) return do_delete(plain[0]);
    if (verb == "import" && plain.size() == 1) return do_import(plain[0]);
    std::fputs("ERROR: Invalid syntax.\nType \"REG /?\" for usage.\n", stderr);
    return 1;
}

} // namespace zelto::simtools
