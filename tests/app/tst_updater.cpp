// The updater: version comparison, the /version check, the installer download with its checks,
// and the offer, the tray announcement and the installer's start, against a test HTTP(S) server
// on 127.0.0.1 over a fresh simulated PC.
#include "app/auth.h"
#include "app/config.h"
#include "app/shared.h"
#include "app/updater.h"
#include "app/widgets/modal.h"
#include "platform/env.h"
#include "testlib/http_server.h"
#include "testlib/testlib.h"

#include <QAbstractButton>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>
#include <functional>
#include <memory>

using namespace zelto;
using testing::HttpAnswer;
using testing::HttpTestServer;

namespace {

// 29 bytes repeated 40000 times make 1,160,000 bytes. That has to stay well above the points where
// the tests stall the server (300000 and 400000), and large enough to arrive in several chunks.
const QByteArray INSTALLER = QByteArray("MZ installer of Zelto 1.13.0 ").repeated(40000); // ~1.1 MB

// Gives 64 lower-case digits, the form the update answer publishes.
QString hex_sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QByteArray json(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Who signed what on the simulated PC: the running program and the served installer.
void set_signers(const testing::TempMachine& pc, const QString& program_thumb,
                 const QString& installer_thumb) {
    // An empty thumbprint leaves the entry out, so that file has no signature on record. The
    // program is found by its path, but the installer by its digest, since the folder it is
    // downloaded to is not known beforehand.
    QJsonArray list;
    if (!program_thumb.isEmpty())
        list.append(QJsonObject{{"path", exe_path()}, {"status", "Valid"}, {"thumb", program_thumb}});
    if (!installer_thumb.isEmpty())
        list.append(
            QJsonObject{{"sha256", hex_sha256(INSTALLER)}, {"status", "Valid"}, {"thumb", installer_thumb}});
    // Replaces the whole list, so signers set earlier in the same test do not linger.
    pc.edit([&](QJsonObject& d) { d["signatures"] = list; });
}

// Version 1.13.0, whose installer the server serves at /setup.exe.
UpdateInfo served(const HttpTestServer& server) {
    // The digest is computed from the bytes the server hands out, so this answer passes the
    // checksum test unless the file changes on its way.
    return {QJsonObject{
        {"version", "1.13.0"}, {"url", server.url() + "/setup.exe"}, {"sha256", hex_sha256(INSTALLER)}}};
}

// What an installer reports.
struct Spies {
    // The spies connect as they are built, so build this before start(), or an early signal could
    // be missed.
    explicit Spies(UpdateInstaller* i)
        : progress(i, &UpdateInstaller::progress), ready(i, &UpdateInstaller::ready),
          failed(i, &UpdateInstaller::failed) {}
    // Keep this order in step with the initializer list above, as members are built in the order
    // they are declared.
    QSignalSpy progress, ready, failed;
};

// Whether this process holds the file open (a descriptor of it, on the simulated PC).
bool held_open(const QString& windows_path) {
    // Both sides are resolved to host files before they are compared, because the descriptors are
    // links to host paths while the caller has a Windows path.
    const QFileInfo target(host_path(windows_path));
    QDir fds("/proc/self/fd");
    // QDir::System is needed to list the links that do not lead to a regular file, such as those
    // of sockets and pipes. Their targets simply fail the comparison below.
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString to = QFileInfo(fds.filePath(fd)).symLinkTarget();
        if (!to.isEmpty() && QFileInfo(to) == target) return true;
    }
    return false;
}

// The download folders in the user's temporary folder.
QStringList download_folders() {
    const QString temp = QString::fromStdString(platform::temp_dir());
    QStringList out;
    // Goes by the prefix alone, so the folder "ZeltoUpdate" that some tests create counts as a
    // download folder just if its name begins with it.
    for (const QString& name : list_dir(temp))
        if (name.startsWith(DOWNLOAD_PREFIX)) out << path_join(temp, name);
    return out;
}

// The installer file of 1.13.0 in a download folder; empty while there is none.
QString downloading_file() {
    // Returns the first match. With two downloads kept at once it could be either, so the test
    // that makes two uses the paths from the ready signal.
    for (const QString& dir : download_folders()) {
        const QString file = path_join(dir, "ZeltoSetup-1.13.0.exe");
        if (exists(file)) return file;
    }
    return {};
}

// A port on 127.0.0.1 with nothing listening.
quint16 closed_port() {
    // Port 0 lets the system pick a free port. The socket closes as the function returns, which
    // leaves a port number that refuses connections.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Looks at direct children of the window that are visible, so a dialog that was closed but not yet
// deleted is not mistaken for an open one. Null means that no offer is up.
Modal* open_modal(QWidget* window) {
    for (Modal* m : window->findChildren<Modal*>(Qt::FindDirectChildrenOnly))
        if (m->isVisible()) return m;
    return nullptr;
}

// What an offer showed.
struct Offer {
    // Filled in by answer_next before it answers. An empty buttons list therefore means that no
    // dialog has appeared yet, which several tests wait on.
    QStringList texts;   // every label: title, body
    QStringList buttons; // button texts
};

// Answers the next dialog over the window from inside its nested loop: a button's index, or -1
// for Escape.
void answer_next(QWidget* window, int button, Offer* seen) {
    // Call this before whatever opens the dialog: the dialog runs its own event loop and the
    // opening call does not return until it is answered. The Offer must live until then, since the
    // timer writes through the pointer.
    auto* poll = new QTimer(window);
    // A timer goes on firing inside the dialog's nested loop, which is why a poll can reach it
    // when the code after the opening call cannot.
    poll->setInterval(1);
    QObject::connect(poll, &QTimer::timeout, window, [=] {
        Modal* m = open_modal(window);
        if (!m) return;
        // One call answers one dialog. A test that expects a second dialog has to call answer_next
        // again.
        poll->deleteLater();
        // Texts and buttons are copied before the answer is given, because the dialog may be gone
        // after it.
        for (QLabel* l : m->findChildren<QLabel*>())
            if (!l->text().isEmpty()) seen->texts << l->text();
        for (QAbstractButton* b : m->buttons())
            seen->buttons << b->text();
        // Index 0 is "Later" or "Quit" and index 1 is "Update now", in the order the dialog lists
        // its buttons.
        if (button < 0)
            QTest::keyClick(m, Qt::Key_Escape);
        else
            m->buttons()[button]->click();
    });
    poll->start();
}

// Everything the controller sent out, as text that can be compared in one go. make_updates sets it
// back to empty.
struct Signals {
    QStringList toasts; // "kind: text"
    QStringList trays;  // "title | text | ms"
    int quits = 0;
    int installs = 0;
};

} // namespace

// Each test gets a new simulated PC from init, then usually calls serve_update, make_updates and
// check_and_wait in that order: the server address has to be in m_cfg before the controller is
// built from it.
class TestUpdater : public QObject {
    Q_OBJECT

private slots:
    // Once for the whole run. The https tests need it, since the test server's certificate is
    // trusted by no public authority.
    void initTestCase() { testing::trust_test_ca(); }
    void init() { m_pc = std::make_unique<testing::TempMachine>(); }
    // The order matters: the controller was given the settings and the window, so it goes first,
    // and the simulated PC goes last because the others may still use its files.
    void cleanup() {
        m_updates.reset();
        m_window.reset();
        m_settings.reset();
        m_server.reset();
        m_pc.reset();
    }

    // ---- versions ----------------------------------------------------------------------------

    void versions_compare_by_three_numbers_data() {
        // Versions are compared as three whole numbers. Missing parts count as 0, a fourth is
        // dropped, and text around the digits is skipped.
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("newer");
        QTest::newRow("two parts above") << "1.13"
                                         << "1.12.0" << true;
        QTest::newRow("two parts equal") << "1.12"
                                         << "1.12.0" << false;
        QTest::newRow("a v before") << "v2"
                                    << "1.12.0" << true;
        // Text without digits reads as 0.0.0, so this compares 0.0.0 with 0.0.0 and finds nothing
        // newer.
        QTest::newRow("no digits") << "latest"
                                   << "0.0.0" << false;
        QTest::newRow("anything over no digits") << "0.0.1"
                                                 << "beta" << true;
        QTest::newRow("a fourth part is ignored") << "1.2.3.4"
                                                  << "1.2.3" << false;
        QTest::newRow("patch") << "1.12.1"
                               << "1.12.0" << true;
        QTest::newRow("minor counts before patch") << "1.11.99"
                                                   << "1.12.0" << false;
        // Compared as text, "1.100.0" would sort before "1.99.0", because "1" comes before "9".
        QTest::newRow("numbers, not text") << "1.100.0"
                                           << "1.99.0" << true;
        QTest::newRow("a suffix") << "1.13.0-beta"
                                  << "1.12.0" << true;
        // Far beyond what 64 bits can hold (about 1.8 times 10 to the 19th). The number may
        // neither wrap around nor fall back to 0.
        QTest::newRow("digits beyond any size") << "99999999999999999999999"
                                                << "1.0.0" << true;
        // The two differ in their last digit alone. Capping both at the largest integer, or
        // rounding them to a double, would make them equal and hide the update.
        QTest::newRow("two versions beyond 64 bits") << "99999999999999999999999"
                                                     << "99999999999999999999998" << true;
        QTest::newRow("two versions beyond 64 bits, older") << "1.99999999999999999999998"
                                                            << "1.99999999999999999999999" << false;
        QTest::newRow("the same beyond 64 bits") << "v99999999999999999999999.1"
                                                 << "99999999999999999999999.1.0" << false;
        // "012" is the number 12, so a comparison by the length of the digits has to drop leading
        // zeros first.
        QTest::newRow("leading zeros") << "1.012.0"
                                       << "1.12.0" << false;
        QTest::newRow("leading zeros, newer") << "0001.0013"
                                              << "1.12.9" << true;
    }
    void versions_compare_by_three_numbers() {
        QFETCH(QString, latest);
        QFETCH(QString, current);
        QFETCH(bool, newer);
        QCOMPARE(is_newer(latest, current), newer);
    }

    // Runs of digits are collected wherever they stand: "build 7 rev 12" holds two, 7 and 12, and
    // is padded to 7.12.0.
    void parse_version_pads_and_cuts() {
        QCOMPARE(parse_version("v2"), (Version{2, 0, 0}));
        QCOMPARE(parse_version("1.2.3.4"), (Version{1, 2, 3}));
        QCOMPARE(parse_version("build 7 rev 12"), (Version{7, 12, 0}));
        QCOMPARE(parse_version(""), (Version{0, 0, 0}));
        // With one argument the version is compared with the running build. These two lines hold
        // for builds from 1.12.0 up to, but not including, 1.13, so they need a new pair of
        // numbers when the build moves on.
        QVERIFY(is_newer("1.13")); // against this build
        QVERIFY(!is_newer("1.12.0"));
    }

    // An update is required if min_version is above the running build. One equal to it, an empty
    // one or none at all leaves the update optional.
    void update_info_reads_the_answer_data() {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("required");
        QTest::newRow("no minimum") << QJsonObject{{"version", "1.13.0"}} << "1.13.0" << false;
        QTest::newRow("minimum equal to this build")
            << QJsonObject{{"version", "1.13.0"}, {"min_version", "1.12.0"}} << "1.13.0" << false;
        QTest::newRow("minimum above this build")
            << QJsonObject{{"version", "1.13.0"}, {"min_version", "1.12.1"}} << "1.13.0" << true;
        QTest::newRow("empty minimum")
            << QJsonObject{{"version", "1.13.0"}, {"min_version", ""}} << "1.13.0" << false;
        // A backend may send the version as a JSON number. It is turned into the text "1.13" and
        // not treated as missing.
        QTest::newRow("a number for a version") << QJsonObject{{"version", 1.13}} << "1.13" << false;
        QTest::newRow("no version") << QJsonObject{{"url", "https://x"}} << "" << false;
    }
    void update_info_reads_the_answer() {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, version);
        QFETCH(bool, required);
        UpdateInfo info{answer};
        QCOMPARE(info.version(), version);
        QCOMPARE(info.required(), required);
    }

    // The version is added to the address as v=, after "?" or, if a query is already there, after
    // "&". The file name keeps just the digits and dots of the version.
    void download_names_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("file");
        QTest::newRow("plain") << "https://dl.example/Setup.exe"
                               << "1.13.0"
                               << "https://dl.example/Setup.exe?v=1.13.0"
                               << "ZeltoSetup-1.13.0.exe";
        QTest::newRow("with a query") << "https://dl.example/get?f=setup"
                                      << "1.13.0"
                                      << "https://dl.example/get?f=setup&v=1.13.0"
                                      << "ZeltoSetup-1.13.0.exe";
        QTest::newRow("a suffix") << "https://dl.example/s"
                                  << "1.13.0-beta"
                                  << "https://dl.example/s?v=1.13.0-beta"
                                  << "ZeltoSetup-1.13.0.exe";
        // In the address "/" stays, while the blank, "&", "=" and "\" are encoded. In the file
        // name "1.13", "1" and ".." remain and join to "1.131..", so with ".exe" it has three dots
        // in a row and no separator that could lead to another folder.
        QTest::newRow("characters that need encoding") << "https://dl.example/s"
                                                       << "1.13/rc 1&x=\\..\\"
                                                       << "https://dl.example/s?v=1.13/rc%201%26x%3D%5C..%5C"
                                                       << "ZeltoSetup-1.131...exe";
    }
    void download_names() {
        QFETCH(QString, url);
        QFETCH(QString, version);
        QFETCH(QString, address);
        QFETCH(QString, file);
        QCOMPARE(download_address(url, version), address);
        QCOMPARE(installer_name(version), file);
    }

    // ---- the check ---------------------------------------------------------------------------

    void check_reports_what_the_backend_says_data() {
        QTest::addColumn<QString>("kind"); // how the backend is reached
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        // The answer that would lead to an offer. Rows that use it and still expect "unreachable"
        // show that the status, the certificate or the address decided, not the body.
        const QByteArray newer = json({{"version", "1.13.0"}, {"url", "https://x/s.exe"}});
        QTest::newRow("a newer build") << "https" << 200 << newer << "available";
        QTest::newRow("the same build") << "https" << 200 << json({{"version", "1.12.0"}}) << "current";
        // This row and the next three are valid JSON but not an object. They count as a failed
        // check, so the user is not told that the version is the newest.
        QTest::newRow("an array") << "https" << 200 << QByteArray("[\"1.13.0\"]") << "unreachable";
        QTest::newRow("a bare text") << "https" << 200 << QByteArray("\"1.12.0\"") << "unreachable";
        QTest::newRow("null") << "https" << 200 << QByteArray("null") << "unreachable";
        QTest::newRow("a number") << "https" << 200 << QByteArray("1.12") << "unreachable";
        // An object without a version is a proper answer: its empty version reads as 0.0.0, which
        // is not newer than this build.
        QTest::newRow("no version") << "https" << 200 << QByteArray("{}") << "current";
        QTest::newRow("an error status") << "https" << 500 << newer << "unreachable";
        QTest::newRow("not JSON") << "https" << 200 << QByteArray("<html>") << "unreachable";
        QTest::newRow("http on this PC") << "http" << 200 << newer << "available";
        QTest::newRow("a certificate nobody vouches for") << "stranger" << 200 << newer << "unreachable";
        QTest::newRow("nothing listening") << "closed" << 200 << newer << "unreachable";
        // 0.0.0.0 reaches this PC too, but is not a loopback name: plain http there is refused
        // before anything is sent.
        QTest::newRow("http elsewhere") << "http-any" << 200 << newer << "unreachable";
    }
    // Runs a real check in each row and counts all three signals, so a checker that reported two
    // outcomes, or none, would fail as well.
    void check_reports_what_the_backend_says() {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        HttpTestServer server(kind == "https" || kind == "stranger",
                              kind == "stranger" ? "stranger" : "server");
        server.route("/version", HttpAnswer{status, body});
        // The two slashes at the end test that the checker trims them: backend() must return the
        // address without them.
        QString backend = server.url() + "//";
        if (kind == "closed") backend = QString("https://127.0.0.1:%1").arg(closed_port());
        if (kind == "http-any") backend = QString("http://0.0.0.0:%1").arg(server.port());
        UpdateChecker checker(backend);
        QCOMPARE(checker.backend(), backend.endsWith("//") ? backend.chopped(2) : backend);
        QSignalSpy available(&checker, &UpdateChecker::available);
        QSignalSpy current(&checker, &UpdateChecker::current);
        QSignalSpy unreachable(&checker, &UpdateChecker::unreachable);
        checker.start();
        QTRY_VERIFY_WITH_TIMEOUT(checker.isFinished(), 20000);
        // Delivers whatever is still queued after the checker has ended, so the spies are complete
        // before they are counted.
        QCoreApplication::processEvents();
        QCOMPARE(available.size() + current.size() + unreachable.size(), 1);
        QCOMPARE(outcome == "available" ? available.size()
                 : outcome == "current" ? current.size()
                                        : unreachable.size(),
                 1);
        // An unreachable result alone could also come from a failed connection. That the server
        // saw no request shows the address was refused beforehand.
        if (kind == "http-any") QCOMPARE(server.requests().size(), 0);
        if (outcome == "available") {
            QCOMPARE(available.at(0).at(0).value<UpdateInfo>().version(), QString("1.13.0"));
            auto req = server.requests("/version").value(0);
            QCOMPARE(req.method, QByteArray("GET"));
            QCOMPARE(req.headers.value("user-agent"), USER_AGENT.toUtf8());
            QCOMPARE(req.headers.value("accept"), QByteArray("application/json"));
        }
    }

    // ---- the download ------------------------------------------------------------------------

    void download_checks_before_it_keeps_anything_data() {
        // Each row changes one thing about a good download: the way to the file, the published
        // digest or the signers. An empty message means that the file must be kept.
        QTest::addColumn<QString>("route");   // how the server answers /setup.exe
        QTest::addColumn<QString>("sha256");  // the published digest ("good": the installer's)
        QTest::addColumn<QString>("signers"); // "program:installer" thumbprints, empty = unsigned
        QTest::addColumn<QString>("message"); // empty: ready
        const QString good = "good";
        QTest::newRow("good, unsigned program") << "ok" << good << ":"
                                                << "";
        QTest::newRow("digest in capitals with spaces") << "ok"
                                                        << "  GOOD  "
                                                        << ":"
                                                        << "";
        // Thumbprints are hexadecimal text, so the letters may differ in case and still name the
        // same signer.
        QTest::newRow("same signer") << "ok" << good << "AB12:ab12"
                                     << "";
        QTest::newRow("another signer") << "ok" << good << "AB12:CD34" << NOT_SIGNED;
        QTest::newRow("signed program, unsigned installer") << "ok" << good << "AB12:" << NOT_SIGNED;
        // A program without a signer has nothing to compare with, so the installer's signature is
        // not held against it. The digest still has to match.
        QTest::newRow("unsigned program, signed installer") << "ok" << good << ":CD34"
                                                            << "";
        // 64 valid digits that belong to other bytes: the download runs and then fails its check.
        // The rows below hold no usable digest at all, and these are refused before anything is
        // fetched.
        QTest::newRow("digest does not match") << "ok" << QString(64, 'a') << ":" << BAD_CHECKSUM;
        QTest::newRow("63 digits") << "ok" << QString(63, 'a') << ":" << NO_CHECKSUM;
        QTest::newRow("no digest") << "ok"
                                   << ""
                                   << ":" << NO_CHECKSUM;
        QTest::newRow("not hexadecimal") << "ok" << QString(64, 'g') << ":" << NO_CHECKSUM;
        QTest::newRow("http address") << "http" << good << ":" << INSECURE_LINK;
        QTest::newRow("redirect to https") << "redirect-https" << good << ":"
                                           << "";
        // The first address is https and fine. The rule has to be applied to the target of the
        // redirect as well.
        QTest::newRow("redirect to http") << "redirect-http" << good << ":" << INSECURE_LINK;
        QTest::newRow("not found") << "404" << good << ":" << DOWNLOAD_FAILED;
        QTest::newRow("server not trusted") << "stranger" << good << ":" << DOWNLOAD_FAILED;
    }
    void download_checks_before_it_keeps_anything() {
        QFETCH(QString, route);
        QFETCH(QString, sha256);
        QFETCH(QString, signers);
        QFETCH(QString, message);
        HttpTestServer https(true, route == "stranger" ? "stranger" : "server");
        HttpTestServer http;
        // Both servers hand out the same correct installer, so a refusal over http can have no
        // other cause than the address.
        https.route("/setup.exe", HttpAnswer{200, INSTALLER, "application/octet-stream"});
        http.route("/setup.exe", HttpAnswer{200, INSTALLER, "application/octet-stream"});
        QString url = https.url() + "/setup.exe";
        if (route == "http") url = http.url() + "/setup.exe";
        if (route == "404") url = https.url() + "/missing.exe";
        if (route.startsWith("redirect")) {
            QString to = (route == "redirect-http" ? http.url() : https.url()) + "/setup.exe";
            https.route("/go", HttpAnswer{302, "", "", {{"Location", to.toUtf8()}}});
            url = https.url() + "/go";
        }
        // ":" splits into two empty texts and "AB12:" into "AB12" and an empty one, so both values
        // are always there for set_signers.
        QStringList thumbs = signers.split(':');
        set_signers(*m_pc, thumbs.value(0), thumbs.value(1));
        QString digest = sha256 == "good" ? hex_sha256(INSTALLER) : sha256;
        // Capitals and blanks around the digest, as a hand-written answer might have them. It has
        // to be accepted as the same digest.
        if (sha256.trimmed() == "GOOD") digest = "  " + hex_sha256(INSTALLER).toUpper() + "  ";
        UpdateInfo info{QJsonObject{{"version", "1.13.0"}, {"url", url}, {"sha256", digest}}};

        UpdateInstaller installer(info);
        QSignalSpy progress(&installer, &UpdateInstaller::progress);
        QSignalSpy ready(&installer, &UpdateInstaller::ready);
        QSignalSpy failed(&installer, &UpdateInstaller::failed);
        installer.start();
        QTRY_VERIFY_WITH_TIMEOUT(installer.isFinished(), 30000);
        QCoreApplication::processEvents();
        const QString file = downloading_file();
        if (message.isEmpty()) {
            QCOMPARE(failed.size(), 0);
            QCOMPARE(ready.size(), 1);
            QCOMPARE(ready.at(0).at(0).toString(), file);
            QCOMPARE(read_bytes(file).value_or(QByteArray()), INSTALLER);
            // The progress must not fall and must end at 100. With the value before the last at 99
            // or less, 100 is reported once, at the end.
            QCOMPARE(progress.last().at(0).toInt(), 100);
            int before = 0;
            for (const auto& p : progress) {
                QVERIFY(p.at(0).toInt() >= before);
                before = p.at(0).toInt();
            }
            QVERIFY(progress.size() > 2); // the body came in several chunks
            QVERIFY(progress.at(progress.size() - 2).at(0).toInt() <= 99);
            // After a redirect the first request went to /go. The version is added to the address
            // the backend published, so it is looked for there.
            auto reqs = https.requests(route.startsWith("redirect") ? "/go" : "/setup.exe");
            QCOMPARE(reqs.value(0).query, QByteArray("v=1.13.0"));
            QCOMPARE(reqs.value(0).headers.value("user-agent"), USER_AGENT.toUtf8());
        } else {
            QCOMPARE(ready.size(), 0);
            QCOMPARE(failed.size(), 1);
            QCOMPARE(failed.at(0).at(0).toString(), message);
            QVERIFY2(download_folders().isEmpty(), "a refused download leaves nothing behind");
        }
        // Counts the requests of both servers. A download that cannot succeed must not touch the
        // network at all.
        if (route == "http" || message == NO_CHECKSUM)
            QCOMPARE(http.requests().size() + https.requests().size(), 0);
    }

    // Every download has a fresh folder of its own that only this user can use: a file waiting
    // where an installer would go (the shared folder older builds used) is neither used nor
    // touched, and two downloads never share a folder.
    void each_download_has_a_fresh_private_folder() {
        HttpTestServer https(true);
        https.route("/setup.exe", HttpAnswer{200, INSTALLER, "application/octet-stream"});
        const QString planted =
            path_join(QString::fromStdString(platform::temp_dir()), "ZeltoUpdate", "ZeltoSetup-1.13.0.exe");
        QVERIFY(write_bytes(planted, "MZ planted by someone else"));
        QStringList paths;
        // Each installer object is gone at the end of its round while its folder stays: the count
        // of two after the loop shows that a finished download outlives the object that made it.
        for (int i = 0; i < 2; ++i) {
            UpdateInstaller installer({QJsonObject{{"version", "1.13.0"},
                                                   {"url", https.url() + "/setup.exe?ch=stable"},
                                                   {"sha256", hex_sha256(INSTALLER)}}});
            QSignalSpy ready(&installer, &UpdateInstaller::ready);
            installer.start();
            QVERIFY(ready.wait(30000));
            // ready is sent before the thread has ended, so wait for the end before the object
            // leaves the scope.
            QVERIFY(installer.wait(5000));
            const QString path = ready.at(0).at(0).toString();
            paths << path;
            QCOMPARE(path_name(path), QString("ZeltoSetup-1.13.0.exe"));
            const QString dir = path_parent(path);
            QVERIFY2(path_name(dir).startsWith(DOWNLOAD_PREFIX), qPrintable(dir));
            QCOMPARE(path_parent(dir), QString::fromStdString(platform::temp_dir()));
            // Just the owner may read, write and enter the folder. The User bits are masked out
            // because they repeat the rights of whoever runs the test and depend on the platform.
            QCOMPARE(QFileInfo(host_path(dir)).permissions() &
                         ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                     QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QCOMPARE(read_bytes(path).value_or(QByteArray()), INSTALLER);
        }
        QVERIFY(path_parent(paths[0]) != path_parent(paths[1]));
        QCOMPARE(download_folders().size(), 2); // each kept for its installer
        // The file that was lying there is unchanged byte for byte, so it was neither overwritten
        // nor deleted.
        QCOMPARE(read_bytes(planted).value_or(QByteArray()), QByteArray("MZ planted by someone else"));
        QCOMPARE(https.requests("/setup.exe").value(0).query, QByteArray("ch=stable&v=1.13.0"));
    }

    void cancel_stops_silently_and_deletes_the_partial_file() {
        HttpTestServer https(true);
        HttpAnswer a{200, INSTALLER, "application/octet-stream"};
        a.stall_after = 400000; // more than a chunk, then nothing more
        https.route("/setup.exe", a);
        UpdateInstaller installer(served(https));
        Spies spies(&installer);
        auto &progress = spies.progress, &ready = spies.ready, &failed = spies.failed;
        installer.start();
        // The first progress signal means that data has arrived, so there is a partial file to
        // delete.
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), 20000);
        QVERIFY(!downloading_file().isEmpty());
        installer.cancel();
        // The server sends nothing more, so the thread can end within three seconds just if cancel
        // breaks off a read that is waiting.
        QVERIFY(installer.wait(3000));
        QCoreApplication::processEvents();
        // Neither signal: the caller asked for the stop and needs no message about it.
        QCOMPARE(ready.size() + failed.size(), 0);
        QVERIFY(download_folders().isEmpty());
    }

    // The file is changed by someone else while it downloads: the checks read the file as it
    // is, through the handle that wrote it, so the change is caught and nothing is started.
    void a_file_changed_while_it_downloads_is_refused_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("message");
        // Writing into the same file changes the bytes that the open handle reads back, so the
        // digest no longer matches.
        QTest::newRow("overwritten in place") << "overwrite" << BAD_CHECKSUM;
        // The handle still leads to the first file, whose bytes are fine, but the path now names
        // another one. The digest cannot show that, so it takes a comparison of path and handle to
        // fail the download.
        QTest::newRow("another file put in its place") << "replace" << DOWNLOAD_FAILED;
    }
    void a_file_changed_while_it_downloads_is_refused() {
        QFETCH(QString, how);
        QFETCH(QString, message);
        HttpTestServer https(true);
        HttpAnswer a{200, INSTALLER, "application/octet-stream"};
        a.stall_after = 400000; // more than a chunk, then a pause until resumed
        https.route("/setup.exe", a);
        UpdateInstaller installer(served(https));
        Spies spies(&installer);
        auto &progress = spies.progress, &ready = spies.ready, &failed = spies.failed;
        installer.start();
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), 20000);
        const QString file = downloading_file();
        QVERIFY(!file.isEmpty());
        if (how == "overwrite") {
            // ReadWrite opens without emptying the file, so just the first 15 bytes change. The
            // file is closed at the end of this block, which puts them on disk before the server
            // goes on.
            QFile f(host_path(file));
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.write("MZ planted code") > 0);
        } else {
            const QString other = path_join(path_parent(file), "planted.exe");
            QVERIFY(write_bytes(other, "MZ planted code", false));
            // QFile::rename does not replace an existing file, so the second half removes the
            // target first and then moves the other file into its place.
            QVERIFY(QFile::rename(host_path(other), host_path(file)) ||
                    (QFile::remove(host_path(file)) && QFile::rename(host_path(other), host_path(file))));
        }
        // The rest of the installer is sent now, after the change, so the change lies between the
        // first chunk and the final checks.
        https.resume();
        QTRY_VERIFY_WITH_TIMEOUT(installer.isFinished(), 30000);
        QCoreApplication::processEvents();
        QCOMPARE(ready.size(), 0);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), message);
        // After a refusal there is no file to hand over for a start.
        QVERIFY(!installer.take_file());
    }

    // In the installed program a running copy whose own signer cannot be read (the check did
    // not run) refuses the installer; a developer build, which installs nothing, does not care.
    void an_unverifiable_own_signer_is_a_failure_when_installed_data() {
        // "Not signed" and "unreadable" are different answers: the first says that there is no
        // signer to compare with, the second says nothing at all. An installed program accepts
        // just the first.
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("own");     // the running program's status: "" = unreadable
        QTest::addColumn<QString>("message"); // empty: ready
        QTest::newRow("installed, unreadable") << true << "" << NOT_SIGNED;
        QTest::newRow("installed, not signed") << true << "NotSigned"
                                               << "";
        QTest::newRow("developer build, unreadable") << false << ""
                                                     << "";
    }
    void an_unverifiable_own_signer_is_a_failure_when_installed() {
        QFETCH(bool, installed);
        QFETCH(QString, own);
        QFETCH(QString, message);
        m_pc->edit([&](QJsonObject& d) {
            d["signatures"] = QJsonArray{QJsonObject{{"path", exe_path()}, {"status", own}}};
        });
        // Checks the setup itself: if the status were not read back as given, the rows below would
        // test something else.
        QCOMPARE(signature(exe_path()).first, own);
        HttpTestServer https(true);
        https.route("/setup.exe", HttpAnswer{200, INSTALLER, "application/octet-stream"});
        UpdateInstaller installer(served(https));
        // Has to be set before start(), because the download runs on its own from then on.
        installer.set_installed(installed);
        Spies spies(&installer);
        auto &ready = spies.ready, &failed = spies.failed;
        installer.start();
        QTRY_VERIFY_WITH_TIMEOUT(installer.isFinished(), 30000);
        QCoreApplication::processEvents();
        QCOMPARE(ready.size(), message.isEmpty() ? 1 : 0);
        QCOMPARE(failed.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty()) QCOMPARE(failed.at(0).at(0).toString(), message);
    }

    void launch_installer_starts_it_with_the_silent_switches() {
        // A stand-in installer that writes down how it was started.
        QString dir = path_join(QString::fromStdString(platform::temp_dir()), "ZeltoUpdate");
        QString setup = path_join(dir, "ZeltoSetup-1.13.0.exe");
        // Writes its working folder and then one argument to a line. The path of started.txt is
        // relative, so the file turns up in dir just if the installer was started there.
        QVERIFY(write_bytes(setup, "#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$@\" > started.txt\n"));
        // The script has to be executable for the host, or the start would fail for a reason that
        // has nothing to do with the switches.
        QFile::setPermissions(host_path(setup),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(launch_installer(setup));
        QString record = path_join(dir, "started.txt");
        // Five lines are one for the folder and four for the switches. Waiting for the last
        // newline avoids reading a half-written file, and the number must change along with
        // INSTALL_ARGS.
        QTRY_VERIFY_WITH_TIMEOUT(read_text(record, false).value_or("").count('\n') == 5, 10000);
        QStringList lines = read_text(record, false)->split('\n', Qt::SkipEmptyParts);
        QCOMPARE(win_path(lines.takeFirst()), dir);
        QCOMPARE(lines, INSTALL_ARGS);
        QVERIFY(!launch_installer(path_join(dir, "missing.exe")));
    }

    // ---- the controller ----------------------------------------------------------------------

    void manual_check_reports_in_toasts_data() {
        // The same outcome is told in a toast if the user asked and passed over if the check was
        // automatic, so most outcomes come as a pair of rows.
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<QString>("toast");
        // "off" is no web address, and it is treated like an empty setting: there is no server to
        // ask.
        QTest::newRow("no server, manual")
            << "off" << true << "warn: No update server is configured for this copy.";
        QTest::newRow("no server, automatic") << "" << false << "";
        QTest::newRow("newest, manual")
            << "current" << true << "ok: You have the newest version, Zelto 1.12.0.";
        QTest::newRow("newest, automatic") << "current" << false << "";
        QTest::newRow("unreachable, manual")
            << "closed" << true << "warn: Couldn't reach the update server. Try again later.";
        QTest::newRow("unreachable, automatic") << "closed" << false << "";
        // An answer that is no object is a failed check, never the newest version.
        QTest::newRow("not an object, manual")
            << "array" << true << "warn: Couldn't reach the update server. Try again later.";
        QTest::newRow("not an object, automatic") << "array" << false << "";
    }
    void manual_check_reports_in_toasts() {
        QFETCH(QString, backend);
        QFETCH(bool, manual);
        QFETCH(QString, toast);
        // This first call is made for the server, whose address is needed for m_cfg. The second
        // one below builds the controller that is tested, with that address.
        make_updates(false);
        m_server->route("/version", backend == "array" ? HttpAnswer{200, "[{\"version\": \"1.12.0\"}]"}
                                                       : HttpAnswer{200, json({{"version", "1.12.0"}})});
        QString url = backend == "current" || backend == "array" ? m_server->url() : backend;
        // Plain http is allowed for this PC, so the check fails because nothing listens there and
        // not because the address was refused.
        if (backend == "closed") url = QString("http://127.0.0.1:%1").arg(closed_port());
        m_cfg = QJsonObject{{"backend_url", url}};
        make_updates(false);
        m_updates->check(manual);
        QTRY_VERIFY_WITH_TIMEOUT(!m_updates->checking(), 20000);
        QCoreApplication::processEvents();
        QCOMPARE(m_signals.toasts, toast.isEmpty() ? QStringList() : QStringList{toast});
    }

    // "Check for updates" pressed while the automatic check is still asking: that check answers
    // the press, so the user always hears what was found or why it could not check.
    void a_manual_press_during_a_check_is_answered_by_it_data() {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("toast");
        QTest::newRow("newest") << "current"
                                << "ok: You have the newest version, Zelto 1.12.0.";
        QTest::newRow("unreachable") << "closed"
                                     << "warn: Couldn't reach the update server. Try again later.";
    }
    void a_manual_press_during_a_check_is_answered_by_it() {
        QFETCH(QString, backend);
        QFETCH(QString, toast);
        // Called twice for the same reason as in the test above: first for the server's address,
        // then for a controller that uses it.
        make_updates(false);
        m_server->route("/version", HttpAnswer{200, json({{"version", "1.12.0"}})});
        m_cfg = QJsonObject{{"backend_url", backend == "current"
                                                ? m_server->url()
                                                : QString("http://127.0.0.1:%1").arg(closed_port())}};
        make_updates(false);
        m_updates->check(false);
        // The test server answers on this thread's event loop, so this check is still asking.
        if (backend == "current") QVERIFY(m_updates->checking());
        m_updates->check(true);
        m_updates->check(true); // pressed twice: still one answer
        QTRY_VERIFY_WITH_TIMEOUT(!m_updates->checking(), 20000);
        QCoreApplication::processEvents();
        // Three calls to check, one toast: the two presses turned the running automatic check into
        // a manual one and started none of their own.
        QCOMPARE(m_signals.toasts, QStringList{toast});
        // The next automatic check is quiet again.
        check_and_wait(false);
        // The list has not grown, so the press was forgotten once it had been answered.
        QCOMPARE(m_signals.toasts, QStringList{toast});
    }

    // A newer build found by hand while a run holds the busy flag: the offer waits, and the user is
    // told what was found meanwhile.
    void a_manual_check_that_finds_an_update_while_busy_says_so() {
        serve_update();
        make_updates(false);
        // The hook reads this flag each time it is asked, so it can be set after the controller
        // was built.
        m_busy = true;
        check_and_wait(true);
        QCOMPARE(
            m_signals.toasts,
            QStringList{"ok: Zelto 1.13.0 is ready. Zelto offers it once what is running now has finished."});
        QVERIFY(!open_modal(m_window.get()));
        // The test object lives through all tests and cleanup does not touch this flag, so it is
        // set back here.
        m_busy = false;
    }

    void offer_later_is_remembered_until_a_manual_check() {
        // The blanks, the markup and the newline are there on purpose. The dialog must show the
        // notes trimmed, with the tags as plain text, followed by its own line breaks and closing
        // sentence.
        serve_update({{"notes", "  Faster <b>boosts</b>.\n"}});
        make_updates(false);
        Offer first;
        // Prepared before the check, since the offer may open while check_and_wait is still
        // running its event loop.
        answer_next(m_window.get(), 0, &first);
        check_and_wait(false);
        QTRY_VERIFY(!m_updates->offering());
        QCOMPARE(first.buttons, (QStringList{"Later", "Update now"}));
        QVERIFY(first.texts.contains("Zelto 1.13.0 is ready"));
        QVERIFY(first.texts.contains(
            "Faster &lt;b&gt;boosts&lt;/b&gt;.<br><br>Download the new version from the Zelto website."));
        // The refusal is remembered by version, so it applies to 1.13.0 and not to updates in
        // general.
        QCOMPARE(m_updates->declined(), QString("1.13.0"));
        // The six-hourly check and later shows stay quiet.
        check_and_wait(false);
        m_updates->offer(); // what a later show does
        QVERIFY(!open_modal(m_window.get()));
        // Hidden, a check would normally send a tray message. The version that was turned down
        // must not be announced there either.
        m_window->hide();
        check_and_wait(false);
        QVERIFY(m_signals.trays.isEmpty());
        // A check the user starts offers it again.
        m_window->show();
        Offer again;
        // Without this answer a second dialog would stay open and hold up the test, as the manual
        // check sets the refusal aside.
        answer_next(m_window.get(), 0, &again);
        check_and_wait(true);
        QTRY_VERIFY(!again.buttons.isEmpty());
    }

    void hidden_window_gets_a_tray_message_then_the_offer_when_shown() {
        serve_update();
        make_updates(false);
        // An offer cannot be answered over a hidden window, so the controller has to use the tray
        // and keep the update for later.
        m_window->hide();
        check_and_wait(false);
        QCOMPARE(m_signals.trays,
                 QStringList{"Zelto 1.13.0 is ready | Open Zelto to install the update. | 5000"});
        QVERIFY(!open_modal(m_window.get()));
        // With tray messages turned off the second check finds the same update and stays silent,
        // so the count remains at one.
        m_settings->set("tray_notifications", false);
        check_and_wait(false);
        QCOMPARE(m_signals.trays.size(), 1);
        m_window->show();
        Offer seen;
        answer_next(m_window.get(), 0, &seen);
        // Showing the widget does not bring up the offer by itself: the controller has to be told
        // through shown(), which then opens the update it kept.
        m_updates->shown();
        QTRY_VERIFY(!seen.buttons.isEmpty());
    }

    void required_update_must_install_or_quit_data() {
        QTest::addColumn<int>("answer");
        QTest::newRow("Quit") << 0;
        QTest::newRow("Escape") << -1;
    }
    // Leaving the dialog with Escape must not let an unsupported version carry on, so it counts as
    // "Quit".
    void required_update_must_install_or_quit() {
        QFETCH(int, answer);
        // 1.13.0 as the minimum is above this build's 1.12.0, which makes the update a required
        // one and turns "Later" into "Quit".
        serve_update({{"min_version", "1.13.0"}});
        make_updates(true);
        Offer seen;
        answer_next(m_window.get(), answer, &seen);
        check_and_wait(false);
        QTRY_COMPARE(m_signals.quits, 1);
        QCOMPARE(seen.buttons, (QStringList{"Quit", "Update now"}));
        QVERIFY(seen.texts.contains(
            "This version of Zelto is no longer supported. Zelto closes, installs the new "
            "version and opens again. It takes about a minute."));
    }

    // Either flag is enough to hold the offer back, so they are tried one at a time. The update is
    // kept meanwhile: the last offer() shows it without another check.
    void busy_or_live_boost_holds_the_offer_back() {
        serve_update();
        make_updates(true);
        m_busy = true;
        check_and_wait(false);
        QVERIFY(!open_modal(m_window.get()));
        QVERIFY(!m_updates->offering());
        m_busy = false;
        m_live = true;
        m_updates->offer();
        QVERIFY(!open_modal(m_window.get()));
        m_live = false;
        Offer seen;
        answer_next(m_window.get(), 0, &seen);
        m_updates->offer();
        // No waiting is needed: offer() returns after the dialog has been answered, so the buttons
        // are already noted.
        QCOMPARE(seen.buttons.size(), 2);
    }

    void developer_build_points_to_the_website() {
        serve_update();
        make_updates(false);
        Offer seen;
        // Presses "Update now". As this copy cannot install, that leads to a toast and no download
        // is started.
        answer_next(m_window.get(), 1, &seen);
        check_and_wait(false);
        QTRY_VERIFY(!m_signals.toasts.isEmpty());
        QCOMPARE(m_signals.toasts, QStringList{"ok: Get the new version from the Zelto website."});
        QVERIFY(!m_updates->downloading());
    }

    // The rows fail at different stages: the digest, the signer and the start itself. What is left
    // on disk depends on the stage.
    void update_now_downloads_checks_and_starts_the_installer_data() {
        QTest::addColumn<QString>("published");
        QTest::addColumn<QString>("installer_signer");
        QTest::addColumn<bool>("launch_ok");
        QTest::addColumn<QString>("error");
        QTest::newRow("good") << "good"
                              << "AB12" << true << "";
        QTest::newRow("bad checksum") << "bad"
                                      << "AB12" << true << BAD_CHECKSUM;
        QTest::newRow("another signer") << "good"
                                        << "FFFF" << true << NOT_SIGNED;
        QTest::newRow("installer will not start")
            << "good"
            << "AB12" << false
            << "The installer couldn't be started. Download Zelto from the website instead.";
    }
    void update_now_downloads_checks_and_starts_the_installer() {
        QFETCH(QString, published);
        QFETCH(QString, installer_signer);
        QFETCH(bool, launch_ok);
        QFETCH(QString, error);
        // The running program is signed with AB12, so an installer signed with FFFF is refused
        // although its digest is correct.
        set_signers(*m_pc, "AB12", installer_signer);
        m_launch_ok = launch_ok;
        serve_update({{"sha256", published == "good" ? hex_sha256(INSTALLER) : QString(64, 'b')}});
        make_updates(true);
        Offer seen;
        answer_next(m_window.get(), 1, &seen);
        check_and_wait(false);
        // The download toast comes first either way, so a second toast means an error and an
        // install signal means success. Waiting for either one ends the test quickly in both
        // cases.
        QTRY_VERIFY_WITH_TIMEOUT(m_signals.toasts.size() >= 2 || m_signals.installs > 0, 30000);
        QCOMPARE(m_signals.toasts.first(), QString::fromUtf8("ok: Downloading the update\u2026"));
        const QString file = downloading_file();
        if (error.isEmpty()) {
            QCOMPARE(m_launched, QStringList{file});
            QCOMPARE(m_signals.installs, 1);
            QCOMPARE(read_bytes(file).value_or(QByteArray()), INSTALLER);
            // Held from its download until the installer had started, then let go.
            QCOMPARE(m_held_at_launch, QList<bool>{true});
            QVERIFY(!held_open(file));
            return;
        }
        QCOMPARE(m_signals.toasts.at(1), "error: " + error);
        QCOMPARE(m_signals.installs, 0);
        // A failure does not drop the update, so it can be offered again without a new check.
        QVERIFY(m_updates->pending().has_value()); // still pending
        if (launch_ok) {
            QVERIFY(m_launched.isEmpty()); // a refused installer is never started
            QVERIFY(download_folders().isEmpty());
        } else {
            // The file passed every check and just the start failed, so it is kept. The handle
            // must be let go all the same, or it would go on blocking the file.
            QVERIFY(exists(file)); // it passed its checks; it stays for another try
            QVERIFY(!held_open(file));
        }
    }

    void a_failed_required_update_is_offered_again() {
        // A wrong digest makes the download fail, and the minimum makes the update required, so
        // the controller may not leave the user in the old version after the error.
        serve_update({{"min_version", "1.13.0"}, {"sha256", QString(64, 'b')}});
        make_updates(true);
        Offer first, second;
        answer_next(m_window.get(), 1, &first);
        check_and_wait(false);
        // Prepared after the first dialog has been answered. Two of these at once would both react
        // to the first one.
        answer_next(m_window.get(), 0, &second);
        QTRY_VERIFY_WITH_TIMEOUT(!second.buttons.isEmpty(), 30000);
        QVERIFY(m_signals.toasts.contains("error: " + BAD_CHECKSUM));
        QTRY_COMPARE(m_signals.quits, 1);
    }

    void shutdown_cancels_a_running_download() {
        HttpAnswer a{200, INSTALLER, "application/octet-stream"};
        // The server stops partway, so the download is certain to be still running when stop() is
        // called.
        a.stall_after = 300000;
        serve_update({}, a);
        make_updates(true);
        Offer seen;
        answer_next(m_window.get(), 1, &seen);
        check_and_wait(false);
        QTRY_VERIFY_WITH_TIMEOUT(!downloading_file().isEmpty(), 20000);
        QVERIFY(m_updates->downloading());
        m_updates->stop();
        QVERIFY(!m_updates->downloading());
        // Checked right after stop() without running the event loop, so stop() has to wait for the
        // thread and for the partial file to be deleted.
        QVERIFY(download_folders().isEmpty());
        QCOMPARE(m_signals.installs, 0);
    }

private:
    // The backend answers /version with 1.13.0 (with more fields) and serves the installer.
    void serve_update(const QJsonObject& more = {}, std::optional<HttpAnswer> setup = std::nullopt) {
        // Always a new https server. Call this before make_updates, which keeps a server that is
        // already there and reads the address written to m_cfg below.
        m_server = std::make_unique<HttpTestServer>(true);
        QJsonObject answer{{"version", "1.13.0"},
                           {"url", m_server->url() + "/setup.exe"},
                           {"sha256", hex_sha256(INSTALLER)}};
        // Fields given by the test are added or replace the usual ones: a "sha256" of 64 times "b"
        // takes the place of the right digest.
        for (auto it = more.begin(); it != more.end(); ++it)
            answer[it.key()] = it.value();
        m_server->route("/version", HttpAnswer{200, json(answer)});
        m_server->route("/setup.exe", setup.value_or(HttpAnswer{200, INSTALLER, "application/octet-stream"}));
        m_cfg = QJsonObject{{"backend_url", m_server->url()}};
    }

    void make_updates(bool installable) {
        if (!m_server) m_server = std::make_unique<HttpTestServer>(true);
        // The old controller goes before the settings are replaced, because it was built with a
        // reference to them.
        m_updates.reset();
        m_settings = std::make_unique<Settings>();
        // The window is kept when a test calls this twice, so its state and the wait for it to
        // appear are not repeated.
        if (!m_window) {
            m_window = std::make_unique<QWidget>();
            m_window->resize(900, 600);
            m_window->show();
            QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        }
        // The flags are read through this each time a hook is called, so a test can change them
        // later. installable is captured by value because the parameter is gone once this function
        // returns.
        UpdateHooks hooks;
        hooks.busy = [this] { return m_busy; };
        hooks.liveboost_active = [this] { return m_live; };
        hooks.can_install = [installable] { return installable; };
        hooks.launch = [this](const QString& path) {
            if (m_launch_ok) m_launched << path;
            // Noted for a failed start too, and at this very moment: what matters is that nobody
            // could exchange the file between its checks and its start.
            m_held_at_launch << held_open(path);
            return m_launch_ok;
        };
        // What an earlier controller reported is dropped, so the counts in a test begin with the
        // one built below.
        m_signals = {};
        m_launched.clear();
        m_held_at_launch.clear();
        m_updates = std::make_unique<Updates>(*m_settings, m_cfg, m_window.get(), hooks);
        // The signal carries the text first and the kind second. The list has them the other way
        // round, as "warn: ...", so that one comparison covers both.
        connect(m_updates.get(), &Updates::toast, this,
                [this](const QString& text, const QString& kind) { m_signals.toasts << kind + ": " + text; });
        connect(m_updates.get(), &Updates::tray, this, [this](const QString& t, const QString& x, int ms) {
            m_signals.trays << QString("%1 | %2 | %3").arg(t, x).arg(ms);
        });
        connect(m_updates.get(), &Updates::quit_requested, this, [this] { ++m_signals.quits; });
        connect(m_updates.get(), &Updates::installing, this, [this] { ++m_signals.installs; });
    }

    // Runs one check and waits for the checker to end (an offer it opens is answered meanwhile).
    void check_and_wait(bool manual) {
        m_updates->check(manual);
        // The generous limit covers a slow TLS start. Events are run once more afterwards, so
        // signals that were queued when the check ended have reached the lists before the caller
        // looks.
        QTRY_VERIFY_WITH_TIMEOUT(!m_updates->checking(), 20000);
        QCoreApplication::processEvents();
    }

    // Declared so that destruction, which runs backwards, takes down the controller before the
    // window, the settings, the server and the PC, in the same order as cleanup.
    std::unique_ptr<testing::TempMachine> m_pc;
    std::unique_ptr<HttpTestServer> m_server;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<Updates> m_updates;
    // Outlives a single controller: it is filled in first and then passed to the next one that
    // make_updates builds.
    QJsonObject m_cfg;
    Signals m_signals;
    bool m_busy = false;
    bool m_live = false;
    // Whether the launch hook reports a successful start. Nothing sets it back between tests, so a
    // test that depends on it has to set it.
    bool m_launch_ok = true;
    QStringList m_launched;
    // One entry for each call of the launch hook, also for a failed one, while m_launched has just
    // the successful starts.
    QList<bool> m_held_at_launch;
};

// Starts a full application object, which the windows, dialogs and key presses in these tests
// need.
QTEST_MAIN(TestUpdater)
#include "tst_updater.moc"
