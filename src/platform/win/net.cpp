// Winsock for names and UDP; the IP Helper library's ICMP echo, reached at run time so that a
// system without it gives a reason instead of failing to load.
#include "platform/net.h"

// Winsock before windows.h, and the IP Helper headers after both.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <iphlpapi.h>

#include <icmpapi.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace zelto::platform {
namespace {

using Clock = std::chrono::steady_clock;

void start_winsock() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

std::string describe(DWORD code) {
    char* text = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string out = n && text ? std::string(text, n) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!out.empty() &&
           (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return out;
}

using CreateFn = HANDLE(WINAPI*)();
using SendFn = DWORD(WINAPI*)(HANDLE, IPAddr, LPVOID, WORD, PIP_OPTION_INFORMATION, LPVOID, DWORD, DWORD);
using CloseFn = BOOL(WINAPI*)(HANDLE);

} // namespace

Ipv4Lookup resolve_ipv4(const std::string& host) {
    // Some resolvers read an empty name as this computer; here it names nothing.
    if (host.empty()) return {{}, "no host name was given"};
    start_winsock();
    IN_ADDR a{};
    if (InetPtonA(AF_INET, host.c_str(), &a) == 1) return {host, {}};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
    if (rc != 0 || !res) return {{}, describe(static_cast<DWORD>(rc ? rc : WSAHOST_NOT_FOUND))};
    char text[INET_ADDRSTRLEN] = {};
    InetNtopA(AF_INET, &reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr, text, sizeof text);
    freeaddrinfo(res);
    return {text, {}};
}

EchoReplies echo_series(const std::string& ip, int count, double gap_seconds, const std::string& payload,
                        int timeout_ms) {
    EchoReplies out;
    start_winsock();
    IN_ADDR addr{};
    if (InetPtonA(AF_INET, ip.c_str(), &addr) != 1) {
        out.error = "not an IPv4 address: " + ip;
        return out;
    }
    HMODULE lib = LoadLibraryExW(L"iphlpapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!lib) {
        out.error = describe(GetLastError());
        return out;
    }
    auto create = reinterpret_cast<CreateFn>(reinterpret_cast<void*>(GetProcAddress(lib, "IcmpCreateFile")));
    auto send = reinterpret_cast<SendFn>(reinterpret_cast<void*>(GetProcAddress(lib, "IcmpSendEcho")));
    auto close = reinterpret_cast<CloseFn>(reinterpret_cast<void*>(GetProcAddress(lib, "IcmpCloseHandle")));
    if (!create || !send || !close) {
        out.error = describe(GetLastError());
        return out;
    }
    HANDLE h = create();
    if (h == INVALID_HANDLE_VALUE) {
        out.error = "Windows would not open an ICMP handle";
        return out;
    }
    // Room for one reply, the payload it echoes and the 8 bytes of an ICMP error.
    std::string reply(sizeof(ICMP_ECHO_REPLY) + payload.size() + 8, '\0');
    std::string data = payload;
    for (int i = 0; i < count; ++i) {
        ++out.sent;
        DWORD n = send(h, addr.S_un.S_addr, data.data(), static_cast<WORD>(data.size()), nullptr,
                       reply.data(), static_cast<DWORD>(reply.size()), static_cast<DWORD>(timeout_ms));
        const auto* r = reinterpret_cast<const ICMP_ECHO_REPLY*>(reply.data());
        if (n >= 1 && r->Status == IP_SUCCESS) out.times.push_back(static_cast<double>(r->RoundTripTime));
        if (gap_seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(gap_seconds));
    }
    close(h);
    return out;
}

std::optional<UdpAnswer> udp_exchange(const std::string& ip, int port, const std::string& datagram,
                                      int timeout_ms, std::size_t max_size) {
    start_winsock();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<u_short>(port));
    if (InetPtonA(AF_INET, ip.c_str(), &to.sin_addr) != 1) return std::nullopt;
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return std::nullopt;
    DWORD t = static_cast<DWORD>(timeout_ms);
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&t), sizeof t);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&t), sizeof t);
    std::string buf(max_size, '\0');
    const auto start = Clock::now();
    std::optional<UdpAnswer> out;
    // Connected: Winsock hands over only a datagram from that address and port, and a refusal
    // (nothing listens there) ends the wait at once with WSAECONNRESET.
    if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != SOCKET_ERROR &&
        send(s, datagram.data(), static_cast<int>(datagram.size()), 0) != SOCKET_ERROR) {
        int n = recv(s, buf.data(), static_cast<int>(buf.size()), 0);
        const auto end = Clock::now();
        // A datagram larger than the buffer fails with WSAEMSGSIZE, which counts as an error.
        if (n != SOCKET_ERROR) {
            buf.resize(static_cast<size_t>(n));
            out = UdpAnswer{buf, std::chrono::duration<double, std::milli>(end - start).count()};
        }
    }
    closesocket(s);
    return out;
}

} // namespace zelto::platform
