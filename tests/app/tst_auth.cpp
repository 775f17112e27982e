/*
 * Runs the sign-in code both in pieces and as a whole, with local servers in place of the
 * provider, the backend and the picture host. The small helpers are checked directly; the whole
 * flow goes through sign_in, which installs a Browser as the opener, starts an OAuthWorker and
 * processes events until it reports success or failure. The Browser takes the redirect address and
 * state out of the address it is given and requests that redirect, so the worker receives its code
 * over a real loopback connection. Provider addresses, the opener and ZELTO_DEV are shared by the
 * whole process, so a test that depends on one sets it first. Tests that read the log create a
 * TempMachine before anything can write to it.
 */
#include "app/auth.h"
#include "app/config.h"
#include "app/session.h"
#include "testlib/http_server.h"
#include "testlib/testlib.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <atomic>
#include <memory>
#include <vector>

using namespace zelto;
using zelto::testing::HttpAnswer;
using zelto::testing::HttpRequest;
using zelto::testing::HttpTestServer;

namespace {

// Lets JSON be written without escaped quotes: {'a':'b'} becomes {"a":"b"}. Every apostrophe is
// replaced, so a value that needs a real one can't go through here.
QByteArray j(const char* text) {
    return QByteArray(text).replace('\'', '"');
}

// Starts from the defaults and lets the overlay replace whole top-level values; nested objects are
// not merged. An overlay that fails to parse gives an empty object, so the result is then just the
// defaults, without an error.
QJsonObject config(const QByteArray& overlay) {
    QJsonObject cfg;
    for (const auto& [k, v] : AUTH_DEFAULTS)
        cfg.insert(k, v);
    const QJsonObject o = QJsonDocument::fromJson(overlay).object();
    for (auto it = o.begin(); it != o.end(); ++it)
        cfg.insert(it.key(), it.value());
    return cfg;
}

// A port on 127.0.0.1 that nothing listens on.
quint16 closed_port() {
    QTcpServer s;
    // Port 0 lets the system pick a free one. The listener closes when s goes out of scope on
    // return, so a later connection to that number is refused.
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// A missing log reads as empty, so a check that some text is absent also passes when nothing was
// written. Tests that care whether a log exists must ask separately, as flow does.
QByteArray log_text() {
    return read_bytes(log_path()).value_or(QByteArray());
}

// The test rows spell these same values out inside their JSON, and the leak checks search the log
// for the constants. Change both together, or the checks look for text that was never sent.
const QByteArray CODE = "the-one-time-code-4711";
const QByteArray TOKEN = "access-token-very-secret";
const QByteArray SECRET = "client-secret-hush";

// Plays the user's browser: takes the authorization address the sign-in opens and requests the
// loopback redirect the way the provider would send the browser back.
class Browser {
public:
    // code, wrong-state, error, stray-then-code, planted-then-code, idle-then-code,
    // flood-then-code, none
    QString action = "code";
    QUrl opened;
    int opens = 0;
    // One entry per request, in the order made: the status, a space, then the body. The tests pick
    // pages by index, so an added request in open shifts the numbers they use.
    QList<QByteArray> pages;
    // Connections of other programs on this PC that connect and never send a word.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    // How many of them were still connected when the redirect had its answer.
    int idle_open_at_answer = -1;

    // Sends the extra requests or connections the action asks for first, and then exactly one
    // closing request. Each request is waited for before the next, so the server has answered all
    // the extras by the time the real redirect arrives.
    void open(const QUrl& url) {
        opened = url;
        ++opens;
        // The query is taken still encoded because parse_query does the decoding; a decoded query
        // would be decoded twice and could split at the wrong characters.
        auto q = parse_query(url.query(QUrl::FullyEncoded).toUtf8());
        QString back = q.value("redirect_uri");
        // The state was decoded above and goes back into an address below, so it has to be encoded
        // again.
        QString state = QString::fromLatin1(QUrl::toPercentEncoding(q.value("state")));
        // No request at all is made, so the worker can only end by running into its wait limit.
        if (action == "none") return;
        // These three fill pages 0 to 2: another path, the redirect with no query, and the
        // redirect with empty values. The real redirect is then page 3.
        if (action == "stray-then-code") {
            get(back.replace("/callback", "/favicon.ico"));
            get(q.value("redirect_uri"));
            get(q.value("redirect_uri") + "?code=&state=");
        }
        // Five requests that lack the right state; the last has it one character short, so a
        // comparison of prefixes would let it through. The real redirect becomes page 5.
        if (action == "planted-then-code") {
            // What any web page can make the browser ask for: none of it counts.
            get(back + "?x=1");
            get(back + "?error=access_denied");
            get(back + "?error=access_denied&state=forged");
            get(back + "?code=planted&state=forged");
            get(back + "?code=planted&state=" + state.left(state.size() - 1));
        }
        if (action == "idle-then-code" || action == "flood-then-code") {
            const QUrl u(back);
            // The idle case opens few enough to stay connected together, while the flood case goes
            // eight past the server's cap and so forces it to close some.
            const int n = action == "idle-then-code" ? 5 : RedirectServer::MAX_CONNECTIONS + 8;
            for (int i = 0; i < n; ++i) {
                auto s = std::make_unique<QTcpSocket>();
                s->connectToHost(QHostAddress::LocalHost, quint16(u.port()));
                QVERIFY(s->waitForConnected(5000));
                // Kept in a member because destroying a socket disconnects it, and these have to
                // stay open while the requests are made.
                idle.push_back(std::move(s));
            }
            // A request that does not count is answered while they idle (the wait goes on, so
            // nothing closes them meanwhile).
            get(back + "?code=planted&state=forged");
            // Counted after the forged request has its page, so five here means that the answer
            // did not depend on the idle connections closing first.
            idle_open_at_answer = open_idle();
            // The server's closes show up in these sockets only once events are processed, hence
            // the wait before looking at single ones. The first socket opened must be gone and the
            // last one still there.
            if (action == "flood-then-code") {
                // Beyond the cap the oldest are let go, so the newest always get in.
                QVERIFY(
                    QTest::qWaitFor([this] { return open_idle() < RedirectServer::MAX_CONNECTIONS; }, 10000));
                QVERIFY(idle.front()->state() == QAbstractSocket::UnconnectedState);
                QVERIFY(idle.back()->state() == QAbstractSocket::ConnectedState);
            }
        }
        // The actions with extra requests, like plain "code", end in the last branch, with the
        // right code and the right state. Only "error" and "wrong-state" close differently.
        if (action == "error")
            get(back + "?error=access_denied&state=" + state);
        else if (action == "wrong-state")
            get(back + "?code=" + CODE + "&state=forged");
        else
            get(q.value("redirect_uri") + "?code=" + CODE + "&state=" + state);
    }

    // Goes by the state on the client side, which changes when this thread's event loop sees the
    // disconnect. Callers that expect a drop must keep processing events.
    int open_idle() const {
        int n = 0;
        for (const auto& s : idle)
            if (s->state() == QAbstractSocket::ConnectedState) ++n;
        return n;
    }

private:
    // One request at a time, as a browser tab would make them.
    void get(const QString& url) {
        QNetworkReply* r = m_nam.get(QNetworkRequest(QUrl(url)));
        // Processes events while waiting, because the reply can't finish on a blocked thread. A
        // failed check returns from this helper only, so open still goes on to its next step.
        QVERIFY(QTest::qWaitFor([r] { return r->isFinished(); }, 10000));
        // With no HTTP answer the status attribute is empty and converts to 0, so the page starts
        // with "0 " and fails the checks for "200 " or "404 ".
        pages << QByteArray::number(r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()) + " " +
                     r->readAll();
        r->deleteLater();
    }
    QNetworkAccessManager m_nam;
};

// What one sign-in came to. If neither signal arrived in time, ok is false and the message is
// empty; otherwise a failure carries the worker's text.
struct Outcome {
    bool ok = false;
    QJsonObject record;
    QString message;
    QStringList statuses;
};

// Runs one whole sign-in and collects what the worker emitted. The wait limit must stay well below
// the 30 seconds allowed for an ending, or this function gives up before the worker can report its
// own timeout.
Outcome sign_in(const QString& provider, const QJsonObject& cfg, Browser& browser,
                std::chrono::milliseconds wait = std::chrono::milliseconds(15000)) {
    // The opener keeps a reference to the browser, so the browser must live until the worker has
    // finished.
    set_browser_opener([&browser](const QUrl& u) { browser.open(u); });
    OAuthWorker w(provider, cfg);
    w.set_wait_limit(wait);
    // The spies are attached before start, so that a sign-in that fails at once, such as one
    // without a client ID, is still recorded.
    QSignalSpy ok(&w, &OAuthWorker::ok), fail(&w, &OAuthWorker::fail), status(&w, &OAuthWorker::status);
    w.start();
    Outcome out;
    // Processes events instead of blocking, since the browser's own requests need this thread
    // while the worker runs.
    if (!QTest::qWaitFor([&] { return ok.count() + fail.count() > 0; }, 30000)) return out;
    // The thread must have ended before w is destroyed, and only then are the signal counts final
    // for the checks below.
    w.wait();
    out.ok = ok.count() == 1;
    if (out.ok)
        out.record = ok.at(0).at(0).toJsonObject();
    else
        out.message = fail.at(0).at(0).toString();
    for (const auto& s : status)
        out.statuses << s.at(0).toString();
    // A sign-in must end exactly once, by ok or by fail. Anything else replaces the message, so a
    // comparison with the expected failure text shows it.
    if (ok.count() + fail.count() != 1) out.message = "more than one ending";
    return out;
}

} // namespace

// Each private slot is a test of its own. A slot whose name ends in _data fills a table for the
// slot without that ending, which then runs once per row; QFETCH finds columns by name, so names
// and types must agree in both.
class TstAuth : public QObject {
    Q_OBJECT

private slots:
    // Runs once before all the tests. The https cases rely on it: without a trusted test authority
    // the good server in tls_verified would be refused like the stranger, and no picture could
    // load.
    void initTestCase() { testing::trust_test_ca(); }

    void pkce_values() {
        QSet<QString> seen;
        QRegularExpression url_safe("^[A-Za-z0-9_-]+$");
        for (int i = 0; i < 20; ++i) {
            Pkce p = pkce();
            // Base64 carries 6 bits per character. Without padding, 40 bytes give 320 / 6, rounded
            // up to 54 characters, and a 32-byte SHA-256 digest gives 256 / 6, rounded up to 43.
            QCOMPARE(p.verifier.size(), 54);
            QCOMPARE(p.challenge.size(), 43);
            QVERIFY(url_safe.match(p.verifier).hasMatch());
            QVERIFY(url_safe.match(p.challenge).hasMatch());
            // The hash is taken over the verifier's characters as sent, not over the bytes they
            // decode to. The provider repeats this computation, so both sides must hash the same
            // text.
            QByteArray digest = QCryptographicHash::hash(p.verifier.toLatin1(), QCryptographicHash::Sha256);
            QCOMPARE(QByteArray::fromBase64(p.challenge.toLatin1(), QByteArray::Base64UrlEncoding), digest);
            QVERIFY(!seen.contains(p.verifier));
            seen.insert(p.verifier);
        }
        // 16 bytes are 128 bits, and 128 / 6 rounds up to 22 characters. The state in
        // authorization_address is checked for the same length.
        QCOMPARE(random_urlsafe(16).size(), 22);
        QVERIFY(random_urlsafe(16) != random_urlsafe(16));
    }

    void the_picked_port_is_held_until_closed() {
        QTcpServer busy;
        // Occupies the preferred port so that the server has to fall back to another. If this
        // listen fails, some other program holds the port already, which serves the test just as
        // well.
        if (!busy.listen(QHostAddress::LocalHost, PREFERRED_PORT))
            qInfo("port %d was already taken by someone else", PREFERRED_PORT);
        RedirectServer server;
        QVERIFY(server.listen());
        const quint16 p = server.port();
        QVERIFY(p != PREFERRED_PORT);
        QVERIFY(p != 0);
        // The probe is the listener: nobody can take the port between the pick and the wait,
        // and a connection made before the wait begins is already queued.
        QTcpServer thief;
        // The same thief fails here and succeeds after close, which shows that it is the server's
        // hold on the port that makes the difference.
        QVERIFY2(!thief.listen(QHostAddress::LocalHost, p), "the picked port is taken from the sign-in");
        QTcpSocket early;
        // Connects although wait has not been called: listening alone must be enough for a fast
        // browser to get through.
        early.connectToHost(QHostAddress::LocalHost, p);
        QVERIFY(early.waitForConnected(5000));
        server.close();
        QVERIFY2(thief.listen(QHostAddress::LocalHost, p), "the port is free again once closed");
    }

    void same_secret_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("equal") << "Zq3_x-9"
                               << "Zq3_x-9" << true;
        QTest::newRow("last character") << "Zq3_x-9"
                                        << "Zq3_x-8" << false;
        QTest::newRow("first character") << "Zq3_x-9"
                                         << "zq3_x-9" << false;
        QTest::newRow("a prefix") << "Zq3_x-9"
                                  << "Zq3_x" << false;
        QTest::newRow("longer") << "Zq3"
                                << "Zq3x" << false;
        QTest::newRow("empty against a secret") << ""
                                                << "Zq3" << false;
        // Two empty values count as different, so a state that is missing on both sides can never
        // pass as a match.
        QTest::newRow("both empty") << ""
                                    << "" << false;
        QTest::newRow("beyond ASCII")
            << QString::fromUtf8("\u00e9t\u00e9") << QString::fromUtf8("\u00e9t\u00e9") << true;
    }
    void same_secret() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        // The namespace is needed because this slot has the same name and would otherwise be
        // called instead.
        QCOMPARE(zelto::same_secret(a, b), same);
        // Run in both orders so that a length check on just one argument, which would accept a
        // prefix, is caught.
        QCOMPARE(zelto::same_secret(b, a), same);
    }

    // Connections are served side by side: one that idles is cut off after its time limit while
    // the others are answered, and the wait ends only on the request with the right state.
    void redirect_server_serves_connections_side_by_side() {
        // Written on the server's thread and read here, hence atomic. 0 means not listening yet;
        // if listen fails it stays 0 and the wait below gives up after ten seconds.
        std::atomic<quint16> port{0};
        // Not atomic, so it may be read only after the thread has finished.
        QMap<QString, QString> result;
        std::atomic<int> live_at_end{-1};
        QThread* t = QThread::create([&] {
            // Created inside the thread that uses it, since Qt sockets belong to the thread they
            // are made in.
            RedirectServer server(400, 4);
            if (!server.listen()) return;
            port = server.port();
            result = server.wait("the-state", QDeadlineTimer(20000));
            live_at_end = server.connections();
        });
        t->start();
        QVERIFY(QTest::qWaitFor([&] { return port != 0; }, 10000));
        QTcpSocket idle;
        idle.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(idle.waitForConnected(5000));
        // This side never closes the socket, so a disconnected state can only come from the
        // server.
        QVERIFY2(QTest::qWaitFor([&] { return idle.state() == QAbstractSocket::UnconnectedState; }, 10000),
                 "an idle connection is closed after its time limit");
        // Half a request, then nothing: also cut off, and it never counts.
        QTcpSocket slow;
        slow.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(slow.waitForConnected(5000));
        // The request line has the right state, but the blank line that ends the headers never
        // comes. An unfinished request must not end the wait, which the check on the thread below
        // confirms.
        slow.write("GET /callback?code=c&state=the-state HTTP/1.1\r\nHost: x\r\n");
        QVERIFY(QTest::qWaitFor([&] { return slow.state() == QAbstractSocket::UnconnectedState; }, 10000));
        QVERIFY(!t->isFinished());

        QNetworkAccessManager nam;
        // Gives the status and body as one text, or "no answer", so that a failed request shows up
        // in the comparisons.
        auto get = [&](const QString& query) {
            std::unique_ptr<QNetworkReply> r(nam.get(
                QNetworkRequest(QUrl(QString("http://127.0.0.1:%1/callback?%2").arg(port).arg(query)))));
            if (!QTest::qWaitFor([&] { return r->isFinished(); }, 10000)) return QByteArray("no answer");
            return QByteArray::number(r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()) + " " +
                   r->readAll();
        };
        // One character short of "the-state". It gets an ordinary page that names the mismatch,
        // but the wait goes on.
        QByteArray forged = get("code=c&state=the-stat");
        QVERIFY(forged.startsWith("200 "));
        QVERIFY2(forged.contains("Security check failed (state mismatch). Try again."), forged.constData());
        QVERIFY(!forged.contains("You're signed in"));
        // An error without a state must not cancel the sign-in either, or any page could end it by
        // sending the browser here.
        QByteArray no_state = get("error=access_denied");
        QVERIFY(no_state.contains("Sign-in failed"));
        QVERIFY(!t->isFinished());
        QByteArray real = get("code=c&state=the-state");
        QVERIFY2(real.contains("You're signed in"), real.constData());
        QVERIFY(QTest::qWaitFor([&] { return t->isFinished(); }, 10000));
        // A QThread must not be deleted while it runs; the check above makes sure it has ended,
        // and with that the result is complete.
        delete t;
        QCOMPARE(result.value("code"), QString("c"));
        QCOMPARE(result.value("state"), QString("the-state"));
    }

    void backend_address_data() {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("url");
        QTest::newRow("empty") << QJsonValue("") << "";
        QTest::newRow("OFF") << QJsonValue("OFF") << "";
        QTest::newRow("none") << QJsonValue("none") << "";
        // Blanks are trimmed before the value is compared, so " - " counts as "-" and means no
        // backend, the same as "OFF" or "none" in any of the spellings here.
        QTest::newRow("dash") << QJsonValue(" - ") << "";
        QTest::newRow("blanks") << QJsonValue("   ") << "";
        // Blanks and all three slashes go, so a path such as "/oauth/..." can be appended without
        // doubling the slash.
        QTest::newRow("trailing slashes")
            << QJsonValue(" https://api.zelto.example/// ") << "https://api.zelto.example";
        QTest::newRow("plain") << QJsonValue("http://127.0.0.1:8000") << "http://127.0.0.1:8000";
    }
    void backend_address() {
        QFETCH(QJsonValue, value);
        QFETCH(QString, url);
        QJsonObject cfg = config("{}");
        cfg.insert("backend_url", value);
        QCOMPARE(backend_url(cfg), url);
    }

    void backend_checks() {
        QTcpServer up;
        QVERIFY(up.listen(QHostAddress::LocalHost, 0));
        // This listener accepts connections but never sends a byte, so reachable means that a
        // connection succeeds, not that HTTP is answered.
        QVERIFY(backend_reachable(QString("http://127.0.0.1:%1/api").arg(up.serverPort())));
        QVERIFY(!backend_reachable(QString("http://127.0.0.1:%1").arg(closed_port())));
        // No backend configured counts as reachable; otherwise a direct sign-in would be stopped
        // for want of a server it doesn't use.
        QVERIFY(backend_reachable(""));
        // An IPv4 loopback address, the name and a bracketed IPv6 address must all be recognised
        // as this PC, with or without a port.
        for (QString local : {"http://127.0.0.1:8000", "http://localhost", "http://[::1]:9"})
            QVERIFY2(backend_hint(local).contains("isn't running on this PC"), qPrintable(local));
        QString far = backend_hint("https://api.zelto.example");
        QVERIFY(far.contains("isn't responding"));
        // Exactly one line break, so the hint is always two lines.
        QCOMPARE(far.count('\n'), 1);
    }

    void required_data() {
        QTest::addColumn<QJsonValue>("require");
        QTest::addColumn<QByteArray>("dev");
        QTest::addColumn<bool>("required");
        QTest::newRow("on") << QJsonValue(true) << QByteArray() << true;
        QTest::newRow("false") << QJsonValue(false) << QByteArray() << false;
        QTest::newRow("zero") << QJsonValue(0) << QByteArray() << false;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QByteArray() << false;
        // The variable switches the login off even though the setting demands it, but only with
        // the exact value 1; the next row shows that "true" has no effect.
        QTest::newRow("developer build with ZELTO_DEV=1") << QJsonValue(true) << QByteArray("1") << false;
        QTest::newRow("ZELTO_DEV other than 1") << QJsonValue(true) << QByteArray("true") << true;
    }
    void required() {
        QFETCH(QJsonValue, require);
        QFETCH(QByteArray, dev);
        QFETCH(bool, required);
        QJsonObject cfg = config("{}");
        cfg.insert("require_login", require);
        // An empty column removes the variable, so a value set in the environment of whoever runs
        // the tests can't change the outcome.
        if (dev.isEmpty())
            qunsetenv("ZELTO_DEV");
        else
            qputenv("ZELTO_DEV", dev);
        QCOMPARE(login_required(cfg), required);
        qunsetenv("ZELTO_DEV");
    }

    // Each provider is judged by its own client ID: one for Google leaves Discord not set up.
    void configured() {
        QJsonObject cfg = config(j("{'google_client_id':'g-123'}"));
        QVERIFY(is_configured("google", cfg));
        QVERIFY(!is_configured("discord", cfg));
    }

    void query_data() {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QString>("expected"); // name=value pairs joined with "|"
        QTest::newRow("two") << QByteArray("code=abc&state=x%2Fy") << "code=abc|state=x/y";
        QTest::newRow("plus is a space") << QByteArray("error=access+denied") << "error=access denied";
        QTest::newRow("first value wins") << QByteArray("code=1&code=2") << "code=1";
        // A name without "=" and a name with nothing after it are both dropped, so callers see a
        // missing and an empty code as the same case.
        QTest::newRow("no value dropped") << QByteArray("code&state=&x=1") << "x=1";
        QTest::newRow("empty") << QByteArray() << "";
    }
    void query() {
        QFETCH(QByteArray, query);
        QFETCH(QString, expected);
        QStringList got;
        auto m = parse_query(query);
        for (auto it = m.begin(); it != m.end(); ++it)
            got << it.key() + "=" + it.value();
        QCOMPARE(got.join("|"), expected);
    }

    void encoding() {
        QCOMPARE(
            form_encode({{"scope", "openid email profile"},
                         {"r", "http://127.0.0.1:1/callback"},
                         {"t", "a~b-c_d.e"}}),
            QByteArray("scope=openid+email+profile&r=http%3A%2F%2F127.0.0.1%3A1%2Fcallback&t=a~b-c_d.e"));
    }

    void page_data() {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("line");
        QTest::newRow("code") << QByteArray("code=1") << "You're signed in"
                              << "Return to Zelto. You can close this tab.";
        // An error wins over a code in the same query, so the page never claims success when the
        // provider reported a failure.
        QTest::newRow("code and error") << QByteArray("code=1&error=nope") << "Sign-in failed"
                                        << "nope";
        // The error text comes from the address and can be anything, so it must reach the page
        // escaped, the apostrophe included. The check for "<script>" in page backs this up.
        QTest::newRow("markup in error")
            << QByteArray("error=%3Cscript%3Ealert('x')%3C%2Fscript%3E") << "Sign-in failed"
            << "&lt;script&gt;alert(&#x27;x&#x27;)&lt;/script&gt;";
        QTest::newRow("nothing") << QByteArray() << "Sign-in failed"
                                 << "No code returned.";
    }
    void page() {
        QFETCH(QByteArray, query);
        QFETCH(QString, heading);
        QFETCH(QString, line);
        QString html = QString::fromUtf8(result_page(parse_query(query)));
        QVERIFY(html.contains("<title>Zelto</title>"));
        QVERIFY(html.contains("<h1>" + heading + "</h1>"));
        QVERIFY2(html.contains("<p>" + line + "</p>"), qPrintable(html));
        QVERIFY(!html.contains("<script>"));
        QVERIFY(html.contains("#0A0C11"));
    }

    void http_requests() {
        HttpTestServer server;
        server.route("/v", HttpAnswer{200, j("{'version':'1.12.1'}")});
        server.route("/list", HttpAnswer{200, j("[1,2]")});
        server.route("/bad", HttpAnswer{403, "nope"});
        server.route("/html", HttpAnswer{200, "<html>", "text/html"});
        server.stall("/slow");
        // Without a body the call is a GET; the form passed further down makes it a POST and an
        // Accept header in the list replaces the default one.
        QJsonValue v = http_json(server.url() + "/v");
        QCOMPARE(v.toObject().value("version"), QJsonValue("1.12.1"));
        QCOMPARE(http_json(server.url() + "/list").toArray().size(), 2);
        // value() returns an empty request when none arrived, so the comparisons below fail
        // instead of reading past the end of the list.
        auto get = server.requests("/v").value(0);
        QCOMPARE(get.method, QByteArray("GET"));
        QCOMPARE(get.headers.value("user-agent"), USER_AGENT.toUtf8());
        QCOMPARE(USER_AGENT, QString("Zelto/1.12.0 (Windows NT 10.0; Win64; x64) ZeltoOptimizer"));
        QCOMPARE(get.headers.value("accept"), QByteArray("application/json"));

        (void)http_json(server.url() + "/v", HttpBody(Form{{"a", "b c"}}), {{"Accept", "text/plain"}});
        auto post = server.requests("/v").value(1);
        QCOMPARE(post.method, QByteArray("POST"));
        QCOMPARE(post.body, QByteArray("a=b+c"));
        QCOMPARE(post.headers.value("accept"), QByteArray("text/plain"));

        // Caught by hand because the status and body are checked as well as the type. Callers need
        // both to explain a refusal.
        try {
            http_json(server.url() + "/bad");
            QFAIL("no error");
        } catch (const HttpError& e) {
            QCOMPARE(e.status, 403);
            QCOMPARE(e.body, QByteArray("nope"));
        }
        // Status 200 with a body that isn't JSON is an error of its own kind, apart from a refused
        // or stalled connection.
        QVERIFY_THROWS_EXCEPTION(InvalidReply, http_json(server.url() + "/html"));
        QVERIFY_THROWS_EXCEPTION(NetworkError, http_json(QString("http://127.0.0.1:%1/").arg(closed_port())));
        // The route never answers, so only the limit passed last can end the call.
        QVERIFY_THROWS_EXCEPTION(NetworkError, http_json(server.url() + "/slow", std::nullopt, {}, 0.3));
    }

    // Runs the client on a thread of its own so that this thread can serve.
    void tls_verified() {
        // Both servers give the same answer, so the certificate is the only thing that can make
        // the results differ.
        HttpTestServer trusted(true, "server"), stranger(true, "stranger");
        trusted.route("/v", HttpAnswer{200, j("{'ok':true}")});
        stranger.route("/v", HttpAnswer{200, j("{'ok':true}")});
        // Turns every ending into text, because an exception must not leave the thread's function.
        // "network" stands for the one error type expected from a refused certificate; another
        // exception shows its own message.
        auto call = [](const QString& url) {
            QString outcome;
            QThread* t = QThread::create([&] {
                try {
                    outcome = http_json(url).toObject().value("ok").toBool() ? "ok" : "no";
                } catch (const NetworkError&) {
                    outcome = "network";
                } catch (const std::exception& e) {
                    outcome = e.what();
                }
            });
            t->start();
            // The lambda writes to a local variable by reference, so the thread has to be finished
            // before that is returned.
            QTest::qWaitFor([t] { return t->isFinished(); }, 20000);
            delete t;
            return outcome;
        };
        QCOMPARE(call(trusted.url() + "/v"), QString("ok"));
        // The certificate has to hold for the name localhost too, not just for the host in the
        // server's own address.
        QCOMPARE(call(QString("https://localhost:%1/v").arg(trusted.port())), QString("ok"));
        QCOMPARE(call(stranger.url() + "/v"), QString("network"));
        QVERIFY(ssl_context().has_value());
        QCOMPARE(ssl_context()->peerVerifyMode(), QSslSocket::VerifyPeer);
    }

    void flow_data() {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QByteArray>("cfg");  // "$S" is the test server's address
        QTest::addColumn<QString>("browser"); // what the browser does
        QTest::addColumn<int>("token_status");
        QTest::addColumn<QByteArray>("token_body");
        QTest::addColumn<QByteArray>("account");
        QTest::addColumn<QString>("result"); // "ok:<name>" or the failure text
        QTest::addColumn<bool>("logged");

        const QByteArray discord =
            j("{'discord_client_id':'d-1','discord_client_secret':'client-secret-hush'}");
        const QByteArray token = j("{'access_token':'access-token-very-secret','token_type':'Bearer'}");
        // The ID is larger than 2^53, so a double can't tell it from its neighbours:
        // 81234567890123457 would round to 81234567890123456. The allow-list rows below depend on
        // this.
        const QByteArray ada =
            j("{'id':'81234567890123456','username':'ada','global_name':'Ada L','avatar':'abc'}");
        QTest::newRow("discord directly")
            << "discord" << discord << "code" << 200 << token << ada << "ok:Ada L" << false;
        QTest::newRow("stray requests first")
            << "discord" << discord << "stray-then-code" << 200 << token << ada << "ok:Ada L" << false;
        // The backend address ends in a slash, and the account has no name, so the record falls
        // back to "Google user" and not to the e-mail address.
        QTest::newRow("google through the backend")
            << "google" << j("{'google_client_id':'g-1','google_client_secret':'s','backend_url':'$S/'}")
            << "code" << 200 << token << j("{'sub':'1099','email':'ada@example.org'}") << "ok:Google user"
            << false;
        QTest::newRow("no client id") << "google" << j("{}") << "code" << 200 << token << ada
                                      << "Google is not set up yet (no client ID)." << false;
        // "$C" becomes a closed port, and the sign-in has to stop before any browser opens.
        QTest::newRow("backend down")
            << "discord" << j("{'discord_client_id':'d-1','backend_url':'http://127.0.0.1:$C'}") << "code"
            << 200 << token << ada
            << "The account backend isn't running on this PC.\nStart it, then sign in again." << false;
        QTest::newRow("cancelled") << "discord" << discord << "error" << 200 << token << ada
                                   << "Sign-in was cancelled (access_denied)." << false;
        // A redirect with another state is answered and ignored: the sign-in goes on waiting.
        QTest::newRow("state mismatch") << "discord" << discord << "wrong-state" << 200 << token << ada
                                        << "Timed out waiting for the browser. Try again." << false;
        QTest::newRow("planted requests first")
            << "discord" << discord << "planted-then-code" << 200 << token << ada << "ok:Ada L" << false;
        QTest::newRow("idle connections first")
            << "discord" << discord << "idle-then-code" << 200 << token << ada << "ok:Ada L" << false;
        QTest::newRow("more connections than the cap first")
            << "discord" << discord << "flood-then-code" << 200 << token << ada << "ok:Ada L" << false;
        QTest::newRow("browser never returns") << "discord" << discord << "none" << 200 << token << ada
                                               << "Timed out waiting for the browser. Try again." << false;
        // Status 200 is not enough: without an access token in the body the sign-in fails, and
        // this failure is not logged.
        QTest::newRow("no access token")
            << "discord" << discord << "code" << 200 << j("{'token_type':'Bearer'}") << ada
            << "No access token was returned." << false;
        // The second entry differs from the account only in its last digit. Compared as
        // floating-point numbers the two would be equal and the account would get in; compared as
        // text they differ.
        QTest::newRow("not on the allow-list")
            << "discord" << j("{'discord_client_id':'d-1','allowed_ids':['1','81234567890123457']}") << "code"
            << 200 << token << ada << "This Discord account is not on the allow-list for Zelto." << false;
        // The same ID as a JSON number must match the account's text, so it has to be converted
        // without loss of digits.
        QTest::newRow("on the allow-list as a number")
            << "discord" << j("{'discord_client_id':'d-1','allowed_ids':[81234567890123456]}") << "code"
            << 200 << token << ada << "ok:Ada L" << false;
        // The reply echoes the code and the client secret. It is logged, so the leak checks in
        // flow prove that both are masked before they reach the file.
        QTest::newRow("wrong client secret")
            << "discord" << discord << "code" << 401
            << j("{'error':'invalid_client','echo':'the-one-time-code-4711 client-secret-hush'}") << ada
            << "Discord says the client ID or secret is wrong (invalid_client)." << true;
        // The mention of redirect_uri in the description selects this advice, and the message
        // names the address to register, not the port this run used.
        QTest::newRow("redirect not registered")
            << "discord" << discord << "code" << 400
            << j("{'error':'invalid_request','error_description':'bad redirect_uri'}") << ada
            << "Discord rejected the redirect URL. Register http://127.0.0.1:53682/callback." << true;
        QTest::newRow("other refusal") << "discord" << discord << "code" << 500 << QByteArray("boom") << ada
                                       << "Discord refused the sign-in (HTTP 500). boom" << true;
    }
    void flow() {
        QFETCH(QString, provider);
        QFETCH(QByteArray, cfg);
        QFETCH(QString, browser);
        QFETCH(int, token_status);
        QFETCH(QByteArray, token_body);
        QFETCH(QByteArray, account);
        QFETCH(QString, result);
        QFETCH(bool, logged);
        // Comes first so that each row starts without a log. The comparison of the log's existence
        // with the expected value would otherwise see an earlier row's file.
        testing::TempMachine pc;
        HttpTestServer server;
        cfg.replace("$S", server.url().toUtf8()).replace("$C", QByteArray::number(closed_port()));
        // These addresses are global and the server has a new port in each row, so they must be
        // set again every time.
        set_provider_addresses(provider, {server.url() + "/authorize", server.url() + "/token",
                                          server.url() + "/me", "https://cdn.example"});
        server.route("/token", HttpAnswer{token_status, token_body});
        // The backend's path gives the same answer as the provider's, so whether the exchange goes
        // directly or through the backend depends on the row's configuration alone.
        server.route("/oauth/" + provider.toUtf8() + "/token", HttpAnswer{token_status, token_body});
        server.route("/me", HttpAnswer{200, account});
        Browser b;
        b.action = browser;
        // The two actions that are meant to time out get a short limit to keep the run quick; the
        // others get time to finish.
        Outcome out =
            sign_in(provider, config(cfg), b,
                    std::chrono::milliseconds(browser == "none" || browser == "wrong-state" ? 1500 : 15000));

        if (result.startsWith("ok:")) {
            QVERIFY2(out.ok, qPrintable(out.message));
            // Drops the three characters of "ok:", which leaves the expected name.
            QCOMPARE(out.record.value("name").toString(), result.mid(3));
            // A missing or non-numeric time converts to 0 and fails here.
            QVERIFY(out.record.value("at").toInteger() > 1600000000);
        } else {
            QCOMPARE(out.message, result);
        }
        QCOMPARE(exists(log_path()), logged);
        QByteArray log = log_text();
        for (const QByteArray& secret : {CODE, TOKEN, SECRET})
            QVERIFY2(!log.contains(secret), log.constData());
        // Without an opened browser there is no state, and a search for an empty text always
        // succeeds, which would make these checks fail for no reason.
        if (b.opens) {
            auto q = parse_query(b.opened.query(QUrl::FullyEncoded).toUtf8());
            QVERIFY(!log.contains(q.value("state").toUtf8()));
            QVERIFY(!out.message.contains(q.value("state")));
        }
        if (browser == "stray-then-code") {
            QVERIFY2(b.pages.value(0).startsWith("404 "), "a site icon is not found");
            QVERIFY(b.pages.value(1).startsWith("200 ") && b.pages.value(1).contains("No code returned."));
            QVERIFY(b.pages.value(2).contains("No code returned."));
            QVERIFY(b.pages.value(3).contains("You're signed in"));
        }
        if (browser == "wrong-state") {
            QVERIFY(b.pages.value(0).contains("Security check failed (state mismatch). Try again."));
            QVERIFY(!b.pages.value(0).contains("You're signed in"));
        }
        if (browser == "planted-then-code") {
            // Five planted requests and the real one, in the order the Browser made them.
            QCOMPARE(b.pages.size(), 6);
            for (int i = 0; i < 5; ++i) {
                QVERIFY2(b.pages.value(i).startsWith("200 "), b.pages.value(i).constData());
                QVERIFY(!b.pages.value(i).contains("You're signed in"));
            }
            QVERIFY(b.pages.value(5).contains("You're signed in"));
            // The first exchange must carry the real code. A planted one would show up here even
            // if the sign-in still ended well.
            QVERIFY2(!server.requests("/token").isEmpty() &&
                         server.requests("/token").value(0).body.contains("code=" + CODE),
                     "the code exchanged is the one with the right state");
        }
        if (browser == "idle-then-code")
            QCOMPARE(b.idle_open_at_answer, 5); // none of them held the other requests up
        // These two failures are found before the sign-in starts, so no browser tab may open.
        // Every other row opens exactly one, the failing ones included.
        if (result.contains("not set up") || result.contains("isn't running"))
            QCOMPARE(b.opens, 0);
        else
            QCOMPARE(b.opens, 1);
        if (b.opens && out.statuses.size())
            QCOMPARE(out.statuses.value(0), "Opening your browser to sign in with " +
                                                find_provider(provider)->label + QChar(0x2026));
    }

    void authorization_address() {
        testing::TempMachine pc;
        HttpTestServer server;
        set_provider_addresses(
            "google", {server.url() + "/authorize", server.url() + "/token", server.url() + "/me", ""});
        server.route("/token", HttpAnswer{200, j("{'access_token':'access-token-very-secret'}")});
        server.route(
            "/me",
            HttpAnswer{
                200,
                j("{'sub':'5','name':'Grace','picture':'https://p.example/g.png','email':'g@example.org'}")});
        Browser b;
        Outcome out =
            sign_in("google",
                    config(j("{'google_client_id':'g id','google_client_secret':'client-secret-hush'}")), b);
        QVERIFY2(out.ok, qPrintable(out.message));
        // The whole record is compared, so an unexpected extra field fails as well. The time
        // changes with each run and is therefore compared with itself.
        QCOMPARE(out.record, (QJsonObject{{"provider", "google"},
                                          {"id", "5"},
                                          {"name", "Grace"},
                                          {"avatar", "https://p.example/g.png"},
                                          {"detail", "g@example.org"},
                                          {"at", out.record.value("at")}}));
        QCOMPARE(out.statuses,
                 (QStringList{"Opening your browser to sign in with Google" + QString(QChar(0x2026)),
                              "Finishing sign-in" + QString(QChar(0x2026))}));

        // The address: parameters in their order, form-encoded.
        QStringList names;
        for (const QString& part : b.opened.query(QUrl::FullyEncoded).split('&'))
            names << part.section('=', 0, 0);
        QCOMPARE(names, (QStringList{"client_id", "redirect_uri", "response_type", "scope", "state",
                                     "code_challenge", "code_challenge_method", "access_type"}));
        QVERIFY(b.opened.query(QUrl::FullyEncoded).contains("scope=openid+email+profile"));
        // The client ID holds a blank, which shows that the values in the address are form-encoded
        // too.
        QVERIFY(b.opened.query(QUrl::FullyEncoded).contains("client_id=g+id"));
        auto q = parse_query(b.opened.query(QUrl::FullyEncoded).toUtf8());
        QCOMPARE(q.value("code_challenge_method"), "S256");
        QCOMPARE(q.value("access_type"), "offline");
        QCOMPARE(q.value("state").size(), 22);
        QVERIFY(q.value("redirect_uri").startsWith("http://127.0.0.1:"));
        QVERIFY(q.value("redirect_uri").endsWith("/callback"));
        QVERIFY(b.pages.last().startsWith("200 "));
        QVERIFY(b.pages.last().contains("You're signed in"));

        // The exchange: form fields with the secret; the verifier matches the challenge.
        auto tok = server.requests("/token").value(0);
        auto form = parse_query(tok.body);
        QCOMPARE(tok.headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(form.value("grant_type"), "authorization_code");
        QCOMPARE(form.value("code"), QString(CODE));
        QCOMPARE(form.value("client_secret"), QString(SECRET));
        // The exchange must repeat the exact redirect address of the first step, port included,
        // since OAuth providers compare the two.
        QCOMPARE(form.value("redirect_uri"), q.value("redirect_uri"));
        // Ties the two halves together: the verifier sent now must hash to the challenge sent in
        // the address, or a real provider would refuse the exchange.
        QCOMPARE(
            QByteArray::fromBase64(q.value("code_challenge").toLatin1(), QByteArray::Base64UrlEncoding),
            QCryptographicHash::hash(form.value("code_verifier").toLatin1(), QCryptographicHash::Sha256));
        QCOMPARE(server.requests("/me").value(0).headers.value("authorization"), "Bearer " + TOKEN);
    }

    void backend_exchange() {
        testing::TempMachine pc;
        HttpTestServer server;
        set_provider_addresses("discord", {server.url() + "/authorize", server.url() + "/token",
                                           server.url() + "/me", "https://cdn.example"});
        server.route("/oauth/discord/token",
                     HttpAnswer{200, j("{'access_token':'access-token-very-secret'}")});
        // The ID is a JSON number beyond 2^53. Read as a double it would come out as
        // 123456789012345680, so the record's text below shows that every digit is kept. With no
        // global_name, the name falls back to the username.
        server.route("/me", HttpAnswer{200, j("{'id':123456789012345678,'username':'bob','avatar':'h1'}")});
        Browser b;
        Outcome out =
            sign_in("discord",
                    config("{\"discord_client_id\":\"d\",\"discord_client_secret\":\"client-secret-hush\","
                           "\"backend_url\":\"" +
                           server.url().toUtf8() + "//\"}"),
                    b);
        QVERIFY2(out.ok, qPrintable(out.message));
        QCOMPARE(out.record.value("id"), QJsonValue("123456789012345678"));
        QCOMPARE(out.record.value("name"), QJsonValue("bob"));
        QCOMPARE(out.record.value("detail"), QJsonValue("@bob"));
        QCOMPARE(out.record.value("avatar"),
                 QJsonValue("https://cdn.example/avatars/123456789012345678/h1.png?size=128"));
        // With a backend configured, the provider's own token address must not be contacted.
        QVERIFY(server.requests("/token").isEmpty());
        auto ex = server.requests("/oauth/discord/token").value(0);
        QCOMPARE(ex.headers.value("content-type"), QByteArray("application/json"));
        QVERIFY2(!ex.body.contains(SECRET), "the backend keeps the secret");
        // Fixes the exact bytes of the body: three fields in this order, with one blank after each
        // colon and comma, and nothing more.
        QRegularExpression order(
            "^\\{\"code\": \"[^\"]+\", \"redirect_uri\": \"[^\"]+\", \"code_verifier\": \"[^\"]+\"\\}$");
        QVERIFY2(order.match(QString::fromUtf8(ex.body)).hasMatch(), ex.body.constData());
    }

    void unprotected_addresses_are_refused() {
        testing::TempMachine pc;
        HttpTestServer server;
        // The token endpoint is plain http to another host: nothing may be sent there.
        set_provider_addresses(
            "discord", {server.url() + "/authorize", "http://zelto.invalid/token", server.url() + "/me", ""});
        Browser b;
        Outcome out = sign_in("discord", config(j("{'discord_client_id':'d-1'}")), b);
        QVERIFY(!out.ok);
        QVERIFY2(out.message.startsWith("InsecureAddress: "), qPrintable(out.message));
        QVERIFY(log_text().contains("InsecureAddress"));
        QVERIFY(!log_text().contains(CODE));
    }

    void log_entry() {
        testing::TempMachine pc;
        // The last argument lists the texts to hide. The code stands in the middle of the message
        // and must come out as [hidden], with the words around it unchanged.
        log_error("google", "HTTP 400 from https://x/token\nbad code the-one-time-code-4711",
                  "HttpError: HTTP 400\n  while exchanging the code", {QString(CODE)});
        log_error("discord");
        QString log = QString::fromUtf8(log_text());
        // Anchored at the start of the file: a blank line, the heading with its time, then the
        // message and the details, each on lines of their own.
        QRegularExpression head(
            R"(^\n=== \d{4}-\d\d-\d\d \d\d:\d\d:\d\d  provider=google  frozen=False ===\n)"
            R"(HTTP 400 from https://x/token\nbad code \[hidden\]\nHttpError: HTTP 400\n)");
        QVERIFY2(head.match(log).hasMatch(), qPrintable(log));
        // The second entry has only a provider and must be added after the first, which the check
        // above still finds at the start if both entries were kept.
        QVERIFY(log.contains("provider=discord  frozen=False ===\n"));
        QVERIFY(!log.contains(CODE));
    }

    void pictures() {
        testing::TempMachine pc;
        HttpTestServer tls(true), plain;
        // The length is given so that exactly the eight bytes of the PNG signature are taken,
        // whatever values they hold.
        QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(1000, 'p');
        tls.route("/a.png", HttpAnswer{200, png, "image/png"});
        // One byte over the limit, the smallest picture that has to be refused.
        tls.route("/huge.png", HttpAnswer{200, QByteArray(MAX_PICTURE_BYTES + 1, 'h'), "image/png"});
        plain.route("/a.png", HttpAnswer{200, png, "image/png"});
        AvatarLoader loader;
        QSignalSpy loaded(&loader, &AvatarLoader::loaded);
        // The three addresses that must deliver nothing are asked for first and the good one last,
        // so the first signal has to be the good picture.
        loader.fetch("");
        loader.fetch(plain.url() + "/a.png");
        loader.fetch(tls.url() + "/huge.png");
        loader.fetch(tls.url() + "/a.png");
        QVERIFY(loaded.wait(20000));
        QCOMPARE(loaded.at(0).at(0).toByteArray(), png);
        QVERIFY2(plain.requests().isEmpty(), "pictures come only over https");
        // The large picture may still be on its way when the good one arrives. Waiting for its
        // request and then a little longer gives a wrong second signal time to show up before the
        // count is taken.
        QTRY_COMPARE_WITH_TIMEOUT(tls.requests("/huge.png").size(), 1, 20000);
        QTest::qWait(500);
        QCOMPARE(loaded.count(), 1);
    }
};

// Supplies main with an application object, which the event loops and network classes need. The
// class is declared in a source file, so its generated moc code has to be included after it.
QTEST_MAIN(TstAuth)
#include "tst_auth.moc"
