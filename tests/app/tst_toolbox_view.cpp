// The Toolbox page in the main window against the simulated PC and the stand-in engine: its two
// columns and seven cards, the connection test against loopback and a delayed test host, the
// bufferbloat card against a loopback HTTPS server, the DNS benchmark against loopback resolvers
// and its switch through the engine, the adapter tuner's change entries, the fixes through the
// stand-in ipconfig, netsh and engine, the cleaner on the simulated drives, the polling pad with
// synthetic mouse events, the guest, and pictures of the page and every card.
#include "app/config.h"
#include "app/debloat_view/applier.h"
#include "app/main/context.h"
#include "app/main/window.h"
#include "app/pages/dashboard.h"
#include "app/programs.h"
#include "app/shared.h"
#include "app/theme.h"
#include "app/toolbox_view.h"
#include "app/toolbox_view/network.h"
#include "app/toolbox_view/tools.h"
#include "app/widgets/controls.h"
#include "app/widgets/gauges.h"
#include "app/widgets/modal.h"
#include "platform/env.h"
#include "testlib/dialogs.h"
#include "testlib/dns_responder.h"
#include "testlib/http_server.h"
#include "testlib/netns.h"
#include "testlib/pictures.h"
#include "testlib/testlib.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>

using namespace zelto;
using namespace zelto::toolbox;
using testing::DnsReply;
using testing::DnsResponder;
using testing::loopback_for;

// Test data columns travel as QVariant, so the optional times of the ms() and connection_colour()
// tables need their type made known to Qt's meta-type system before addColumn and QFETCH can use
// it.
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// The signed-in session that open() uses by default. Tests of the guest pass an object with
// "guest" set to true in its place.
const QJsonObject USER{{"id", "u1"}, {"name", "User"}, {"provider", "discord"}};

// Every text of a widget's labels, in order, joined by " | ".
QString texts_of(const QWidget* w) {
    // Empty labels are left out, so the number of " | " separators follows the labels that hold
    // text, not the labels that exist. A label hidden at the moment still counts, since visibility
    // is not looked at.
    QStringList out;
    QList<const QLabel*> labels;
    // findChildren() returns descendants only, so a result that is itself a label has to be added
    // by hand or its text would be lost.
    if (auto* self = qobject_cast<const QLabel*>(w)) labels << self;
    for (const QLabel* l : w->findChildren<QLabel*>())
        labels << l;
    for (const QLabel* l : labels)
        if (!l->text().isEmpty()) out << l->text();
    return out.join(" | ");
}

// The result lines of a card, each as its labels' texts.
QStringList lines_of(const Section* s) {
    // Results are held by QPointer, which turns null when its widget is deleted. Such entries are
    // skipped, so the list can be shorter than the card's results, and an index here equals an
    // index there only while none of them is gone.
    QStringList out;
    for (const QPointer<QWidget>& w : s->results)
        if (w) out << texts_of(w);
    return out;
}

// The colour of a result line's value (its last label).
QColor value_colour(const Section* s, int i) {
    // Here i indexes the card's results directly, not the filtered list of lines_of(). The row
    // must be alive and hold at least one label, since last() needs a list that is not empty.
    const QList<QLabel*> labels = s->results.at(i)->findChildren<QLabel*>();
    return label_color(labels.last());
}

// The condition the waits poll. It is also true before a job has started and between two jobs in a
// row, so a test clicks first, and where a second run follows by itself it adds a check on the
// status text to tell the two apart.
bool finished(const Section* s) {
    return !s->job_running() && !s->progress->isVisible();
}

// Joins the "Changes" arrays of the backup_*.json files in the Zelto folder under the program data
// directory. Tests use its size as the number of changes recorded for this simulated PC; files
// without that array add nothing.
QJsonArray engine_changes() {
    QJsonArray out;
    const QString dir = path_join(program_data_dir(), "Zelto");
    for (const QString& name : list_dir(dir))
        if (name.startsWith("backup_") && name.endsWith(".json"))
            for (const QJsonValue& c : testing::read_obj(path_join(dir, name))["Changes"].toArray())
                out.append(c);
    return out;
}

// Sends a synthetic mouse movement to the pad.
void move(QWidget* pad, const QPoint& at) {
    QMouseEvent e(QEvent::MouseMove, QPointF(at), pad->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    // sendEvent() delivers before it returns, so a test can check the pad's count straight after
    // the last move, with no turn of the event loop and no dependence on where the real pointer
    // stands.
    QApplication::sendEvent(pad, &e);
}

// Starts a count: after it the pad's timer runs and the times kept from an earlier visit are gone.
// The tests send it before their first move().
void enter(QWidget* pad) {
    QEnterEvent e(QPointF(5, 5), QPointF(5, 5), pad->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(pad, &e);
}

// A plain QEvent is enough, as a leave event carries no position. It stops the pad's timer but
// keeps the last rate.
void leave(QWidget* pad) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(pad, &e);
}

} // namespace

// Qt Test calls the private slots one after another, with init() before and cleanup() after each
// test and each data row. So a test starts from a new simulated PC, new settings and no window; it
// edits the machine's files first, then calls open(), and works the cards through their public
// members. Nothing a test writes to its machine is meant to reach the next one.
class TestToolboxView : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::TempMachine> m_pc;
    // The window is built on a reference to these settings, so they must outlive it. Declared in
    // this order, the members are also destroyed window first and machine last.
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<MainWindow> m_window;

    // Builds and shows the window, goes to the Toolbox and returns its page, or null when no
    // ToolboxPage stands under that key. The first test checks for null and the others rely on
    // that. Machine files that the start-up should see have to be written before this call.
    ToolboxPage* open(const QJsonObject& session = USER) {
        m_window = std::make_unique<MainWindow>(*m_settings, session);
        m_window->resize(1280, 900);
        m_window->show();
        m_window->ctx->go("toolbox");
        return qobject_cast<ToolboxPage*>(m_window->pages.value("toolbox"));
    }
    // The toasts standing, each as "<kind>: <text>".
    QStringList toasts() const { return testing::toasts(m_window.get()); }
    // Replaces the whole file, so callers read the document, change their part and write all of it
    // back. QVERIFY needs a void function and on failure returns from this helper only; the
    // failure is still recorded against the running test.
    void write_machine_file(const QString& name, const QByteArray& bytes) {
        QFile f(m_pc->file(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The data reaches the disk when f closes at the end of the scope, before the caller goes
        // on to start anything that reads it.
        f.write(bytes);
    }
    // Read from the disk at each call, so after an engine run it shows what was really written.
    // file() gives a host path that QFile can open, while read_obj() is handed the Windows form of
    // it.
    QJsonArray adapters_json() {
        return testing::read_obj(win_path(m_pc->file("adapters.json")))["adapters"].toArray();
    }
    // Changes only the first adapter, which the tests know as "Ethernet". An empty list leaves it
    // with no DNS servers at all.
    void set_dns(const QStringList& servers) {
        QJsonObject doc = testing::read_obj(win_path(m_pc->file("adapters.json")));
        QJsonArray list = doc["adapters"].toArray();
        // QJsonArray and QJsonObject hand out copies, so the edited adapter goes back into the
        // list and the list into the document. Leaving out either step would write the old values
        // again.
        QJsonObject eth = list[0].toObject();
        eth["dns"] = QJsonArray::fromStringList(servers);
        list[0] = eth;
        doc["adapters"] = list;
        write_machine_file("adapters.json", QJsonDocument(doc).toJson());
    }

private slots:
    void initTestCase() { qApp->setStyleSheet(theme::stylesheet()); }
    // The machine comes first and goes last, so the settings and the window live wholly within its
    // lifetime.
    void init() {
        m_pc = std::make_unique<testing::TempMachine>();
        m_settings = std::make_unique<Settings>();
        theme::apply_motion(false);
    }
    // Qt Test runs this after a failed test too. The window goes before the settings it refers to,
    // and both go before the machine.
    void cleanup() {
        m_window.reset();
        m_settings.reset();
        m_pc.reset();
    }

    // ---- the page --------------------------------------------------------------------------------

    void the_page_holds_seven_cards_in_two_columns() {
        ToolboxPage* page = open();
        QVERIFY(page);
        QVERIFY(page->built());
        // Opening the page must start neither an engine run nor a worker thread. The checks at the
        // end of this test say the same for the cards one by one.
        QVERIFY(!page->runner() && !page->worker());
        const QList<QWidget*> left = {page->connection, page->bufferbloat, page->dns, page->adapter};
        const QList<QWidget*> right = {page->fixes, page->cleaner, page->polling};
        for (QWidget* w : left + right)
            QVERIFY(w && w->isVisible());
        // Left column top to bottom, right column beside it, top to bottom.
        for (int i = 1; i < left.size(); ++i)
            QVERIFY(left[i]->y() > left[i - 1]->y());
        for (int i = 1; i < right.size(); ++i)
            QVERIFY(right[i]->y() > right[i - 1]->y());
        QVERIFY(page->fixes->x() > page->connection->x() + page->connection->width());
        QCOMPARE(page->connection->x(), page->adapter->x());
        // Both columns share the width equally. The focus test further down checks this again once
        // results have arrived, because long result lines could otherwise push one column wider.
        QCOMPARE(page->connection->width(), page->fixes->width());
        QVERIFY(texts_of(page).contains("Toolbox"));
        QVERIFY(
            texts_of(page).contains("Measure the connection, tune the adapter, fix what is broken and clear "
                                    "what is only taking space."));
        // Nothing runs by itself.
        for (Section* s :
             QList<Section*>{page->connection, page->bufferbloat, page->dns, page->adapter, page->cleaner})
            QVERIFY(!s->job_running() && s->results.isEmpty());
    }

    void the_dashboards_network_action_lands_on_the_adapter_tuner() {
        // The Toolbox is opened first and then left, so the click below has to bring the window
        // back to a page that already exists.
        open();
        m_window->navigate("dashboard");
        auto* dashboard = qobject_cast<DashboardPage*>(m_window->pages.value("dashboard"));
        QVERIFY(dashboard);
        // The dashboard fills its actions some time after the page is shown, so the test waits for
        // the list before searching it.
        QTRY_VERIFY(!dashboard->actions.isEmpty());
        ActionRow* tune = nullptr;
        for (ActionRow* row : dashboard->actions)
            if (testing::visible_texts(row).contains("Tune your network adapter")) tune = row;
        QVERIFY(tune);
        // The user's own press on the quick action, where it shows.
        QTest::mouseClick(tune, Qt::LeftButton, {}, tune->rect().center());
        QCOMPARE(m_window->current_page(), QString("toolbox"));
        auto* page = qobject_cast<ToolboxPage*>(m_window->pages.value("toolbox"));
        QVERIFY(page->adapter->isVisible());
        // This text belongs to a card that has not read anything yet; after a read it becomes
        // "Read again". So the action brings the user to the tuner without starting it.
        QCOMPARE(page->adapter->run_btn->text(), QString("Read the adapters"));
    }

    // Below 10 a time keeps one decimal, from 10 on it has none, and a missing value becomes "--".
    // Halves go to the even digit: 12.5 gives 12 and 13.5 gives 14. Both rows are needed, since
    // rounding halves up would pass the second and rounding them down would pass neither
    // correctly.
    void ms_writes_times_data() {
        QTest::addColumn<std::optional<double>>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("no value") << std::optional<double>() << "--";
        QTest::newRow("9.9") << std::optional<double>(9.9) << "9.9 ms";
        QTest::newRow("3.4") << std::optional<double>(3.4) << "3.4 ms";
        QTest::newRow("10.0") << std::optional<double>(10.0) << "10 ms";
        QTest::newRow("12.5 to the even digit") << std::optional<double>(12.5) << "12 ms";
        QTest::newRow("13.5 to the even digit") << std::optional<double>(13.5) << "14 ms";
        QTest::newRow("0") << std::optional<double>(0.0) << "0.0 ms";
    }
    void ms_writes_times() {
        QFETCH(std::optional<double>, value);
        QTEST(ms(value), "text");
    }

    // Commas and semicolons both separate, blanks around a name are trimmed, and empty pieces are
    // dropped. The second row splits into seven pieces, of which only "a" and "b" hold anything.
    void the_extra_hosts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("hosts");
        QTest::newRow("commas and semicolons")
            << "a.example;b.example,c.example" << QStringList{"a.example", "b.example", "c.example"};
        QTest::newRow("blanks and doubled separators") << "  a ;; ,b  ,, ; " << QStringList{"a", "b"};
        QTest::newRow("nothing") << "  " << QStringList{};
    }
    void the_extra_hosts() {
        QFETCH(QString, text);
        QTEST(extra_hosts(text), "hosts");
    }

    // The rows stand on both sides of each limit. Without loss, jitter of 4.9 is green and 5.0 is
    // amber; a missing jitter counts as good. Loss of 4.9 is amber although its jitter of 1.0 is
    // fine, and from 5.0 loss alone gives the alarm colour.
    void connection_colours_data() {
        QTest::addColumn<double>("loss");
        QTest::addColumn<std::optional<double>>("jitter");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("clean") << 0.0 << std::optional<double>(4.9) << theme::GREEN;
        QTest::newRow("no jitter value") << 0.0 << std::optional<double>() << theme::GREEN;
        QTest::newRow("jitter of exactly 5") << 0.0 << std::optional<double>(5.0) << theme::AMBER;
        QTest::newRow("loss 4.9") << 4.9 << std::optional<double>(1.0) << theme::AMBER;
        QTest::newRow("loss 5.0") << 5.0 << std::optional<double>(1.0) << theme::ALARM;
        QTest::newRow("one of twelve answered") << 91.7 << std::optional<double>() << theme::ALARM;
    }
    void connection_colours() {
        QFETCH(double, loss);
        QFETCH(std::optional<double>, jitter);
        QTEST(connection_colour(loss, jitter), "colour");
    }

    // ---- connection test -------------------------------------------------------------------------

    void shows_each_kind_of_connection_row() {
        // Feeds finished records to show_result(), so each kind of row is checked without sending
        // a ping.
        ToolboxPage* page = open();
        ConnectionSection* c = page->connection;
        // The fields are given by position. After the host and its address come pings sent,
        // replies, loss in percent, best, worst, average and jitter; the texts checked below show
        // which is which. A field added in the middle of the struct would shift these values.
        EchoRecord endpoint{"1.1.1.1", "1.1.1.1", 12,  12, 0.0, 2.0,
                            7.0,       3.4,       1.2, {}, {},  "Cloudflare (1.1.1.1)"};
        // One reply out of twelve is 11 / 12 lost, so 91.7 percent. Best, worst and average are
        // all that one time, and jitter stays empty because it needs at least two replies. The row
        // then shows "--" for jitter and 12.5 as "12 ms".
        EchoRecord router{"192.0.2.1", "192.0.2.1", 12, 1, 91.7, 12.5, 12.5, 12.5, {}, {}, {}, "Your router"};
        // Twelve pings and no reply: the name was usable, so the row says "100% lost" in the alarm
        // colour and drops the times it does not have.
        EchoRecord silent{"198.18.9.9", "198.18.9.9", 12, 0, 100.0, {}, {}, {}, {}, {}, {}, "198.18.9.9"};
        // Here the look-up itself failed, so nothing was sent. That is told apart from full loss:
        // the row reads "no answer" in grey and the reason goes into its tooltip.
        EchoRecord unknown{
            "no.such.host", "", 0, 0, 100.0, {}, {}, {}, {}, {}, "could not be looked up (unknown)",
            "no.such.host"};
        c->show_result({endpoint, router, silent, unknown});
        const QStringList got = lines_of(c);
        QCOMPARE(got.size(), 4);
        QCOMPARE(got[0],
                 QString("Cloudflare (1.1.1.1) | 3.4 ms average  \u00B7  1.2 ms jitter  \u00B7  0.0% lost  "
                         "\u00B7  best 2.0 ms, worst 7.0 ms"));
        QCOMPARE(value_colour(c, 0), theme::GREEN);
        // The address is appended to the router's label. The Cloudflare label already contains its
        // address and the silent host's label is the address, and neither gets it a second time.
        QCOMPARE(got[1],
                 QString("Your router (192.0.2.1) | 12 ms average  \u00B7  -- jitter  \u00B7  91.7% lost  "
                         "\u00B7  best 12 ms, worst 12 ms"));
        QCOMPARE(value_colour(c, 1), theme::ALARM);
        QCOMPARE(got[2], QString("198.18.9.9 | 100% lost"));
        QCOMPARE(value_colour(c, 2), theme::ALARM);
        QCOMPARE(c->results[2]->toolTip(),
                 QString("Nothing came back. Either it does not answer pings, or the path is down."));
        QCOMPARE(got[3], QString("no.such.host | no answer"));
        QCOMPARE(value_colour(c, 3), theme::TEXT_3);
        QCOMPARE(c->results[3]->toolTip(), QString("could not be looked up (unknown)"));
        // The count takes in the targets that never answered and the one that could not be looked
        // up, so it equals the number of rows.
        QCOMPARE(c->status->text(), QString("Measured with ICMP, 4 target(s). A router that answers in a few "
                                            "milliseconds with no jitter is the best sign there is that the "
                                            "problem is not your own network."));
        QVERIFY(c->status->isVisible());
    }

    void runs_the_connection_test_against_loopback_and_a_delayed_test_host() {
        testing::NetNamespace ns;
        std::unique_ptr<testing::DelayedEcho> echo;
        QString router = "127.0.0.1";
        if (ns.usable().isEmpty()) {
            echo = std::make_unique<testing::DelayedEcho>(ns, 30);
            // The gateway becomes the delayed host only once its echo is really running, since a
            // router that nobody answers for would turn this into a test of lost pings.
            if (echo->running()) router = ns.host_ip();
        }
        set_dns({});
        QJsonObject doc = testing::read_obj(win_path(m_pc->file("adapters.json")));
        QJsonArray list = doc["adapters"].toArray();
        QJsonObject eth = list[0].toObject();
        // The card takes "Your router" from the adapter's gateway, so the file must name the
        // chosen address before the page is opened.
        eth["gateway"] = router;
        list[0] = eth;
        doc["adapters"] = list;
        write_machine_file("adapters.json", QJsonDocument(doc).toJson());

        ToolboxPage* page = open();
        ConnectionSection* c = page->connection;
        // Replaces the card's built-in targets before the click, which keeps the run on this
        // machine.
        c->targets = {{"Loopback (127.0.0.1)", "127.0.0.1"}};
        // Untidy on purpose: the blanks are trimmed and the empty piece between the semicolon and
        // the comma is dropped, leaving two hosts.
        c->hosts->setText(" 127.0.0.2 ;, 127.0.0.3 ");
        c->run_btn->click();
        // The click starts the job before it returns, so the busy state can be checked at once,
        // before any event is processed.
        QVERIFY(c->job_running());
        QVERIFY(!c->run_btn->isEnabled());
        QCOMPARE(c->status->text(), QString("Measuring\u2026"));
        QTRY_VERIFY_WITH_TIMEOUT(finished(c), 30000);
        const QStringList got = lines_of(c);
        // Four rows in a fixed order: the router from the gateway, the one target set above, then
        // the two typed hosts as they were typed.
        QCOMPARE(got.size(), 4);
        QVERIFY2(got[0].startsWith("Your router (" + router + ") | "), qPrintable(got[0]));
        QVERIFY(got[1].startsWith("Loopback (127.0.0.1) | "));
        QVERIFY(got[2].startsWith("127.0.0.2 | "));
        QVERIFY(got[3].startsWith("127.0.0.3 | "));
        // Starts at 1 because row 0 may be the delayed host, whose jitter need not be low enough
        // for green. The loopback rows have to show no loss and a jitter below 5 ms.
        for (int i = 1; i < 4; ++i) {
            QVERIFY2(got[i].contains(" average  \u00B7  ") && got[i].contains("0.0% lost"),
                     qPrintable(got[i]));
            QCOMPARE(value_colour(c, i), theme::GREEN);
        }
        if (echo && echo->running()) {
            // 30 ms and more each way round: the average is at least that.
            const QString avg = got[0].section(" | ", 1).section(" ms average", 0, 0);
            QVERIFY2(avg.toDouble() >= 30 && avg.toDouble() < 400, qPrintable(got[0]));
        }
        QVERIFY(c->status->text().startsWith("Measured with ICMP, 4 target(s)."));
        QVERIFY(c->run_btn->isEnabled());
    }

    // ---- bufferbloat -----------------------------------------------------------------------------

    void shows_a_graded_bufferbloat_result_and_an_error() {
        ToolboxPage* page = open();
        BufferbloatSection* b = page->bufferbloat;
        QVERIFY(b->blurb->text().endsWith("it downloads about 30 MB from speed.cloudflare.com."));
        BloatResult r;
        r.idle.avg = 3.4;
        // The figures fit together: 95.0 - 3.4 = 91.6 ms added, which the card shows as "+92 ms"
        // since times from 10 ms up have no decimals.
        r.loaded.avg = 95.0;
        r.added = 91.6;
        r.grade = "D";
        r.mb = round1(12.25); // the measurement's own rounding: to the even digit
        // The status line names the address stored in the result, not the card's own url, so the
        // text belongs to the download that was measured.
        r.url = "https://speed.example/__down?bytes=30000000";
        b->show_result(r);
        QCOMPARE(lines_of(b),
                 QStringList({"Ping with the line quiet | 3.4 ms", "Ping while downloading | 95 ms",
                              "What the download adds | +92 ms"}));
        QCOMPARE(value_colour(b, 0), theme::TEXT);
        QCOMPARE(value_colour(b, 1), theme::ALARM);
        QCOMPARE(value_colour(b, 2), theme::ALARM);
        QVERIFY(b->chip->isVisible());
        QCOMPARE(b->chip->text(), QString("Grade D"));
        QCOMPARE(b->status->text(),
                 QString("Downloaded 12.2 MB from https://speed.example/__down?bytes=30000000. "
                         "Downloads badly delay your game's packets. This is worth fixing in the "
                         "router before any setting on this PC."));
        // An error: only its sentence; the chip stays as it was.
        BloatResult failed;
        failed.error = "The router did not answer enough pings to measure.";
        b->show_result(failed);
        QVERIFY(b->results.isEmpty());
        QCOMPARE(b->status->text(), failed.error);
        QVERIFY(b->chip->isVisible());
    }

    void runs_the_bufferbloat_test_against_a_loopback_https_server() {
        // The download goes over HTTPS, so the test authority has to be trusted before the request
        // or the loopback server's certificate would be refused.
        testing::trust_test_ca();
        testing::HttpTestServer server(true);
        testing::HttpAnswer answer;
        // 1,572,864 bytes are 1.5 x 1024 x 1024, which is why the status line below says
        // "Downloaded 1.5 MB".
        answer.body = QByteArray(1572864, 'z');
        answer.type = "application/octet-stream";
        server.route("/__down", answer);
        ToolboxPage* page = open();
        BufferbloatSection* b = page->bufferbloat;
        // The route is registered for the path alone. The query comes along as it does in real
        // use, and the request is still found under "/__down" when it is counted.
        b->url = server.url() + "/__down?bytes=1572864";
        b->seconds = 0.5;
        b->run_btn->click();
        QCOMPARE(b->status->text(), QString("Measuring the quiet line\u2026"));
        QTRY_VERIFY_WITH_TIMEOUT(finished(b), 30000);
        const QStringList got = lines_of(b);
        QCOMPARE(got.size(), 3);
        QVERIFY(got[0].startsWith("Ping with the line quiet | "));
        // Only the prefix is checked, because the grade depends on timings that differ from
        // machine to machine.
        QVERIFY2(b->chip->text().startsWith("Grade "), qPrintable(b->chip->text()));
        QVERIFY2(b->status->text().startsWith("Downloaded 1.5 MB from " + b->url + ". "),
                 qPrintable(b->status->text()));
        // One run makes exactly one download request; a retry or a warm-up request would show
        // here.
        QCOMPARE(server.requests("/__down").size(), 1);
    }

    // ---- DNS benchmark ---------------------------------------------------------------------------

    void the_dns_card_switches_to_the_fastest_resolver_through_the_engine() {
        // The two answering resolvers are far apart, 2 against 80, so the order of the rows does
        // not hang on how busy the machine is. The third one replies, but with a refusal, which
        // has to count as no answer.
        DnsResponder fast(loopback_for(30), DnsReply::Answer, 2),
            mine(loopback_for(31), DnsReply::Answer, 80), refused(loopback_for(32), DnsReply::Refused);
        // Port 53 often needs extra rights. Where it cannot be bound there is nothing to measure
        // against, so the test is skipped and not failed.
        if (!fast.bound()) QSKIP("port 53 of a loopback address cannot be bound here");
        // The adapter's own server joins the benchmark as the row "Yours (Ethernet)" and is the
        // one marked as in use.
        set_dns({mine.ip()});
        ToolboxPage* page = open();
        DnsSection* d = page->dns;
        // "Refusing" stands first here but must end up last in the card. The second address of
        // "Quick" has no responder; it appears in the tooltip and gets set on the adapter, yet
        // adds no failed answers to the row.
        d->resolvers = {{"Refusing", {refused.ip()}}, {"Quick", {fast.ip(), loopback_for(33)}}};
        d->run_btn->click();
        QCOMPARE(d->status->text(), QString("Asking each resolver the same names\u2026"));
        QTRY_VERIFY_WITH_TIMEOUT(finished(d), 30000);
        QStringList got = lines_of(d);
        QCOMPARE(got.size(), 3);
        QVERIFY2(got[0].startsWith("Quick | "), qPrintable(got[0]));
        QVERIFY(got[0].contains(" ms average  \u00B7  best "));
        QVERIFY(!got[0].contains("did not answer"));
        QCOMPARE(value_colour(d, 0), theme::GREEN);
        QCOMPARE(d->results[0]->toolTip(), fast.ip() + ", " + loopback_for(33));
        // Rows are sorted by speed with the resolver that gave no answer at the end, not in the
        // order of the list above. Only the fastest is green; the one in use keeps the normal text
        // colour.
        QVERIFY2(got[1].startsWith("Yours (Ethernet)  (in use now) | "), qPrintable(got[1]));
        QCOMPARE(value_colour(d, 1), theme::TEXT);
        QCOMPARE(got[2], QString("Refusing | no answer"));
        QCOMPARE(value_colour(d, 2), theme::TEXT_3);
        QVERIFY2(d->status->text().startsWith("Quick answered "), qPrintable(d->status->text()));
        QVERIFY(
            d->status->text().endsWith(" ms faster on average. Switching is recorded in Zelto's backup, and "
                                       "Undo everything puts your own servers back."));
        QVERIFY(d->apply_btn->isVisible());
        // The resolver the button offers is kept in best, and the dialog, the engine's change and
        // the next status line all have to agree with it.
        QCOMPARE(d->best->name, QString("Quick"));

        // The answer must be armed before the click. The dialog opens and is answered inside
        // click(), so seen can be read right after it.
        auto seen = testing::answer_next_dialog(m_window.get(), "Use it");
        d->apply_btn->click();
        QVERIFY(seen->seen);
        QVERIFY(seen->texts.contains("Use Quick for DNS?"));
        QVERIFY(
            seen->texts.contains("Zelto will set " + fast.ip() + ", " + loopback_for(33) + " on: Ethernet."));
        // The engine's run, then the benchmark again: now the resolver in use is the fastest.
        QTRY_VERIFY_WITH_TIMEOUT(
            !m_window->ctx->is_busy() && finished(d) && d->status->text().startsWith("The "), 30000);
        // Both addresses were written, in the order of the resolver's list, in place of the single
        // server that stood there.
        QCOMPARE(adapters_json()[0].toObject()["dns"].toArray().toVariantList(),
                 QVariantList({fast.ip(), loopback_for(33)}));
        QVERIFY(toasts().contains("ok: 1 change applied. Undo everything undoes it."));
        const QJsonArray changes = engine_changes();
        // Two addresses on one adapter are one entry in the history, which matches the "1 change
        // applied" of the toast.
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes[0].toObject()["Type"].toString(), QString("Dns"));
        got = lines_of(d);
        QVERIFY2(got[0].startsWith("Quick  (in use now) | "), qPrintable(got.join("\n")));
        // The wait above looks for the start of this sentence. The first verdict began with
        // "Quick", so a text starting with "The " shows that the benchmark after the switch has
        // finished, not the one before it.
        QCOMPARE(d->status->text(),
                 QString("The resolver you already use is the fastest of these. Nothing to do."));
        QVERIFY(!d->apply_btn->isVisible());
    }

    void the_dns_switch_asks_first_and_needs_an_adapter_with_servers() {
        ToolboxPage* page = open();
        DnsSection* d = page->dns;
        // By position: name, addresses, average, best, worst, questions without an answer,
        // questions asked, and whether the resolver is in use. The second row's 2 and 8 become "2
        // of 8 did not answer".
        ResolverRow quick{"Quick", {"127.0.0.9"}, 2.0, 1.0, 3.0, 0, 8, false};
        ResolverRow mine{"Yours (Ethernet)", {"127.0.0.1"}, 40.0, 30.0, 50.0, 2, 8, true};
        // A verdict compares the fastest row with the one in use, so both are needed for the
        // switch to be offered.
        d->show_result({quick, mine});
        QVERIFY(d->apply_btn->isVisible());
        QVERIFY(lines_of(d)[1].endsWith("  \u00B7  2 of 8 did not answer"));
        // The raw state is kept to compare byte for byte after Cancel, which would catch a write
        // that left the same meaning in another form.
        const QByteArray before = m_pc->state({"adapters.json"});
        // Cancel changes nothing.
        auto seen = testing::answer_next_dialog(m_window.get(), "Cancel");
        d->apply_btn->click();
        QVERIFY(seen->seen);
        QVERIFY(!m_window->ctx->is_busy());
        QCOMPARE(m_pc->state({"adapters.json"}), before);
        // No adapter has DNS servers: a warning and no dialog.
        set_dns({});
        d->apply_btn->click();
        QVERIFY(toasts().contains("warn: No adapter with DNS servers was found."));
        QVERIFY(engine_changes().isEmpty());
        // Without a verdict the button stays as the run before left it.
        d->show_result({ResolverRow{"Quick", {"127.0.0.9"}, 2.0, 1.0, 3.0, 0, 8, false}});
        // With no row marked as in use there is nothing to compare with, so the status line is
        // empty.
        QCOMPARE(d->status->text(), QString());
        QVERIFY(d->apply_btn->isVisible());
    }

    // ---- adapter tuner ---------------------------------------------------------------------------

    void reads_the_adapters_and_applies_the_best_settings_through_the_engine() {
        ToolboxPage* page = open();
        AdapterSection* a = page->adapter;
        a->run_btn->click();
        QCOMPARE(a->status->text(), QString("Asking the drivers what they have\u2026"));
        QTRY_VERIFY_WITH_TIMEOUT(finished(a), 30000);
        QCOMPARE(a->run_btn->text(), QString("Read again"));
        // Two adapters although the machine also lists a virtual one. The check on "vEthernet"
        // below makes sure that it is left out of the text too.
        QCOMPARE(a->adapters.size(), 2);
        QList<Row*> rows;
        // The results mix adapter headings, folded lines and setting rows. Only Row widgets stand
        // for a setting that can be improved, so the others are filtered out before counting.
        for (const QPointer<QWidget>& w : a->results)
            if (auto* r = qobject_cast<Row*>(w.data())) rows << r;
        QCOMPARE(rows.size(), 7);
        // A key joins the adapter's name and the driver keyword, so the same setting on two
        // adapters has two different keys.
        QCOMPARE(rows[0]->key(), QString("Ethernet|*InterruptModeration"));
        QCOMPARE(rows[0]->title_label()->text(), QString("Interrupt moderation"));
        QCOMPARE(
            rows[0]->subtitle_label()->text(),
            QString(
                "Batches interrupts to save CPU, at the cost of a little latency.  \u00B7  now: Enabled"));
        QCOMPARE(rows[0]->chips().first()->text(), QString("Best: Disabled"));
        // section("now: ", 1) takes everything after the first "now: ", that is the driver's own
        // text for the present value.
        QCOMPARE(rows[2]->subtitle_label()->text().section("now: ", 1), QString("Rx & Tx Enabled"));
        const QString all = lines_of(a).join("\n");
        QVERIFY(all.contains("Ethernet  \u00B7  Intel(R) Ethernet Controller I225-V"));
        QVERIFY(all.contains("1 setting already at the best value"));
        QVERIFY(all.contains("Wi-Fi  \u00B7  Intel(R) Wi-Fi 6E AX211 160MHz"));
        QVERIFY(all.contains("This network driver has none of the settings Zelto can change."));
        QVERIFY(!all.contains("vEthernet"));
        QList<Chip*> chips;
        for (const QPointer<QWidget>& w : a->results)
            if (w) chips << w->findChildren<Chip*>();
        QStringList chip_texts;
        for (Chip* c : chips)
            chip_texts << c->text();
        // Connected with its speed; the Wi-Fi adapter shows its state and no speed.
        QVERIFY(chip_texts.contains("Connected") && chip_texts.contains("1 Gbps") &&
                chip_texts.contains("Disconnected"));
        // An adapter that is not connected must show no speed chip at all, not a speed of zero.
        QVERIFY(!chip_texts.contains("0 bps"));
        QCOMPARE(a->status->text(),
                 QString("7 setting(s) can be improved. Apply the best settings changes all of "
                         "them and restarts each adapter once."));
        QVERIFY(a->best_btn->isVisible());

        auto seen = testing::answer_next_dialog(m_window.get(), "Apply them");
        a->best_btn->click();
        QVERIFY(seen->seen);
        QVERIFY(seen->texts.contains("Apply the best 7 setting(s)?"));
        // The status text is part of the condition because finished() is also true between the
        // engine's run and the read that follows it. "Every setting" can only come from that
        // second read.
        QTRY_VERIFY_WITH_TIMEOUT(
            !m_window->ctx->is_busy() && finished(a) && a->status->text().startsWith("Every setting"), 30000);
        QVERIFY(toasts().contains("ok: 7 changes applied. Undo everything undoes them."));
        const QJsonObject props = adapters_json()[0].toObject()["properties"].toObject();
        // The seven settings offered above. For each of them the best value is stored as "0".
        for (const char* k : {"*InterruptModeration", "*EEE", "*FlowControl", "*LsoV2IPv4", "*LsoV2IPv6",
                              "*PMARPOffload", "ULPMode"})
            QCOMPARE(props[k].toString(), QString("0"));
        // Properties that were not on offer keep their values, which shows that the change touched
        // only the listed keywords and that "0" is not simply written everywhere.
        QCOMPARE(props["*RSS"].toString(), QString("1"));
        QCOMPARE(props["*JumboPacket"].toString(), QString("1514"));
        const QJsonArray changes = engine_changes();
        // One history entry for each property and not one for the adapter, so each can be undone
        // with its own old value.
        QCOMPARE(changes.size(), 7);
        QCOMPARE(changes[0].toObject()["Type"].toString(), QString("NicOffload"));
        // The 1 setting that was at its best before, plus the 7 just changed.
        QVERIFY(lines_of(a).join("\n").contains("8 settings already at the best value"));
        QVERIFY(!a->best_btn->isVisible());
        // Hidden because nothing is left to do, yet enabled again, so that a later read which
        // shows the button finds it ready for use.
        QVERIFY(a->best_btn->isEnabled());
    }

    void sets_one_property_and_shows_the_ones_at_their_best() {
        ToolboxPage* page = open();
        AdapterSection* a = page->adapter;
        a->run_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(finished(a), 30000);
        Row* first = nullptr;
        // Keeps the first Row only. The rows are in the order checked in the test above, so this
        // is the interrupt moderation of "Ethernet".
        for (const QPointer<QWidget>& w : a->results)
            if (auto* r = qobject_cast<Row*>(w.data()); r && !first) first = r;
        auto* set = first->findChild<GhostButton*>();
        QCOMPARE(set->text(), QString("Set to Disabled"));
        auto seen = testing::answer_next_dialog(m_window.get(), "Change it");
        set->click();
        QVERIFY(seen->texts.contains("Interrupt moderation?"));
        // One of seven settings was changed, so the new read counts 6. The first read said 7,
        // which is how the wait tells the two apart.
        QTRY_VERIFY_WITH_TIMEOUT(
            !m_window->ctx->is_busy() && finished(a) && a->status->text().startsWith("6 "), 30000);
        const QJsonObject props = adapters_json()[0].toObject()["properties"].toObject();
        QCOMPARE(props["*InterruptModeration"].toString(), QString("0"));
        // The neighbouring setting is as it was: the row's button changes its own property and no
        // other.
        QCOMPARE(props["*EEE"].toString(), QString("1"));
        // The folded line opens and closes.
        QPushButton* link = nullptr;
        // GhostButton is also found as a QPushButton, so it is excluded by its type. What remains
        // is the plain link that unfolds the settings already at their best.
        for (QPushButton* b : a->findChildren<QPushButton*>())
            if (b->text() == "Show" && !qobject_cast<GhostButton*>(b)) link = b;
        QVERIFY(link);
        // (a widget added to a shown layout appears with the next turn of the event loop)
        QTRY_VERIFY(link->isVisible());
        QVERIFY(lines_of(a).join("\n").contains("2 settings already at the best value"));
        link->click();
        QCOMPARE(link->text(), QString("Hide"));
        QVERIFY(lines_of(a).join("\n").contains("Interrupt moderation: Disabled"));
        link->click();
        QCOMPARE(link->text(), QString("Show"));
    }

    void the_tuner_lists_twelve_changes_and_counts_the_rest() {
        QJsonObject many;
        // Seven settings on the first adapter and six on the second make 13, one more than the
        // dialog lists by name.
        for (const char* k : {"*InterruptModeration", "*EEE", "EEELinkAdvertisement", "*FlowControl",
                              "*LsoV2IPv4", "*LsoV2IPv6", "*RscIPv4"})
            many[k] = "1";
        QJsonObject two = many;
        // two is a copy, so removing a keyword here leaves the first adapter's seven untouched.
        two.remove("*RscIPv4");
        // The second adapter is disabled and its six settings still count towards the total.
        QJsonArray list{QJsonObject{{"name", "Ethernet"}, {"status", "Up"}, {"properties", many}},
                        QJsonObject{{"name", "Ethernet 2"}, {"status", "Disabled"}, {"properties", two}}};
        write_machine_file("adapters.json", QJsonDocument(QJsonObject{{"adapters", list}}).toJson());
        ToolboxPage* page = open();
        AdapterSection* a = page->adapter;
        a->run_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(finished(a), 30000);
        QVERIFY(a->status->text().startsWith("13 setting(s) can be improved."));
        auto seen = testing::answer_next_dialog(m_window.get(), "Cancel");
        a->best_btn->click();
        const QString body = seen->texts.join("\n");
        // The dialog's texts may hold the bullet as an HTML entity or as the character, so both
        // are counted. The 13 bullets are twelve named changes plus the line "and 1 more".
        QCOMPARE(body.count("&bull;") + body.count(QChar(0x2022)), 13);
        QVERIFY2(body.contains("and 1 more"), qPrintable(body));
        QVERIFY(body.contains("Ethernet: Interrupt moderation to Disabled"));
        QVERIFY(engine_changes().isEmpty());
    }

    void the_tuner_reports_what_the_engine_could_not_change() {
        ToolboxPage* page = open();
        AdapterSection* a = page->adapter;
        a->run_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(finished(a), 30000);
        // The adapter goes away before the change: the engine fails every entry.
        QJsonObject doc = testing::read_obj(win_path(m_pc->file("adapters.json")));
        QJsonArray list = doc["adapters"].toArray();
        QJsonObject eth = list[0].toObject();
        // The card still holds the old name from its read. The engine then finds no adapter called
        // "Ethernet", so all seven entries fail although the card offered them in good order.
        eth["name"] = "Ethernet (renamed)";
        list[0] = eth;
        doc["adapters"] = list;
        write_machine_file("adapters.json", QJsonDocument(doc).toJson());
        auto seen = testing::answer_next_dialog(m_window.get(), "Apply them");
        a->best_btn->click();
        // Started once the dialog has been answered, so the log holds the toasts of this run
        // alone.
        testing::ToastLog log(m_window.get());
        // The run is followed by another read, so the wait asks for the button's text and the
        // failure line as well as for an idle card.
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->ctx->is_busy() && finished(a) && seen->seen &&
                                     a->run_btn->text() == "Read again" &&
                                     a->status->text().startsWith("0 changed"),
                                 30000);
        // The card's line keeps the applier's own figures in view, and they are said once.
        const QString said = "0 changed, 7 failed. The change history says which.";
        // The trailing blank matters: the applier's sentence must be followed by what the new read
        // has to say, not be replaced by it.
        QVERIFY2(a->status->text().startsWith(said + " "), qPrintable(a->status->text()));
        // The whole log is compared, so a second toast about the same failure would fail the test.
        QCOMPARE(log.seen(), QStringList{"warn: " + said});
        // Something else running: the applier refuses and the button comes back at once.
        m_window->ctx->set_busy(true);
        auto again = testing::answer_next_dialog(m_window.get(), "Apply them");
        a->best_btn->click();
        QVERIFY(again->seen);
        QVERIFY(toasts().contains("warn: Something is already running."));
        // No run was started, so no finished signal will come to enable the button. The refusal
        // itself has to do it.
        QVERIFY(a->best_btn->isEnabled());
        m_window->ctx->set_busy(false);
    }

    // ---- fixes -----------------------------------------------------------------------------------

    void flushes_the_dns_cache_and_says_so_twice() {
        ToolboxPage* page = open();
        FixesSection* f = page->fixes;
        // The tests reach the fixes by index: 0 flushes the DNS cache, 1 resets Winsock, 2 repairs
        // the Xbox services, 3 restores Windows Update and 4 runs the Valorant check. A fix added
        // in between moves these numbers.
        QCOMPARE(f->run_buttons.size(), 5);
        f->run_buttons[0]->click();
        // Checked straight after the click: the flush is complete by the time click() returns.
        QCOMPARE(f->status->text(), QString("The DNS cache is cleared."));
        QVERIFY(toasts().contains("ok: The DNS cache is cleared."));
        QCOMPARE(testing::read_obj(win_path(m_pc->file("network.json")))["dns_flushes"].toInt(), 1);
        write_machine_file(
            "services.json",
            R"({"services":[{"name":"Dnscache","state":"Stopped","start_type":"Automatic"}]})");
        f->run_buttons[0]->click();
        QVERIFY2(f->status->text().startsWith("Windows would not flush the cache: "),
                 qPrintable(f->status->text()));
        QVERIFY(f->status->text().contains("Could not flush the DNS Resolver Cache"));
        // At most 120 characters of the tool's own output follow the sentence, so a long message
        // cannot stretch the card.
        QVERIFY(f->status->text().size() <= QString("Windows would not flush the cache: ").size() + 120);
    }

    void resets_winsock_after_asking_and_only_with_administrator_rights() {
        ToolboxPage* page = open();
        FixesSection* f = page->fixes;
        auto cancel = testing::answer_next_dialog(m_window.get(), "Cancel");
        f->run_buttons[1]->click();
        QVERIFY(cancel->texts.contains("Reset Winsock?"));
        QVERIFY(!QFile::exists(m_pc->file("network.json")));
        auto reset = testing::answer_next_dialog(m_window.get(), "Reset it");
        f->run_buttons[1]->click();
        QVERIFY(reset->seen);
        QCOMPARE(
            f->status->text(),
            QString("That did not work: The requested operation requires elevation (Run as administrator)."));
        // Turns the simulated user into an administrator while the window is open. The same button
        // now succeeds, so the rights are looked at when the command runs and not once at
        // start-up.
        QVERIFY(m_pc->edit([](QJsonObject& o) { o["admin"] = true; }));
        // The texts were checked above, so the returned record is dropped. The answer stays armed
        // without it.
        testing::answer_next_dialog(m_window.get(), "Reset it");
        f->run_buttons[1]->click();
        QCOMPARE(f->status->text(), QString("Winsock reset. Restart the PC to finish."));
        // One reset and not two: the attempt without rights was refused and left no trace in the
        // count.
        QCOMPARE(testing::read_obj(win_path(m_pc->file("network.json")))["winsock_resets"].toInt(), 1);
    }

    // One run of a service fix, one account of it: exactly one toast, of its kind, with figures
    // that agree with the change history; the card's line repeats it. The repair's own sentence
    // comes only when every change went in.
    void the_service_fixes_say_each_run_once_data() {
        QTest::addColumn<int>("fix");
        QTest::addColumn<QString>("setup");       // how the engine run is made to end
        QTest::addColumn<QStringList>("missing"); // services taken off the simulated PC first
        QTest::addColumn<QString>("said");        // {changes}: the changes in the history
        // The six services that the Windows Update fix sets back. Taking all of them off the PC
        // makes every change of the run fail.
        const QStringList update = {"wuauserv", "BITS", "DoSvc", "CryptSvc", "TrustedInstaller", "UsoSvc"};
        QTest::newRow("success") << 3 << "" << QStringList{}
                                 << "ok: Windows Update and its helpers are back to their own defaults.";
        // {changes} is filled in after the run from the backup files, so the figure in the toast
        // is compared with the history and not with a number fixed here.
        QTest::newRow("some failures") << 3 << "" << QStringList{"DoSvc", "UsoSvc"}
                                       << "warn: {changes} changed, 2 failed. The change history says which.";
        QTest::newRow("every change failed")
            << 3 << "" << update << "warn: 0 changed, 6 failed. The change history says which.";
        QTest::newRow("no result figures")
            << 3 << "no result" << QStringList{}
            << "error: The engine ended without saying what it changed. The change history says what it did.";
        QTest::newRow("an error event")
            << 3 << "error" << QStringList{} << "error: The change list could not be read.";
        QTest::newRow("a non-zero exit")
            << 3 << "exit 3" << QStringList{}
            << "error: {changes} changed, 0 failed, then the engine stopped without finishing. The change "
               "history says which.";
        QTest::newRow("exit 0 without output")
            << 3 << "silent" << QStringList{} << "error: The engine ended without an answer.";
        // A "*" splits the expectation in two: the toast must start with what stands before it and
        // contain what follows. The full path of the bridge depends on the machine, so only its
        // file name is asked for.
        QTest::newRow("the bridge missing") << 3 << "missing" << QStringList{} << "error: *powershell.exe";
    }
    void the_service_fixes_say_each_run_once() {
        QFETCH(int, fix);
        QFETCH(QString, setup);
        QFETCH(QStringList, missing);
        QFETCH(QString, said);
        QJsonObject doc = testing::read_obj(win_path(m_pc->file("services.json")));
        QJsonArray kept;
        // Services are matched without regard to case, and those named in the row's third column
        // are left out of the rewritten file.
        for (const QJsonValue& s : doc["services"].toArray())
            if (!missing.contains(s.toObject()["name"].toString(), Qt::CaseInsensitive)) kept.append(s);
        doc["services"] = kept;
        write_machine_file("services.json", QJsonDocument(doc).toJson());
        // Plays back a lone "done" event and exit code 0, so the run ends well but says nothing of
        // what it changed. It is limited to debloat-apply, which leaves the window's other engine
        // calls as they are.
        if (setup == "no result") QVERIFY(m_pc->replay({QJsonObject{{"t", "done"}}}, 0, {"debloat-apply"}));
        // No events at all and exit code 0. This is the other way to end without figures, and it
        // has its own sentence.
        if (setup == "silent") QVERIFY(m_pc->replay({}, 0, {"debloat-apply"}));
        if (setup == "error")
            QVERIFY(m_pc->set_knobs(
                {{"error", "The change list could not be read."}, {"fail_actions", "debloat-apply"}}));
        // The engine does its work and then leaves with code 3, so the toast has to give the
        // figures and also say that the run did not finish.
        if (setup == "exit 3")
            QVERIFY(m_pc->set_knobs({{"exit_code", 3}, {"fail_actions", "debloat-apply"}}));
        ToolboxPage* page = open();
        if (setup == "missing") {
            // The start-up run of the engine goes first, so only the fix finds it gone.
            QTRY_VERIFY_WITH_TIMEOUT(m_window->ctx->engine_silent || !m_window->ctx->catalog.isEmpty(),
                                     30000);
            // Taken away only after the window has had its catalogue or given up on it. Removed
            // earlier, the start-up run would fail first and the fix would not be what is tested.
            QVERIFY(QFile::remove(host_path(powershell_exe())));
        }
        // Begun before the click, because a run that cannot start may report it at once.
        testing::ToastLog log(m_window.get());
        FixesSection* f = page->fixes;
        f->run_buttons[fix]->click();
        QVERIFY(m_window->ctx->is_busy());
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->ctx->is_busy() && !f->status->text().isEmpty(), 30000);
        // The idle state and the status line can come before the process has ended. Waiting for
        // its end as well lets a late second toast reach the log before it is read.
        QTRY_VERIFY(f->applier->runner()->isFinished());
        const QStringList seen = log.seen();
        // Exactly one toast for a run, whichever way it ended.
        QCOMPARE(seen.size(), 1);
        said.replace("{changes}", QString::number(engine_changes().size()));
        if (said.contains('*'))
            QVERIFY2(seen.first().startsWith(said.section('*', 0, 0)) &&
                         seen.first().contains(said.section('*', 1)),
                     qPrintable(seen.first()));
        else
            QCOMPARE(seen.first(), said);
        // Drops the kind in front of the toast's first ": ". Later colons stay, since section()
        // from 1 keeps everything behind the first separator.
        QCOMPARE(f->status->text(), seen.first().section(": ", 1));
        // What the engine counted is what the change history holds.
        QCOMPARE(engine_changes().size(), f->applier->count("verified"));
        // Only a run in which all changes went in counts as clean, and that is the one that earns
        // the repair's own sentence.
        if (setup == "" && missing.isEmpty()) QVERIFY(f->applier->clean());
    }

    void the_valorant_check_reads_the_pc_and_sets_vgc_back() {
        // Secure Boot is the one item set wrong here, so the dialog must flag that line and leave
        // the TPM line as "on".
        QVERIFY(m_pc->edit([](QJsonObject& o) { o["hardware"] = QJsonObject{{"secure_boot", false}}; }));
        QJsonObject doc = testing::read_obj(win_path(m_pc->file("services.json")));
        QJsonArray list = doc["services"].toArray();
        for (int i = 0; i < list.size(); ++i)
            if (list[i].toObject()["name"] == "vgc") {
                // Objects taken from a QJsonArray are copies, so the changed service is stored
                // back at its index.
                QJsonObject s = list[i].toObject();
                s["start_type"] = "Disabled";
                list[i] = s;
            }
        doc["services"] = list;
        write_machine_file("services.json", QJsonDocument(doc).toJson());
        ToolboxPage* page = open();
        FixesSection* f = page->fixes;
        auto seen = testing::answer_next_dialog(m_window.get(), "Set vgc back to Manual");
        f->run_buttons[4]->click();
        // Here the dialog does not open inside the click: the PC is read first and the result
        // brings it up. That is why this check waits where the others look at once.
        QTRY_VERIFY_WITH_TIMEOUT(seen->seen, 30000);
        QVERIFY(seen->texts.contains("What Vanguard checks on this PC"));
        QVERIFY(seen->texts.contains("Secure Boot: OFF, Vanguard needs it"));
        QVERIFY(seen->texts.contains("TPM: on"));
        QVERIFY(seen->texts.contains("Memory Integrity: on"));
        QVERIFY(seen->texts.contains("Control Flow Guard: NOTSET"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->ctx->is_busy() && !f->status->text().isEmpty(), 30000);
        QCOMPARE(f->status->text(), QString("vgc is back to Manual. Restart the PC, then start Valorant."));
        // Starts as false, so a list from which vgc has disappeared fails the test as well.
        bool manual = false;
        for (const QJsonValue& s :
             testing::read_obj(win_path(m_pc->file("services.json")))["services"].toArray())
            if (s.toObject()["name"] == "vgc") manual = s.toObject()["start_type"] == "Manual";
        QVERIFY(manual);
        // A failed read shows Secure Boot and the TPM as off and nothing reported for Control Flow Guard.
        auto closed = testing::answer_next_dialog(m_window.get(), "Close");
        // An empty text stands for a read that returned nothing. An item that could not be read
        // must not be shown as on.
        f->show_security(_parse_security(QString()));
        QVERIFY(closed->texts.contains("Secure Boot: OFF, Vanguard needs it"));
        QVERIFY(closed->texts.contains("TPM: OFF, Vanguard needs it"));
        QVERIFY(closed->texts.contains("Control Flow Guard: not reported"));
    }

    // ---- cleaner ---------------------------------------------------------------------------------

    void measures_and_cleans_the_ticked_caches() {
        const QString temp = env("TEMP");
        const QString docs = env("USERPROFILE") + "\\Documents";
        // This file lies outside the caches. The link made below leads to it from the temp folder,
        // and it has to survive the cleaning.
        QVERIFY(write_bytes(docs + "\\precious.txt", QByteArray(4000, 'p'), false));
        std::error_code ec;
        std::filesystem::create_directory_symlink(host_path(docs).toStdString(),
                                                  host_path(temp + "\\documents_link").toStdString(), ec);
        // The link must really exist, or the checks on the Documents folder at the end would pass
        // without testing anything.
        QVERIFY(!ec);
        QVERIFY(write_bytes(temp + "\\busy.log", QByteArray(1000, 'b'), false));
        // Opened and then locked with flock(), this file plays the one in use. The descriptor is
        // kept until the end of the test, since closing it would drop the lock and let the cleaner
        // take the file.
        const int held = ::open(host_path(temp + "\\busy.log").toLocal8Bit().constData(), O_RDONLY);
        QVERIFY(held >= 0);
        ::flock(held, LOCK_SH);

        ToolboxPage* page = open();
        CleanerSection* c = page->cleaner;
        c->run_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(finished(c), 30000);
        const QStringList got = lines_of(c);
        QCOMPARE(got.size(), 6);
        // The size includes the 1000 bytes of busy.log: 129,900 + 1000 = 130,900 bytes, which is
        // 127.8 and so 128 KB. The 4000 bytes behind the link are not part of it.
        QCOMPARE(got[0], QString("Your temp folder | 128 KB | 6 file(s)  \u00B7  Files programs left behind. "
                                 "Anything in use is skipped."));
        QVERIFY2(got[5].startsWith("Shader caches | 144 KB | 4 file(s)  \u00B7  Compiled shaders."),
                 qPrintable(got[5]));
        QCOMPARE(c->boxes.size(), 6);
        QCOMPARE(c->boxes[5].first, QString("shaders"));
        QVERIFY(c->results[5]->findChild<Chip*>()->text() == "Costs a one-time stutter");
        // Nothing is ticked by default, so what gets deleted is the user's own choice.
        for (const auto& [key, box] : c->boxes)
            QVERIFY(!box->isChecked());
        QVERIFY(c->chip->isVisible());
        QCOMPARE(c->chip->text(), QString("514 KB in total"));
        QVERIFY(c->clean_btn->isVisible());
        QVERIFY(c->status->text().startsWith("Shader caches are left unticked on purpose."));

        // Nothing ticked: a warning and no dialog.
        c->clean_btn->click();
        QVERIFY(toasts().contains("warn: Tick what you want cleaned first."));

        // Ticks the temp folder and the crash dumps. The other four locations have to be left out
        // of the dialog's count and of the freed total.
        c->boxes[0].second->setChecked(true);
        c->boxes[4].second->setChecked(true);
        auto seen = testing::answer_next_dialog(m_window.get(), "Clean them");
        c->clean_btn->click();
        QVERIFY(seen->texts.contains("Clean 2 location(s)?"));
        QVERIFY(seen->texts.join("\n").contains("Your temp folder"));
        QVERIFY(seen->texts.join("\n").contains("Crash dumps and error reports"));
        QTRY_VERIFY_WITH_TIMEOUT(toasts().join("\n").contains(" freed from "), 30000);
        // 129,900 + 66,500 bytes really deleted; the held file stays.
        QVERIFY2(toasts().contains("ok: 192 KB freed from 9 file(s), 1 in use and left alone"),
                 qPrintable(toasts().join("\n")));
        // Then measured again.
        QTRY_VERIFY_WITH_TIMEOUT(
            finished(c) && lines_of(c).size() == 6 && lines_of(c)[0].contains("| 1000 B |"), 30000);
        // The new measurement came to 1000 B, which is the locked file alone.
        QVERIFY(exists(temp + "\\busy.log"));
        // A missing file would read as an empty value and give 0, so this checks that the file
        // exists as well as its length.
        QCOMPARE(read_bytes(docs + "\\precious.txt").value_or("").size(), 4000);
        // is_symlink() looks at the link and not at its target: the cleaner neither followed the
        // link nor removed it.
        QVERIFY(std::filesystem::is_symlink(host_path(temp + "\\documents_link").toStdString()));
        ::close(held);
    }

    void names_a_location_it_refuses_and_cleans_nothing_there() {
        // TEMP pointed at System32 (in another spelling): the row says so and nothing there goes.
        struct Restore {
            // Kept as an optional so that a variable that was not set before is handed back as not
            // set. The destructor also runs when a QVERIFY leaves the test early, so later tests
            // do not inherit the changed TEMP.
            std::optional<std::string> temp = platform::env("TEMP");
            ~Restore() { platform::set_env("TEMP", temp); }
        } restore;
        const QByteArray precious(321, 'c');
        // Written before TEMP is changed, to give the folder something that could be lost.
        QVERIFY(write_bytes("C:\\Windows\\System32\\canary.dll", precious, false));
        // Lower and upper case are swapped about and a backslash ends the path, so a plain
        // comparison with "C:\\Windows\\System32" would not recognise the folder.
        platform::set_env("TEMP", "c:\\windows\\SYSTEM32\\");
        ToolboxPage* page = open();
        CleanerSection* c = page->cleaner;
        c->run_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(finished(c), 30000);
        const QStringList got = lines_of(c);
        QCOMPARE(got.size(), 6);
        // It shows 0 B although the canary's 321 bytes lie there: a refused folder is not even
        // measured. The row names the folder in the user's own spelling.
        QCOMPARE(got[0],
                 QString("Your temp folder | 0 B | 0 file(s)  \u00B7  Files programs left behind. Anything "
                         "in use is skipped. | Left alone, not a cache folder Zelto may empty: "
                         "c:\\windows\\SYSTEM32\\"));
        // The other locations say nothing of the kind.
        for (int i = 1; i < got.size(); ++i)
            QVERIFY2(!got[i].contains("Left alone"), qPrintable(got[i]));
        // The box can still be ticked, so the refusal has to hold when cleaning too and not just
        // when measuring.
        c->boxes[0].second->setChecked(true);
        auto seen = testing::answer_next_dialog(m_window.get(), "Clean them");
        c->clean_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(toasts().join("\n").contains(" freed from "), 30000);
        QVERIFY2(toasts().contains("ok: 0 B freed from 0 file(s)"), qPrintable(toasts().join("\n")));
        // The content is compared, so a file that was emptied or replaced would fail as well as
        // one that was deleted.
        QCOMPARE(read_bytes("C:\\Windows\\System32\\canary.dll").value_or(""), precious);
    }

    // ---- polling pad -----------------------------------------------------------------------------

    void polling_verdicts_data() {
        QTest::addColumn<double>("hz");
        QTest::addColumn<int>("samples");
        QTest::addColumn<QString>("start");
        QTest::newRow("39: not enough") << 39.0 << 39 << "Not enough movement to measure.";
        QTest::newRow("40: a rate")
            << 40.0 << 40
            << "40 movements per second, from 40 samples. That is closest to the 125 Hz setting.";
        QTest::newRow("750: 1000 Hz, the tie to the higher")
            << 750.0 << 750
            << "750 movements per second, from 750 samples. That is closest to the 1000 Hz setting.";
        QTest::newRow("375: 500 Hz")
            << 375.0 << 375
            << "375 movements per second, from 375 samples. That is closest to the 500 Hz setting.";
        QTest::newRow("980")
            << 980.0 << 980
            << "980 movements per second, from 980 samples. That is closest to the 1000 Hz setting.";
        QTest::newRow("240")
            << 240.0 << 240
            << "240 movements per second, from 240 samples. That is closest to the 250 Hz setting.";
    }
    void polling_verdicts() {
        QFETCH(double, hz);
        QFETCH(int, samples);
        QFETCH(QString, start);
        const QString text = polling_verdict(hz, samples);
        // Only the beginning is compared, so the advice that may follow the rate can change
        // without touching this table.
        QVERIFY2(text.startsWith(start), qPrintable(text));
    }

    void the_pad_counts_synthetic_mouse_movements() {
        ToolboxPage* page = open(QJsonObject{{"guest", true}, {"name", "Guest"}}); // no account needed
        PollingPad* pad = page->polling->pad;
        QCOMPARE(pad->minimumHeight(), 110);
        QCOMPARE(pad->cursor().shape(), Qt::CrossCursor);
        // Without mouse tracking Qt sends movements only while a button is held down, and the pad
        // has to count movements with none.
        QVERIFY(pad->hasMouseTracking());
        QSignalSpy measured(pad, &PollingPad::measured);
        enter(pad);
        QVERIFY(pad->timer()->isActive());
        // Each step lands on a new position, so no movement could be taken for a repeat of the one
        // before.
        for (int i = 0; i < 60; ++i)
            move(pad, QPoint(10 + i, 20 + i % 7));
        QCOMPARE(pad->times(), 60);
        QTRY_VERIFY_WITH_TIMEOUT(!measured.isEmpty(), 5000);
        // The first signal is the one to look at. The count covers the last second, and the moves
        // were all sent within moments, so 60 times give 60.0 per second; later signals would find
        // some of them expired.
        QCOMPARE(measured.first().at(0).toDouble(), 60.0);
        QCOMPARE(measured.first().at(1).toInt(), 60);
        QVERIFY2(page->polling->result->text().startsWith("60 movements per second, from 60 samples. That is "
                                                          "closest to the 125 Hz setting."),
                 qPrintable(page->polling->result->text()));
        // Leaving stops the count; the last rate stays.
        leave(pad);
        // A stopped timer sends no further rates, which is why the value shown stays at 60 when
        // the times run out.
        QVERIFY(!pad->timer()->isActive());
        QCOMPARE(pad->hz(), 60.0);
        // A fresh entry forgets the times; fewer than 10 movements send nothing.
        enter(pad);
        QCOMPARE(pad->times(), 0);
        measured.clear();
        for (int i = 0; i < 5; ++i)
            move(pad, QPoint(30 + i, 30));
        int ticks = 0;
        // Counts the timer's turns, so that the empty spy below means the timer ran and sent
        // nothing, not that it never got to run.
        connect(pad->timer(), &QTimer::timeout, pad, [&ticks] { ++ticks; });
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 2, 5000);
        QVERIFY(measured.isEmpty());
        QVERIFY(page->polling->result->text().startsWith("60 movements per second"));
        // A second without movement empties the count.
        QTRY_VERIFY_WITH_TIMEOUT(pad->times() == 0, 5000);
        // Stops the timer, whose connected lambda writes to the local variable ticks, before this
        // function returns.
        leave(pad);
    }

    // ---- the guest -------------------------------------------------------------------------------

    void a_guest_is_offered_sign_in_by_every_tool_data() {
        // One row for each button that starts something. "fix" followed by a digit is the index of
        // a button in the fixes card; the other names are keys of the map in the test.
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("phrase");
        QTest::newRow("connection") << "connection"
                                    << "run a connection test";
        QTest::newRow("bufferbloat") << "bufferbloat"
                                     << "run a bufferbloat test";
        QTest::newRow("dns") << "dns"
                             << "test DNS resolvers";
        QTest::newRow("adapter") << "adapter"
                                 << "read the network adapters";
        QTest::newRow("cleaner") << "cleaner"
                                 << "measure the caches";
        QTest::newRow("flush") << "fix0"
                               << "flush the DNS cache";
        QTest::newRow("winsock") << "fix1"
                                 << "reset Winsock";
        QTest::newRow("xbox") << "fix2"
                              << "repair the Xbox services";
        QTest::newRow("update") << "fix3"
                                << "restore Windows Update";
        QTest::newRow("valorant") << "fix4"
                                  << "run the Valorant check";
    }
    void a_guest_is_offered_sign_in_by_every_tool() {
        QFETCH(QString, card);
        QFETCH(QString, phrase);
        ToolboxPage* page = open(QJsonObject{{"guest", true}, {"name", "Guest"}});
        // The fixes card is missing here because it has no single run button; its buttons are
        // pressed through run_buttons.
        QHash<QString, Section*> sections{{"connection", page->connection},
                                          {"bufferbloat", page->bufferbloat},
                                          {"dns", page->dns},
                                          {"adapter", page->adapter},
                                          {"cleaner", page->cleaner}};
        auto seen = testing::answer_next_dialog(m_window.get(), "Keep looking");
        // The digit after "fix" is the button's index, so "fix3" presses the one for Windows
        // Update.
        if (card.startsWith("fix"))
            page->fixes->run_buttons[card.mid(3).toInt()]->click();
        else
            sections[card]->run_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(seen->seen, 5000);
        QVERIFY(seen->texts.contains("Sign in to use Zelto"));
        QVERIFY2(seen->texts.join("\n").contains("To " + phrase + ", sign in"),
                 qPrintable(seen->texts.join("\n")));
        for (Section* s : sections)
            QVERIFY(!s->job_running());
        QVERIFY(!m_window->ctx->is_busy());
        QVERIFY(!QFile::exists(m_pc->file("network.json")));
    }

    // ---- focus, scroll and the two columns --------------------------------------------------------

    // The user starts one card with the mouse, scrolls and leaves the keyboard focus on its button or
    // in another card; that card's results arrive (after the adapters are listed, so their "Set to"
    // buttons stand in the focus chain). Neither the focus nor the scroll position moves, the focus
    // never passes through another card's button, and the columns keep equal widths.
    void results_arriving_keep_the_focus_scroll_and_columns_data() {
        QTest::addColumn<QString>("card");
        QTest::addColumn<bool>("focus_elsewhere");
        // Each card is run twice, once with the focus left on its own button and once with the
        // focus moved to another card.
        for (const char* card : {"connection", "bufferbloat", "adapter", "cleaner"}) {
            QTest::addRow("%s, focus on its own button", card) << QString(card) << false;
            QTest::addRow("%s, focus in another card", card) << QString(card) << true;
        }
    }
    void results_arriving_keep_the_focus_scroll_and_columns() {
        QFETCH(QString, card);
        QFETCH(bool, focus_elsewhere);
        // Everything the cards measure stays on this machine: the router is loopback.
        set_dns({});
        QJsonObject doc = testing::read_obj(win_path(m_pc->file("adapters.json")));
        QJsonArray list = doc["adapters"].toArray();
        QJsonObject eth = list[0].toObject();
        eth["gateway"] = "127.0.0.1";
        list[0] = eth;
        doc["adapters"] = list;
        write_machine_file("adapters.json", QJsonDocument(doc).toJson());
        testing::trust_test_ca();
        testing::HttpTestServer server(true);
        testing::HttpAnswer answer;
        answer.body = QByteArray(262144, 'z');
        answer.type = "application/octet-stream";
        server.route("/__down", answer);

        ToolboxPage* page = open();
        // Lower than the usual window, so the page has to scroll. The check on the scroll bar's
        // maximum below makes sure that it does, as the scroll position would otherwise prove
        // nothing.
        m_window->resize(1280, 720);
        m_window->activateWindow();
        // Qt gives the keyboard focus only within an active window, so without this wait the focus
        // checks would look at nothing.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        page->connection->targets = {{"Loopback (127.0.0.1)", "127.0.0.1"}};
        page->bufferbloat->url = server.url() + "/__down?bytes=262144";
        page->bufferbloat->seconds = 0.3;
        page->adapter->run_btn->click();
        // Read first on purpose: the "Set to" buttons now stand in the focus chain, where focus
        // set loose by a disabled or deleted button could land.
        QTRY_VERIFY_WITH_TIMEOUT(finished(page->adapter), 30000);
        QList<QAbstractButton*> set_buttons;
        for (GhostButton* b : page->adapter->findChildren<GhostButton*>())
            if (b->text().startsWith("Set to ")) set_buttons << b;
        QVERIFY(!set_buttons.isEmpty());

        const QHash<QString, Section*> cards{{"connection", page->connection},
                                             {"bufferbloat", page->bufferbloat},
                                             {"adapter", page->adapter},
                                             {"cleaner", page->cleaner}};
        Section* s = cards.value(card);
        auto* area = page->findChild<QScrollArea*>();
        area->ensureWidgetVisible(s->run_btn, 0, 80);
        QApplication::processEvents();
        QVERIFY2(area->verticalScrollBar()->maximum() > 0, "the page is taller than the window");
        // Has to lie in another card than the one tested. The hosts field belongs to the
        // connection card, so for that card the cleaner's button is used.
        QWidget* elsewhere = card == "connection" ? static_cast<QWidget*>(page->cleaner->run_btn)
                                                  : static_cast<QWidget*>(page->connection->hosts);
        QList<QPointer<QWidget>> focused;
        // The context of the connection to qApp. It is declared after focused and so destroyed
        // before it, which ends the recording before the list is gone.
        QObject watching;
        connect(qApp, &QApplication::focusChanged, &watching,
                [&focused](QWidget*, QWidget* now) { focused << QPointer<QWidget>(now); });
        // Taken before the results arrive, to compare with the width after them.
        const int left_width = page->connection->width();

        // A real click and not click(), because a mouse press also gives the button the focus, as
        // it would for a user.
        QTest::mouseClick(s->run_btn, Qt::LeftButton);
        QVERIFY(s->job_running());
        if (focus_elsewhere) elsewhere->setFocus(Qt::MouseFocusReason);
        // Noted after the focus has been placed, so only movement caused by the arriving results
        // is measured.
        const int scrolled = area->verticalScrollBar()->value();
        // Results are asked for as well, since a job that ended without showing any would not have
        // disturbed the page.
        QTRY_VERIFY_WITH_TIMEOUT(finished(s) && !s->results.isEmpty(), 30000);
        QApplication::processEvents();

        QWidget* expected = focus_elsewhere ? elsewhere : static_cast<QWidget*>(s->run_btn);
        QVERIFY2(QApplication::focusWidget() == expected,
                 qPrintable(QApplication::focusWidget()
                                ? QApplication::focusWidget()->metaObject()->className()
                                : QString("nothing")));
        QCOMPARE(area->verticalScrollBar()->value(), scrolled);
        for (const QPointer<QWidget>& w : focused) {
            // The stored buttons are only compared by address here and never used, because a new
            // read of the adapters replaces the rows they came from. A widget deleted since then
            // gives a null pointer, which the list does not hold.
            QVERIFY(!set_buttons.contains(qobject_cast<QAbstractButton*>(w.data())));
            // Only the card that runs (holding the focus for its busy button), and the user's choice.
            QVERIFY2(!w || w == expected || w == s || s->isAncestorOf(w),
                     qPrintable(w->metaObject()->className()));
        }
        // The same width as before the results, and the same as the right column, so long lines
        // were made to fit and did not widen their column.
        QCOMPARE(page->connection->width(), left_width);
        QCOMPARE(page->connection->width(), page->fixes->width());
        QVERIFY(page->polling->geometry().right() < area->viewport()->width());
    }

    // A row's "Set to" button changes one setting; the read that follows replaces the rows. The focus
    // stays in the tuner's card, never on the next row's button, and the page does not scroll.
    void the_read_after_a_change_keeps_the_focus_in_the_tuner() {
        ToolboxPage* page = open();
        m_window->resize(1280, 720);
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        AdapterSection* a = page->adapter;
        a->run_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(finished(a), 30000);
        QList<GhostButton*> set_buttons;
        for (GhostButton* b : a->findChildren<GhostButton*>())
            if (b->text().startsWith("Set to ")) set_buttons << b;
        // The second button is pressed, so a third is needed for the focus to have a next row that
        // it could wrongly jump to.
        QVERIFY(set_buttons.size() > 2);
        auto* area = page->findChild<QScrollArea*>();
        area->ensureWidgetVisible(set_buttons[1], 0, 80);
        QApplication::processEvents();
        const int scrolled = area->verticalScrollBar()->value();
        QList<QPointer<QWidget>> focused;
        QObject watching;
        connect(qApp, &QApplication::focusChanged, &watching,
                [&focused](QWidget*, QWidget* now) { focused << QPointer<QWidget>(now); });
        auto seen = testing::answer_next_dialog(m_window.get(), "Change it");
        // The press puts the focus on this button, which then vanishes with its row when the
        // adapters are read again. That is the moment the test is about.
        QTest::mouseClick(set_buttons[1], Qt::LeftButton);
        QVERIFY(seen->seen);
        QTRY_VERIFY_WITH_TIMEOUT(
            !m_window->ctx->is_busy() && finished(a) && a->status->text().startsWith("6 "), 30000);
        QApplication::processEvents();
        // The focus rests on the card itself and not on one of its buttons, so a key pressed now
        // cannot set off another change.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(a));
        QCOMPARE(area->verticalScrollBar()->value(), scrolled);
        // Goes through every stop the focus made and not just the last one. Only the button the
        // user pressed may appear among the "Set to" buttons.
        for (const QPointer<QWidget>& w : focused)
            if (auto* b = qobject_cast<GhostButton*>(w.data()))
                QVERIFY2(!b->text().startsWith("Set to ") || b == set_buttons[1], qPrintable(b->text()));
        // A key press there changes nothing.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Neither an engine run nor a new read may have been started by the two keys.
        QVERIFY(!m_window->ctx->is_busy());
        QVERIFY(finished(a));
    }

    // ---- pictures --------------------------------------------------------------------------------

    void pictures_of_the_page_and_every_card() {
        DnsResponder fast(loopback_for(34), DnsReply::Answer, 2),
            refused(loopback_for(35), DnsReply::Refused);
        ToolboxPage* page = open();
        // Fill the cards with what a run shows.
        page->connection->show_result(
            {EchoRecord{"127.0.0.1", "127.0.0.1", 12, 12, 0.0, 1.0, 2.0, 1.2, 0.4, {}, {}, "Your router"},
             EchoRecord{
                 "1.1.1.1", "1.1.1.1", 12, 11, 8.3, 9.0, 31.0, 14.6, 6.2, {}, {}, "Cloudflare (1.1.1.1)"},
             EchoRecord{"9.9.9.9", "9.9.9.9", 12, 0, 100.0, {}, {}, {}, {}, {}, {}, "Quad9 (9.9.9.9)"}});
        // The numbers are made to agree, 41.0 - 4.2 = 36.8, so the picture shows a result that a
        // real run could give.
        BloatResult bloat;
        bloat.idle.avg = 4.2;
        bloat.loaded.avg = 41.0;
        bloat.added = 36.8;
        bloat.grade = "C";
        bloat.mb = 27.4;
        bloat.url = BLOAT_URL;
        page->bufferbloat->show_result(bloat);
        page->dns->show_result(
            {ResolverRow{"Cloudflare", {"1.1.1.1", "1.0.0.1"}, 11.2, 9.0, 15.0, 0, 8, false},
             ResolverRow{"Yours (Ethernet)", {"192.168.1.1"}, 38.0, 20.0, 80.0, 1, 8, true},
             ResolverRow{"OpenDNS", {"208.67.222.222"}, {}, {}, {}, 8, 8, false}});
        // These two cards are filled by real runs, as the simulated PC gives them the same
        // adapters and files each time.
        page->adapter->run_btn->click();
        page->cleaner->run_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(finished(page->adapter) && finished(page->cleaner), 30000);
        // The pad as a measurement leaves it: synthetic movements, then the pointer gone.
        PollingPad* pad = page->polling->pad;
        enter(pad);
        // The positions wrap at 300 across and 60 down, which keeps 500 movements within a pad
        // that is at least 110 high.
        for (int i = 0; i < 500; ++i)
            move(pad, QPoint(10 + i % 300, 20 + i % 60));
        QTRY_VERIFY_WITH_TIMEOUT(page->polling->result->text().contains("movements per second"), 5000);
        leave(pad);
        // Set by hand, so the picture shows a finished fix without running one.
        page->fixes->status->setText("The DNS cache is cleared.");
        QApplication::processEvents();

        auto* area = page->findChild<QScrollArea*>();
        QWidget* content = area->widget();
        // The scroll area shows only part of the page. Given its full height, the content can be
        // drawn in one picture, and activating its layout places the cards now and not at a later
        // turn of the event loop.
        content->resize(area->viewport()->width(), content->sizeHint().height());
        content->layout()->activate();
        // The window as it shows the page, then the page's whole body and each card on their own.
        QVERIFY_PICTURE(m_window.get(), "toolbox_window.png");
        QVERIFY_PICTURE(content, "toolbox_page.png");
        const QList<QPair<QWidget*, QString>> cards = {{page->connection, "connection"},
                                                       {page->bufferbloat, "bufferbloat"},
                                                       {page->dns, "dns"},
                                                       {page->adapter, "adapter"},
                                                       {page->fixes, "fixes"},
                                                       {page->cleaner, "cleaner"},
                                                       {page->polling, "polling"}};
        for (const auto& [card, name] : cards)
            QVERIFY_PICTURE(card, "toolbox_" + name + ".png");
    }
};

// Supplies main() with a QApplication, which widgets need. The moc output is included after it
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestToolboxView)
#include "tst_toolbox_view.moc"
