/*
 * Builds a second network stack on this machine by running the ip tool, joins it to the first by a
 * veth pair, and offers ways to run commands or code in it. A failed step leaves its reason in
 * m_why, and the methods that enter the namespace return false while that is set. DelayedEcho
 * builds on this: it silences the kernel's own echo replies, opens a raw socket inside, and
 * answers from a thread of its own. The last function makes a certificate for an address, so that
 * a TLS server there can be verified.
 */
#include "testlib/netns.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTemporaryDir>

#ifdef __linux__
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <thread>
#endif

namespace zelto::testing {

namespace {

QString tool(const QString& name) {
    // Given a list of folders, findExecutable searches those instead of PATH, which often lacks
    // the sbin folders for ordinary users. The result is empty when nothing is found.
    return QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
}

// Runs a program to its end; its exit code, and its output in out when given.
int run(const QString& program, const QStringList& args, QString* out = nullptr) {
    QProcess p;
    // Tools write their complaints to standard error; merging the channels brings them into out,
    // and from there into the reason shown to the tester.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        if (out) *out = program + " could not start";
        return -1;
    }
    p.waitForFinished(30000);
    if (out) *out = QString::fromLocal8Bit(p.readAll()).trimmed();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

#ifdef __linux__

NetNamespace::NetNamespace(int slot) {
    const qint64 pid = QCoreApplication::applicationPid();
    const int idx = static_cast<int>(pid % 16384);
    const QString net = QStringLiteral("198.%1.%2.").arg(18 + (slot & 1)).arg(idx >> 6);
    const int base = (idx & 63) * 4;
    m_local_ip = net + QString::number(base + 1);
    m_host_ip = net + QString::number(base + 2);
    m_name = QStringLiteral("zelto_%1_%2").arg(pid).arg(slot);
    // Linux allows 15 characters in an interface name, so the prefix is short: a process id of
    // seven digits makes 11.
    m_local_dev = QStringLiteral("zt%1a%2").arg(pid).arg(slot);
    m_host_dev = QStringLiteral("zt%1b%2").arg(pid).arg(slot);
    const QString ip = tool("ip");
    if (ip.isEmpty()) {
        m_why = "the ip tool (iproute2) is not installed";
        return;
    }
    // What a test of an earlier process with this id may have left behind.
    run(ip, {"link", "del", m_local_dev});
    // The results of both deletions are ignored, as normally there is nothing to delete.
    run(ip, {"netns", "del", m_name});
    QString out;
    if (run(ip, {"netns", "add", m_name}, &out) != 0) {
        m_why = "this machine does not let the test make a network namespace (" + out + ")";
        // An empty name tells the destructor that there is nothing to remove.
        m_name.clear();
        return;
    }
    // The order matters: the pair must exist before one end can move, and the moved end gets its
    // address afterwards because an interface loses its addresses when it changes namespace. The
    // loopback of a new namespace starts down.
    const QList<QStringList> steps = {
        {"link", "add", m_local_dev, "type", "veth", "peer", "name", m_host_dev},
        {"link", "set", m_host_dev, "netns", m_name},
        {"addr", "add", m_local_ip + "/30", "dev", m_local_dev},
        {"link", "set", m_local_dev, "up"},
        {"-n", m_name, "addr", "add", m_host_ip + "/30", "dev", m_host_dev},
        {"-n", m_name, "link", "set", m_host_dev, "up"},
        {"-n", m_name, "link", "set", "lo", "up"},
    };
    for (const QStringList& step : steps) {
        if (run(ip, step, &out) != 0) {
            // The name is kept here, so the destructor still removes what the earlier steps made.
            m_why = "the test host's link could not be set up (ip " + step.join(' ') + ": " + out + ")";
            return;
        }
    }
}

NetNamespace::~NetNamespace() {
    const QString ip = tool("ip");
    if (ip.isEmpty() || m_name.isEmpty()) return;
    // Deleting one end of a veth pair removes the other too. It goes first because deleting the
    // namespace only removes its name while an open socket still holds it.
    run(ip, {"link", "del", m_local_dev});
    run(ip, {"netns", "del", m_name});
}

bool NetNamespace::exec(const QStringList& command) const {
    if (!m_why.isEmpty()) return false;
    return run(tool("ip"), QStringList{"netns", "exec", m_name} + command) == 0;
}

bool NetNamespace::shape_host_egress(const QStringList& qdisc) const {
    const QString tc = tool("tc");
    if (!m_why.isEmpty() || tc.isEmpty()) return false;
    return run(tool("ip"),
               QStringList{"netns", "exec", m_name, tc, "qdisc", "replace", "dev", m_host_dev, "root"} +
                   qdisc) == 0;
}

bool NetNamespace::inside(const std::function<void()>& fn) const {
    if (!m_why.isEmpty()) return false;
    // setns moves only the calling thread, so the way back is taken from thread-self; /proc/self
    // would name the main thread's namespace.
    const int own = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = ::open(("/run/netns/" + m_name).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    bool ok = own >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
    if (ok) {
        fn();
        // False can therefore also mean that fn ran but the thread could not return to its own
        // namespace.
        ok = ::setns(own, CLONE_NEWNET) == 0;
    }
    if (own >= 0) ::close(own);
    if (target >= 0) ::close(target);
    return ok;
}

bool NetNamespace::silence_echo() const {
    // The redirection needs a shell, and the setting belongs to the namespace, so this machine's
    // own echo replies go on.
    return exec({"sh", "-c", "echo 1 > /proc/sys/net/ipv4/icmp_echo_ignore_all"});
}

// Shared by the object and its thread. The descriptor and the delay are set before the thread
// starts and then only read; the two fields that change while both run are atomic.
struct DelayedEcho::State {
    int fd = -1;
    int delay_ms = 0;
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::thread thread;
};

namespace {

// The Internet checksum: big-endian 16-bit words are added, an odd last byte counts as a high
// byte, carries are folded back in, and the sum is inverted. The bytes 00 00 00 00 12 34 00 01 add
// up to 0x1235 and give 0xEDCA.
uint16_t checksum(const unsigned char* data, size_t len) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < len; i += 2)
        sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    if (len & 1) sum += static_cast<uint32_t>(data[len - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

} // namespace

DelayedEcho::DelayedEcho(const NetNamespace& ns, int delay_ms) : m_state(std::make_shared<State>()) {
    m_state->delay_ms = delay_ms;
    // Silencing comes first, or the kernel's immediate reply would reach the client before the
    // delayed one. On failure the descriptor stays -1, no thread starts and running() is false.
    if (!ns.silence_echo()) return;
    // A socket stays in the namespace it was made in, so the thread can use it without entering
    // the namespace itself.
    ns.inside([this] { m_state->fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP); });
    if (m_state->fd < 0) return;
    auto state = m_state;
    m_state->thread = std::thread([state] {
        using Clock = std::chrono::steady_clock;
        struct Due {
            Clock::time_point at;
            sockaddr_in to;
            std::string packet;
        };
        std::deque<Due> due;
        unsigned char buf[2048];
        while (!state->stop) {
            int wait = 20;
            if (!due.empty())
                wait = std::max(0, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                        due.front().at - Clock::now())
                                                        .count()));
            pollfd p{state->fd, POLLIN, 0};
            // Sleeps until the oldest reply is due, but at most 20 ms so that stop is noticed
            // soon: a reply due in 50 ms gives 20, one due in 7.6 ms gives 7.
            if (::poll(&p, 1, std::min(wait, 20)) > 0) {
                sockaddr_in from{};
                socklen_t len = sizeof from;
                ssize_t n =
                    ::recvfrom(state->fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
                // A raw IPv4 socket delivers the IP header too. Its low four bits count 32-bit
                // words, so a first byte of 0x45 means 5 * 4 = 20 bytes to skip.
                const size_t header = n > 0 ? static_cast<size_t>(buf[0] & 0x0F) * 4 : 0;
                if (n > 0 && static_cast<size_t>(n) >= header + 8 && buf[header] == 8) {
                    // The copy keeps the identifier, sequence number and payload, by which the
                    // sender matches a reply to its request.
                    std::string reply(reinterpret_cast<char*>(buf + header), static_cast<size_t>(n) - header);
                    reply[0] = 0; // echo reply
                    // The checksum field has to be zero while the sum is taken.
                    reply[2] = reply[3] = 0;
                    uint16_t sum =
                        checksum(reinterpret_cast<const unsigned char*>(reply.data()), reply.size());
                    reply[2] = static_cast<char>(sum >> 8);
                    reply[3] = static_cast<char>(sum & 0xFF);
                    // Every reply has the same delay, so the queue is in order of due time and
                    // looking at its front is enough.
                    due.push_back({Clock::now() + std::chrono::milliseconds(state->delay_ms), from, reply});
                }
            }
            while (!due.empty() && due.front().at <= Clock::now()) {
                const Due& d = due.front();
                ::sendto(state->fd, d.packet.data(), d.packet.size(), 0,
                         reinterpret_cast<const sockaddr*>(&d.to), sizeof d.to);
                ++state->answered;
                due.pop_front();
            }
        }
    });
}

DelayedEcho::~DelayedEcho() {
    m_state->stop = true;
    // The thread must have ended before the descriptor is closed, or it could poll a number that
    // already belongs to another file.
    if (m_state->thread.joinable()) m_state->thread.join();
    if (m_state->fd >= 0) ::close(m_state->fd);
}

bool DelayedEcho::running() const {
    return m_state->fd >= 0;
}

int DelayedEcho::answered() const {
    return m_state->answered;
}

#else

// With m_why set from the start, usable() gives a reason, by which a test can tell that it cannot
// run here.
NetNamespace::NetNamespace(int) : m_why(QStringLiteral("network namespaces are a Linux facility")) {}
NetNamespace::~NetNamespace() = default;
bool NetNamespace::exec(const QStringList&) const {
    return false;
}
bool NetNamespace::shape_host_egress(const QStringList&) const {
    return false;
}
bool NetNamespace::inside(const std::function<void()>&) const {
    return false;
}
bool NetNamespace::silence_echo() const {
    return false;
}
struct DelayedEcho::State {};
DelayedEcho::DelayedEcho(const NetNamespace&, int) : m_state(std::make_shared<State>()) {}
DelayedEcho::~DelayedEcho() = default;
bool DelayedEcho::running() const {
    return false;
}
int DelayedEcho::answered() const {
    return 0;
}

#endif

TestCertificate certificate_for_ip(const QString& ip) {
    TestCertificate out;
    const QString openssl = tool("openssl");
    QTemporaryDir dir;
    if (openssl.isEmpty() || !dir.isValid()) {
        out.error = "openssl is not installed";
        return out;
    }
    const QString d = dir.path() + "/";
    QFile ext(d + "ext.cnf");
    if (!ext.open(QIODevice::WriteOnly)) {
        out.error = "no temporary folder";
        return out;
    }
    // The address goes into subjectAltName, where TLS clients look for it when they connect to an
    // IP address.
    ext.write(("subjectAltName=IP:" + ip + "\nbasicConstraints=CA:FALSE\n").toLatin1());
    // Closing flushes the text to disk before openssl reads it.
    ext.close();
    // The authority comes first, then the server's key and signing request, then the signature,
    // which needs the files of both. With -nodes the keys are written unencrypted, so no step
    // stops to ask for a passphrase.
    const QList<QStringList> steps = {
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "ca.key", "-out", d + "ca.pem",
         "-days", "2", "-subj", "/CN=Zelto test namespace CA"},
        {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "server.key", "-out", d + "server.csr",
         "-subj", "/CN=" + ip},
        {"x509", "-req", "-in", d + "server.csr", "-CA", d + "ca.pem", "-CAkey", d + "ca.key",
         "-CAcreateserial", "-out", d + "server.pem", "-days", "2", "-extfile", d + "ext.cnf"},
    };
    for (const QStringList& step : steps) {
        QString text;
        if (run(openssl, step, &text) != 0) {
            out.error = "openssl " + step.first() + " failed: " + text;
            return out;
        }
    }
    auto read = [&](const QString& name) {
        QFile f(d + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // The contents are read into memory because the temporary folder is removed when the function
    // returns.
    out.cert = read("server.pem");
    out.key = read("server.key");
    // This changes the defaults of the whole process and lasts beyond the test; each successful
    // call adds one more authority.
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.addCaCertificates(QSslCertificate::fromData(read("ca.pem")));
    QSslConfiguration::setDefaultConfiguration(c);
    return out;
}

} // namespace zelto::testing
