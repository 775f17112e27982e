#pragma once
// DNS responders for tests: UDP port 53 of a loopback address of their own, each answering every
// query in one fixed way after a fixed delay. Nothing they do leaves the loopback interface.
#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

namespace zelto::testing {

// How a responder answers a query.
enum class DnsReply {
    Answer,        // a proper answer: the query's identifier, the response bit, "no error"
    Refused,       // response code 5
    NxDomain,      // response code 3
    WrongId,       // another identifier
    NoResponseBit, // the answer's flags without the response bit
    Short,         // three bytes
    CutHeader,     // eleven bytes of the answer: no whole header
    OtherPort,     // a proper answer, but sent from another port of the same address
    Silent,        // nothing at all
};

// A loopback address of this process's own for role (0 to 40): 127.<10 + role>.<two bytes of the
// process id>, so that tests of other processes running at the same time use other addresses.
QString loopback_for(int role);

class DnsResponder {
public:
    DnsResponder(const QString& ip, DnsReply how, int delay_ms = 0);
    ~DnsResponder();
    DnsResponder(const DnsResponder&) = delete;
    DnsResponder& operator=(const DnsResponder&) = delete;

    // False when port 53 of the address could not be bound (then it answers nothing).
    bool bound() const;
    QString ip() const { return m_ip; }
    int queries() const;
    // Every query received so far, in order.
    QList<QByteArray> received() const;

private:
    struct State;
    QString m_ip;
    std::shared_ptr<State> m_state;
};

} // namespace zelto::testing
