/*
 * Drives the sign-in window with clicks, direct calls and hand-made mouse events, then checks its
 * labels, buttons, signals and saved session. Tests that need a whole sign-in put a FakeProvider
 * in place before starting one: the opener function receives the authorize address, calls the
 * redirect address in the browser's stead, and the local server then answers the token and user
 * requests. The opener is shared by the whole process, so it is reset before each test. Results
 * arrive through the event loop, which is why these tests wait with QTRY macros instead of
 * comparing at once.
 */
#include "app/auth.h"
#include "app/config.h"
#include "app/login.h"
#include "app/session.h"
#include "app/theme.h"
#include "app/widgets/gauges.h"
#include "testlib/http_server.h"
#include "testlib/pictures.h"
#include "testlib/testlib.h"

#include <QApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace zelto;
using zelto::testing::HttpAnswer;
using zelto::testing::HttpTestServer;

namespace {

// Inserting an existing key replaces its value, so the defaults must go in first and the overlay
// second. config({}) gives the plain defaults.
QJsonObject config(const QJsonObject& overlay) {
    QJsonObject cfg;
    for (const auto& [k, v] : AUTH_DEFAULTS)
        cfg.insert(k, v);
    for (auto it = overlay.begin(); it != overlay.end(); ++it)
        cfg.insert(it.key(), it.value());
    return cfg;
}

// Searches the style sheet's text for the colour as #rrggbb, not the painted pixels. Alpha is
// dropped, and case is ignored because QColor::name writes lower-case digits while a style sheet
// may use either.
bool shows_in(const QLabel* label, const QColor& colour) {
    return label->styleSheet().contains(colour.name(QColor::HexRgb), Qt::CaseInsensitive);
}

// The provider on 127.0.0.1 and a browser that answers each sign-in with `answer` ("code" or
// an error).
struct FakeProvider {
    HttpTestServer server;
    QNetworkAccessManager nam;
    // Read each time the opener runs, not when it is installed, so a test can change it between
    // two sign-ins. Any value other than "code" goes back as the error parameter.
    QString answer = "code";

    FakeProvider() {
        set_provider_addresses("discord", {server.url() + "/authorize", server.url() + "/token",
                                           server.url() + "/me", "https://cdn.example"});
        server.route("/token", HttpAnswer{200, R"({"access_token":"t-1"})"});
        server.route("/me", HttpAnswer{200, R"({"id":"42","username":"ada","global_name":"Ada"})"});
        // The lambda keeps a pointer to this object, so no sign-in may start once the provider is
        // gone. The query is taken fully encoded so that an escaped & inside redirect_uri is not
        // mistaken for a separator.
        set_browser_opener([this](const QUrl& u) {
            auto q = parse_query(u.query(QUrl::FullyEncoded).toUtf8());
            // The state goes back unchanged in meaning but encoded again for its new address: "a
            // b" with the answer "access_denied" gives ?error=access_denied&state=a%20b.
            QString back = q.value("redirect_uri") +
                           (answer == "code" ? "?code=c-1&state=" : "?error=" + answer + "&state=") +
                           QUrl::toPercentEncoding(q.value("state"));
            QNetworkReply* r = nam.get(QNetworkRequest(QUrl(back)));
            // Qt leaves finished replies to the caller, so each one deletes itself here.
            QObject::connect(r, &QNetworkReply::finished, r, &QObject::deleteLater);
        });
    }
};

} // namespace

class TstLogin : public QObject {
    Q_OBJECT

private slots:
    // No test may open a real browser.
    void init() {
        // Runs before every test and data row. It also drops an opener that an earlier
        // FakeProvider installed and that would still point at the destroyed object.
        set_browser_opener([](const QUrl&) {});
    }

    // The four rows are all combinations of the two client IDs. Each button follows its own ID,
    // and the hint names what is missing, down to an empty text when both are there.
    void buttons_and_hint_data() {
        QTest::addColumn<QJsonObject>("ids");
        QTest::addColumn<bool>("discord");
        QTest::addColumn<bool>("google");
        QTest::addColumn<QString>("hint");
        QTest::newRow("none") << QJsonObject() << false << false
                              << "Sign-in isn't set up yet. The owner adds a Discord or Google client ID in "
                                 "%APPDATA%\\Zelto\\auth.json (see AUTH_SETUP.md).";
        QTest::newRow("only Google") << QJsonObject{{"google_client_id", "g"}} << false << true
                                     << "Discord sign-in isn't configured yet.";
        QTest::newRow("only Discord") << QJsonObject{{"discord_client_id", "d"}} << true << false
                                      << "Google sign-in isn't configured yet.";
        QTest::newRow("both") << QJsonObject{{"discord_client_id", "d"}, {"google_client_id", "g"}} << true
                              << true << "";
    }
    void buttons_and_hint() {
        QFETCH(QJsonObject, ids);
        QFETCH(bool, discord);
        QFETCH(bool, google);
        QFETCH(QString, hint);
        // Declared before the window, so it is destroyed after it and the window never outlives
        // its simulated PC.
        testing::TempMachine pc;
        LoginWindow w(config(ids));
        QCOMPARE(w.discord_button()->isEnabled(), discord);
        QCOMPARE(w.google_button()->isEnabled(), google);
        // Guest access depends on no client ID, so this holds in every row.
        QVERIFY(w.guest_button()->isEnabled());
        QCOMPARE(w.hint_label()->text(), hint);
        QCOMPARE(w.size(), QSize(460, 620));
        QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(w.windowTitle(), QString("Zelto ") + QChar(0x00B7) + " Sign in");
        QCOMPARE(w.discord_button()->text(), "Continue with Discord");
        QCOMPARE(w.google_button()->text(), "Continue with Google");
        QCOMPARE(w.guest_button()->text(), "Continue as guest");
    }

    void guest() {
        testing::TempMachine pc;
        LoginWindow w(config({}));
        // The spies must be connected before the click: the count is compared right after it,
        // without waiting for the event loop.
        QSignalSpy auth(&w, &LoginWindow::authenticated), closed(&w, &LoginWindow::closed_without_login);
        w.show();
        QTest::mouseClick(w.guest_button(), Qt::LeftButton);
        QCOMPARE(auth.count(), 1);
        QCOMPARE(auth.at(0).at(0).toJsonObject(), guest_session());
        QVERIFY(w.authed());
        QVERIFY2(!exists(SESSION_FILE()), "a guest is never saved");
        // Once a session has been handed over, closing the window must not also report that nobody
        // signed in.
        w.close();
        QCOMPARE(closed.count(), 0);
    }

    void closing_without_sign_in() {
        testing::TempMachine pc;
        LoginWindow w(config({}));
        QSignalSpy closed(&w, &LoginWindow::closed_without_login);
        w.show();
        // The close button is looked up by its object name, so renaming that object breaks this
        // test even if the window looks the same.
        QTest::mouseClick(w.findChild<QPushButton*>("close"), Qt::LeftButton);
        QCOMPARE(closed.count(), 1);
        QVERIFY(!w.isVisible());
    }

    // Runs two attempts in one window: a refused sign-in must leave it usable for the next one.
    void sign_in_then_failure_then_success() {
        testing::TempMachine pc;
        FakeProvider provider;
        provider.answer = "access_denied";
        LoginWindow w(config({{"discord_client_id", "d-1"}}));
        QSignalSpy auth(&w, &LoginWindow::authenticated), closed(&w, &LoginWindow::closed_without_login);
        w.show();

        QTest::mouseClick(w.discord_button(), Qt::LeftButton);
        // Checked without waiting, so the click itself has to lock the buttons and show the
        // spinner.
        QVERIFY(!w.discord_button()->isEnabled());
        QVERIFY(!w.guest_button()->isEnabled());
        QVERIFY(w.spinner()->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(w.status_label()->text(), QString("Sign-in was cancelled (access_denied)."),
                                  20000);
        QVERIFY(shows_in(w.status_label(), theme::RED));
        QCOMPARE(w.hint_label()->text(), "Full details were written to " + log_path());
        QVERIFY(w.discord_button()->isEnabled());
        // A failure gives back just the buttons that were usable before; there is no Google client
        // ID here, so this one stays off.
        QVERIFY(!w.google_button()->isEnabled());
        QVERIFY(w.guest_button()->isEnabled());
        QVERIFY(!w.spinner()->isVisible());

        provider.answer = "code";
        w.start("discord");
        // The steps can pass faster than this loop looks, so any of the three texts counts as
        // progress. Waiting for the first one alone could miss it.
        QTRY_VERIFY_WITH_TIMEOUT(w.status_label()->text().startsWith("Opening your browser") ||
                                     w.status_label()->text().startsWith("Finishing") ||
                                     w.status_label()->text().startsWith("Welcome"),
                                 20000);
        if (!w.status_label()->text().startsWith("Welcome"))
            QVERIFY(shows_in(w.status_label(), theme::accent()));
        QTRY_COMPARE_WITH_TIMEOUT(w.status_label()->text(), QString("Welcome, Ada"), 20000);
        QVERIFY(shows_in(w.status_label(), theme::GREEN));
        QVERIFY(w.authed());
        QVERIFY(!w.guest_button()->isEnabled());
        // Closing in the half second before the hand-over does not end the program.
        w.close();
        // QSignalSpy::wait counts only signals that arrive from now on, so this also proves the
        // hand-over had not happened before the close.
        QVERIFY(auth.wait(5000));
        QCOMPARE(closed.count(), 0);
        QCOMPARE(auth.at(0).at(0).toJsonObject().value("id"), QJsonValue("42"));
        auto saved = load_session(config({}));
        QVERIFY(saved);
        // The provider sends both "ada" as username and "Ada" as global_name; the display name is
        // the one to be saved.
        QCOMPARE(saved->value("name"), QJsonValue("Ada"));
    }

    // A provider's answer is shown as the characters it holds: markup in it is neither drawn nor
    // followed (no bold words, no picture fetched from its address).
    void failure_text_is_plain_text() {
        testing::TempMachine pc;
        FakeProvider provider;
        const QByteArray markup = "<b>refused</b><img src=\"file:///etc/hostname\"><a href=\"x\">here</a>";
        // Overrides the constructor's answer for the token request, so the sign-in gets its code
        // and then fails at the exchange.
        provider.server.route("/token", HttpAnswer{500, markup, "text/html"});
        LoginWindow w(config({{"discord_client_id", "d-1"}}));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.start("discord");
        // The body is expected letter for letter behind the fixed prefix, tags included.
        const QString expected = "Discord refused the sign-in (HTTP 500). " + QString::fromUtf8(markup);
        QTRY_COMPARE_WITH_TIMEOUT(w.status_label()->text(), expected, 20000);
        QVERIFY(shows_in(w.status_label(), theme::RED));
        const auto labels = w.findChildren<QLabel*>();
        // Keeps the loop below from passing on an empty or nearly empty list.
        QVERIFY(labels.size() >= 4);
        for (QLabel* l : labels)
            QVERIFY2(l->textFormat() == Qt::PlainText, qPrintable(l->text()));
        QVERIFY(!w.status_label()->openExternalLinks());
        if (qEnvironmentVariableIsSet("ZELTO_SHOTS"))
            w.grab().save(qEnvironmentVariable("ZELTO_SHOTS") + "/login_markup.png");
    }

    void a_second_start_is_ignored() {
        testing::TempMachine pc;
        FakeProvider provider;
        provider.answer = "slow";
        // Must come after the provider's constructor, which installs its own opener. With no reply
        // the first sign-in is still running when the second start comes.
        set_browser_opener([](const QUrl&) {}); // the browser never comes back
        LoginWindow w(config({{"discord_client_id", "d-1"}, {"google_client_id", "g-1"}}));
        w.start("discord");
        QVERIFY(!w.google_button()->isEnabled());
        // Workers are counted as children of the window, so a second sign-in would show as one
        // more than before.
        auto before = w.findChildren<OAuthWorker*>().size();
        w.start("google");
        QCOMPARE(w.findChildren<OAuthWorker*>().size(), before);
    }

    void dragging_data() {
        QTest::addColumn<int>("y");
        QTest::addColumn<bool>("moves");
        QTest::newRow("near the top") << 40 << true;
        QTest::newRow("100 pixels down") << 100 << false;
    }
    void dragging() {
        QFETCH(int, y);
        QFETCH(bool, moves);
        testing::TempMachine pc;
        LoginWindow w(config({}));
        w.move(100, 100);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Read after the window is exposed, since the window system may have placed it somewhere
        // other than 100, 100.
        const QPoint start = w.pos();
        QPoint at(200, y);
        // Events go straight to the window, so a child widget under the point cannot take them.
        // With y = 40 the press is at (200, 40) and the move at (230, 60), a shift of (30, 20).
        QMouseEvent press(QEvent::MouseButtonPress, at, w.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          {});
        QApplication::sendEvent(&w, &press);
        QPoint to = at + QPoint(30, 20);
        // A move is caused by no button but happens with the left one held, hence the two
        // different button arguments.
        QMouseEvent move(QEvent::MouseMove, to, w.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(&w, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, w.mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                            {});
        QApplication::sendEvent(&w, &release);
        QCOMPARE(w.pos() != start, moves);
        if (moves) QCOMPARE(w.pos(), start + QPoint(30, 20));
    }

    void picture() {
        testing::TempMachine pc;
        LoginWindow w(config({{"google_client_id", "g"}}));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::qWait(100);
        QImage img = w.grab().toImage();
        // The grab is in device pixels: at a ratio of 2 the image is 920 by 1240.
        QCOMPARE(img.size(), QSize(460, 620) * img.devicePixelRatio());
        // Not blank, nothing cut, every text readable against what is behind it.
        QVERIFY_PICTURE(&w, "login_window.png");
        // The backdrop is dark; the Google button's text is light.
        QVERIFY(qGray(img.pixel(5, 5)) < 60);
    }
};

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(TstLogin)
#include "tst_login.moc"
