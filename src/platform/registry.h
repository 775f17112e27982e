#pragma once
// The Windows registry: typed values, keys, enumeration and the 32/64-bit views. Keys are given
// as a hive and a path below it ("SOFTWARE\Microsoft\Windows NT\CurrentVersion"); names of keys
// and values compare case-insensitively, and the empty value name is the key's default value.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelto::platform {

enum class RegHive { LocalMachine, CurrentUser, ClassesRoot, Users };

// Native: the view of a 64-bit program. Wow64_32: the 32-bit programs' view, where
// HKLM\SOFTWARE is redirected to HKLM\SOFTWARE\WOW6432Node.
enum class RegView { Native, Wow64_64, Wow64_32 };

enum class RegType { String, ExpandString, Dword, Qword, MultiString, Binary };

struct RegValue {
    RegType type = RegType::String;
    std::string text;                 // String, ExpandString
    std::uint64_t number = 0;         // Dword, Qword
    std::vector<std::string> strings; // MultiString
    std::vector<unsigned char> bytes; // Binary

    static RegValue sz(std::string s);
    static RegValue expand_sz(std::string s);
    static RegValue dword(std::uint32_t v);
    static RegValue qword(std::uint64_t v);
    static RegValue multi_sz(std::vector<std::string> v);
    static RegValue binary(std::vector<unsigned char> v);
    bool operator==(const RegValue& o) const;
};

// The value, or nothing when the key or value is missing or cannot be read. With expand an
// ExpandString comes back as a String with its %VARIABLE% references replaced.
std::optional<RegValue> reg_read(RegHive hive, const std::string& key, const std::string& name,
                                 RegView view = RegView::Native, bool expand = false);

// Writes a value, making the key (and its parents) when missing. False on failure.
bool reg_write(RegHive hive, const std::string& key, const std::string& name, const RegValue& value,
               RegView view = RegView::Native);

// Makes a key (and its parents). False on failure.
bool reg_create_key(RegHive hive, const std::string& key, RegView view = RegView::Native);

// Deletes one value; true when it was there and is gone.
bool reg_delete_value(RegHive hive, const std::string& key, const std::string& name,
                      RegView view = RegView::Native);

// Deletes a key with everything below it; true when it was there and is gone. A hive's root
// cannot be deleted.
bool reg_delete_tree(RegHive hive, const std::string& key, RegView view = RegView::Native);

// Whether a key can be opened for reading: present, missing (Windows says it is not there), or
// unreadable (it cannot be opened for another reason, such as a denial of access).
enum class KeyState { present, missing, unreadable };
KeyState reg_key_state(RegHive hive, const std::string& key, RegView view = RegView::Native);
// The key can be opened for reading.
bool reg_key_exists(RegHive hive, const std::string& key, RegView view = RegView::Native);

// When the key was last written, in 100-nanosecond steps since 1 January 1601 UTC (a FILETIME);
// nothing when the key is missing or the time cannot be read.
std::optional<std::uint64_t> reg_key_time(RegHive hive, const std::string& key,
                                          RegView view = RegView::Native);

// Names of the key's subkeys and its values, sorted case-insensitively; empty when the key is
// missing.
std::vector<std::string> reg_subkeys(RegHive hive, const std::string& key, RegView view = RegView::Native);
std::vector<std::pair<std::string, RegValue>> reg_values(RegHive hive, const std::string& key,
                                                         RegView view = RegView::Native);

// "HKLM\Software\x", "HKEY_CURRENT_USER\...", "HKCU:\..." (the PowerShell provider form),
// "Registry::HKEY_USERS\..." -> hive and key path (without leading or trailing backslashes).
// Nothing when the text names no hive.
std::optional<std::pair<RegHive, std::string>> reg_parse_path(std::string_view path);

// "HKLM", "HKCU", "HKCR", "HKU".
std::string reg_hive_name(RegHive hive);

// "REG_SZ", "REG_EXPAND_SZ", "REG_DWORD", "REG_QWORD", "REG_MULTI_SZ", "REG_BINARY", and back.
std::string reg_type_name(RegType type);
std::optional<RegType> reg_parse_type(std::string_view name);

} // namespace zelto::platform
