// Signatures on the simulated PC: machine.json's "signatures" list says which files are signed
// by whom. An entry names a file by its Windows path (case-insensitive), by the SHA-256 of its
// bytes, or both, and gives the status and thumbprint Windows would report. A readable file
// that no entry names is not signed.
#include "platform/signature.h"
#include "platform/env.h"
#include "platform/sim/store.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>

namespace zelto::platform {
namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

// The file's SHA-256 in lower-case hexadecimal; nothing when it cannot be read.
std::optional<std::string> sha256_file(const std::string& host) {
    std::ifstream in(host, std::ios::binary);
    if (!in) return std::nullopt;
    crypto_hash_sha256_state st;
    crypto_hash_sha256_init(&st);
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(buf),
                                  static_cast<unsigned long long>(in.gcount()));
        if (in.eof()) break;
    }
    if (in.bad()) return std::nullopt;
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&st, digest);
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return std::string(hex);
}

std::string text_of(const nlohmann::json& entry, const char* key) {
    auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

FileSignature file_signature(const std::string& path) {
    if (sodium_init() < 0) return {};
    auto digest = sha256_file(host_path(path));
    if (!digest) return {};
    auto list = sim::machine_value("/signatures", nlohmann::json::array());
    if (list.is_array()) {
        for (const auto& entry : list) {
            if (!entry.is_object()) continue;
            std::string p = text_of(entry, "path"), d = text_of(entry, "sha256");
            if (p.empty() && d.empty()) continue;
            if (!p.empty() && lower(p) != lower(path)) continue;
            if (!d.empty() && lower(d) != *digest) continue;
            return {text_of(entry, "status"), upper(text_of(entry, "thumb"))};
        }
    }
    return {"NotSigned", ""};
}

} // namespace zelto::platform
