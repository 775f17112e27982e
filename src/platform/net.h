#pragma once
// Network measurements: IPv4 name lookup, ICMP echo series and one UDP request/answer exchange.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zelto::platform {

// The host's IPv4 address, dotted (a dotted IPv4 address stands for itself; an empty name is no
// host); when the lookup fails, ip is empty and error holds the system's reason.
struct Ipv4Lookup {
    std::string ip;
    std::string error;
};
Ipv4Lookup resolve_ipv4(const std::string& host);

// What an echo series gave: the echoes sent and the round-trip times (whole milliseconds) of the
// ones answered with success, in the order they came. error says why the series could not run.
struct EchoReplies {
    std::string error;
    int sent = 0;
    std::vector<double> times;
};
// count ICMP echoes carrying payload to ip (dotted IPv4), one at a time, each waiting up to
// timeout_ms for its answer, with a pause of gap_seconds after each (after the last one too).
EchoReplies echo_series(const std::string& ip, int count, double gap_seconds, const std::string& payload,
                        int timeout_ms);

// One datagram sent from a new IPv4 UDP socket connected to ip:port and one answer of at most
// max_size bytes received (a longer one is an error), every socket operation timing out after
// timeout_ms. Being connected, the socket takes an answer only from that address and port, and a
// refusal (nothing listens there) ends the wait at once. The answer's bytes and the milliseconds
// from just before the send to just after the receipt; nothing on a time-out, a refusal or any
// other socket error. The socket is closed in every case.
struct UdpAnswer {
    std::string data;
    double elapsed_ms = 0;
};
std::optional<UdpAnswer> udp_exchange(const std::string& ip, int port, const std::string& datagram,
                                      int timeout_ms, std::size_t max_size);

} // namespace zelto::platform
