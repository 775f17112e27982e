#pragma once
// Sign-in with a Discord or Google account: the OAuth 2.0 authorization code flow with PKCE in
// the user's browser, its redirect caught by a short-lived HTTP server on 127.0.0.1. Also the
// shell's network helpers (JSON over HTTP, the TLS settings, the user agent, the account
// backend's address), the account-picture loader and the sign-in error log.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QThread>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

namespace zelto {

// The addresses of one provider's OAuth service; settings (set_provider_addresses changes them).
struct ProviderAddresses {
    QString auth;     // authorization endpoint
    QString token;    // token endpoint
    QString userinfo; // the signed-in account
    QString pictures; // base address of account pictures (Discord's picture host)
};

struct Provider {
    QString key;
    QString label;
    QString scope;
    QString extra_name; // the provider's extra authorization parameter
    QString extra_value;
    ProviderAddresses addresses; // the built-in addresses
};

// discord and google, in that order.
extern const std::vector<Provider> PROVIDERS;
// The row of a provider key, or nothing.
const Provider* find_provider(const QString& key);
// The addresses in use for a provider: its built-in ones unless replaced below.
ProviderAddresses provider_addresses(const QString& key);
void set_provider_addresses(const QString& key, const ProviderAddresses& addresses);

// The loopback port registered with the providers.
inline constexpr quint16 PREFERRED_PORT = 53682;
// Sent with every request of the sign-in and the updater.
extern const QString USER_AGENT;
// What a picture download may bring at most.
inline constexpr qint64 MAX_PICTURE_BYTES = 5 * 1024 * 1024;

// True when the configuration holds a client id for the provider.
bool is_configured(const QString& provider, const QJsonObject& auth_cfg);
// False when require_login is false, 0 or null, or a developer build runs with ZELTO_DEV=1.
bool login_required(const QJsonObject& auth_cfg);
// The account backend's base address without trailing "/"; empty for none (also "off", "none", "-").
QString backend_url(const QJsonObject& auth_cfg);
// A plain TCP connection attempt to the address's host and port; true for an empty address.
bool backend_reachable(const QString& url, double timeout = 1.5);
// True for "localhost" and loopback addresses (127.0.0.0/8, ::1).
bool is_loopback_host(const QString& host);
// Two lines for the user when the backend cannot be reached.
QString backend_hint(const QString& url);

// Failures of http_json. HttpError: the reply came with an error status. NetworkError: no
// reply (no connection, failed look-up, failed or unverifiable TLS, time-out). InvalidReply:
// the body is not JSON.
class HttpError : public std::runtime_error {
public:
    HttpError(int status, QByteArray body, QString url);
    int status;
    QByteArray body;
    QString url;
};
class NetworkError : public std::runtime_error {
public:
    NetworkError(const QString& message, QString url);
    QString url;
};
class InvalidReply : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A request body: form fields (sent form-encoded) or bytes as they are.
using Form = QList<QPair<QString, QString>>;
using HttpBody = std::variant<Form, QByteArray>;
using Headers = QList<QPair<QByteArray, QByteArray>>;

// One request; GET without a body, POST with one. Returns the reply parsed as JSON. The
// time-out (seconds) covers connecting and each read. https is always verified against the
// system's trust store; when that cannot be set up the request fails. Throws the errors above.
// Blocks the calling thread (never the UI thread).
QJsonValue http_json(const QString& url, const std::optional<HttpBody>& data = std::nullopt,
                     const Headers& headers = {}, double timeout = 25);
// Verified TLS client settings (peer and host name checked against the system's trust store),
// made fresh at each call; nothing when TLS is not available.
std::optional<QSslConfiguration> ssl_context();

// Form encoding: a space becomes "+", everything but letters, digits and "-._~" percent-encoded.
QByteArray form_encode(const Form& fields);

struct Pkce {
    QString verifier;  // 40 random bytes, Base64url without padding
    QString challenge; // SHA-256 of the verifier, Base64url without padding
};
Pkce pkce();
// n secure random bytes in Base64url without padding.
QString random_urlsafe(int n);
// The redirect address for a port.
QString redirect_uri(quint16 port);
// The page the browser shows after the redirect, for the redirect's parameters. A request whose
// state is not the one this sign-in sent (state_ok false) is told so, whatever else it carries.
QByteArray result_page(const QMap<QString, QString>& params, bool state_ok = true);
// Whether two secrets are equal, in a time that does not depend on where they differ; an empty
// one matches nothing.
bool same_secret(const QString& a, const QString& b);

// The loopback HTTP server that catches the browser's redirect. The socket that tries
// PREFERRED_PORT (else a port the system gives) is the one that listens, so the port is never
// free between the pick and the wait. Connections are served side by side, each for a limited
// time and only so many at once (a new one beyond the cap closes the oldest), so idle or slow
// connections never hold up the browser's redirect. Lives on the thread that waits.
class RedirectServer {
public:
    static constexpr int CONNECTION_MS = 10000;
    static constexpr int MAX_CONNECTIONS = 32;
    explicit RedirectServer(int connection_ms = CONNECTION_MS, int max_connections = MAX_CONNECTIONS);
    ~RedirectServer();
    RedirectServer(const RedirectServer&) = delete;
    RedirectServer& operator=(const RedirectServer&) = delete;

    // Listens on 127.0.0.1; false when no port could be had (error() says why).
    bool listen();
    quint16 port() const;
    QString error() const;
    // Answers every request until one to /callback or / carries `state` (compared in constant
    // time) together with a code or an error, or the deadline passes; returns that request's
    // parameters, or nothing. Requests with another state, or none, are answered and ignored.
    QMap<QString, QString> wait(const QString& state, QDeadlineTimer deadline);
    // Stops listening and drops every connection; the port is free again.
    void close();
    // Connections open at this moment.
    int connections() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
// A query string as the redirect result: each name with its first non-empty value.
QMap<QString, QString> parse_query(const QByteArray& query);

// auth_error.log in the app data folder.
QString log_path();
// Appends one entry: the header line, the note when there is one, then the failure report.
// Every text of secrets is blanked out of the entry first. A failure to write is ignored.
void log_error(const QString& provider, const QString& note = {}, const QString& report = {},
               const QStringList& secrets = {});

// What opens an address in the user's browser; runs on the UI thread. The default opens the
// system's default browser.
void set_browser_opener(std::function<void(const QUrl&)> opener);

// One sign-in attempt with one provider on a thread of its own. Exactly one of ok and fail
// ends a run.
class OAuthWorker : public QThread {
    Q_OBJECT
public:
    OAuthWorker(const QString& provider, const QJsonObject& auth_cfg, QObject* parent = nullptr);
    // How long to wait for the browser's redirect (180 s).
    void set_wait_limit(std::chrono::milliseconds limit) { m_wait = limit; }

signals:
    void status(const QString& text);
    void ok(const QJsonObject& record);
    void fail(const QString& text);

protected:
    void run() override;

private:
    QJsonObject sign_in();
    QMap<QString, QString> wait_for_redirect(quint16 port);
    QJsonObject exchange(const QString& code, const QString& redirect, const QString& verifier);
    QJsonObject read_account(const QString& token);

    QString m_provider;
    QJsonObject m_cfg;
    std::chrono::milliseconds m_wait{180000};
    QString m_stage;
    QStringList m_secrets;
};

// Downloads an account picture on a short thread of its own; loaded comes on the UI thread.
class AvatarLoader : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Nothing for an empty address, one that is not https or a download that fails, is larger
    // than MAX_PICTURE_BYTES or takes over 15 s without progress.
    void fetch(const QString& url);

signals:
    void loaded(const QByteArray& bytes);
};

} // namespace zelto
