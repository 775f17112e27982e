/*
 * Signs a user in with an OAuth 2.0 provider through the system browser and returns a small
 * account record. A worker thread opens a listening socket on this PC, sends the browser to the
 * provider with a PKCE challenge and a random state, and blocks until the browser is redirected
 * back or the wait runs out. The code it receives is exchanged for a token, through the account
 * backend if one is configured and otherwise directly, and the token is used to read the account.
 * Failures travel as exceptions to one place, which logs them with known secrets replaced and
 * picks the text for the user. Provider addresses and the browser opener can be replaced at run
 * time, so both sit behind one mutex.
 */
#include "app/auth.h"

#include "app/config.h"
#include "app/session.h"
#include "app/version.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QEventLoop>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <map>

namespace zelto {

// The key doubles as the prefix of the configuration entries ("discord" gives "discord_client_id")
// and as part of the backend's path. A further row also needs its own branch in read_account,
// which treats whatever is not "discord" as Google. Google's picture address is empty because its
// account reply carries a full picture URL.
const std::vector<Provider> PROVIDERS = {
    {"discord",
     "Discord",
     "identify",
     "prompt",
     "consent",
     {"https://discord.com/oauth2/authorize", "https://discord.com/api/oauth2/token",
      "https://discord.com/api/users/@me", "https://cdn.discordapp.com"}},
    {"google",
     "Google",
     "openid email profile",
     "access_type",
     "offline",
     {"https://accounts.google.com/o/oauth2/v2/auth", "https://oauth2.googleapis.com/token",
      "https://openidconnect.googleapis.com/v1/userinfo", ""}},
};

const QString USER_AGENT = QStringLiteral("Zelto/") + QString::fromLatin1(APP_VERSION) +
                           " (Windows NT 10.0; Win64; x64) ZeltoOptimizer";

namespace {

// Guards g_addresses and g_opener, which the sign-in thread reads while other threads may set
// them. It is not recursive, so nothing that takes it may be called while it is held.
QMutex g_lock;
// Holds replacements only; a provider without an entry here uses the addresses of its PROVIDERS
// row.
std::map<QString, ProviderAddresses> g_addresses;
// Empty means the desktop's default browser is used.
std::function<void(const QUrl&)> g_opener;

// A failure of the sign-in that the user is told about as it is, without a log entry.
class Refusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Any other failure of this module, with a kind for the report.
class Failure : public std::runtime_error {
public:
    Failure(QString kind, const QString& message)
        : std::runtime_error(message.toStdString()), kind(std::move(kind)) {}
    // Returned by kind_of as the type name in the log and in the message, for example "OSError"
    // when the loopback server cannot listen.
    QString kind;
};

// The messages thrown here are made with toStdString, which writes UTF-8, so reading them back as
// UTF-8 keeps non-ASCII text whole.
QString text_of(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// Turns the dynamic type into a fixed name, so the log does not depend on how a compiler spells
// its types. A type not tested for here comes out as "Error".
QString kind_of(const std::exception& e) {
    if (dynamic_cast<const HttpError*>(&e)) return "HttpError";
    if (dynamic_cast<const NetworkError*>(&e)) return "NetworkError";
    if (dynamic_cast<const InvalidReply*>(&e)) return "InvalidReply";
    if (auto* f = dynamic_cast<const Failure*>(&e)) return f->kind;
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "MemoryError";
    return "Error";
}

// The URL alphabet without padding needs no further escaping in a query. Each character carries 6
// bits, so 16 bytes (128 bits) give 22 characters and a 32-byte SHA-256 hash gives 43.
QString base64url(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Draws from the operating system's generator rather than a seeded one, since the state and the
// PKCE verifier must be unpredictable. The bound is exclusive, so each byte is 0 to 255.
QByteArray random_bytes(int n) {
    QByteArray out(n, '\0');
    QRandomGenerator* rng = QRandomGenerator::system();
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<char>(rng->bounded(256));
    return out;
}

// The sign-in's secrets travel only over TLS, or to this PC itself.
void require_secure(const QString& url) {
    QUrl u(url);
    QString scheme = u.scheme().toLower();
    if (scheme == "https") return;
    if (scheme == "http" && is_loopback_host(u.host())) return;
    // The message ends up in the log and in front of the user, so the query and any user name or
    // password are cut from the address first.
    throw Failure("InsecureAddress", "refusing to send sign-in data over an unprotected connection to " +
                                         u.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo).toString());
}

// A JSON text of a string.
QString json_string(const QString& s) {
    // QJsonDocument holds an array or object but not a bare string, so the text is wrapped in a
    // one-element array and the brackets are cut off again: a"b becomes ["a\"b"], then "a\"b" with
    // its quotes.
    QByteArray a = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(a.mid(1, a.size() - 2));
}

// Runs a request to its end on the calling thread and hands back the finished reply.
QNetworkReply* run_request(QNetworkAccessManager& nam, QNetworkReply* reply) {
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished will not emit the signal again, so entering the loop then
    // would wait for good. The caller owns the reply and must delete it before the manager goes.
    if (!reply->isFinished()) loop.exec();
    return reply;
}

// Plus signs must become spaces before the percent escapes are decoded, or an escaped plus would
// be lost: "a+b%2Bc" gives "a b+c".
QString percent_decode_plus(QByteArray part) {
    part.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
}

// An empty type leaves the Content-Type line out, as the error answers with no body do.
// Content-Length counts bytes, so the body must be encoded already.
QByteArray reply_bytes(int status, const char* reason, const QByteArray& type, const QByteArray& body) {
    QByteArray out = "HTTP/1.0 " + QByteArray::number(status) + " " + reason + "\r\n";
    if (!type.isEmpty()) out += "Content-Type: " + type + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    return out + body;
}

// Shared by the browser page and the message in the program, so both say the same.
const char* const STATE_MISMATCH = "Security check failed (state mismatch). Try again.";
// What the head of one request may take at most.
const qsizetype MAX_HEAD = 16384;

} // namespace

// The socket side of the redirect. A connection is admitted, collects its request head in heads,
// is answered once and then closes; forget is the single way out of live. It all runs on the
// thread that calls wait, driven by that call's event loop, so it needs no lock.
struct RedirectServer::Impl {
    // Lifetime of a connection in milliseconds, counted from admit and not restarted by incoming
    // data.
    int connection_ms;
    int max_connections;
    QTcpServer server;
    QString error;
    QList<QTcpSocket*> live;              // oldest first
    QHash<QTcpSocket*, QByteArray> heads; // connections whose request is still coming in
    QString state;
    // Empty until a request with the right state brings a code or an error; the first such request
    // fixes it for this wait.
    QMap<QString, QString> result;
    QTcpSocket* winner = nullptr; // the connection that brought the result, until its answer is out
    // Points at the local loop of a running wait and is null otherwise, so forget can be called
    // from close as well.
    QEventLoop* loop = nullptr;

    // Can be reached from the timer, from the disconnected signal, from admit and from close; the
    // membership test makes a second call for the same socket do nothing.
    void forget(QTcpSocket* s) {
        if (!live.removeOne(s)) return;
        heads.remove(s);
        // Cutting the signals first keeps abort from emitting disconnected back into this method.
        s->disconnect();
        s->abort();
        // The call may come from one of the socket's own signals, so deletion has to wait until
        // control is back in the event loop.
        s->deleteLater();
        if (s == winner) {
            winner = nullptr;
            // The winner's answer has been sent or its connection has ended by now, so wait may
            // return.
            if (loop) loop->quit();
        }
    }

    // Makes room by dropping the oldest connections. With a limit of 2 and A and B open, C pushes
    // A out. If the oldest is the winner the dropping stops and the limit is exceeded for a
    // moment, because ending it would cut off the page the user is about to see.
    void admit(QTcpSocket* s) {
        while (live.size() >= max_connections && !live.isEmpty() && live.first() != winner)
            forget(live.first());
        live << s;
        heads.insert(s, {});
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { on_data(s); });
        QObject::connect(s, &QTcpSocket::disconnected, s, [this, s] { forget(s); });
        // The socket is the timer's context, so the timer dies with it. An idle connection is
        // dropped this way, and so is a winner whose browser does not take its answer.
        QTimer::singleShot(connection_ms, s, [this, s] { forget(s); });
        // Data that arrived before readyRead was connected raises no new signal, so it is read
        // here.
        if (s->bytesAvailable() > 0) on_data(s);
    }

    void on_data(QTcpSocket* s) {
        auto it = heads.find(s);
        if (it == heads.end()) {
            s->readAll(); // answered already: whatever else comes is not read
            return;
        }
        it->append(s->readAll());
        const QByteArray& head = *it;
        // Keeps collecting until a blank line ends the head, with either line ending, or until
        // MAX_HEAD bytes are in. At that limit the request is answered from what has come so far.
        if (!head.contains("\r\n\r\n") && !head.contains("\n\n") && head.size() < MAX_HEAD) return;
        // The head refers into the hash entry that the next line erases, so a copy must be taken
        // first. Erasing the entry also marks the connection as answered.
        QByteArray whole = head;
        heads.erase(it);
        s->write(answer(s, whole));
        // Qt closes the connection after the pending bytes are written and then emits
        // disconnected, which leads to forget and, for the winner, to the end of the wait.
        s->disconnectFromHost(); // after the answer is written
    }

    // Works on the request line alone: "GET /callback?code=abc&state=xyz HTTP/1.1" splits into
    // three words, and the second gives path and query. Other headers are ignored. Requests for
    // other paths, such as a browser's icon request, get a 404 and leave the wait running.
    QByteArray answer(QTcpSocket* s, const QByteArray& head) {
        int eol = head.indexOf('\n');
        QList<QByteArray> words = (eol < 0 ? head : head.left(eol)).trimmed().split(' ');
        if (words.size() < 2) return reply_bytes(400, "Bad Request", "", "");
        if (words[0] != "GET") return reply_bytes(501, "Unsupported method", "", "");
        QByteArray target = words[1];
        int q = target.indexOf('?');
        QByteArray path = q < 0 ? target : target.left(q);
        QByteArray query = q < 0 ? QByteArray() : target.mid(q + 1);
        if (int hash = query.indexOf('#'); hash >= 0) query.truncate(hash);
        if (path != "/callback" && path != "/") return reply_bytes(404, "Not Found", "", "");
        QMap<QString, QString> params = parse_query(query);
        // Any page can send the browser here: only the state this sign-in sent makes a request
        // count, and only then does its error.
        bool state_ok = params.isEmpty() || same_secret(params.value("state"), state);
        // A request without parameters passes the state test but brings no result, so it just gets
        // a page. Once a result is held, later requests cannot replace it.
        if (!params.isEmpty() && state_ok && result.isEmpty() &&
            (params.contains("code") || params.contains("error"))) {
            result = params;
            winner = s;
        }
        return reply_bytes(200, "OK", "text/html; charset=utf-8", result_page(params, state_ok));
    }
};

RedirectServer::RedirectServer(int connection_ms, int max_connections) : d(std::make_unique<Impl>()) {
    d->connection_ms = connection_ms;
    // At least one connection must be allowed, or no redirect could be kept.
    d->max_connections = std::max(1, max_connections);
    d->server.setMaxPendingConnections(std::max(30, d->max_connections));
}

RedirectServer::~RedirectServer() {
    close();
}

// Binds to the loopback address, so other machines cannot connect. The preferred port is tried
// first; if it is taken, port 0 lets the system pick a free one, and port() then tells which.
bool RedirectServer::listen() {
    const QHostAddress here(QHostAddress::LocalHost);
    if (d->server.listen(here, PREFERRED_PORT) || d->server.listen(here, 0)) return true;
    d->error = QString("cannot listen on 127.0.0.1:%1: %2").arg(PREFERRED_PORT).arg(d->server.errorString());
    return false;
}

quint16 RedirectServer::port() const {
    return d->server.serverPort();
}

QString RedirectServer::error() const {
    return d->error;
}

int RedirectServer::connections() const {
    return int(d->live.size());
}

// Blocks the calling thread in a local event loop and returns the parameters of the request that
// counted, or an empty map after the deadline or when the server is not listening. State and
// result are reset first, so nothing from an earlier wait carries over.
QMap<QString, QString> RedirectServer::wait(const QString& state, QDeadlineTimer deadline) {
    d->state = state;
    d->result.clear();
    d->winner = nullptr;
    if (!d->server.isListening()) return {};
    QEventLoop loop;
    d->loop = &loop;
    // The loop is the connection's context, so the handler disappears when this call returns.
    QObject::connect(&d->server, &QTcpServer::newConnection, &loop, [this] {
        while (QTcpSocket* s = d->server.nextPendingConnection())
            d->admit(s);
    });
    QTimer end;
    end.setSingleShot(true);
    QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Connections that came before the wait began.
    while (QTcpSocket* s = d->server.nextPendingConnection())
        d->admit(s);
    // The wait ends once the request that counts has had its answer, or at the deadline.
    if (!deadline.hasExpired() && (d->result.isEmpty() || d->winner)) {
        // QTimer takes an int of milliseconds, so a longer remaining time is cut to about 24.8
        // days instead of overflowing.
        end.start(int(std::clamp<qint64>(deadline.remainingTime(), 0, std::numeric_limits<int>::max())));
        loop.exec();
    }
    // The loop is a local variable; close and late signals must not reach it after this call.
    d->loop = nullptr;
    return d->result;
}

void RedirectServer::close() {
    d->server.close();
    while (!d->live.isEmpty())
        d->forget(d->live.first());
}

namespace {

void open_in_browser(const QUrl& url) {
    // The sign-in runs on a worker thread, so the opening is queued to the application object's
    // thread. The call returns at once, and a browser that fails to open shows up only as a
    // timeout of the wait.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [url] {
            std::function<void(const QUrl&)> opener;
            {
                // The opener is copied under the lock and called outside it, so it may itself call
                // set_browser_opener without a deadlock.
                QMutexLocker lk(&g_lock);
                opener = g_opener;
            }
            if (opener)
                opener(url);
            else
                QDesktopServices::openUrl(url);
        },
        Qt::QueuedConnection);
}

std::optional<QByteArray> download_picture(const QUrl& url) {
    auto ssl = ssl_context();
    if (!ssl) return std::nullopt;
    QNetworkRequest req(url);
    req.setRawHeader("User-Agent", USER_AGENT.toUtf8());
    req.setTransferTimeout(15000);
    req.setSslConfiguration(*ssl);
    QNetworkAccessManager nam;
    QNetworkReply* reply = nam.get(req);
    bool too_big = false;
    // Stops the transfer as soon as the announced or the received size passes the limit, instead
    // of holding an oversized picture in memory. The abort also finishes the reply, which ends
    // run_request.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&](qint64 got, qint64 total) {
        if (got > MAX_PICTURE_BYTES || total > MAX_PICTURE_BYTES) {
            too_big = true;
            reply->abort();
        }
    });
    run_request(nam, reply);
    std::optional<QByteArray> out;
    // The scheme is that of the reply's final address, so a picture is kept only if it ended on
    // https.
    if (!too_big && reply->error() == QNetworkReply::NoError && reply->url().scheme() == "https") {
        QByteArray bytes = reply->readAll();
        if (bytes.size() <= MAX_PICTURE_BYTES) out = bytes;
    }
    delete reply;
    return out;
}

} // namespace

// The base class is initialised before the members, so the message is built from url before url is
// moved away.
HttpError::HttpError(int status, QByteArray body, QString url)
    : std::runtime_error(QString("HTTP %1 from %2").arg(status).arg(url).toStdString()), status(status),
      body(std::move(body)), url(std::move(url)) {}

NetworkError::NetworkError(const QString& message, QString url)
    : std::runtime_error(message.toStdString()), url(std::move(url)) {}

// The pointer leads into the constant PROVIDERS table and stays valid while the program runs; an
// unknown key gives null.
const Provider* find_provider(const QString& key) {
    for (const Provider& p : PROVIDERS)
        if (p.key == key) return &p;
    return nullptr;
}

ProviderAddresses provider_addresses(const QString& key) {
    QMutexLocker lk(&g_lock);
    if (auto it = g_addresses.find(key); it != g_addresses.end()) return it->second;
    const Provider* p = find_provider(key);
    return p ? p->addresses : ProviderAddresses{};
}

void set_provider_addresses(const QString& key, const ProviderAddresses& addresses) {
    QMutexLocker lk(&g_lock);
    g_addresses[key] = addresses;
}

void set_browser_opener(std::function<void(const QUrl&)> opener) {
    QMutexLocker lk(&g_lock);
    g_opener = std::move(opener);
}

bool is_configured(const QString& provider, const QJsonObject& auth_cfg) {
    return !auth_cfg.value(provider + "_client_id").toString().isEmpty();
}

// A missing entry counts as required, because an undefined JSON value is not null. Only null,
// false and the number 0 turn the sign-in off by configuration; a text such as "false" does not.
bool login_required(const QJsonObject& auth_cfg) {
    QJsonValue req = auth_cfg.value("require_login");
    if (req.isNull() || (req.isBool() && !req.toBool()) || (req.isDouble() && req.toDouble() == 0))
        return false;
    // Only a developer build may skip the sign-in by environment.
    if (!frozen() && qEnvironmentVariable("ZELTO_DEV") == "1") return false;
    return true;
}

// An empty result means there is no backend and the provider is asked directly. Trailing slashes
// are removed because exchange appends a path that starts with one.
QString backend_url(const QJsonObject& auth_cfg) {
    QJsonValue v = auth_cfg.value("backend_url");
    QString url = v.isString() ? v.toString() : (v.isDouble() ? account_id_text(v) : QString());
    url = url.trimmed();
    if (QStringList{"off", "none", "-"}.contains(url.toLower())) return {};
    while (url.endsWith('/'))
        url.chop(1);
    return url;
}

// Tests only that a TCP connection opens, not what answers there. It blocks for up to the timeout,
// given in seconds, so 2.5 waits at most 2500 ms. No backend counts as reachable, and a missing
// port follows the scheme: 443 for https, otherwise 80.
bool backend_reachable(const QString& url, double timeout) {
    if (url.isEmpty()) return true;
    QUrl u(url);
    QString host = u.host().isEmpty() ? QStringLiteral("127.0.0.1") : u.host();
    int port = u.port(u.scheme().compare("https", Qt::CaseInsensitive) == 0 ? 443 : 80);
    QTcpSocket s;
    s.connectToHost(host, static_cast<quint16>(port));
    bool up = s.waitForConnected(static_cast<int>(timeout * 1000));
    s.abort();
    return up;
}

// Names other than localhost are not looked up: setAddress accepts only literal addresses, so a
// host name that happens to resolve to this PC still returns false.
bool is_loopback_host(const QString& host) {
    if (host.compare("localhost", Qt::CaseInsensitive) == 0) return true;
    QHostAddress a;
    return a.setAddress(host) && a.isLoopback();
}

QString backend_hint(const QString& url) {
    if (url.contains("127.0.0.1") || url.contains("localhost") || url.contains("::1"))
        return "The account backend isn't running on this PC.\nStart it, then sign in again.";
    return "The account backend isn't responding.\nCheck your internet connection and try again in a minute.";
}

std::optional<QSslConfiguration> ssl_context() {
    if (!QSslSocket::supportsSsl()) return std::nullopt;
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return c;
}

// Spaces are left out of the percent encoding and then turned into plus signs, while a real plus
// is already escaped: "a b+c" gives "a+b%2Bc". This is the reverse of percent_decode_plus.
QByteArray form_encode(const Form& fields) {
    QByteArray out;
    for (const auto& [name, value] : fields) {
        if (!out.isEmpty()) out += '&';
        out += QUrl::toPercentEncoding(name, " ").replace(' ', '+');
        out += '=';
        out += QUrl::toPercentEncoding(value, " ").replace(' ', '+');
    }
    return out;
}

// Sends a POST when data is given and a GET otherwise, and blocks the calling thread in a local
// event loop until the reply ends. It returns a JSON object or array, or throws HttpError,
// NetworkError or InvalidReply.
QJsonValue http_json(const QString& url, const std::optional<HttpBody>& data, const Headers& headers,
                     double timeout) {
    QNetworkRequest req{QUrl(url)};
    req.setRawHeader("User-Agent", USER_AGENT.toUtf8());
    req.setRawHeader("Accept", "application/json");
    QByteArray body;
    if (data) {
        if (auto* form = std::get_if<Form>(&*data)) {
            body = form_encode(*form);
            req.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
        } else {
            body = std::get<QByteArray>(*data);
        }
    }
    // Set after the defaults, so a caller's header of the same name replaces them.
    for (const auto& [name, value] : headers)
        req.setRawHeader(name, value);
    req.setTransferTimeout(static_cast<int>(timeout * 1000));
    if (url.startsWith("https", Qt::CaseInsensitive)) {
        // Verified or not at all: there is no unverified fallback.
        auto ssl = ssl_context();
        if (!ssl) throw NetworkError("TLS is not available", url);
        req.setSslConfiguration(*ssl);
    }
    QNetworkAccessManager nam;
    QNetworkReply* reply = run_request(nam, data ? nam.post(req, body) : nam.get(req));
    int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An aborted reply may be closed already, and a closed device cannot be read.
    QByteArray bytes = reply->isOpen() ? reply->readAll() : QByteArray();
    QNetworkReply::NetworkError err = reply->error();
    // The transfer timeout ends a request by aborting it, and nothing else here aborts, so a
    // cancelled operation means the time ran out.
    QString why = err == QNetworkReply::OperationCanceledError ? QString("timed out") : reply->errorString();
    delete reply;
    // Must come before the network error test: Qt reports an error for these statuses too, and the
    // caller needs the status and body to explain a refusal.
    if (status >= 400) throw HttpError(status, bytes, url);
    if (err != QNetworkReply::NoError) throw NetworkError(why, url);
    QJsonParseError perr{};
    QJsonDocument doc = QJsonDocument::fromJson(bytes, &perr);
    if (perr.error != QJsonParseError::NoError)
        throw InvalidReply("the reply is not JSON: " + perr.errorString().toStdString());
    return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
}

// Gathers the differences instead of returning at the first one, so the time taken does not tell
// where two texts part. Two empty texts do not match, so a missing state cannot pass.
bool same_secret(const QString& a, const QString& b) {
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    // Every byte of the longer text is looked at, whatever the lengths.
    const qsizetype n = std::max(x.size(), y.size());
    // The shorter text is padded with zeros below, so the lengths must count on their own;
    // otherwise a text with a trailing zero character would equal the one without it.
    unsigned diff = x.size() == y.size() ? 0u : 1u;
    for (qsizetype i = 0; i < n; ++i) {
        unsigned cx = i < x.size() ? static_cast<unsigned char>(x[i]) : 0u;
        unsigned cy = i < y.size() ? static_cast<unsigned char>(y[i]) : 0u;
        diff |= cx ^ cy;
    }
    return diff == 0 && !x.isEmpty();
}

QString random_urlsafe(int n) {
    return base64url(random_bytes(n));
}

// The verifier's 40 bytes become 54 characters, within the 43 to 128 that PKCE allows. The
// challenge hashes the verifier's text, not the raw bytes, because the text is what the token
// request sends.
Pkce pkce() {
    Pkce p;
    p.verifier = random_urlsafe(40);
    p.challenge = base64url(QCryptographicHash::hash(p.verifier.toLatin1(), QCryptographicHash::Sha256));
    return p;
}

QString redirect_uri(quint16 port) {
    return QString("http://127.0.0.1:%1/callback").arg(port);
}

QMap<QString, QString> parse_query(const QByteArray& query) {
    QMap<QString, QString> out;
    for (const QByteArray& part : query.split('&')) {
        int eq = part.indexOf('=');
        if (eq < 0) continue;
        QString name = percent_decode_plus(part.left(eq));
        QString value = percent_decode_plus(part.mid(eq + 1));
        // Empty values are dropped before duplicates are tested, and the first value that remains
        // wins: "code=&code=a&code=b&x" gives just code = a. Callers can therefore take a name
        // that is present to have a value.
        if (value.isEmpty() || out.contains(name)) continue;
        out.insert(name, value);
    }
    return out;
}

QByteArray result_page(const QMap<QString, QString>& params, bool state_ok) {
    bool good = state_ok && params.contains("code") && !params.contains("error");
    QString heading = good ? "You're signed in" : "Sign-in failed";
    // The state is judged before the error, so an error text from a request that does not belong
    // to this sign-in is not shown. The text comes from outside, so it is escaped, including the
    // single quote that toHtmlEscaped leaves alone.
    QString line = good                       ? QString("Return to Zelto. You can close this tab.")
                   : !state_ok                ? QString(STATE_MISMATCH)
                   : params.contains("error") ? params.value("error").toHtmlEscaped().replace("'", "&#x27;")
                                              : QString("No code returned.");
    // QString::arg fills this text, so a percent sign followed by a digit anywhere in the style
    // would be taken as a place marker. Both values go in with one call, which keeps a "%1" inside
    // the error text from being replaced.
    QString page = QString(R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Zelto</title>
<style>
html,body{height:100%;margin:0}
body{background:#0A0C11;color:#F3F5F9;font-family:"Segoe UI",system-ui,-apple-system,sans-serif;
display:flex;align-items:center;justify-content:center}
.box{padding:40px;text-align:center}
.mark{width:56px;height:56px;border-radius:16px;margin:0 auto;
background:linear-gradient(135deg,#3D5AFE,#7C4DFF,#B24BF3);box-shadow:0 12px 40px -8px rgba(124,77,255,0.6)}
h1{font-size:22px;font-weight:700;margin:22px 0 0}
p{color:#9AA0AA;margin:8px 0 0}
</style></head>
<body><div class="box"><div class="mark"></div><h1>%1</h1><p>%2</p></div></body></html>
)")
                       .arg(heading, line);
    return page.toUtf8();
}

QString log_path() {
    return path_join(DIR(), "auth_error.log");
}

void log_error(const QString& provider, const QString& note, const QString& report,
               const QStringList& secrets) {
    QString entry = QString("\n=== %1  provider=%2  frozen=%3 ===\n")
                        .arg(QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"), provider,
                             frozen() ? "True" : "False");
    if (!note.isEmpty()) entry += note + "\n";
    entry += report;
    if (!entry.endsWith('\n')) entry += '\n';
    // The code, the verifier, the state, tokens and client secrets never reach the log, whatever
    // a server put into its answer.
    for (const QString& s : secrets) {
        // Replacing an empty text would insert the marker between all characters.
        if (s.isEmpty()) continue;
        entry.replace(s, "[hidden]");
        entry.replace(QString::fromLatin1(QUrl::toPercentEncoding(s)), "[hidden]");
        // A secret can appear as it is, percent-encoded or form-encoded, so each spelling is
        // replaced. The field has an empty name, which encodes as "=value", and mid(1) takes the
        // equals sign off.
        entry.replace(QString::fromLatin1(form_encode({{"", s}}).mid(1)), "[hidden]");
    }
    append_bytes(log_path(), entry.toUtf8());
}

OAuthWorker::OAuthWorker(const QString& provider, const QJsonObject& auth_cfg, QObject* parent)
    : QThread(parent), m_provider(provider), m_cfg(auth_cfg) {}

// Runs on the worker's own thread and reports the outcome through ok or fail, so exceptions do not
// leave the thread. The specific handlers must stay above the one for std::exception, their common
// base, which would otherwise take them all.
void OAuthWorker::run() {
    const Provider* row = find_provider(m_provider);
    const QString label = row ? row->label : m_provider;
    auto report = [&](const std::exception& e) {
        return kind_of(e) + ": " + text_of(e) + "\n  while " +
               (m_stage.isEmpty() ? QString("starting") : m_stage) + "\n";
    };
    try {
        QJsonObject record = sign_in();
        emit ok(record);
    } catch (const Refusal& r) {
        emit fail(text_of(r));
    } catch (const HttpError& e) {
        QString detail = QString::fromUtf8(e.body).left(180);
        log_error(m_provider, QString("HTTP %1 from %2\n%3").arg(e.status).arg(e.url, detail), report(e),
                  m_secrets);
        QString msg;
        if ((e.status == 401 || e.status == 403) && detail.contains("invalid_client"))
            msg = label + " says the client ID or secret is wrong (invalid_client).";
        else if (e.status == 400 && detail.contains("redirect_uri"))
            msg = label + " rejected the redirect URL. Register " + redirect_uri(PREFERRED_PORT) + ".";
        else
            msg = QString("%1 refused the sign-in (HTTP %2). %3").arg(label).arg(e.status).arg(detail);
        emit fail(msg);
    } catch (const NetworkError& e) {
        log_error(m_provider, "Could not reach " + e.url, report(e), m_secrets);
        // A second probe tells a backend that is down from a general connection problem, so the
        // hint names the right cause.
        QString backend = backend_url(m_cfg);
        if (!backend.isEmpty() && !backend_reachable(backend))
            emit fail(backend_hint(backend));
        else
            emit fail("Could not reach " + label + ". Check your internet connection.");
    } catch (const std::exception& e) {
        log_error(m_provider, {}, report(e), m_secrets);
        emit fail(kind_of(e) + ": " + text_of(e));
    } catch (...) {
        log_error(m_provider, {}, "Error: unknown failure\n  while " + m_stage + "\n", m_secrets);
        emit fail("Error: unknown failure");
    }
}

// The steps depend on their order: the server must listen before the address is built, because the
// redirect contains its port, and before the browser opens. Secrets join m_secrets as they appear,
// and m_stage is set before each step, so a failure at any later point is logged with both up to
// date.
QJsonObject OAuthWorker::sign_in() {
    m_stage = "checking the configuration";
    const Provider* row = find_provider(m_provider);
    const QString label = row ? row->label : m_provider;
    const QString client_id = m_cfg.value(m_provider + "_client_id").toString();
    const QString secret = m_cfg.value(m_provider + "_client_secret").toString();
    m_secrets = {secret};
    if (!row || client_id.isEmpty())
        throw Refusal((label + " is not set up yet (no client ID).").toStdString());
    const QString backend = backend_url(m_cfg);
    if (!backend.isEmpty() && !backend_reachable(backend)) throw Refusal(backend_hint(backend).toStdString());

    const Pkce pair = pkce();
    const QString state = random_urlsafe(16);
    m_secrets << pair.verifier << pair.challenge << state;

    m_stage = "starting the loopback server";
    RedirectServer server;
    if (!server.listen()) throw Failure("OSError", server.error());
    const QString redirect = redirect_uri(server.port());

    Form query = {{"client_id", client_id},
                  {"redirect_uri", redirect},
                  {"response_type", "code"},
                  {"scope", row->scope},
                  {"state", state},
                  {"code_challenge", pair.challenge},
                  {"code_challenge_method", "S256"},
                  {row->extra_name, row->extra_value}};
    // The query is encoded already, so fromEncoded is used to keep its escapes as they are.
    QUrl address = QUrl::fromEncoded(provider_addresses(m_provider).auth.toUtf8() + "?" + form_encode(query));

    m_stage = "waiting for the browser";
    emit status("Opening your browser to sign in with " + label + QChar(0x2026));
    open_in_browser(address);
    QMap<QString, QString> result = server.wait(state, QDeadlineTimer(m_wait.count()));
    // The redirect has been received or the time is up, so the port is released before the slower
    // network requests begin.
    server.close();

    if (result.isEmpty()) throw Refusal("Timed out waiting for the browser. Try again.");
    if (result.contains("error"))
        throw Refusal(("Sign-in was cancelled (" + result.value("error") + ").").toStdString());
    if (!same_secret(result.value("state"), state)) throw Refusal(STATE_MISMATCH);
    // Cannot be empty here: a result is kept only with a code or an error, errors were handled
    // above, and parse_query drops empty values.
    const QString code = result.value("code");
    m_secrets << code;

    emit status(QString("Finishing sign-in") + QChar(0x2026));
    m_stage = "exchanging the code";
    QJsonObject tokens = exchange(code, redirect, pair.verifier);
    const QString token = tokens.value("access_token").toString();
    if (token.isEmpty()) throw Refusal("No access token was returned.");
    m_secrets << token << tokens.value("refresh_token").toString() << tokens.value("id_token").toString();

    m_stage = "reading the account";
    QJsonObject record = read_account(token);
    if (!id_allowed(record.value("id").toString(), m_cfg))
        throw Refusal(("This " + label + " account is not on the allow-list for Zelto.").toStdString());
    record.insert("at", QDateTime::currentSecsSinceEpoch());
    return record;
}

// The redirect must be the same text the browser was sent with, as providers compare the two. A
// reply that is not a JSON object becomes an empty object, which sign_in reports as a missing
// token.
QJsonObject OAuthWorker::exchange(const QString& code, const QString& redirect, const QString& verifier) {
    const QString backend = backend_url(m_cfg);
    QJsonValue answer;
    if (!backend.isEmpty()) {
        // The backend holds the client secret and completes the exchange with the provider.
        const QString url = backend + "/oauth/" + m_provider + "/token";
        require_secure(url);
        QString body = QString("{\"code\": %1, \"redirect_uri\": %2, \"code_verifier\": %3}")
                           .arg(json_string(code), json_string(redirect), json_string(verifier));
        answer = http_json(url, HttpBody(body.toUtf8()), {{"Content-Type", "application/json"}});
    } else {
        const QString url = provider_addresses(m_provider).token;
        require_secure(url);
        Form form = {{"client_id", m_cfg.value(m_provider + "_client_id").toString()},
                     {"grant_type", "authorization_code"},
                     {"code", code},
                     {"redirect_uri", redirect},
                     {"code_verifier", verifier}};
        const QString secret = m_cfg.value(m_provider + "_client_secret").toString();
        if (!secret.isEmpty()) form.append({"client_secret", secret});
        answer = http_json(url, HttpBody(form), {{"Content-Type", "application/x-www-form-urlencoded"}});
    }
    return answer.toObject();
}

// Brings both providers' replies to one record with provider, id, name, avatar and detail. The
// avatar is null when there is none.
QJsonObject OAuthWorker::read_account(const QString& token) {
    const ProviderAddresses where = provider_addresses(m_provider);
    require_secure(where.userinfo);
    QJsonObject acc =
        http_json(where.userinfo, std::nullopt, {{"Authorization", ("Bearer " + token).toUtf8()}}).toObject();
    // Gives an empty text for a missing, null or non-text field, which is what the fallbacks below
    // test for.
    auto text = [&](const char* key) {
        return acc.value(key).isString() ? acc.value(key).toString() : QString();
    };
    QJsonObject r;
    if (m_provider == "discord") {
        const QString id = account_id_text(acc.value("id"));
        r = {{"provider", "discord"},
             {"id", id},
             {"name", !text("global_name").isEmpty() ? text("global_name")
                      : !text("username").isEmpty()  ? text("username")
                                                     : QString("Discord user")},
             {"avatar", text("avatar").isEmpty() ? QJsonValue()
                                                 : QJsonValue(where.pictures + "/avatars/" + id + "/" +
                                                              text("avatar") + ".png?size=128")},
             {"detail", "@" + text("username")}};
    } else {
        r = {{"provider", "google"},
             {"id", account_id_text(acc.value("sub"))},
             {"name", text("name").isEmpty() ? QString("Google user") : text("name")},
             {"avatar", text("picture").isEmpty() ? QJsonValue() : QJsonValue(text("picture"))},
             {"detail", text("email")}};
    }
    // An account without an id would count as nobody signed in.
    if (r.value("id").toString().isEmpty()) throw InvalidReply("the account has no id");
    return r;
}

// Downloads on a thread of its own, and loaded is emitted on success only; an empty address,
// another scheme or a failed download stays silent.
void AvatarLoader::fetch(const QString& url) {
    if (url.isEmpty()) return;
    QUrl u(url);
    // Pictures come only over a verified connection.
    if (u.scheme().compare("https", Qt::CaseInsensitive) != 0) return;
    QPointer<AvatarLoader> self(this);
    QThread* t = QThread::create([u, self] {
        auto bytes = download_picture(u);
        if (!bytes) return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, b = *bytes] {
                // The loader may be gone by the time the picture arrives. The pointer is tested
                // here on the application's thread, not in the download thread, so the loader must
                // be deleted on the application's thread too.
                if (self) emit self->loaded(b);
            },
            Qt::QueuedConnection);
    });
    // The thread has no parent and nobody waits for it, so it deletes itself once finished.
    QObject::connect(t, &QThread::finished, t, &QObject::deleteLater);
    t->start();
}

} // namespace zelto
