/*
 * Reads HTTP requests as their bytes arrive and answers them from a table of handlers, over plain
 * TCP or TLS. on_connection ties each new socket's signals to on_data, which gathers bytes per
 * socket until a request is whole, records it, then leaves it unanswered, answers it in full, or
 * sends a part and parks the rest for resume. A socket that disconnects takes its entries out of
 * both per-socket maps. All of this runs in signal handlers on one thread, so no lock guards the
 * shared state, and a route has to be set before its request arrives.
 */
#include "testlib/http_server.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>

namespace zelto::testing {
namespace {

// A file that cannot be opened gives an empty array without a warning, so a misspelled name shows
// only later, as a null certificate or key.
QByteArray fixture(const QString& name) {
    QFile f(QStringLiteral(ZELTO_FIXTURES) + "/tls/" + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

} // namespace

namespace {

QSslServer* tls_server(const QByteArray& cert_pem, const QByteArray& key_pem) {
    auto* ssl = new QSslServer;
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setLocalCertificate(QSslCertificate(cert_pem));
    c.setPrivateKey(QSslKey(key_pem, QSsl::Rsa));
    c.setPeerVerifyMode(QSslSocket::VerifyNone);
    ssl->setSslConfiguration(c);
    return ssl;
}

} // namespace

HttpTestServer::HttpTestServer(bool tls, const QString& cert) : m_tls(tls) {
    if (tls)
        m_server.reset(tls_server(fixture(cert + ".pem"), fixture(cert + ".key")));
    else
        m_server = std::make_unique<QTcpServer>();
    listen(QStringLiteral("127.0.0.1"));
}

HttpTestServer::HttpTestServer(const QByteArray& cert_pem, const QByteArray& key_pem, const QString& address)
    : m_tls(true) {
    m_server.reset(tls_server(cert_pem, key_pem));
    listen(address);
}

void HttpTestServer::listen(const QString& address) {
    // Port 0 lets the system pick a free port, so servers running side by side do not collide;
    // port() reads back the one it chose.
    m_server->listen(QHostAddress(address), 0);
    // A TLS server holds a connection back until its handshake is done.
    QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, m_server.get(),
                     [this] { on_connection(); });
}

HttpTestServer::~HttpTestServer() {
    // Sockets still open say they disconnected while they are destroyed: not to this object.
    for (QTcpSocket* s : m_server->findChildren<QTcpSocket*>())
        s->disconnect();
    // Members are destroyed in reverse order, which would take the maps before the server; the
    // reset deletes the server and its child sockets while the maps still stand.
    m_server.reset();
}

quint16 HttpTestServer::port() const {
    return m_server->serverPort();
}

QString HttpTestServer::url() const {
    return QString("%1://%2:%3")
        .arg(m_tls ? "https" : "http", m_server->serverAddress().toString())
        .arg(port());
}

void HttpTestServer::route(const QByteArray& path, HttpAnswer answer) {
    // Both overloads fill the same map, so the later call for a path replaces the earlier one,
    // whichever kind it was.
    m_routes[path] = [answer](const HttpRequest&) { return answer; };
}

void HttpTestServer::route(const QByteArray& path, std::function<HttpAnswer(const HttpRequest&)> fn) {
    m_routes[path] = std::move(fn);
}

void HttpTestServer::stall(const QByteArray& path) {
    m_stalled << path;
}

QList<HttpRequest> HttpTestServer::requests(const QByteArray& path) const {
    QList<HttpRequest> out;
    for (const auto& r : m_requests)
        if (r.path == path) out << r;
    return out;
}

void HttpTestServer::on_connection() {
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket* s = m_server->nextPendingConnection()) {
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { on_data(s); });
        QObject::connect(s, &QTcpSocket::disconnected, s, [this, s] {
            m_buffers.remove(s);
            m_held_back.remove(s);
            // The socket is still emitting its signal here, so it may only be deleted once control
            // is back in the event loop.
            s->deleteLater();
        });
        // Bytes that came before readyRead was connected raise no new signal; without this call
        // their request would wait for more data.
        if (s->bytesAvailable()) on_data(s);
    }
}

void HttpTestServer::on_data(QTcpSocket* s) {
    QByteArray& buf = m_buffers[s];
    buf += s->readAll();
    int end = buf.indexOf("\r\n\r\n");
    if (end < 0) return;
    HttpRequest req;
    QList<QByteArray> lines = buf.left(end).split('\n');
    // Splitting at the line feed leaves a carriage return, which trimmed() takes off; value()
    // gives an empty array for a missing part of the request line.
    QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    req.method = first.value(0);
    QByteArray target = first.value(1);
    int q = target.indexOf('?');
    req.path = q < 0 ? target : target.left(q);
    req.query = q < 0 ? QByteArray() : target.mid(q + 1);
    for (int i = 1; i < lines.size(); ++i) {
        int colon = lines[i].indexOf(':');
        if (colon > 0)
            req.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
    }
    int length = req.headers.value("content-length", "0").toInt();
    // An incomplete body stays in the buffer and the head is parsed again on the next data. With
    // the blank line found at 35 and a length of 5, the body starts at 39 and the request is whole
    // at 44 bytes.
    if (buf.size() < end + 4 + length) return;
    req.body = buf.mid(end + 4, length);
    buf.remove(0, end + 4 + length);
    // Recorded before the stall check, so requests() also lists those that get no answer.
    m_requests << req;
    if (m_stalled.contains(req.path)) return;
    HttpAnswer a = m_routes.contains(req.path) ? m_routes[req.path](req) : HttpAnswer{404, "", ""};
    QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + " " + reason(a.status) + "\r\n";
    if (!a.type.isEmpty()) out += "Content-Type: " + a.type + "\r\n";
    for (const auto& [name, value] : a.headers)
        out += name + ": " + value + "\r\n";
    // The length is that of the whole body even when part of it is held back, so the client knows
    // that more is due and keeps waiting.
    out += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\nConnection: close\r\n\r\n";
    // With a body of 10 bytes and stall_after 4, 4 go out and 6 are held; 0 sends the head alone.
    if (a.stall_after >= 0) {
        s->write(out + a.body.left(a.stall_after));
        m_held_back[s] = a.body.mid(a.stall_after);
        return;
    }
    s->write(out + a.body);
    s->disconnectFromHost();
}

void HttpTestServer::resume() {
    // Works on a copy, because disconnecting can run the disconnected handler, which removes
    // entries from m_held_back during the loop.
    const auto held = m_held_back;
    m_held_back.clear();
    for (auto it = held.begin(); it != held.end(); ++it) {
        it.key()->write(it.value());
        it.key()->disconnectFromHost();
    }
}

// Configurations copied from the defaults before this call keep their old list of authorities, so
// it has to come before the client's are made.
void trust_test_ca() {
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.addCaCertificates(QSslCertificate::fromData(fixture("ca.pem")));
    QSslConfiguration::setDefaultConfiguration(c);
}

} // namespace zelto::testing
