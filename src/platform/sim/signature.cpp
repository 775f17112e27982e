// Signatures on the simulated PC: machine.json's "signatures" list says which files are signed
// by whom. An entry names a file by its Windows path (case-insensitive), by the SHA-256 of its
// bytes, or both, and gives the status and thumbprint Windows would report. A readable file
// that no entry names is not signed.
#include "platform/signature.h"
#include "platform/env.h"
#include "platform/held_file.h"
#include "platform/sim/store.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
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

// The SHA-256 of what read(offset, max) gives, chunk after chunk until an empty one, in
// lower-case hexadecimal; nothing when a read fails.
template <typename Read> std::optional<std::string> sha256_of(Read read) {
    crypto_hash_sha256_state st;
    crypto_hash_sha256_init(&st);
    std::uint64_t at = 0;
    for (;;) {
        std::optional<std::string> chunk = read(at, 65536);
        if (!chunk) return std::nullopt;
        if (chunk->empty()) break;
        crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(chunk->data()),
                                  static_cast<unsigned long long>(chunk->size()));
        at += chunk->size();
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&st, digest);
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return std::string(hex);
}

std::optional<std::string> sha256_file(const std::string& host) {
    std::ifstream in(host, std::ios::binary);
    if (!in) return std::nullopt;
    return sha256_of([&](std::uint64_t, std::size_t max) -> std::optional<std::string> {
        std::string buf(max, '\0');
        in.read(buf.data(), static_cast<std::streamsize>(max));
        if (in.bad()) return std::nullopt;
        buf.resize(static_cast<std::size_t>(in.gcount()));
        return buf;
    });
}

std::string text_of(const nlohmann::json& entry, const char* key) {
    auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// What machine.json says of the file at path whose bytes have the digest.
FileSignature listed(const std::string& path, const std::string& digest) {
    auto list = sim::machine_value("/signatures", nlohmann::json::array());
    if (list.is_array()) {
        for (const auto& entry : list) {
            if (!entry.is_object()) continue;
            std::string p = text_of(entry, "path"), d = text_of(entry, "sha256");
            if (p.empty() && d.empty()) continue;
            if (!p.empty() && lower(p) != lower(path)) continue;
            if (!d.empty() && lower(d) != digest) continue;
            return {text_of(entry, "status"), upper(text_of(entry, "thumb"))};
        }
    }
    return {"NotSigned", ""};
}

} // namespace

FileSignature file_signature(const std::string& path) {
    if (sodium_init() < 0) return {};
    auto digest = sha256_file(host_path(path));
    if (!digest) return {};
    return listed(path, *digest);
}

FileSignature file_signature(const HeldFile& file) {
    if (sodium_init() < 0 || !file.is_open()) return {};
    auto digest = sha256_of([&](std::uint64_t at, std::size_t max) { return file.read(at, max); });
    if (!digest) return {};
    return listed(file.path(), *digest);
}

} // namespace zelto::platform
