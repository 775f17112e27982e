#pragma once
// Authenticode signatures of files, as Windows reads them.
#include <string>

namespace zelto::platform {

struct FileSignature {
    std::string status; // "Valid", "NotSigned", "HashMismatch", "NotTrusted", ...; empty on failure
    std::string thumb;  // the signer certificate's thumbprint in upper case; empty when none
};

// The signature of the file at a Windows path. Both texts are empty on any failure (the file
// cannot be read, the check cannot run, its answer cannot be read). Blocks for up to 30 s.
FileSignature file_signature(const std::string& path);

} // namespace zelto::platform
