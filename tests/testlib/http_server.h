#pragma once
// A small HTTP(S) server on 127.0.0.1 for tests: answers fixed routes and records every request.
// It runs on the thread that made it, so that thread must spin its event loop (QSignalSpy::wait,
// QTRY_VERIFY) while a client waits.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace zelto::testing {

struct HttpRequest {
    QByteArray method;
    QByteArray path;                      // without the query
    QByteArray query;                     // after "?"
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

struct HttpAnswer {
    int status = 200;
    QByteArray body;
    QByteArray type = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers; // more header lines (Location ...)
    // When not negative: only this many bytes of the body are sent, then the connection is held
    // open without a word more (until resume()).
    qsizetype stall_after = -1;
};

class HttpTestServer {
public:
    // tls: serve HTTPS with the certificate fixture cert ("server", signed by the test CA, or
    // "stranger", self-signed).
    explicit HttpTestServer(bool tls = false, const QString& cert = "server");
    // HTTPS with the given certificate and key (PEM), listening on address (one this machine has).
    HttpTestServer(const QByteArray& cert_pem, const QByteArray& key_pem, const QString& address);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    quint16 port() const;
    // "http://127.0.0.1:<port>" (https with tls; the address listened on).
    QString url() const;
    void route(const QByteArray& path, HttpAnswer answer);
    // Computes the answer from the request (wins over a fixed route).
    void route(const QByteArray& path, std::function<HttpAnswer(const HttpRequest&)> fn);
    // Requests of a path are read but never answered.
    void stall(const QByteArray& path);
    // Sends the rest of every answer held back by stall_after, and closes those connections.
    void resume();
    QList<HttpRequest> requests() const { return m_requests; }
    QList<HttpRequest> requests(const QByteArray& path) const;

private:
    void listen(const QString& address);
    void on_connection();
    void on_data(QTcpSocket* s);

    std::unique_ptr<QTcpServer> m_server;
    bool m_tls;
    QMap<QByteArray, std::function<HttpAnswer(const HttpRequest&)>> m_routes;
    QList<QByteArray> m_stalled;
    QList<HttpRequest> m_requests;
    QMap<QTcpSocket*, QByteArray> m_buffers;
    QMap<QTcpSocket*, QByteArray> m_held_back; // the rest of a stalled answer
};

// The test CA in the process's default TLS settings, as if the system trusted it; the
// product's own settings come from those defaults.
void trust_test_ca();

} // namespace zelto::testing
