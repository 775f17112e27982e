// Sealing on the simulated PC: authenticated encryption (XSalsa20-Poly1305) under a random key
// that belongs to the simulated user, kept in a file only its owner can read. Another user of
// the PC, or another simulated PC, has another key, so their sealed bytes do not open here.
#include "platform/seal.h"
#include "platform/env.h"

#include <errno.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>

namespace fs = std::filesystem;

namespace zelto::platform {
namespace {

constexpr std::string_view MAGIC = "ZSL1";
using Key = std::string; // crypto_secretbox_KEYBYTES bytes

// Where Windows keeps a user's data-protection keys; the stand-in keeps its one key there too.
fs::path key_file() {
    std::string roaming = env("APPDATA").value_or("");
    if (roaming.empty()) throw SealError("no user profile");
    return fs::path(host_path(roaming + "\\Microsoft\\Protect\\user.key"));
}

enum class KeyFile { missing, good, damaged };

// Reads the key. A key file that others may read or write is made the owner's alone again; one
// that is not the user's own plain file of exactly one key (cut short, too long, a link,
// someone else's) is damaged.
KeyFile read_key(const fs::path& file, Key& key) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? KeyFile::missing : KeyFile::damaged;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
    if (ok && (st.st_mode & 07777) != 0600) ok = ::fchmod(fd, 0600) == 0;
    if (ok) {
        key.assign(crypto_secretbox_KEYBYTES + 1, '\0');
        ssize_t n = ::read(fd, key.data(), key.size());
        ok = n == static_cast<ssize_t>(crypto_secretbox_KEYBYTES);
        if (ok)
            key.resize(crypto_secretbox_KEYBYTES);
        else
            sodium_memzero(key.data(), key.size());
    }
    ::close(fd);
    return ok ? KeyFile::good : KeyFile::damaged;
}

// Writes a new key beside the target and puts it into place, so a reader never sees half a
// key. A missing key is linked into place, so two processes making one at once end up sharing
// the same; a damaged one is replaced (renaming over it replaces a link itself, never its target).
void make_key(const fs::path& file, bool replace) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    ::chmod(file.parent_path().c_str(), 0700);
    Key fresh(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(fresh.data(), fresh.size());
    fs::path tmp = file;
    tmp += ".new" + std::to_string(::getpid()) + "_" + std::to_string(std::random_device{}());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw SealError("cannot create key file");
    bool written = ::write(fd, fresh.data(), fresh.size()) == static_cast<ssize_t>(fresh.size());
    written = ::fsync(fd) == 0 && written;
    ::close(fd);
    sodium_memzero(fresh.data(), fresh.size());
    if (written && replace) {
        if (::rename(tmp.c_str(), file.c_str()) == 0) return; // a folder in its place stays
    } else if (written) {
        (void)::link(tmp.c_str(), file.c_str()); // loses quietly to a key made meanwhile
    }
    ::unlink(tmp.c_str());
}

// The user's key. Without create, a missing or damaged key is an error. With it, a missing key is
// made and a damaged one replaced: what it sealed cannot be opened any more (the user signs in
// again), but sealing works from then on.
Key user_key(bool create) {
    if (sodium_init() < 0) throw SealError("no crypto library");
    fs::path file = key_file();
    Key key;
    KeyFile found = read_key(file, key);
    if (found == KeyFile::good) return key;
    if (!create) throw SealError(found == KeyFile::missing ? "no key" : "damaged key file");
    make_key(file, found == KeyFile::damaged);
    if (read_key(file, key) != KeyFile::good) throw SealError("cannot read key file");
    return key;
}

} // namespace

std::string seal(std::string_view data, std::string_view /*description*/) {
    Key key;
    try {
        key = user_key(true);
    } catch (const SealError&) {
        throw SealError("CryptProtectData failed");
    }
    std::string out(MAGIC);
    std::string nonce(crypto_secretbox_NONCEBYTES, '\0');
    randombytes_buf(nonce.data(), nonce.size());
    out += nonce;
    std::string box(crypto_secretbox_MACBYTES + data.size(), '\0');
    crypto_secretbox_easy(reinterpret_cast<unsigned char*>(box.data()),
                          reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                          reinterpret_cast<const unsigned char*>(nonce.data()),
                          reinterpret_cast<const unsigned char*>(key.data()));
    sodium_memzero(key.data(), key.size());
    return out + box;
}

std::string unseal(std::string_view sealed) {
    const std::size_t head = MAGIC.size() + crypto_secretbox_NONCEBYTES;
    if (sealed.size() < head + crypto_secretbox_MACBYTES || sealed.substr(0, MAGIC.size()) != MAGIC)
        throw SealError("CryptUnprotectData failed");
    Key key;
    try {
        key = user_key(false);
    } catch (const SealError&) {
        throw SealError("CryptUnprotectData failed");
    }
    std::string_view box = sealed.substr(head);
    std::string out(box.size() - crypto_secretbox_MACBYTES, '\0');
    int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(box.data()), box.size(),
                                        reinterpret_cast<const unsigned char*>(sealed.data() + MAGIC.size()),
                                        reinterpret_cast<const unsigned char*>(key.data()));
    sodium_memzero(key.data(), key.size());
    if (rc != 0) throw SealError("CryptUnprotectData failed");
    return out;
}

} // namespace zelto::platform
