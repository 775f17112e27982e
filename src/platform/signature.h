#pragma once
// Authenticode signatures of files, as Windows reads them (WinVerifyTrust with the Authenticode
// policy; revocation is not looked up).
#include <string>

namespace zelto::platform {

class HeldFile;

struct FileSignature {
    std::string status; // "Valid", "NotSigned", "HashMismatch", "NotTrusted", ...; empty on failure
    std::string thumb;  // the signer certificate's thumbprint in upper case; empty when none
};

// The signature of the file at a Windows path. Both texts are empty on any failure (the file
// cannot be opened for reading, the check cannot run).
FileSignature file_signature(const std::string& path);
// The signature of a held file, read through its handle: the very file that is held open.
FileSignature file_signature(const HeldFile& file);

} // namespace zelto::platform
