// The Dashboard and its summary cards over real records on a simulated PC: the hero card's three
// states, the status strip, the change-history table, the health card, the drift banner and its
// hand-over to the Optimize page, the two views and the load figures.
#include "app/config.h"
#include "app/history.h"
#include "app/main/context.h"
#include "app/main/window.h"
#include "app/pages/dashboard.h"
#include "app/pages/dashboard_cards.h"
#include "app/pages/frame.h"
#include "app/pages/optimize.h"
#include "app/pages/summary_cards.h"
#include "app/shared.h"
#include "app/stats.h"
#include "app/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/gauges.h"
#include "app/widgets/modal.h"
#include "testlib/pictures.h"
#include "testlib/testlib.h"

#include <QDir>
#include <QJsonDocument>
#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <memory>

using namespace zelto;

namespace {

// QVERIFY returns from this helper and not from the calling test: a failed write marks the test as
// failed, but the test still runs on.
void put(const QString& path, const QByteArray& bytes) {
    QVERIFY(write_bytes(path, bytes, false));
}

// Needs a live TempMachine, as the tests have when they ask for DATA_DIR(). To be seen by the hero
// card from the start, the marker has to be written before Rig::build().
void put_marker(const QByteArray& json) {
    put(path_join(DATA_DIR(), "boost_applied.json"), json);
}

// One backup of three changes: a value that existed, one created and a service without values,
// one of them with markup in its description.
const QByteArray BACKUP = R"({
  "Version": "4.2.0", "Created": "2026-09-10T14:05:00Z", "ChangeCount": 3,
  "AppliedTweaks": [ { "Id": "p2" }, { "Id": "mystery" } ],
  "Changes": [
    { "Time": "2026-09-10T14:05:01Z", "Type": "Registry", "Tweak": "p2", "Desc": "Turn on <b>GPU</b> scheduling",
      "Name": "HwSchMode", "Existed": true, "OldValue": 1, "NewValue": 2 },
    { "Time": "2026-09-10T14:05:02Z", "Type": "Registry", "Tweak": "mystery", "Desc": "",
      "Name": "NewKey", "Existed": false, "NewValue": 7 },
    { "Time": "2026-09-10T14:05:03Z", "Type": "Service", "Tweak": "mystery", "Desc": "Stop SysMain", "Name": "SysMain" }
  ]
})";

// Maps ids to the names shown to the user. The backup's "mystery" is left out on purpose of the
// tests: an id without a name has to be shown in some form too.
const QJsonArray CATALOGUE{QJsonObject{{"id", "p2"}, {"name", "GPU scheduling"}},
                           QJsonObject{{"id", "n4"}, {"name", "Nagle"}},
                           QJsonObject{{"id", "i4"}, {"name", "Mouse"}}};

// A Dashboard with its Context but no main window. The order of the members counts: they are
// destroyed from the last up, so the page goes before the Context it points to, and the settings
// and the machine go after both.
struct Rig {
    testing::TempMachine pc;
    Settings settings;
    std::unique_ptr<Context> ctx;
    std::unique_ptr<DashboardPage> page;

    // Kept apart from construction so that a test can first write records and settings to the
    // temporary machine, which the page reads while it is being built. With `both_views` false the
    // second view stays unmade, for tests of what a late view is given.
    void build(const QJsonObject& sysinfo = {}, bool both_views = true) {
        ctx = std::make_unique<Context>(nullptr, settings, QJsonObject{{"id", "u1"}, {"name", "User"}},
                                        nullptr, sysinfo, QJsonObject{});
        // Set before the page exists, so the names are there by its first history read.
        ctx->catalog = CATALOGUE;
        page = std::make_unique<DashboardPage>(ctx.get());
        page->resize(1180, 1400);
        page->show();
        // Showing makes the view of the switch; the other one is made here, as a first switch would.
        if (both_views) page->ensure_view(page->mode() == "ez" ? "advanced" : "ez");
    }
    // Works once the Advanced view exists, since the strip belongs to it. An unknown key would
    // give a null label.
    QString cell(const QString& key) const { return page->strip->cells.value(key)->text(); }
    // A cell without an item reads as an empty string, so a row always has as many entries as the
    // table has columns and can be compared as a whole list.
    QStringList row(int i) const {
        QStringList out;
        for (int c = 0; c < page->table->columnCount(); ++c)
            out << (page->table->item(i, c) ? page->table->item(i, c)->text() : QString());
        return out;
    }
};

// The colour a label is shown in, and what a colour reads as there.
QString color_of(const QLabel* label) {
    return theme::hex(label_color(label));
}

// The expected side of a comparison with color_of(): both go through theme::hex, so text is
// compared with text and a failure prints two readable colours.
QString css(const QColor& c) {
    return theme::hex(c);
}

// Builds a drift result as the page receives it. `undone` decides whether the banner shows, `ids`
// gives the names and the count in its title, `changed` counts values left alone, and `rows` tells
// whether Windows or a game gets the blame.
QJsonObject drift_result(const QJsonArray& ids, int undone, int changed, const QJsonArray& rows = {}) {
    return {{"t", "result"},    {"action", "drift"},  {"tweaks", ids},
            {"undone", undone}, {"changed", changed}, {"rows", rows}};
}

QJsonObject finding(const QString& severity, const QString& title, const QString& fix = {}) {
    return {{"severity", severity}, {"title", title}, {"fix", fix}};
}

// Answers every in-window question over `host` with Escape, remembering each one's texts.
class Decliner : public QObject {
public:
    // Polls from its own timer, because the dialogs block their caller until they are answered.
    // The host is kept as a plain pointer: create the Decliner after the window, so that it is
    // destroyed first.
    explicit Decliner(QWidget* host) : m_host(host) {
        auto* t = new QTimer(this);
        connect(t, &QTimer::timeout, this, [this] { poll(); });
        t->start(10);
    }
    // One entry per dialog, in the order answered, so the size is the number of questions asked.
    // An entry holds the label texts and not those of the buttons.
    QList<QStringList> asked;

private:
    void poll() {
        for (Modal* m : m_host->findChildren<Modal*>()) {
            // The property marks a dialog that has had its Escape. It may still be a child of the
            // host at the next tick, and without the mark it would be counted twice. It is set
            // before the key press, which may close the dialog at once.
            if (m->property("_answered").toBool() || !m->isVisible()) continue;
            m->setProperty("_answered", true);
            QStringList texts;
            for (QLabel* l : m->findChildren<QLabel*>())
                texts << l->text();
            asked << texts;
            QTest::keyClick(m, Qt::Key_Escape);
        }
    }
    QWidget* m_host;
};

} // namespace

// Two kinds of test share this class. Those with a Rig look at the page alone and feed it samples,
// load figures and results by hand; those with a MainWindow check what crosses to other pages,
// such as questions, toasts and page switches.
class TestDashboard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Done once for the whole run, as stylesheet and motion are process-wide. Label colours
        // depend on the stylesheet, and with motion off a ring is expected to show its final value
        // straight after a sample.
        qApp->setStyleSheet(theme::stylesheet());
        theme::apply_motion(false);
    }

    // ---- hero card and status strip ----

    void hero_and_strip_follow_the_records_data() {
        QTest::addColumn<QByteArray>("marker");
        QTest::addColumn<bool>("backup");
        QTest::addColumn<QString>("kicker");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QStringList>("strip");
        // A null marker means that no file is written at all, which the test body tells from an
        // empty one with isNull().
        QTest::newRow("nothing on record")
            << QByteArray() << false << "Stock"
            << "Your PC is running stock Windows settings"
            << "Preview shows what Zelto would change on this PC. Nothing is touched until you press Boost."
            << QStringList{"Stock", "0", "0", "Never", "0", "Not needed"};
        // The two dates come from different records: the hero card's 2 January 2000 from the
        // marker, the strip's 10 September 2026 from the backup. The backup also supplies 3
        // changes, 2 tweaks and 1 backup.
        QTest::newRow("boosted before the last start")
            << QByteArray(R"({"When": "2000-01-02T12:00:00", "Verified": 9})") << true << "Boosted"
            << "This PC is boosted"
            << "Last boost 2 January 2000  \u00b7  2 tweaks on record. Run Preview any time to see if there "
               "is more "
               "to gain."
            << QStringList{"Optimised", "3", "2", "10 September 2026", "1", "Not needed"};
        // Without "When" the boost cannot be placed after the last start, so it counts as finished
        // and its date reads "never".
        QTest::newRow("a marker without a time")
            << QByteArray(R"({"Verified": 4})") << true << "Boosted"
            << "This PC is boosted"
            << "Last boost never  \u00b7  2 tweaks on record. Run Preview any time to see if there is more "
               "to gain."
            << QStringList{"Optimised", "3", "2", "10 September 2026", "1", "Not needed"};
        // A time in 2999 lies after this PC's start whenever the test runs, which makes the
        // restart pending. The 12 is the marker's "Verified". The marker alone is enough for
        // "Optimised", though without a backup the counts stay at zero.
        QTest::newRow("boosted after the last start")
            << QByteArray(R"({"When": "2999-03-04T10:00:00", "Verified": 12})") << false << "Restart pending"
            << "Boost applied. Restart to finish"
            << "12 changes went in on 4 March 2999. A few of them only start working after a restart."
            << QStringList{"Optimised", "0", "0", "Never", "0", "Pending"};
    }
    void hero_and_strip_follow_the_records() {
        QFETCH(QByteArray, marker);
        QFETCH(bool, backup);
        QFETCH(QString, kicker);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QStringList, strip);
        Rig rig;
        if (!marker.isNull()) put_marker(marker);
        if (backup) put(path_join(DATA_DIR(), "backup_20260910-140500.json"), BACKUP);
        rig.build();
        // The hero card fills itself at once; the strip waits for the first history read.
        QCOMPARE(rig.page->hero->kicker->text(), kicker);
        // Holds because the history read has not been delivered yet; no event loop may run between
        // build() and this line.
        QCOMPARE(rig.cell("state"), QStringLiteral("--"));
        QTRY_COMPARE(rig.page->history_reads(), 1);
        QCOMPARE(rig.page->hero->title->text(), title);
        QCOMPARE(rig.page->hero->subtitle->text(), subtitle);
        QStringList cells;
        for (const char* key : {"state", "applied", "tweaks", "last", "backups", "restart"})
            cells << rig.cell(key);
        QCOMPARE(cells, strip);
        // Amber is kept for a pending restart. The state cell checked next turns green for any
        // marker, with or without a time in it.
        QCOMPARE(color_of(rig.page->strip->cells.value("restart")),
                 css(strip.last() == "Pending" ? theme::AMBER : theme::TEXT_2));
        QCOMPARE(color_of(rig.page->strip->cells.value("state")),
                 css(marker.isNull() ? theme::TEXT_2 : theme::GREEN));
    }

    // A Boost written by the stand-in engine after this PC's start reads as waiting for a restart,
    // and a later refresh (no rebuild) picks it up.
    void hero_reads_anew_at_each_refresh() {
        Rig rig;
        rig.build();
        QTRY_COMPARE(rig.page->history_reads(), 1);
        QCOMPARE(rig.page->hero->kicker->text(), QStringLiteral("Stock"));
        // A minute ahead of now is later than this PC's start, even on a machine that has just
        // been switched on.
        put_marker(QJsonDocument(QJsonObject{{"When", QDateTime::currentDateTimeUtc().addSecs(60).toString(
                                                          Qt::ISODate)},
                                             {"Verified", 5}})
                       .toJson());
        rig.page->refresh_history();
        // Checked without waiting: refresh_history() has to bring the hero card and the strip up
        // to date before it returns.
        QCOMPARE(rig.page->hero->kicker->text(), QStringLiteral("Restart pending"));
        QCOMPARE(rig.cell("restart"), QStringLiteral("Pending"));
    }

    // ---- change history ----

    void empty_history_has_its_one_row() {
        Rig rig;
        rig.build();
        // The table stays empty until the first read, so "no records" is not claimed before the
        // records have been looked at.
        QCOMPARE(rig.page->table->rowCount(), 0);
        QTRY_COMPARE(rig.page->history_reads(), 1);
        QCOMPARE(rig.page->table->rowCount(), 1);
        // The sentence stands in two columns. The first spans the row and is what the user sees;
        // the third keeps the text and the dim colour in the place where a normal row has its
        // description.
        QCOMPARE(rig.row(0),
                 (QStringList{"Nothing applied yet. Your changes show up here after a boost.", "",
                              "Nothing applied yet. Your changes show up here after a boost.", ""}));
        QCOMPARE(rig.page->table->columnSpan(0, 0), 4); // shown across the whole row
        QCOMPARE(rig.page->table->item(0, 2)->foreground().color(), theme::TEXT_4);
        QCOMPARE(rig.page->count->text(), QStringLiteral("no records"));
    }

    void history_rows_as_plain_text() {
        Rig rig;
        // Both record files are in place before build(), so one read has to merge them: one line
        // from the uninstall log and three changes from the backup make four rows.
        put(path_join(DATA_DIR(), "backup_20260910-140500.json"), BACKUP);
        put(path_join(DATA_DIR(), "uninstall_log.jsonl"),
            R"({"time": "2026-09-11T08:00:00+00:00", "app": "Old Tool", "what": "uninstalled", "detail": ""})"
            "\n");
        rig.build();
        QTRY_COMPARE(rig.page->history_reads(), 1);
        QCOMPARE(rig.page->table->rowCount(), 4);
        // Newest first: the uninstaller's line, then the backup's changes from the last.
        QCOMPARE(rig.row(0).at(0), QStringLiteral("11 Sep"));
        QCOMPARE(rig.row(0).at(1), QStringLiteral("Uninstaller"));
        QCOMPARE(rig.row(0).at(3), QString());
        // An id that the catalogue does not know is shown in capitals. A service change carries no
        // values, so the last column is empty.
        QCOMPARE(rig.row(1), (QStringList{"10 Sep", "MYSTERY", "Stop SysMain", ""}));
        // With an empty "Desc" the value's "Name" stands in for it. "Existed": false turns the old
        // side into "not set", giving "not set → 7".
        QCOMPARE(rig.row(2), (QStringList{"10 Sep", "MYSTERY", "NewKey", "not set \u2192 7"}));
        QCOMPARE(rig.row(3),
                 (QStringList{"10 Sep", "GPU scheduling", "Turn on <b>GPU</b> scheduling", "1 \u2192 2"}));
        // Tooltips show their text as it is, markup included.
        auto tip = [&](int r, int c) {
            // Item tooltips may be read as rich text. Running them through a document gives what
            // the user would see, so an escaped <b> comes back as the literal characters.
            QTextDocument doc;
            doc.setHtml(rig.page->table->item(r, c)->toolTip());
            return doc.toPlainText();
        };
        QCOMPARE(tip(3, 2), QStringLiteral("Registry value: Turn on <b>GPU</b> scheduling"));
        QCOMPARE(tip(3, 3), QStringLiteral("HwSchMode"));
        // The expected date goes through the program's own functions, so the check does not depend
        // on the time zone of the machine that runs it.
        QCOMPARE(tip(3, 0), fmt_date(parse_time("2026-09-10T14:05:01Z"), true));
        QCOMPARE(tip(3, 1), QStringLiteral("GPU scheduling"));
        QCOMPARE(rig.page->table->item(3, 3)->foreground().color(), theme::accent());
        const HistorySummary sum = summary();
        // Three, although the table has four rows: the uninstaller's line is shown in the history
        // but does not count as a change.
        QCOMPARE(sum.changes, 3);
        QCOMPARE(sum.backups, 1);
        // The counts in the words the page gives them, whatever the number.
        QCOMPARE(rig.page->count->text(), QStringLiteral("3 changes \u00b7 1 backups"));
    }

    // ---- the two views ----

    void view_follows_dash_mode_data() {
        // A null value stands for a setting that was not stored. An empty or unknown one falls
        // back to the "ez" view.
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<bool>("ez");
        QTest::newRow("default") << QJsonValue() << true;
        QTest::newRow("advanced") << QJsonValue("advanced") << false;
        QTest::newRow("empty") << QJsonValue("") << true;
        QTest::newRow("not an item") << QJsonValue("expert") << true;
    }
    void view_follows_dash_mode() {
        QFETCH(QJsonValue, stored);
        QFETCH(bool, ez);
        Rig rig;
        if (!stored.isNull()) rig.settings.set("dash_mode", stored);
        rig.build();
        QCOMPARE(rig.page->ez_view->isVisible(), ez);
        QCOMPARE(rig.page->advanced_view->isVisible(), !ez);
        QCOMPARE(rig.page->mode_switch->mode(), ez ? QStringLiteral("ez") : QStringLiteral("advanced"));
        // Showing the view at the build stores nothing.
        QCOMPARE(rig.settings.get("dash_mode"), stored.isNull() ? QJsonValue("ez") : stored);
    }

    void switching_stores_the_view() {
        Rig rig;
        rig.build();
        QTest::qWait(20); // the switch knows where its items are once painted
        QList<QRectF> rects = rig.page->mode_switch->item_rects();
        QCOMPARE(rects.size(), 2);
        // Item 0 is "ez" and item 1 is "advanced". The click lands on the middle of the rectangle
        // that the switch reports, so it follows changes in width or font.
        QTest::mouseClick(rig.page->mode_switch, Qt::LeftButton, {}, rects.at(1).center().toPoint());
        QVERIFY(!rig.page->ez_view->isVisible());
        QVERIFY(rig.page->advanced_view->isVisible());
        QCOMPARE(rig.settings.text("dash_mode"), QStringLiteral("advanced"));
        // A second Settings object has nothing in memory from the first, so finding the value here
        // shows that the click had it saved.
        Settings reread;
        QCOMPARE(reread.text("dash_mode"), QStringLiteral("advanced"));
        QTest::mouseClick(rig.page->mode_switch, Qt::LeftButton, {}, rects.at(0).center().toPoint());
        QVERIFY(rig.page->ez_view->isVisible());
        QCOMPARE(rig.settings.text("dash_mode"), QStringLiteral("ez"));
    }

    // ---- machine facts and load figures ----

    void machine_facts_and_load_figures() {
        Rig rig;
        rig.build({{"cpu", "Ryzen 7"},
                   {"cores", 8},
                   {"threads", 16},
                   {"gpu", "<i>RTX</i>"},
                   {"vram", 8.0 * 1024 * 1024 * 1024},
                   {"ram_total", 32.0 * 1024 * 1024 * 1024},
                   {"os", "Windows 11 Pro"},
                   {"os_version", "23H2"},
                   {"board", ""}});
        auto fact = [&](const char* key) { return rig.page->facts.value(key)->text(); };
        QCOMPARE(fact("cpu"), QStringLiteral("Ryzen 7  \u00b7  8C / 16T"));
        QCOMPARE(fact("gpu"), QStringLiteral("<i>RTX</i>  \u00b7  8.0 GB"));
        // Hardware names come from outside the program. Plain text format keeps one that contains
        // markup readable as it is.
        QCOMPARE(rig.page->facts.value("gpu")->textFormat(), Qt::PlainText);
        QCOMPARE(fact("ram"), QStringLiteral("32.0 GB"));
        QCOMPARE(fact("os"), QStringLiteral("Windows 11 Pro  \u00b7  23H2"));
        QCOMPARE(fact("board"), QStringLiteral("Unknown"));
        // The refresh rate is taken from the screen the test runs on, so just the form of the text
        // can be checked.
        QVERIFY(fact("display").endsWith(" Hz") || fact("display") == "Unknown");
        // Disk and uptime are not part of the facts passed to build(). They stay at "--" until the
        // first load figures arrive.
        QCOMPARE(fact("disk"), QStringLiteral("--"));
        QCOMPARE(fact("uptime"), QStringLiteral("--"));

        const double GB = 1024.0 * 1024 * 1024;
        // Covers a null figure, which reads as "--", and the disk line: 256 of 1024 GB is 25%, and
        // 1024 GB is written as 1.0 TB.
        rig.page->_on_load(
            {{"processes", 212},
             {"services", QJsonValue()},
             {"startup", 9},
             {"uptime", 90000},
             {"disk",
              QJsonObject{{"drive", "C:"}, {"total", 1024 * GB}, {"used", 256 * GB}, {"free", 768 * GB}}}});
        QCOMPARE(rig.page->loads.value("processes")->text(), QStringLiteral("212"));
        QCOMPARE(rig.page->loads.value("services")->text(), QStringLiteral("--"));
        QCOMPARE(rig.page->loads.value("startup")->text(), QStringLiteral("9"));
        QCOMPARE(fact("disk"),
                 QStringLiteral("C:  \u00b7  256.0 GB of 1.0 TB used  \u00b7  768.0 GB free  (25%)"));
        QCOMPARE(fact("uptime"), fmt_uptime(90000));
        // A figure that is missing leaves its row; a disk without a total keeps the last text.
        rig.page->_on_load({{"processes", 3}, {"disk", QJsonObject{{"drive", "C:"}, {"total", 0}}}});
        QCOMPARE(rig.page->loads.value("services")->text(), QStringLiteral("--"));
        // A total of 0 gives no percentage, so the earlier line stays. Uptime was not in the
        // second set at all and is kept as well.
        QCOMPARE(fact("disk"),
                 QStringLiteral("C:  \u00b7  256.0 GB of 1.0 TB used  \u00b7  768.0 GB free  (25%)"));
        QCOMPARE(fact("uptime"), fmt_uptime(90000));
    }

    // A view is made when it is first shown and then shows what the page was handed before: the
    // samples its cards keep, the peak since the start, the newest load figures, a health result.
    void late_view_shows_what_came_before() {
        Rig rig;
        rig.settings.set("dash_mode", "advanced");
        rig.build({}, false);
        // Cards exist only within a view that has been made. Until then hero and health are null,
        // and what arrives has to be kept by the page.
        QVERIFY(rig.page->advanced_view && !rig.page->ez_view && !rig.page->hero && !rig.page->health);
        QTRY_COMPARE(rig.page->history_reads(), 1);
        // Sends 130 samples, more than a graph holds. They climb from 0 to 49 over and over, with
        // one spike of 97 at index 3; the last is 129 % 50 = 29.
        for (int i = 0; i < 130; ++i)
            rig.page->_on_sample({{"cpu", i == 3 ? 97.0 : double(i % 50)}, {"ram", 40.0}});
        // There is no health card yet to take this result, so the page must hold it until the view
        // is made.
        rig.page->adopt_health(QJsonArray{finding("High", "Memory slow", "Turn on XMP")});
        rig.page->set_games({});
        QTest::qWait(20); // the switch knows where its items are once painted
        QTest::mouseClick(rig.page->mode_switch, Qt::LeftButton, {},
                          rig.page->mode_switch->item_rects().value(0).center().toPoint());
        QVERIFY(rig.page->ez_view && rig.page->ez_view->isVisible());
        // The graph gets its full span and no more, so the oldest of the 130 samples have been
        // dropped.
        QCOMPARE(rig.page->perf->graph->values().size(), PerfGraph::SPAN);
        QCOMPARE(rig.page->perf->graph->values().last(), double(129 % 50));
        QCOMPARE(rig.page->perf->now->text(), QStringLiteral("29%"));
        QCOMPARE(rig.page->health->rows.size(), 1);
        QCOMPARE(rig.page->health->rows.at(0).title, QStringLiteral("Memory slow"));
        // The hero card reads the records itself when it is made.
        QCOMPARE(rig.page->hero->kicker->text(), QStringLiteral("Stock"));

        // The other way round: samples and load figures before the Advanced view exists.
        Rig ez;
        ez.build({}, false);
        QVERIFY(ez.page->ez_view && !ez.page->advanced_view);
        QTRY_COMPARE(ez.page->history_reads(), 1);
        for (int i = 0; i < 130; ++i)
            ez.page->_on_sample(
                {{"cpu", i == 3 ? 97.0 : double(i % 50)}, {"ram", 40.0}, {"ram_total", 100.0}});
        ez.page->_on_load({{"processes", 212}, {"startup", 9}, {"uptime", 90000}});
        // The second set leaves out "startup" and "uptime". Below, the startup figure is "--" and
        // not the old 9, since the newest set counts as a whole, while uptime is a machine fact
        // and keeps its last known value.
        ez.page->_on_load({{"processes", 213}});
        QTest::qWait(20); // the switch knows where its items are once painted
        QTest::mouseClick(ez.page->mode_switch, Qt::LeftButton, {},
                          ez.page->mode_switch->item_rects().value(1).center().toPoint());
        QVERIFY(ez.page->advanced_view && ez.page->advanced_view->isVisible());
        QVERIFY(!ez.page->ez_view->isVisible());
        // Two minutes of CPU load, the peak from before them, the rings where the last sample put them.
        QCOMPARE(ez.page->live->spark->values().size(), 120);
        QCOMPARE(ez.page->live->spark->values().last(), double(129 % 50));
        QCOMPARE(ez.page->live->peak_value(), 97.0);
        QCOMPARE(ez.page->live->peak->text(), QStringLiteral("peak 97%"));
        QCOMPARE(ez.page->live->cpu->value(), std::optional<double>(29.0));
        // value() is in percent, shown() is the filled part of the ring from 0 to 1.
        QCOMPARE(ez.page->live->cpu->shown(), 0.29);
        QVERIFY(ez.page->live->stamp->text() != QStringLiteral("sampling…"));
        QCOMPARE(ez.page->loads.value("processes")->text(), QStringLiteral("213"));
        QCOMPARE(ez.page->loads.value("startup")->text(), QStringLiteral("--"));
        QCOMPARE(ez.page->facts.value("uptime")->text(), fmt_uptime(90000));
        // The history was read before: the strip and the table show the records at once.
        QCOMPARE(ez.cell("state"), QStringLiteral("Stock"));
        QCOMPARE(ez.page->table->rowCount(), 1);
        // Still one: the late view is filled from the history already in memory and does not read
        // the records again.
        QCOMPARE(ez.page->history_reads(), 1);
    }

    // Every sample reaches the cards of both views, the hidden one too.
    void samples_reach_both_views() {
        Rig rig;
        rig.build();
        // Makes sure that the Advanced cards really are hidden while the samples come in;
        // otherwise the test would prove nothing.
        QVERIFY(!rig.page->advanced_view->isVisible());
        rig.page->_on_sample({{"cpu", 42.0}, {"ram", 30.0}});
        rig.page->_on_sample({{"cpu", 17.0}, {"ram", 31.0}});
        // The second sample is lower, so 42 shows that the peak holds its highest value and does
        // not follow the load.
        QCOMPARE(rig.page->live->peak_value(), 42.0);
        QCOMPARE(rig.page->perf->graph->values(), (QList<double>{42.0, 17.0}));
    }

    // ---- health card ----

    void health_card_sums_up_findings_data() {
        QTest::addColumn<QJsonArray>("findings");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("chip"); // empty: hidden, the card's first state
        QJsonArray six;
        // Problem 2 is Critical, the odd ones are High, 4 and 6 are Medium. Problem 1 alone has a
        // fix, which shows as the part after the bar in the expected rows.
        for (int i = 1; i <= 6; ++i)
            six.append(finding(i == 2 ? "Critical" : (i % 2 ? "High" : "Medium"),
                               QString("Problem %1").arg(i), i == 1 ? "Fix one" : ""));
        // An Info finding is no problem: placed second, it must neither take a row nor raise the
        // count. Of the six problems left, four get rows and the fifth row counts the other 2.
        six.insert(1, finding("Info", "Fine thing"));
        QTest::newRow("six problems") << six
                                      << QStringList{"Problem 1|Fix one", "Problem 2|", "Problem 3|",
                                                     "Problem 4|", "2 more on the health page|"}
                                      << "6 to fix";
        QTest::newRow("all Info")
            << QJsonArray{finding("Info", "Memory"), finding("Info", "Display")}
            << QStringList{"Nothing wrong found|The hardware side is sound. The tweaks are "
                           "what's left to gain."}
            << "All good";
        // An empty list does not mean good health. The card stays in its first state, as if no
        // check had run, while a list of nothing but Info gives "All good".
        QTest::newRow("an empty list") << QJsonArray() << QStringList() << "";
    }
    void health_card_sums_up_findings() {
        QFETCH(QJsonArray, findings);
        QFETCH(QStringList, rows);
        QFETCH(QString, chip);
        Rig rig;
        rig.build();
        HealthCard* card = rig.page->health;
        card->adopt(findings);
        QStringList shown;
        for (const auto& r : card->rows)
            shown << r.title + "|" + r.fix;
        QCOMPARE(shown, rows);
        // Four parts change over together. With a result the chip and the link to all findings
        // appear, the introduction goes and the button offers another run.
        QCOMPARE(card->chip->isVisible(), !chip.isEmpty());
        QCOMPARE(card->blurb->isVisible(), chip.isEmpty());
        QCOMPARE(card->all_btn->isVisible(), !chip.isEmpty());
        QCOMPARE(card->run_btn->text(),
                 chip.isEmpty() ? QStringLiteral("Run health check") : QStringLiteral("Run again"));
        if (!chip.isEmpty()) QCOMPARE(card->chip->text(), chip);
        // The case of six problems is the one with five rows. High is amber, Critical has the
        // alarm colour, and the line that counts the rest is dim.
        if (rows.size() == 5) {
            QCOMPARE(card->rows.at(0).color, theme::AMBER);
            QCOMPARE(card->rows.at(1).color, theme::ALARM);
            QCOMPARE(card->rows.at(4).color, theme::TEXT_3);
        }
    }

    void health_card_adopts_the_stored_result_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("rows");
        // Just a readable list with a problem in it fills the card, and a byte-order mark in front
        // does no harm. A cut-off file, a wrong type or an empty list leaves the card in its first
        // state without an error.
        QTest::newRow("none") << QByteArray() << 0;
        QTest::newRow("one problem, with a byte-order mark")
            << QByteArray("\xef\xbb\xbf{\"at\": 1, \"boot\": 2, \"findings\": [{\"severity\": \"High\", "
                          "\"title\": \"RAM\"}]}")
            << 1;
        QTest::newRow("empty findings") << QByteArray(R"({"at": 1, "findings": []})") << 0;
        QTest::newRow("findings not a list") << QByteArray(R"({"at": 1, "findings": {"a": 1}})") << 0;
        QTest::newRow("torn") << QByteArray("{\"at\": 1, \"findi") << 0;
    }
    void health_card_adopts_the_stored_result() {
        QFETCH(QByteArray, stored);
        QFETCH(int, rows);
        Rig rig;
        // The file has to exist before build(), since the card takes the stored result while it is
        // being made. The checks after build() do not wait for it.
        if (!stored.isNull()) put(path_join(DIR(), "health.json"), stored);
        rig.build();
        QCOMPARE(rig.page->health->rows.size(), rows);
        QCOMPARE(rig.page->health->chip->isVisible(), rows > 0);
    }

    // ---- drift banner ----

    void drift_banner_texts_data() {
        QTest::addColumn<QJsonObject>("result");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        const QString tail = ". Re-apply puts them back, with a restore point first.";
        // Three tweaks are named and the rest counted, so five ids end in "and 2 more". "zz" is
        // not in the catalogue and stands as its id.
        QTest::newRow("five ids, one other value")
            << drift_result({"p2", "n4", "zz", "i4", "x1"}, 5, 1,
                            {QJsonObject{{"type", "Registry"}, {"state", "undone"}}})
            << true << "Windows undid 5 tweaks"
            << "GPU scheduling, Nagle, zz and 2 more" + tail +
                   "  1 other value is set to something neither Zelto nor Windows chose, so it is left "
                   "alone.";
        // The empty id is skipped, both in the names and in the count.
        QTest::newRow("one id, two other values")
            << drift_result({"p2", ""}, 1, 2) << true << "Windows undid 1 tweak"
            << "GPU scheduling" + tail +
                   "  2 other values are set to something neither Zelto nor Windows chose, so they are left "
                   "alone.";
        // Blame goes by rows in the state "undone". The Registry row is "applied" and has no say,
        // which leaves the game alone.
        QTest::newRow("only games undid")
            << drift_result({"p2", "n4"}, 2, 0,
                            {QJsonObject{{"type", "GameConfig"}, {"state", "undone"}},
                             QJsonObject{{"type", "Registry"}, {"state", "applied"}}})
            << true << "A game undid 2 tweaks"
            << "GPU scheduling, Nagle" + tail;
        QTest::newRow("games and Windows")
            << drift_result({"p2", "n4"}, 2, 0,
                            {QJsonObject{{"type", "GameConfig"}, {"state", "undone"}},
                             QJsonObject{{"type", "Service"}, {"state", "undone"}}})
            << true << "Windows or a game undid 2 tweaks"
            << "GPU scheduling, Nagle" + tail;
        // "undone" may come as text. It decides that the banner shows, but the title counts the
        // ids: 1 tweak here and not 3. Without rows Windows is named.
        QTest::newRow("undone as text")
            << QJsonObject{{"tweaks", QJsonArray{"n4"}}, {"undone", "3"}} << true << "Windows undid 1 tweak"
            << "Nagle" + tail;
        // Ids alone are not enough: with "undone" at 0 or absent the banner stays hidden.
        QTest::newRow("ids but nothing undone") << drift_result({"p2", "n4"}, 0, 0) << false << ""
                                                << "";
        QTest::newRow("no undone field") << QJsonObject{{"tweaks", QJsonArray{"p2"}}} << false << ""
                                         << "";
    }
    void drift_banner_texts() {
        QFETCH(QJsonObject, result);
        QFETCH(bool, shown);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        DriftBanner banner;
        QCOMPARE(banner.set_result(result, CATALOGUE), shown);
        QCOMPARE(banner.isVisibleTo(nullptr), shown);
        QCOMPARE(banner.isHidden(), !shown);
        if (!shown) return;
        QCOMPARE(banner.title->text(), title);
        QCOMPARE(banner.detail->text(), detail);
        QSignalSpy spy(&banner, &DriftBanner::reapply);
        banner.button->click();
        QCOMPARE(spy.size(), 1);
        QStringList ids;
        // Mirrors what the signal has to carry: the ids in their given order, without empty ones
        // and not turned into names.
        for (const QJsonValue& v : result.value("tweaks").toArray())
            if (!v.toString().isEmpty()) ids << v.toString();
        QCOMPARE(spy.at(0).at(0).toStringList(), ids);
        banner.set_busy(true);
        QVERIFY(!banner.button->isEnabled());
        QCOMPARE(banner.button->text(), QStringLiteral("Re-applying\u2026"));
        banner.set_busy(false);
        QVERIFY(banner.button->isEnabled());
        QCOMPARE(banner.button->text(), QStringLiteral("Re-apply"));
    }

    // ---- in the main window: drift toast, re-apply, hand-overs, quick actions ----

    void drift_reaches_the_optimize_page_with_its_ids_data() {
        QTest::addColumn<QJsonArray>("ids");
        QTest::addColumn<QString>("toast");
        QTest::newRow("five ids")
            << QJsonArray{"zz_a", "zz_b", "zz_c", "zz_d", "zz_e"}
            << "warn: Windows undid 5 tweak(s): zz_a, zz_b\u2026 Overview has a Re-apply button.";
        QTest::newRow("one id") << QJsonArray{"zz_a"}
                                << "warn: Windows undid 1 tweak(s): zz_a\u2026 Overview has a Re-apply button.";
    }
    void drift_reaches_the_optimize_page_with_its_ids() {
        QFETCH(QJsonArray, ids);
        QFETCH(QString, toast);
        testing::TempMachine pc;
        Settings settings;
        // Machine and settings are declared before the window, so they are destroyed after it.
        auto w = std::make_unique<MainWindow>(settings, QJsonObject{{"name", "Developer"}, {"id", "dev"}});
        w->show();
        auto* dash = qobject_cast<DashboardPage*>(w->pages.value("dashboard"));
        QVERIFY(dash);
        dash->show_drift(drift_result(ids, int(ids.size()), 0));
        QVERIFY(!dash->drift->isHidden());
        QStringList toasts;
        for (Toast* t : Toast::standing(w.get()))
            toasts << t->kind() + ": " + t->text();
        QCOMPARE(toasts, QStringList{toast});

        // In place before the click, so that the question finds its answer whenever it opens.
        // Without it the dialog would wait for a user.
        Decliner decliner(w.get());
        dash->drift->button->click();
        QCOMPARE(w->current_page(), QStringLiteral("optimize"));
        // The page switch and the busy banner must be there as soon as the click returns; the
        // question follows later from the event loop.
        QVERIFY(!dash->drift->button->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(decliner.asked.size(), 1, 5000);
        const QStringList& asked = decliner.asked.first();
        QVERIFY(asked.contains(QStringLiteral("Re-apply %1 tweak(s)?").arg(ids.size())));
        const QString all = asked.join("\n");
        // The toast shortened the list, but the question has to name each id it is about to
        // re-apply.
        for (const QJsonValue& id : ids)
            QVERIFY2(all.contains(id.toString()), qPrintable(all));
        // Declined: the banner is ready again and keeps its text.
        QTRY_VERIFY(dash->drift->button->isEnabled());
        QCOMPARE(dash->drift->button->text(), QStringLiteral("Re-apply"));
        // isHidden() asks for the banner's own state. isVisible() would be false here, as the
        // Optimize page is now in front of the Dashboard.
        QVERIFY(!dash->drift->isHidden());
        // The window starts a background read of the machine. Waiting for it here keeps the window
        // from being torn down while that thread still runs.
        QTRY_VERIFY_WITH_TIMEOUT(!w->_info || !w->_info->isRunning(), 15000);
    }

    void reapply_while_busy_is_refused() {
        testing::TempMachine pc;
        Settings settings;
        auto w = std::make_unique<MainWindow>(settings, QJsonObject{{"name", "Developer"}, {"id", "dev"}});
        w->show();
        auto* dash = qobject_cast<DashboardPage*>(w->pages.value("dashboard"));
        dash->show_drift(drift_result({"p2"}, 1, 0));
        w->ctx->set_busy(true);
        dash->drift->button->click();
        // The banner turns busy at the click and is released once the refusal comes back through
        // the event loop, so both states can be seen in turn.
        QVERIFY(!dash->drift->button->isEnabled());
        QTRY_VERIFY(dash->drift->button->isEnabled());
        QCOMPARE(dash->drift->button->text(), QStringLiteral("Re-apply"));
        QStringList toasts;
        for (Toast* t : Toast::standing(w.get()))
            toasts << t->kind() + ": " + t->text();
        // Looks for the text among the others, since the drift toast is standing too.
        QVERIFY(toasts.contains("warn: " + BUSY_TEXT));
        w->ctx->set_busy(false);
        QTRY_VERIFY_WITH_TIMEOUT(!w->_info || !w->_info->isRunning(), 15000);
    }

    // A guest gets the sign-in offer: nothing switches and the banner does not turn busy.
    void a_guest_is_offered_sign_in_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("Boost now") << "boost";
        QTest::newRow("Preview changes") << "preview";
        QTest::newRow("Re-apply") << "reapply";
    }
    void a_guest_is_offered_sign_in() {
        QFETCH(QString, button);
        testing::TempMachine pc;
        Settings settings;
        auto w = std::make_unique<MainWindow>(settings, QJsonObject{{"guest", true}, {"name", "Guest"}});
        w->show();
        auto* dash = qobject_cast<DashboardPage*>(w->pages.value("dashboard"));
        // The drift result is needed for the third row, whose button sits on the banner.
        dash->show_drift(drift_result({"p2"}, 1, 0));
        Decliner decliner(w.get());
        if (button == "boost") dash->hero->boost_btn->click();
        if (button == "preview") dash->hero->preview_btn->click();
        if (button == "reapply") dash->drift->button->click();
        // Compared without waiting: the offer opens within the click itself, and the Decliner has
        // answered it by the time click() returns. This is unlike the re-apply question, which
        // comes after the page switch.
        QCOMPARE(decliner.asked.size(), 1);
        QVERIFY(decliner.asked.first().contains(QStringLiteral("Sign in to use Zelto")));
        QCOMPARE(w->current_page(), QStringLiteral("dashboard"));
        QVERIFY(dash->drift->button->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!w->_info || !w->_info->isRunning(), 15000);
    }

    void quick_actions_and_hand_overs_switch_pages() {
        testing::TempMachine pc;
        Settings settings;
        auto w = std::make_unique<MainWindow>(settings, QJsonObject{{"name", "Developer"}, {"id", "dev"}});
        w->show();
        auto* dash = qobject_cast<DashboardPage*>(w->pages.value("dashboard"));
        // In the order of the buttons on the page, as button i is expected to open keys[i].
        const QStringList keys{"debloat", "toolbox", "optimize", "health", "settings"};
        QCOMPARE(dash->actions.size(), keys.size());
        for (int i = 0; i < keys.size(); ++i) {
            w->navigate("dashboard");
            // The right button must not switch pages. Going back to the Dashboard at the top of
            // the loop keeps a round from passing on the page left open by the one before.
            QTest::mousePress(dash->actions.at(i), Qt::RightButton);
            QCOMPARE(w->current_page(), QStringLiteral("dashboard"));
            QTest::mousePress(dash->actions.at(i), Qt::LeftButton); // on the press, not the release
            QCOMPARE(w->current_page(), keys.at(i));
        }
        w->navigate("dashboard");
        dash->health->all_btn->click();
        QCOMPARE(w->current_page(), QStringLiteral("health"));
        // Boost now: the Optimize page asks its own question 150 ms after the switch.
        QTRY_VERIFY_WITH_TIMEOUT(w->_info && !w->_info->isRunning(), 15000);
        w->navigate("dashboard");
        Decliner decliner(w.get());
        dash->hero->boost_btn->click();
        QCOMPARE(w->current_page(), QStringLiteral("optimize"));
        // Empty straight after the click shows that the question is not asked by the Dashboard
        // itself; it comes after the switch.
        QVERIFY(decliner.asked.isEmpty());
        QTRY_COMPARE(decliner.asked.size(), 1);
        QVERIFY(decliner.asked.first().contains(QStringLiteral("Apply Zelto tweaks?")));
        // Declining must not leave the busy flag set, or the preview below would be refused.
        QVERIFY(!w->ctx->is_busy());
        // Preview: the Optimize page runs its own preview against the stand-in engine.
        w->navigate("dashboard");
        dash->hero->preview_btn->click();
        QCOMPARE(w->current_page(), QStringLiteral("optimize"));
        auto* optimize = qobject_cast<OptimizePage*>(w->pages.value("optimize"));
        // Waits for the preview to end, so that the window is not destroyed under a running
        // engine.
        QTRY_VERIFY_WITH_TIMEOUT(!optimize->runner() || !optimize->runner()->isRunning(), 30000);
    }

    // The health card's button starts the Health page's check; its findings come back to the card.
    void health_card_runs_the_check_and_adopts_its_findings() {
        testing::TempMachine pc;
        Settings settings;
        auto w = std::make_unique<MainWindow>(settings, QJsonObject{{"name", "Developer"}, {"id", "dev"}});
        w->show();
        QTRY_VERIFY_WITH_TIMEOUT(w->_info && !w->_info->isRunning(), 15000);
        auto* dash = qobject_cast<DashboardPage*>(w->pages.value("dashboard"));
        QVERIFY(dash->health->findings.isEmpty());
        QVERIFY(!dash->runner());
        dash->health->run_btn->click();
        QCOMPARE(w->current_page(), QStringLiteral("health"));
        QTRY_VERIFY(dash->runner());
        // The same object and not just an equal state: the Dashboard follows the run that the
        // Health page started and has none of its own.
        QCOMPARE(dash->runner(), w->pages.value("health")->runner());
        // The flag goes down at the end of the check, but the findings may reach the card a moment
        // later, so they are waited for separately.
        QTRY_VERIFY_WITH_TIMEOUT(!w->ctx->is_busy(), 60000);
        QTRY_VERIFY(!dash->health->findings.isEmpty());
        QCOMPARE(dash->health->run_btn->text(), QStringLiteral("Run again"));
        // isHidden() is used because the Health page is in front, where isVisible() would be false
        // for each part of the Dashboard.
        QVERIFY(!dash->health->chip->isHidden());
        QVERIFY(dash->health->blurb->isHidden());
    }

    // ---- renders, for a look ----

    void renders_both_views() {
        Rig rig;
        put(path_join(DATA_DIR(), "backup_20260910-140500.json"), BACKUP);
        put_marker(R"({"When": "2026-09-10T14:06:00Z", "Verified": 3})");
        put(path_join(DIR(), "health.json"),
            R"({"at": 1, "findings": [{"severity": "High", "title": "Memory runs at 2133 MT/s", "fix": "Turn on XMP in the BIOS"},
                {"severity": "Critical", "title": "Screen at 60 Hz", "fix": "Set 144 Hz in Display settings"}]})");
        rig.build({{"cpu", "AMD Ryzen 7 7800X3D"},
                   {"cores", 8},
                   {"threads", 16},
                   {"gpu", "NVIDIA GeForce RTX 4070"},
                   {"vram", 12.0 * 1024 * 1024 * 1024},
                   {"ram_total", 32.0 * 1024 * 1024 * 1024},
                   {"os", "Windows 11 Pro"},
                   {"os_version", "23H2 (22631.4460)"},
                   {"board", "ASUS TUF B650"}});
        rig.page->show_drift(drift_result({"p2", "n4", "i4", "x9"}, 4, 1));
        // Keeps the pictures from being taken before the strip and the table have been filled.
        QTRY_COMPARE(rig.page->history_reads(), 1);
        rig.page->_on_load(
            {{"processes", 212},
             {"services", 98},
             {"startup", 9},
             {"uptime", 90000},
             {"disk", QJsonObject{{"drive", "C:"}, {"total", 1e12}, {"used", 4e11}, {"free", 6e11}}}});
        // Thirty samples give the graphs a line to draw; CPU load moves between 20 and 59.
        for (int i = 0; i < 30; ++i)
            rig.page->_on_sample({{"cpu", 20.0 + (i * 7) % 40},
                                  {"ram", 41.0},
                                  {"gpu", 10.0 + i},
                                  {"ram_used", 13.4e9},
                                  {"ram_total", 34.3e9}});
        // The main window paints the backdrop behind its pages; here the page paints it itself.
        QPalette pal = rig.page->palette();
        pal.setColor(QPalette::Window, theme::BG);
        rig.page->setPalette(pal);
        rig.page->setAutoFillBackground(true);
        rig.page->resize(1180, 1300);
        QVERIFY_PICTURE(rig.page.get(), "dashboard_ez.png");
        QTest::mouseClick(rig.page->mode_switch, Qt::LeftButton, {},
                          rig.page->mode_switch->item_rects().at(1).center().toPoint());
        QVERIFY(rig.page->advanced_view->isVisible());
        QVERIFY_PICTURE(rig.page.get(), "dashboard_advanced.png");
    }
};

QTEST_MAIN(TestDashboard)
#include "tst_dashboard.moc"
