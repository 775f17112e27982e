// Signatures on Windows: Windows PowerShell's Get-AuthenticodeSignature, started by its full path
// in the system folder, with the file's path in the environment (never in the script).
#include "platform/signature.h"
#include "platform/win/wstr.h"

#include <windows.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cwctype>
#include <vector>

namespace zelto::platform {
namespace {

const DWORD TIMEOUT_MS = 30000;
const wchar_t* const PATH_VAR = L"ZE_SIG_PATH";
const wchar_t* const SCRIPT =
    L"$s = Get-AuthenticodeSignature -LiteralPath $env:ZE_SIG_PATH; "
    L"[pscustomobject]@{status = [string]$s.Status; thumb = [string]$s.SignerCertificate.Thumbprint} "
    L"| ConvertTo-Json -Compress";

struct Handle {
    HANDLE h = nullptr;
    ~Handle() {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

std::wstring powershell_path() {
    wchar_t dir[MAX_PATH];
    UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    return std::wstring(dir, n) + L"\\WindowsPowerShell\\v1.0\\powershell.exe";
}

std::wstring name_of(const std::wstring& entry) {
    size_t eq = entry.find(L'=', 1); // "=C:=C:\x" entries start with '='
    std::wstring name = entry.substr(0, eq);
    std::transform(name.begin(), name.end(), name.begin(), [](wchar_t c) { return std::towupper(c); });
    return name;
}

// A copy of this process's environment with ZE_SIG_PATH set, sorted by name as Windows keeps it.
std::vector<wchar_t> environment_with(const std::wstring& path) {
    std::vector<std::wstring> entries;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
            std::wstring e(p);
            if (name_of(e) != PATH_VAR) entries.push_back(e);
        }
        FreeEnvironmentStringsW(block);
    }
    entries.push_back(std::wstring(PATH_VAR) + L"=" + path);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const std::wstring& a, const std::wstring& b) { return name_of(a) < name_of(b); });
    std::vector<wchar_t> out;
    for (const auto& e : entries) {
        out.insert(out.end(), e.begin(), e.end());
        out.push_back(L'\0');
    }
    out.push_back(L'\0');
    return out;
}

// Text in the system's ANSI code page as UTF-8.
std::string from_ansi(const std::string& bytes) {
    if (bytes.empty()) return {};
    int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), w.data(), n);
    return win::narrow(w);
}

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// PowerShell's output, or nothing when it could not run to its end in time.
bool run_powershell(const std::wstring& path, std::string& output) {
    std::wstring exe = powershell_path();
    if (exe.empty()) return false;
    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof(sa);
    sa.bInheritHandle = TRUE;
    Handle rd, wr;
    // A buffer larger than any answer, so the child never waits for the reader.
    if (!CreatePipe(&rd.h, &wr.h, &sa, 1 << 20)) return false;
    SetHandleInformation(rd.h, HANDLE_FLAG_INHERIT, 0);
    Handle nul;
    nul.h =
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nul.h == INVALID_HANDLE_VALUE ? nullptr : nul.h;
    si.hStdOutput = wr.h;
    si.hStdError = wr.h;
    std::wstring cmd = L"\"" + exe + L"\" -NoProfile -NonInteractive -Command \"" + SCRIPT + L"\"";
    std::vector<wchar_t> env = environment_with(path);
    PROCESS_INFORMATION pi{};
    BOOL ok = CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE,
                             CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, env.data(), nullptr, &si, &pi);
    CloseHandle(wr.h);
    wr.h = nullptr;
    if (!ok) return false;
    Handle process, thread;
    process.h = pi.hProcess;
    thread.h = pi.hThread;
    if (WaitForSingleObject(process.h, TIMEOUT_MS) != WAIT_OBJECT_0) {
        TerminateProcess(process.h, 1);
        return false;
    }
    char buf[4096];
    DWORD got = 0;
    for (;;) {
        DWORD avail = 0;
        if (!PeekNamedPipe(rd.h, nullptr, 0, nullptr, &avail, nullptr) || avail == 0) break;
        if (!ReadFile(rd.h, buf, std::min<DWORD>(avail, sizeof buf), &got, nullptr) || got == 0) break;
        output.append(buf, got);
    }
    return true;
}

std::string text_of(const nlohmann::json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

FileSignature file_signature(const std::string& path) {
    std::string raw;
    if (!run_powershell(win::widen(path), raw)) return {};
    std::string text = trim(from_ansi(raw));
    if (text.empty()) return {};
    nlohmann::json o = nlohmann::json::parse(text, nullptr, false);
    if (!o.is_object()) return {};
    std::string thumb = text_of(o, "thumb");
    std::transform(thumb.begin(), thumb.end(), thumb.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    return {text_of(o, "status"), thumb};
}

} // namespace zelto::platform
