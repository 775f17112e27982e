/*
 * Answers DNS queries over UDP from a thread of its own, with replies made by altering a copy of
 * the query. The thread receives, records each query under the lock and queues its reply until the
 * delay has passed. The constructor sets the sockets and the kind of reply before the thread
 * starts, and the destructor joins the thread before it closes the sockets. Without Linux nothing
 * is bound and no thread runs.
 */
#include "testlib/dns_responder.h"

#include <QCoreApplication>

#ifdef __linux__
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

namespace zelto::testing {

QString loopback_for(int role) {
    const qint64 pid = QCoreApplication::applicationPid();
    // For role 2 and process id 4660 (0x1234) this gives 127.12.18.52. Ids with the same low 16
    // bits share an address.
    return QStringLiteral("127.%1.%2.%3").arg(10 + role).arg((pid >> 8) & 0xFF).arg(pid & 0xFF);
}

struct DnsResponder::State {
    int fd = -1;
    int other = -1; // the second port of OtherPort
    DnsReply how = DnsReply::Answer;
    int delay_ms = 0;
    std::atomic<bool> stop{false};
    // Guards received, which the thread appends to while the test reads it.
    mutable std::mutex lock;
    QList<QByteArray> received;
    std::thread thread;
};

#ifdef __linux__

namespace {

// Returns -1 on failure, with no socket left open.
int bound_socket(const QString& ip, int port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, ip.toLatin1().constData(), &a.sin_addr);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

// Needs a query of at least 12 bytes, which the receiving loop makes sure of. The question is
// repeated and no records are added.
QByteArray answer_to(const QByteArray& q, DnsReply how) {
    QByteArray out = q;
    // The high bit of the third byte marks a response; the low bit, recursion desired, is set in
    // both cases.
    out[2] = static_cast<char>(how == DnsReply::NoResponseBit ? 0x01 : 0x81);
    const char rcode = how == DnsReply::Refused ? 0x05 : how == DnsReply::NxDomain ? 0x03 : 0x00;
    // The low four bits carry the response code, so Refused gives 0x85.
    out[3] = static_cast<char>(0x80 | rcode);
    // Flipping some bits of the identifier's second byte makes it differ from the query's,
    // whatever that was.
    if (how == DnsReply::WrongId) out[1] = static_cast<char>(out[1] ^ 0x5A);
    if (how == DnsReply::Short) out = q.left(3);
    if (how == DnsReply::CutHeader) out = out.left(11);
    return out;
}

} // namespace

DnsResponder::DnsResponder(const QString& ip, DnsReply how, int delay_ms)
    : m_ip(ip), m_state(std::make_shared<State>()) {
    m_state->how = how;
    m_state->delay_ms = delay_ms;
    m_state->fd = bound_socket(ip, 53);
    if (m_state->fd < 0) return;
    // Port 0 lets the system choose a free port.
    if (how == DnsReply::OtherPort) m_state->other = bound_socket(ip, 0);
    auto s = m_state;
    m_state->thread = std::thread([s] {
        using Clock = std::chrono::steady_clock;
        struct Due {
            Clock::time_point at;
            sockaddr_in to;
            QByteArray bytes;
        };
        std::deque<Due> due;
        char buf[1024];
        while (!s->stop) {
            pollfd p{s->fd, POLLIN, 0};
            // The wait is short so that the loop soon sees stop, and shorter still, 1 ms, while
            // replies are due.
            if (::poll(&p, 1, due.empty() ? 20 : 1) > 0) {
                sockaddr_in from{};
                socklen_t len = sizeof from;
                ssize_t n = ::recvfrom(s->fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
                // A DNS header has 12 bytes; anything shorter is neither recorded nor answered.
                if (n >= 12) {
                    QByteArray q(buf, static_cast<int>(n));
                    {
                        std::lock_guard g(s->lock);
                        s->received.append(q);
                    }
                    // The query is already recorded, so queries() counts it for Silent too.
                    if (s->how != DnsReply::Silent)
                        due.push_back({Clock::now() + std::chrono::milliseconds(s->delay_ms), from,
                                       answer_to(q, s->how)});
                }
            }
            // The delay is the same for all, so the front reply is due first and the rest need no
            // look.
            while (!due.empty() && due.front().at <= Clock::now()) {
                const Due& d = due.front();
                const int fd = s->how == DnsReply::OtherPort ? s->other : s->fd;
                ::sendto(fd, d.bytes.constData(), static_cast<size_t>(d.bytes.size()), 0,
                         reinterpret_cast<const sockaddr*>(&d.to), sizeof d.to);
                due.pop_front();
            }
        }
    });
}

DnsResponder::~DnsResponder() {
    // The thread must have ended before the sockets close, as it uses them until then. Replies
    // still waiting are dropped.
    m_state->stop = true;
    if (m_state->thread.joinable()) m_state->thread.join();
    if (m_state->fd >= 0) ::close(m_state->fd);
    if (m_state->other >= 0) ::close(m_state->other);
}

#else

DnsResponder::DnsResponder(const QString& ip, DnsReply how, int delay_ms)
    : m_ip(ip), m_state(std::make_shared<State>()) {
    // The socket stays at -1, so bound() is false.
    m_state->how = how;
    m_state->delay_ms = delay_ms;
}
DnsResponder::~DnsResponder() = default;

#endif

bool DnsResponder::bound() const {
    return m_state->fd >= 0;
}

int DnsResponder::queries() const {
    std::lock_guard g(m_state->lock);
    return static_cast<int>(m_state->received.size());
}

QList<QByteArray> DnsResponder::received() const {
    std::lock_guard g(m_state->lock);
    // Returns a copy made under the lock, so the caller can read it while more queries arrive.
    return m_state->received;
}

} // namespace zelto::testing
