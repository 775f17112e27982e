// Signatures on Windows: WinVerifyTrust with the Authenticode policy on an open handle of the
// file, so the file checked is the one held open, and the signer's certificate thumbprint from
// the verified state. No program is started for it.
#include "platform/signature.h"
#include "platform/held_file.h"
#include "platform/win/wstr.h"

#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>

namespace zelto::platform {
namespace {

// The words Windows' own signature objects use for a verdict.
std::string status_text(LONG result) {
    switch (static_cast<DWORD>(result)) {
    case ERROR_SUCCESS:
        return "Valid";
    case static_cast<DWORD>(TRUST_E_NOSIGNATURE):
    case static_cast<DWORD>(TRUST_E_PROVIDER_UNKNOWN):
        return "NotSigned";
    case static_cast<DWORD>(TRUST_E_SUBJECT_FORM_UNKNOWN):
        return "NotSupportedFileFormat";
    case static_cast<DWORD>(TRUST_E_BAD_DIGEST):
        return "HashMismatch";
    case static_cast<DWORD>(CERT_E_UNTRUSTEDROOT):
    case static_cast<DWORD>(CERT_E_CHAINING):
    case static_cast<DWORD>(CERT_E_UNTRUSTEDTESTROOT):
    case static_cast<DWORD>(CERT_E_REVOKED):
    case static_cast<DWORD>(TRUST_E_EXPLICIT_DISTRUST):
    case static_cast<DWORD>(TRUST_E_SUBJECT_NOT_TRUSTED):
        return "NotTrusted";
    default:
        return "UnknownError";
    }
}

// The SHA-1 thumbprint of the first signer's certificate, in upper-case hexadecimal; empty when
// the verified state names none.
std::string signer_thumb(HANDLE state) {
    CRYPT_PROVIDER_DATA* data = WTHelperProvDataFromStateData(state);
    if (!data) return {};
    CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(data, 0, FALSE, 0);
    if (!signer || signer->csCertChain == 0 || !signer->pasCertChain || !signer->pasCertChain[0].pCert)
        return {};
    BYTE hash[64];
    DWORD size = sizeof hash;
    if (!CertGetCertificateContextProperty(signer->pasCertChain[0].pCert, CERT_SHA1_HASH_PROP_ID, hash,
                                           &size))
        return {};
    std::string out;
    char two[3];
    for (DWORD i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02X", hash[i]);
        out += two;
    }
    return out;
}

FileSignature verify(const std::wstring& path, HANDLE file) {
    WINTRUST_FILE_INFO info{};
    info.cbStruct = sizeof info;
    info.pcwszFilePath = path.c_str();
    info.hFile = file;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &info;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    LONG result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    FileSignature out{status_text(result), {}};
    if (data.hWVTStateData) {
        out.thumb = signer_thumb(data.hWVTStateData);
        data.dwStateAction = WTD_STATEACTION_CLOSE;
        WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    }
    return out;
}

} // namespace

FileSignature file_signature(const std::string& path) {
    std::wstring wide = win::widen(path);
    // Held for reading while it is checked; nobody writes it meanwhile.
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    FileSignature s = verify(wide, h);
    CloseHandle(h);
    return s;
}

FileSignature file_signature(const HeldFile& file) {
    if (!file.is_open()) return {};
    return verify(win::widen(file.path()), reinterpret_cast<HANDLE>(file.native()));
}

} // namespace zelto::platform
