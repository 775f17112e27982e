// Real Linux networking: getaddrinfo, an ICMP socket (the unprivileged datagram kind where the
// system allows it, else a raw one, which needs root) and connected BSD UDP sockets.
#include "platform/net.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

namespace zelto::platform {
namespace {

using Clock = std::chrono::steady_clock;

uint16_t checksum(const unsigned char* data, size_t len) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < len; i += 2)
        sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    if (len & 1) sum += static_cast<uint32_t>(data[len - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

struct IcmpSocket {
    int fd = -1;
    bool raw = false;
    ~IcmpSocket() {
        if (fd >= 0) ::close(fd);
    }
};

// Waits for the echo reply of (id, seq) from the address asked; true when one came with success
// before the deadline. A raw socket sees every echo reply that reaches this machine, so a reply
// counts only when its sender, identifier and sequence number are this series' own.
bool await_reply(const IcmpSocket& s, const in_addr& from_ip, uint16_t id, uint16_t seq,
                 Clock::time_point deadline) {
    unsigned char buf[2048];
    for (;;) {
        // Rounded up, so the wait never ends before its deadline.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{s.fd, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) continue; // the deadline is looked at again above
        if (r < 0) return false;
        sockaddr_in from{};
        socklen_t from_len = sizeof from;
        ssize_t n = ::recvfrom(s.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
        if (n <= 0) continue;
        if (from.sin_addr.s_addr != from_ip.s_addr) continue;
        const unsigned char* icmp = buf;
        size_t len = static_cast<size_t>(n);
        if (s.raw) {
            size_t header = static_cast<size_t>(buf[0] & 0x0F) * 4;
            if (len < header + 8) continue;
            icmp += header;
            len -= header;
        }
        if (len < 8 || icmp[0] != ICMP_ECHOREPLY) continue;
        uint16_t rid = static_cast<uint16_t>(icmp[4] << 8 | icmp[5]);
        uint16_t rseq = static_cast<uint16_t>(icmp[6] << 8 | icmp[7]);
        // A datagram socket's replies carry the identifier the kernel chose; it hands this socket
        // only its own.
        if ((s.raw && rid != id) || rseq != seq) continue;
        return true;
    }
}

// A fresh identifier for each series, so that series of other programs pinging the same host at
// the same time are not taken for this one's.
uint16_t series_id() {
    static std::mutex lock;
    static std::mt19937 gen{std::random_device{}()};
    std::lock_guard g(lock);
    return static_cast<uint16_t>(gen() & 0xFFFF);
}

} // namespace

Ipv4Lookup resolve_ipv4(const std::string& host) {
    // Some resolvers read an empty name as this computer; here it names nothing.
    if (host.empty()) return {{}, "no host name was given"};
    in_addr a{};
    if (::inet_pton(AF_INET, host.c_str(), &a) == 1) return {host, {}};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
    if (rc != 0 || !res) return {{}, rc != 0 ? ::gai_strerror(rc) : "no address"};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr, text, sizeof text);
    ::freeaddrinfo(res);
    return {text, {}};
}

EchoReplies echo_series(const std::string& ip, int count, double gap_seconds, const std::string& payload,
                        int timeout_ms) {
    EchoReplies out;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    if (::inet_pton(AF_INET, ip.c_str(), &to.sin_addr) != 1) {
        out.error = "not an IPv4 address: " + ip;
        return out;
    }
    IcmpSocket s;
    s.fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (s.fd < 0) {
        s.fd = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
        s.raw = true;
    }
    if (s.fd < 0) {
        out.error = "Windows would not open an ICMP handle";
        return out;
    }
    const uint16_t id = series_id();
    for (int i = 0; i < count; ++i) {
        ++out.sent;
        const uint16_t seq = static_cast<uint16_t>(i + 1);
        std::string packet(8, '\0');
        packet[0] = static_cast<char>(ICMP_ECHO);
        packet[4] = static_cast<char>(id >> 8);
        packet[5] = static_cast<char>(id & 0xFF);
        packet[6] = static_cast<char>(seq >> 8);
        packet[7] = static_cast<char>(seq & 0xFF);
        packet += payload;
        uint16_t sum = checksum(reinterpret_cast<const unsigned char*>(packet.data()), packet.size());
        packet[2] = static_cast<char>(sum >> 8);
        packet[3] = static_cast<char>(sum & 0xFF);
        const auto start = Clock::now();
        if (::sendto(s.fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) >=
                0 &&
            await_reply(s, to.sin_addr, id, seq, start + std::chrono::milliseconds(timeout_ms))) {
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            out.times.push_back(static_cast<double>(ms));
        }
        if (gap_seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(gap_seconds));
    }
    return out;
}

std::optional<UdpAnswer> udp_exchange(const std::string& ip, int port, const std::string& datagram,
                                      int timeout_ms, std::size_t max_size) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, ip.c_str(), &to.sin_addr) != 1) return std::nullopt;
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return std::nullopt;
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    std::string buf(max_size, '\0');
    const auto start = Clock::now();
    std::optional<UdpAnswer> out;
    // Connected: the kernel hands over only a datagram from that address and port, and a refusal
    // (nothing listens there) ends the wait at once, as a connected socket reports it on Windows.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        ::send(fd, datagram.data(), datagram.size(), 0) >= 0) {
        // MSG_TRUNC gives a longer datagram's whole length: one that does not fit is an error, as
        // on Windows.
        ssize_t n = ::recv(fd, buf.data(), buf.size(), MSG_TRUNC);
        const auto end = Clock::now();
        if (n >= 0 && static_cast<size_t>(n) <= max_size) {
            buf.resize(static_cast<size_t>(n));
            out = UdpAnswer{buf, std::chrono::duration<double, std::milli>(end - start).count()};
        }
    }
    ::close(fd);
    return out;
}

} // namespace zelto::platform
