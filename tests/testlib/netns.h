#pragma once
// A test host in a network namespace of its own, one veth pair away from this machine, so that
// measurements can reach a host that is not loopback without a packet leaving the machine. The
// namespace, its link and its addresses are made for the test and removed when the object goes.
// Addresses come from 198.18.0.0/15 (kept for network tests) and are picked from the process id,
// so tests of other processes running at the same time get other ones.
//
// Linux only, and only with the right to make namespaces (root): usable() says why not.
#include <QString>
#include <functional>
#include <memory>

namespace zelto::testing {

class NetNamespace {
public:
    // slot tells apart the namespaces one process makes at a time (0 or 1).
    explicit NetNamespace(int slot = 0);
    ~NetNamespace();
    NetNamespace(const NetNamespace&) = delete;
    NetNamespace& operator=(const NetNamespace&) = delete;

    // Empty when the namespace stands; else why it could not be made.
    QString usable() const { return m_why; }
    QString name() const { return m_name; }
    // The test host's address (inside the namespace) and this machine's end of the link.
    QString host_ip() const { return m_host_ip; }
    QString local_ip() const { return m_local_ip; }

    // Runs a command inside the namespace (ip netns exec); true when it exits with 0.
    bool exec(const QStringList& command) const;
    // Runs "tc qdisc replace dev <the host's end> root <args>": what the test host sends out.
    bool shape_host_egress(const QStringList& qdisc) const;
    // Runs fn on the calling thread while the thread is inside the namespace: sockets made meanwhile
    // (a listening server's among them) belong to it and keep to it afterwards.
    bool inside(const std::function<void()>& fn) const;
    // The kernel of the test host stops answering echo requests, so a responder of the test can.
    bool silence_echo() const;

private:
    QString m_why;
    QString m_name;
    QString m_host_ip;
    QString m_local_ip;
    QString m_local_dev;
    QString m_host_dev;
};

// Answers ICMP echo requests to the test host after delay_ms, from a raw socket inside the
// namespace (whose kernel was silenced), until it is destroyed.
class DelayedEcho {
public:
    DelayedEcho(const NetNamespace& ns, int delay_ms);
    ~DelayedEcho();
    DelayedEcho(const DelayedEcho&) = delete;
    DelayedEcho& operator=(const DelayedEcho&) = delete;
    bool running() const;
    int answered() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// A certificate authority and a server certificate for an IPv4 address, made with openssl for one
// test; the authority is trusted in the process's default TLS settings, as trust_test_ca does.
struct TestCertificate {
    QByteArray cert;
    QByteArray key;
    QString error; // empty when made
};
TestCertificate certificate_for_ip(const QString& ip);

} // namespace zelto::testing
