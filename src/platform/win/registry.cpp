// The registry through the Win32 registry functions.
#include "platform/registry.h"
#include "platform/env.h"
#include "platform/win/wstr.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>

namespace zelto::platform {
namespace {

// Reads, writes, lists and deletes registry keys and values. root_of and view_of turn the caller's
// hive and view into Win32 terms, and Key opens or creates a key with them and closes it when the
// function returns. Reads pass raw bytes from get_value or an enumeration through decode into a
// RegValue; writes take the opposite way through encode. Failed registry calls come back as false,
// nullopt or a list without the entries, while reg_key_state tells a missing key from an
// unreadable one.
HKEY root_of(RegHive hive) {
    switch (hive) {
    case RegHive::LocalMachine:
        return HKEY_LOCAL_MACHINE;
    case RegHive::CurrentUser:
        return HKEY_CURRENT_USER;
    case RegHive::ClassesRoot:
        return HKEY_CLASSES_ROOT;
    case RegHive::Users:
        return HKEY_USERS;
    }
    return HKEY_LOCAL_MACHINE;
}

REGSAM view_of(RegView view) {
    switch (view) {
    case RegView::Native:
        // No flag leaves the view to Windows, which picks it by whether this process is 32-bit or
        // 64-bit.
        return 0;
    case RegView::Wow64_64:
        return KEY_WOW64_64KEY;
    case RegView::Wow64_32:
        return KEY_WOW64_32KEY;
    }
    return 0;
}

// An open key, closed when it goes.
class Key {
public:
    Key() = default;
    ~Key() {
        if (h_) RegCloseKey(h_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    // Use a Key for one open or create only: h_ is overwritten without closing what it held.
    bool open(RegHive hive, const std::string& key, REGSAM access, RegView view) {
        return RegOpenKeyExW(root_of(hive), win::widen(key).c_str(), 0, access | view_of(view), &h_) ==
               ERROR_SUCCESS;
    }
    // Opens the key if it exists and otherwise creates it together with its missing parents. The
    // options of 0 make a new key last over a restart.
    bool create(RegHive hive, const std::string& key, REGSAM access, RegView view) {
        return RegCreateKeyExW(root_of(hive), win::widen(key).c_str(), 0, nullptr, 0, access | view_of(view),
                               nullptr, &h_, nullptr) == ERROR_SUCCESS;
    }
    HKEY get() const { return h_; }

private:
    HKEY h_ = nullptr;
};

// Cuts the text of a REG_MULTI_SZ at its nulls. "a\0bc\0\0" has 6 characters: i goes 0, 2, 5 and
// gives "a" and "bc", then finds a null at once and stops. The limit of chars also ends a list
// that lacks its last nulls.
std::vector<std::string> split_multi(const std::vector<wchar_t>& buf, size_t chars) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < chars) {
        size_t j = i;
        while (j < chars && buf[j] != L'\0')
            ++j;
        if (j == i) break; // the empty string ends the list
        out.push_back(win::narrow(std::wstring_view(buf.data() + i, j - i)));
        i = j + 1;
    }
    return out;
}

// Stored strings may end in no null, one or several, so the trailing ones are counted off and not
// assumed. The division drops an odd last byte.
std::string wide_text(const std::vector<unsigned char>& raw) {
    size_t chars = raw.size() / sizeof(wchar_t);
    const auto* w = reinterpret_cast<const wchar_t*>(raw.data());
    while (chars > 0 && w[chars - 1] == L'\0')
        --chars;
    return win::narrow(std::wstring_view(w, chars));
}

// Gives nullopt for a type it does not handle and for a number with too few bytes. Bytes beyond
// the 4 or 8 of a number are ignored.
std::optional<RegValue> decode(DWORD type, const std::vector<unsigned char>& raw) {
    RegValue v;
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        v.type = type == REG_SZ ? RegType::String : RegType::ExpandString;
        v.text = wide_text(raw);
        return v;
    case REG_DWORD:
        if (raw.size() < 4) return std::nullopt;
        v.type = RegType::Dword;
        // The lowest byte comes first: 10 27 00 00 in hex gives 0x2710, which is 10000.
        v.number = static_cast<std::uint64_t>(raw[0]) | static_cast<std::uint64_t>(raw[1]) << 8 |
                   static_cast<std::uint64_t>(raw[2]) << 16 | static_cast<std::uint64_t>(raw[3]) << 24;
        return v;
    case REG_QWORD:
        if (raw.size() < 8) return std::nullopt;
        v.type = RegType::Qword;
        // Runs from the last byte to the first, so that the first ends up lowest.
        for (int i = 7; i >= 0; --i)
            v.number = v.number << 8 | raw[static_cast<size_t>(i)];
        return v;
    case REG_MULTI_SZ: {
        v.type = RegType::MultiString;
        // The size rounds down to whole characters, and the copy below takes just that many bytes.
        std::vector<wchar_t> w(raw.size() / sizeof(wchar_t));
        std::copy(raw.begin(), raw.begin() + static_cast<long>(w.size() * sizeof(wchar_t)),
                  reinterpret_cast<unsigned char*>(w.data()));
        v.strings = split_multi(w, w.size());
        return v;
    }
    case REG_BINARY:
    // REG_NONE shares the Binary type, so a value read this way and written back becomes
    // REG_BINARY.
    case REG_NONE:
        v.type = RegType::Binary;
        v.bytes = raw;
        return v;
    default:
        return std::nullopt;
    }
}

// Turns a value into the bytes RegSetValueExW stores and sets type to match; the caller's type has
// its final value only after this call.
std::vector<unsigned char> encode(const RegValue& v, DWORD& type) {
    std::vector<unsigned char> raw;
    auto put_wide = [&raw](const std::wstring& w) {
        const auto* p = reinterpret_cast<const unsigned char*>(w.c_str());
        // The + 1 takes in the terminating null, which has to be part of the stored size: "ab"
        // becomes 6 bytes.
        raw.insert(raw.end(), p, p + (w.size() + 1) * sizeof(wchar_t));
    };
    switch (v.type) {
    case RegType::String:
    case RegType::ExpandString:
        type = v.type == RegType::String ? REG_SZ : REG_EXPAND_SZ;
        put_wide(win::widen(v.text));
        break;
    case RegType::Dword:
        type = REG_DWORD;
        // Stores the low 32 bits, lowest byte first; higher bits of number are dropped.
        for (int i = 0; i < 4; ++i)
            raw.push_back(static_cast<unsigned char>(v.number >> (8 * i)));
        break;
    case RegType::Qword:
        type = REG_QWORD;
        for (int i = 0; i < 8; ++i)
            raw.push_back(static_cast<unsigned char>(v.number >> (8 * i)));
        break;
    case RegType::MultiString:
        type = REG_MULTI_SZ;
        for (auto& s : v.strings)
            put_wide(win::widen(s));
        // Adds the lone null that ends the list, so "a" and "bc" are stored as "a\0bc\0\0".
        put_wide(L"");
        break;
    case RegType::Binary:
        type = REG_BINARY;
        raw = v.bytes;
        break;
    }
    return raw;
}

// Reads a value of an open key through RegGetValueW, growing the buffer while it is too small.
std::optional<std::pair<DWORD, std::vector<unsigned char>>> get_value(HKEY h, const std::wstring& name,
                                                                      DWORD flags) {
    DWORD type = 0, size = 0;
    // Without a buffer the call only reports a size. That is a first guess, since the value can
    // change before it is read.
    LONG rc = RegGetValueW(h, nullptr, name.c_str(), flags, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) return std::nullopt;
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Leaves room for terminators, which RegGetValueW adds to string data stored without them.
        std::vector<unsigned char> buf(size + sizeof(wchar_t) * 2);
        DWORD got = static_cast<DWORD>(buf.size());
        rc = RegGetValueW(h, nullptr, name.c_str(), flags, &type, buf.data(), &got);
        if (rc == ERROR_SUCCESS) {
            // got is now the number of bytes written, so the spare room is cut off.
            buf.resize(got);
            return std::make_pair(type, buf);
        }
        if (rc != ERROR_MORE_DATA) return std::nullopt;
        // Takes the reported size if it is larger and otherwise doubles; the limit of eight tries
        // ends the loop if the value keeps growing.
        size = got > size ? got : size * 2;
    }
    return std::nullopt;
}

// Compares without regard to case and independently of the user's language. Equal names give
// false, as std::sort requires of its ordering.
bool less_ci(const std::string& a, const std::string& b) {
    std::wstring x = win::widen(a), y = win::widen(b);
    return CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(), static_cast<int>(y.size()),
                                TRUE) == CSTR_LESS_THAN;
}

} // namespace

std::optional<RegValue> reg_read(RegHive hive, const std::string& key, const std::string& name, RegView view,
                                 bool expand) {
    Key k;
    if (!k.open(hive, key, KEY_QUERY_VALUE, view)) return std::nullopt;
    // An empty name stands for the key's default value.
    std::wstring wname = win::widen(name);
    // RRF_NOEXPAND keeps the text as stored and its type as REG_EXPAND_SZ, which the test below
    // relies on.
    auto raw = get_value(k.get(), wname, RRF_RT_ANY | RRF_NOEXPAND);
    if (!raw) return std::nullopt;
    if (expand && raw->first == REG_EXPAND_SZ) {
        // Without RRF_NOEXPAND the function expands the text and reports it as REG_SZ.
        if (auto expanded = get_value(k.get(), wname, RRF_RT_REG_SZ))
            return RegValue::sz(wide_text(expanded->second));
        // Reached when the second read fails, for instance because the value was deleted in
        // between; the text already read is expanded instead.
        return RegValue::sz(expand_vars(wide_text(raw->second)));
    }
    return decode(raw->first, raw->second);
}

bool reg_write(RegHive hive, const std::string& key, const std::string& name, const RegValue& value,
               RegView view) {
    Key k;
    // A missing key is created first, so a failed write of the value can leave a new, empty key
    // behind.
    if (!k.create(hive, key, KEY_SET_VALUE, view)) return false;
    DWORD type = REG_SZ;
    auto raw = encode(value, type);
    return RegSetValueExW(k.get(), win::widen(name).c_str(), 0, type, raw.data(),
                          static_cast<DWORD>(raw.size())) == ERROR_SUCCESS;
}

// Succeeds for a key that already exists, too, and leaves its contents alone.
bool reg_create_key(RegHive hive, const std::string& key, RegView view) {
    Key k;
    return k.create(hive, key, KEY_QUERY_VALUE, view);
}

bool reg_delete_value(RegHive hive, const std::string& key, const std::string& name, RegView view) {
    Key k;
    if (!k.open(hive, key, KEY_SET_VALUE, view)) return false;
    // A value that does not exist gives false, just as a refused deletion does.
    return RegDeleteValueW(k.get(), win::widen(name).c_str()) == ERROR_SUCCESS;
}

// Deletes a key with all its values and subkeys in two steps: RegDeleteTreeW without a subkey name
// empties the open key but leaves the key itself, which RegDeleteKeyExW then removes.
bool reg_delete_tree(RegHive hive, const std::string& key, RegView view) {
    std::string trimmed = key;
    while (!trimmed.empty() && (trimmed.back() == '\\' || trimmed.back() == '/'))
        trimmed.pop_back();
    while (!trimmed.empty() && (trimmed.front() == '\\' || trimmed.front() == '/'))
        trimmed.erase(0, 1);
    // An empty path would open the root of the hive and empty that. A path made only of slashes
    // trims down to the same, so the test comes after the trimming.
    if (trimmed.empty()) return false;
    {
        // Lives in its own block so that the handle is closed before the last step; a deleted key
        // does not go away while a handle to it is open.
        Key k;
        if (!k.open(hive, trimmed, DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE, view))
            return false;
        // A failure here can leave the tree partly deleted.
        if (RegDeleteTreeW(k.get(), nullptr) != ERROR_SUCCESS) return false;
    }
    // Takes the same view as the open above, so that the key removed is the one that was emptied.
    return RegDeleteKeyExW(root_of(hive), win::widen(trimmed).c_str(), view_of(view), 0) == ERROR_SUCCESS;
}

KeyState reg_key_state(RegHive hive, const std::string& key, RegView view) {
    HKEY h = nullptr;
    // Calls the function directly because Key.open reduces the error code to false, and the code
    // is needed here.
    LSTATUS rc =
        RegOpenKeyExW(root_of(hive), win::widen(key).c_str(), 0, KEY_QUERY_VALUE | view_of(view), &h);
    if (rc == ERROR_SUCCESS) {
        RegCloseKey(h);
        return KeyState::present;
    }
    // Only these two codes say that the key is not there; others, such as a refused access, leave
    // open whether it exists.
    return rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND ? KeyState::missing
                                                                    : KeyState::unreadable;
}

std::optional<std::uint64_t> reg_key_time(RegHive hive, const std::string& key, RegView view) {
    Key k;
    if (!k.open(hive, key, KEY_QUERY_VALUE, view)) return std::nullopt;
    FILETIME written{};
    if (RegQueryInfoKeyW(k.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, &written) != ERROR_SUCCESS)
        return std::nullopt;
    // The time of the last write as a raw FILETIME, in 100 ns steps since 1601, not in Unix
    // seconds.
    return (std::uint64_t(written.dwHighDateTime) << 32) | written.dwLowDateTime;
}

std::vector<std::string> reg_subkeys(RegHive hive, const std::string& key, RegView view) {
    std::vector<std::string> out;
    Key k;
    if (!k.open(hive, key, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, view)) return out;
    DWORD count = 0, longest = 0;
    if (RegQueryInfoKeyW(k.get(), nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return out;
    // longest leaves out the terminator, so the buffer needs at least one character more.
    std::vector<wchar_t> buf(longest + 2);
    for (DWORD i = 0;; ++i) {
        // Set anew on each pass, because the call replaces the room with the length of the name.
        DWORD len = static_cast<DWORD>(buf.size());
        LONG rc = RegEnumKeyExW(k.get(), i, buf.data(), &len, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_MORE_DATA) {
            buf.resize(buf.size() * 2);
            // Tries the same index again with the larger buffer. At 0 the unsigned i wraps to its
            // maximum and ++i brings it back to 0.
            --i;
            continue;
        }
        // The normal end is ERROR_NO_MORE_ITEMS; another error also stops here and keeps the names
        // found so far.
        if (rc != ERROR_SUCCESS) break;
        out.push_back(win::narrow(std::wstring_view(buf.data(), len)));
    }
    // The registry promises no order for its subkeys, so sorting gives callers a stable one.
    std::sort(out.begin(), out.end(), less_ci);
    return out;
}

std::vector<std::pair<std::string, RegValue>> reg_values(RegHive hive, const std::string& key, RegView view) {
    std::vector<std::pair<std::string, RegValue>> out;
    Key k;
    if (!k.open(hive, key, KEY_QUERY_VALUE, view)) return out;
    DWORD count = 0, longest_name = 0, longest_data = 0;
    if (RegQueryInfoKeyW(k.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longest_name,
                         &longest_data, nullptr, nullptr) != ERROR_SUCCESS)
        return out;
    std::vector<wchar_t> name(longest_name + 2);
    // Sized by the longest data at the time of the query; a value that grows later is met by the
    // retry below.
    std::vector<unsigned char> data(longest_data + 4);
    for (DWORD i = 0;; ++i) {
        DWORD nlen = static_cast<DWORD>(name.size()), dlen = static_cast<DWORD>(data.size()), type = 0;
        LONG rc = RegEnumValueW(k.get(), i, name.data(), &nlen, nullptr, &type, data.data(), &dlen);
        if (rc == ERROR_MORE_DATA) {
            // The error does not say whether the name or the data was too long, so both buffers
            // grow before the index is tried again.
            name.resize(name.size() * 2);
            data.resize(data.size() * 2 + 16);
            --i;
            continue;
        }
        if (rc != ERROR_SUCCESS) break;
        std::vector<unsigned char> raw(data.begin(), data.begin() + dlen);
        // Values that decode cannot turn into a RegValue are left out of the list. Expandable
        // strings come back unexpanded, as stored.
        if (auto v = decode(type, raw))
            out.emplace_back(win::narrow(std::wstring_view(name.data(), nlen)), *v);
    }
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return less_ci(a.first, b.first); });
    return out;
}

} // namespace zelto::platform
