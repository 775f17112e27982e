// Name lookup, ICMP echo and UDP exchanges, all on the loopback interface.
#include "platform/net.h"
#include "support/child.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using sock_t = SOCKET;
static void close_sock(sock_t s) {
    closesocket(s);
}
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
using sock_t = int;
static void close_sock(sock_t s) {
    ::close(s);
}
#endif

using namespace zelto::platform;

namespace {

// A UDP responder on 127.0.0.1 that answers each datagram with what answer() makes of it (an
// empty answer sends nothing) until it is destroyed.
class Responder {
public:
    explicit Responder(std::string (*answer)(const std::string&)) : answer_(answer) {
#ifdef _WIN32
        WSADATA d;
        WSAStartup(MAKEWORD(2, 2), &d);
#endif
        s_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(s_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~Responder() {
        stop_ = true;
        // Wakes the blocking receive with one datagram of its own.
        sock_t k = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<unsigned short>(port_));
        sendto(k, "x", 1, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
        close_sock(k);
        thread_.join();
        close_sock(s_);
    }
    int port() const {
        return port_;
    }

private:
    void serve() {
        char buf[2048];
        while (!stop_) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            int n =
                static_cast<int>(recvfrom(s_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len));
            if (n < 0 || stop_) continue;
            std::string out = answer_(std::string(buf, static_cast<size_t>(n)));
            if (!out.empty())
                sendto(s_, out.data(), static_cast<int>(out.size()), 0, reinterpret_cast<sockaddr*>(&from),
                       len);
        }
    }

    std::string (*answer_)(const std::string&);
    sock_t s_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

sock_t bound_loopback_socket() {
#ifdef _WIN32
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
#endif
    sock_t s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return s;
}

int port_of(sock_t s) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

} // namespace

TEST(Net, ResolvesDottedAddressesAsThemselvesAndGivesAReasonOtherwise) {
    auto dotted = resolve_ipv4("127.0.0.1");
    EXPECT_EQ(dotted.ip, "127.0.0.1");
    EXPECT_EQ(dotted.error, "");
    // An empty name is no host (Windows' resolver would give this computer), and asks no server.
    auto none = resolve_ipv4("");
    EXPECT_EQ(none.ip, "");
    EXPECT_NE(none.error, "");
}

TEST(Net, EchoSeriesToLoopbackIsAnsweredInOrder) {
    auto r = echo_series("127.0.0.1", 3, 0.01, "zelto-ping-payload", 1000);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.sent, 3);
    ASSERT_EQ(r.times.size(), 3u);
    for (double t : r.times) {
        EXPECT_GE(t, 0);
        EXPECT_LT(t, 1000);
        EXPECT_EQ(t, static_cast<double>(static_cast<long>(t))) << "whole milliseconds";
    }
}

TEST(Net, EchoSeriesRefusesWhatIsNoAddress) {
    auto r = echo_series("not-an-address", 2, 0, "zelto-ping-payload", 1000);
    EXPECT_NE(r.error, "");
    EXPECT_EQ(r.sent, 0);
    EXPECT_TRUE(r.times.empty());
}

TEST(Net, UdpExchangeGivesTheAnswerAndItsTime) {
    Responder echo([](const std::string& q) { return "re:" + q; });
    auto a = udp_exchange("127.0.0.1", echo.port(), "hello", 1500, 512);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->data, "re:hello");
    EXPECT_GE(a->elapsed_ms, 0);
    EXPECT_LT(a->elapsed_ms, 1500);
}

TEST(Net, UdpExchangeWithoutAnAnswerOrWithATooLongOneGivesNothing) {
    Responder silent([](const std::string&) { return std::string(); });
    EXPECT_FALSE(udp_exchange("127.0.0.1", silent.port(), "hello", 200, 512).has_value());
    Responder wordy([](const std::string&) { return std::string(600, 'a'); });
    EXPECT_FALSE(udp_exchange("127.0.0.1", wordy.port(), "hello", 1500, 512).has_value());
    EXPECT_TRUE(udp_exchange("127.0.0.1", wordy.port(), "hello", 1500, 600).has_value());
    EXPECT_FALSE(udp_exchange("no address", wordy.port(), "hello", 200, 512).has_value());
}

TEST(Net, UdpExchangeToAPortWhereNothingListensEndsAtOnce) {
    // Windows reports the refusal to a connected socket (WSAECONNRESET); Wine's Winsock does not
    // pass it on and waits out the time-out.
    if (zelto::testing::under_wine())
        GTEST_SKIP() << "Wine does not report a refusal to a connected UDP socket";
    // A port that was just free: the refusal comes back at once instead of the time-out.
    int port = 0;
    {
        Responder gone([](const std::string&) { return std::string(); });
        port = gone.port();
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(udp_exchange("127.0.0.1", port, "hello", 3000, 512).has_value());
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    EXPECT_LT(ms, 1500) << "waited for the time-out instead of taking the refusal";
}

TEST(Net, UdpExchangeTakesNoAnswerFromAnotherPort) {
    // The asked socket receives; the answer goes back from a second socket (another port) unless
    // same_port. Only the answer from the address and port asked counts.
    for (bool same_port : {false, true}) {
        sock_t asked = bound_loopback_socket();
        sock_t other = bound_loopback_socket();
        const int port = port_of(asked);
        std::thread answer([&] {
            char buf[512];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            int n = static_cast<int>(
                recvfrom(asked, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len));
            if (n > 0) sendto(same_port ? asked : other, buf, n, 0, reinterpret_cast<sockaddr*>(&from), len);
        });
        auto a = udp_exchange("127.0.0.1", port, "hello", 400, 512);
        answer.join();
        EXPECT_EQ(a.has_value(), same_port)
            << (same_port ? "the asked port's answer" : "another port's answer");
        close_sock(asked);
        close_sock(other);
    }
}
