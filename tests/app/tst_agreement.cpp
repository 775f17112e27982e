// One story on every page: after each road a user can take (a Boost, a preview, the undo of one
// tweak, the undo of everything, the re-apply of a drifted tweak), every figure, state and button
// of the Dashboard, the Tweaks page and the Recovery page agrees with the others and with the
// engine's records. A real main window on a fresh simulated PC, against the stand-in engine; the
// test presses the pages' own buttons and answers their in-window dialogs.
#include "app/debloat_view.h"
#include "app/debloat_view/apps.h"
#include "app/debloat_view/lists.h"
#include "app/health_view.h"
#include "app/history.h"
#include "app/main/chrome.h"
#include "app/main/context.h"
#include "app/main/window.h"
#include "app/pages/dashboard.h"
#include "app/pages/frame.h"
#include "app/pages/optimize.h"
#include "app/pages/preview.h"
#include "app/pages/recovery_view.h"
#include "app/pages/summary_cards.h"
#include "app/pages/tweaks.h"
#include "app/shared.h"
#include "app/theme.h"
#include "app/tweaks/runner.h"
#include "app/watchdog.h"
#include "app/widgets/controls.h"
#include "app/widgets/gauges.h"
#include "app/widgets/modal.h"
#include "platform/registry.h"
#include "testlib/pictures.h"
#include "testlib/testlib.h"

#include <QAbstractButton>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QScrollArea>
#include <QSet>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace zelto;

namespace {

constexpr int ENGINE_MS = 90000;

// Answers the in-window dialogs in turn with the planned button texts; one beyond the plan is
// dismissed with Escape and counted.
class Dialogs : public QObject {
public:
    explicit Dialogs(QWidget* window) : m_window(window) {
        auto* poll = new QTimer(this);
        poll->setInterval(5);
        connect(poll, &QTimer::timeout, this, [this] { answer(); });
        poll->start();
    }
    void plan(const QStringList& presses) { m_plan << presses; }
    QStringList titles;
    int unplanned = 0;

private:
    void answer() {
        for (Modal* m : m_window->findChildren<Modal*>()) {
            if (!m->isVisible() || m->property("answered").toBool()) continue;
            m->setProperty("answered", true);
            const QList<QLabel*> labels = m->findChildren<QLabel*>();
            titles << (labels.isEmpty() ? QString() : labels.first()->text());
            if (m_plan.isEmpty()) ++unplanned;
            const QString press = m_plan.isEmpty() ? QString() : m_plan.takeFirst();
            for (QAbstractButton* b : m->buttons())
                if (!press.isEmpty() && b->text() == press) {
                    QTest::mouseClick(b, Qt::LeftButton);
                    return;
                }
            QTest::keyClick(m, Qt::Key_Escape);
            return;
        }
    }
    QWidget* m_window;
    QStringList m_plan;
};

// What the three pages show, read off their widgets.
struct Figures {
    // Dashboard
    QString state, changes, tweaks, last, backups, restart; // the status strip's cells
    QString kicker, hero;                                   // the hero card's chip and subtitle
    int history_rows = 0;         // rows of the change history ("Nothing applied yet" counts 0)
    QString history_count;        // its count label
    QSet<QString> history_tweaks; // the tweak ids of those rows, as the reader gives them
    bool drift_banner = false;
    // Tweaks page: tweak id -> the status chip's word
    QHash<QString, QString> chips;
    // Recovery page: the rows of "One tweak at a time" (button id -> the line under the name)
    QHash<QString, QString> undo_rows;
};

struct Rig {
    testing::TempMachine pc;
    Settings settings;
    std::unique_ptr<MainWindow> w;
    std::unique_ptr<Dialogs> dialogs;
    OptimizePage* optimize = nullptr;
    TweaksPage* tweaks = nullptr;
    RecoveryPage* recovery = nullptr;
    DashboardPage* dashboard = nullptr;

    bool open() {
        // With administrator rights every run is inline: the road, not the prompt, is tested.
        if (!pc.edit([](QJsonObject& d) { d["admin"] = true; })) return false;
        w = std::make_unique<MainWindow>(settings, QJsonObject{{"name", "Developer"}, {"id", "dev"}});
        w->relaunch = [] {};
        dialogs = std::make_unique<Dialogs>(w.get());
        optimize = qobject_cast<OptimizePage*>(w->pages.value("optimize"));
        tweaks = qobject_cast<TweaksPage*>(w->pages.value("tweaks"));
        recovery = qobject_cast<RecoveryPage*>(w->pages.value("recovery"));
        dashboard = qobject_cast<DashboardPage*>(w->pages.value("dashboard"));
        if (!optimize || !tweaks || !recovery || !dashboard) return false;
        w->resize(1280, 800);
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get())) return false;
        return QTest::qWaitFor(
            [&] { return optimize->catalog().size() > 10 && w->_info && w->_info->isFinished(); }, ENGINE_MS);
    }
    ~Rig() {
        if (optimize) (void)QTest::qWaitFor([&] { return idle(); }, ENGINE_MS);
        dialogs.reset();
        w.reset();
    }
    bool idle() const {
        return optimize->run()->phase() == BoostRun::Phase::Idle && !w->ctx->is_busy() &&
               (!recovery->run() || recovery->run()->isFinished());
    }
    bool wait_idle() {
        QCoreApplication::processEvents();
        return QTest::qWaitFor([&] { return idle(); }, ENGINE_MS);
    }

    // ---- the roads ----
    bool boost() {
        w->navigate("optimize");
        dialogs->plan({"Boost now", "Later"});
        QTest::mouseClick(optimize->boost_btn, Qt::LeftButton);
        return wait_idle() && backups() > 0;
    }
    bool preview() {
        w->navigate("optimize");
        QTest::mouseClick(optimize->preview_btn, Qt::LeftButton);
        return wait_idle() && !optimize->preview_results->numbers()->isHidden();
    }
    bool undo(const QString& id) {
        w->navigate("recovery");
        dialogs->plan({"Undo"});
        if (id.isEmpty()) {
            QTest::mouseClick(recovery->undo_all_button(), Qt::LeftButton);
        } else {
            auto* b = recovery->findChild<QAbstractButton*>("undo:" + id);
            if (!b) return false;
            QTest::mouseClick(b, Qt::LeftButton);
        }
        return QTest::qWaitFor([&] { return recovery->run() && recovery->run()->isFinished(); }, ENGINE_MS) &&
               wait_idle();
    }
    // Windows puts one tweak back; the drift check finds it; the banner's Re-apply runs.
    bool drift_and_reapply() {
        platform::reg_write(platform::RegHive::LocalMachine,
                            "SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers", "HwSchMode",
                            platform::RegValue::dword(1));
        settings.set("watchdog", QJsonObject()); // a PC whose drift was never checked
        w->navigate("dashboard");
        w->_drift->check();
        if (!QTest::qWaitFor([&] { return !dashboard->drift->isHidden() && !w->_drift->running(); },
                             ENGINE_MS))
            return false;
        if (dashboard->drift->ids != QStringList{"p2"}) return false;
        dialogs->plan({"Re-apply", "Later"});
        QTest::mouseClick(dashboard->drift->button, Qt::LeftButton);
        return QTest::qWaitFor([&] { return dashboard->drift->button->isEnabled() && idle(); }, ENGINE_MS);
    }

    // The health check, started with the Health page's own button, to its end.
    bool check_health() {
        auto* health = qobject_cast<HealthPage*>(w->pages.value("health"));
        if (!health) return false;
        w->navigate("health");
        QTest::mouseClick(health->run_button, Qt::LeftButton);
        return QTest::qWaitFor([&] { return !health->findings.isEmpty() && idle(); }, ENGINE_MS);
    }

    // Pictures of every page as the road left it, at both window sizes: what is in view, and
    // each page's scrolling body whole. The problems of all of them, each named by its picture.
    // The Health page shows a check of this PC, so its page is seen with findings too.
    QStringList shoot(const QString& road) {
        QStringList problems;
        if (!check_health()) problems << "the health check did not come to its end";
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            w->resize(size);
            for (const QString& key : PAGE_KEYS()) {
                QStringList views{QString()};
                if (key == "dashboard") views = {"ez", "advanced"};
                for (const QString& view : views) {
                    if (!view.isEmpty()) this->view(view);
                    w->navigate(key);
                    QCoreApplication::processEvents();
                    // The Tweaks page lays its cards out a few at a time; the picture is of the page.
                    (void)QTest::qWaitFor([&] { return !tweaks->laying_out(); }, ENGINE_MS);
                    const QString name = QStringLiteral("road-%1-%2%3-%4x%5")
                                             .arg(road, key, view.isEmpty() ? QString() : "-" + view)
                                             .arg(size.width())
                                             .arg(size.height());
                    for (const QString& p : testing::save_picture(w.get(), name + ".png"))
                        problems << name + ": " + p;
                    if (auto* area = w->pages.value(key)->findChild<QScrollArea*>(); area && area->widget())
                        for (const QString& p : testing::save_picture(area->widget(), name + "-whole.png"))
                            problems << name + "-whole: " + p;
                }
            }
        }
        w->resize(1280, 800);
        return problems;
    }

    // The rail open or closed, as its own toggle leaves it once it has come to rest.
    bool rail(bool open) {
        if (w->rail->expanded() != open) QTest::mouseClick(w->rail->toggle(), Qt::LeftButton);
        return QTest::qWaitFor(
            [&] {
                return w->rail->expanded() == open &&
                       w->rail->width() == (open ? NavRail::WIDE : NavRail::NARROW);
            },
            5000);
    }
    // The Debloat page's tab of a key, picked on its own view switch with the arrow keys, once its
    // list has been read.
    bool debloat_tab(const QString& key) {
        auto* page = qobject_cast<DebloatPage*>(w->pages.value("debloat"));
        if (!page) return false;
        QStringList keys;
        for (const DebloatPage::Tab& t : DebloatPage::TABS())
            keys << t.key;
        const int want = int(keys.indexOf(key)), at = int(keys.indexOf(page->tab()));
        for (int i = at; i != want; i += want > at ? 1 : -1)
            QTest::keyClick(page->switcher(), want > at ? Qt::Key_Right : Qt::Key_Left);
        if (page->tab() != key) return false;
        QWidget* view = page->view(key);
        if (auto* list = qobject_cast<ListView*>(view))
            return QTest::qWaitFor(
                [&] {
                    return list->readings() > 0 && (!list->worker || !list->worker->isRunning()) &&
                           list->progress->isHidden();
                },
                ENGINE_MS);
        if (auto* apps = qobject_cast<AppsView*>(view))
            return QTest::qWaitFor([&] { return apps->reads() > 0 && !apps->jobs_running(); }, ENGINE_MS);
        return true;
    }
    // Every page in the window at both sizes with the rail open and closed, each view of the
    // Dashboard and each tab of the Debloat page: what is in view, and the page's body whole.
    QStringList every_page() {
        QStringList problems;
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            w->resize(size);
            for (const bool open : {false, true}) {
                if (!rail(open))
                    problems
                        << QStringLiteral("the rail did not come to rest %1").arg(open ? "open" : "closed");
                for (const QString& key : PAGE_KEYS()) {
                    QStringList views{QString()};
                    if (key == "dashboard") views = {"ez", "advanced"};
                    if (key == "debloat")
                        for (const DebloatPage::Tab& t : DebloatPage::TABS())
                            views << t.key;
                    if (key == "debloat") views.removeFirst();
                    for (const QString& v : views) {
                        w->navigate(key);
                        if (key == "dashboard") view(v);
                        if (key == "debloat" && !debloat_tab(v))
                            problems << "the Debloat tab " + v + " did not open";
                        QCoreApplication::processEvents();
                        (void)QTest::qWaitFor([&] { return !tweaks->laying_out(); }, ENGINE_MS);
                        const QString name =
                            QStringLiteral("window-rail-%1-%2%3-%4x%5")
                                .arg(open ? "open" : "closed", key, v.isEmpty() ? QString() : "-" + v)
                                .arg(size.width())
                                .arg(size.height());
                        for (const QString& p : testing::save_picture(w.get(), name + ".png"))
                            problems << name + ": " + p;
                        if (auto* area = w->pages.value(key)->findChild<QScrollArea*>();
                            area && area->widget())
                            for (const QString& p :
                                 testing::save_picture(area->widget(), name + "-whole.png"))
                                problems << name + "-whole: " + p;
                    }
                }
            }
        }
        w->resize(1280, 800);
        return problems;
    }

    int backups() const {
        int n = 0;
        for (const QString& name : list_dir(path_join(env("ProgramData"), "Zelto")))
            n += name.startsWith("backup_");
        return n;
    }

    // The Dashboard's view, chosen with its own switch, as a user does.
    void view(const QString& key) {
        if (dashboard->mode_switch->mode() != key)
            QTest::keyClick(dashboard->mode_switch, key == "ez" ? Qt::Key_Left : Qt::Key_Right);
        QCoreApplication::processEvents();
    }

    Figures read() {
        // The pages as a user finds them: each shown once more.
        w->navigate("tweaks");
        w->navigate("recovery");
        w->navigate("dashboard");
        QCoreApplication::processEvents();
        Figures f;
        view("ez");
        f.kicker = dashboard->hero->kicker->text();
        f.hero = dashboard->hero->subtitle->text();
        view("advanced");
        const StatusStrip* strip = dashboard->strip;
        f.state = strip->cells.value("state")->text();
        f.changes = strip->cells.value("applied")->text();
        f.tweaks = strip->cells.value("tweaks")->text();
        f.last = strip->cells.value("last")->text();
        f.backups = strip->cells.value("backups")->text();
        f.restart = strip->cells.value("restart")->text();
        const QTableWidget* table = dashboard->table;
        // The empty history is one line across the row, not a change.
        for (int r = 0; r < table->rowCount(); ++r)
            if (table->columnSpan(r, 0) == 1 && table->item(r, 0) && !table->item(r, 0)->text().isEmpty())
                ++f.history_rows;
        f.history_count = dashboard->count->text();
        for (const HistoryRow& row : recent_changes(140))
            f.history_tweaks << row.tweak;
        f.drift_banner = !dashboard->drift->isHidden();
        for (TweakCard* card : tweaks->cards)
            if (card->status_chip()) f.chips.insert(card->id(), card->status_chip()->text());
        for (QAbstractButton* b : recovery->findChildren<QAbstractButton*>())
            if (b->objectName().startsWith("undo:") && b->isVisibleTo(recovery)) {
                const QWidget* row = b->parentWidget();
                QStringList texts;
                for (QLabel* l : row->findChildren<QLabel*>())
                    texts << l->text();
                f.undo_rows.insert(b->objectName().mid(5), texts.join(" | "));
            }
        return f;
    }
};

int number(const QString& text) {
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? n : -1;
}

// The figures agree with each other and with the engine's records, whatever the road was.
void agree(const Figures& f, const QJsonObject& statuses) {
    const HistorySummary sum = summary();
    const auto marker = boost_marker();
    // The status strip and the hero card read one record.
    QCOMPARE(f.state, QString(marker ? "Optimised" : "Stock"));
    QCOMPARE(f.kicker == "Stock", !marker.has_value());
    QCOMPARE(number(f.changes), sum.changes);
    QCOMPARE(number(f.tweaks), sum.tweaks);
    QCOMPARE(number(f.backups), sum.backups);
    QCOMPARE(f.last == "Never", sum.backups == 0);
    if (marker && f.kicker == "Restart pending")
        QVERIFY2(f.hero.startsWith(counted(marker->verified, "change", "changes") + " went in on "),
                 qPrintable(f.hero));
    // The change history holds every change on record, and says how many.
    QCOMPARE(f.history_rows, sum.changes);
    QCOMPARE(f.history_count,
             sum.changes == 0 ? QString("no records")
                              : QString("%1 changes \u00b7 %2 backups").arg(sum.changes).arg(sum.backups));
    // Recovery offers an undo for exactly the tweaks with changes on record, each with its count.
    const QSet<QString> offered(f.undo_rows.keyBegin(), f.undo_rows.keyEnd());
    QCOMPARE(offered, f.history_tweaks);
    int counted_changes = 0;
    for (const QString& line : f.undo_rows) {
        const QRegularExpressionMatch m = QRegularExpression("(\\d+) changes?\\b").match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        counted_changes += m.captured(1).toInt();
    }
    QCOMPARE(counted_changes, sum.changes);
    // Nothing on record means nothing to undo, and no tweak says it took.
    if (sum.changes == 0) QVERIFY(f.undo_rows.isEmpty());
    // The Tweaks page's chips are the recorded statuses, every one of them.
    QCOMPARE(f.chips.size(), statuses.size());
    static const QHash<QString, QString> WORD{{"verified", "Verified"},
                                              {"pending", "After restart"},
                                              {"applied", "Applied"},
                                              {"failed", "Undone"},
                                              {"blocked", "Blocked"}};
    for (auto it = statuses.begin(); it != statuses.end(); ++it)
        QCOMPARE(f.chips.value(it.key()), WORD.value(it.value().toString()));
    // A tweak that Recovery can still undo has a status that says it took.
    for (const QString& id : offered)
        if (statuses.contains(id))
            QVERIFY2(QStringList({"verified", "pending", "applied"}).contains(statuses.value(id).toString()),
                     qPrintable(id));
}

// The first whole number that `pattern`'s first group finds in `text`; -1 for none.
long long figure(const QString& text, const QString& pattern) {
    const QRegularExpressionMatch m = QRegularExpression(pattern).match(text);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

} // namespace

class TestAgreement : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        qApp->setStyleSheet(theme::stylesheet());
        theme::apply_motion(false);
    }

    // Every page of the real window fits it: at 1280 x 720 and 1920 x 1080, with the rail open and
    // closed, nothing is cut and nothing lies beyond the edge (the Debloat tabs one by one).
    void every_page_fits_the_window() {
        Rig rig;
        QVERIFY(rig.open());
        const QStringList problems = rig.every_page();
        QFile list(testing::bin_dir() + "/window-problems.txt");
        if (list.open(QIODevice::WriteOnly | QIODevice::Truncate)) list.write(problems.join("\n").toUtf8());
        QVERIFY2(
            problems.isEmpty(),
            qPrintable(QString("%1 problems, the first: %2").arg(problems.size()).arg(problems.value(0))));
    }

    // One machine: what the health check (the stand-in engine) says about this PC and what the
    // Dashboard shows of it are the same facts.
    void one_machine() {
        Rig rig;
        QVERIFY2(rig.open(), "the window or its catalogue did not come up");
        QVERIFY(rig.check_health());
        const QJsonArray findings = qobject_cast<HealthPage*>(rig.w->pages.value("health"))->findings;
        QHash<QString, QString> title; // area -> the title of its first finding
        for (const QJsonValue& v : findings) {
            const QJsonObject f = v.toObject();
            const QString area = f.value("area").toString();
            if (!title.contains(area)) title.insert(area, f.value("title").toString());
            // A finding that says all is well offers nothing to do.
            if (f.value("severity").toString() == "Info")
                QVERIFY2(f.value("fix").toString().isEmpty() && f.value("biosWhere").toString().isEmpty(),
                         qPrintable(f.value("title").toString()));
        }
        rig.view("advanced");
        rig.w->navigate("dashboard");
        QCoreApplication::processEvents();
        auto fact = [&](const char* key) { return rig.dashboard->facts.value(key)->text(); };
        // The screen's refresh rate.
        const long long hz = figure(fact("display"), "@ (\\d+) Hz");
        QVERIFY2(hz > 0, qPrintable(fact("display")));
        QCOMPARE(figure(title.value("display"), "(\\d+) Hz"), hz);
        // The processor's name and its counts.
        const long long named = figure(fact("cpu"), "(\\d+)-Core");
        if (named > 0) QCOMPARE(figure(fact("cpu"), "(\\d+)C / "), named);
        QVERIFY2(figure(fact("cpu"), "(\\d+)C / ") <= figure(fact("cpu"), "C / (\\d+)T"),
                 qPrintable(fact("cpu")));
        // The memory the board takes: the type the check names is the machine's.
        QFile machine(rig.pc.file("machine.json"));
        QVERIFY(machine.open(QIODevice::ReadOnly));
        const QJsonObject hardware =
            QJsonDocument::fromJson(machine.readAll()).object().value("hardware").toObject();
        QVERIFY2(title.value("memory").startsWith(hardware.value("ram_type").toString() + " "),
                 qPrintable(title.value("memory")));
        // The system drive's free space, read a moment apart from the same volume.
        (void)QTest::qWaitFor([&] { return fact("disk") != "--"; }, ENGINE_MS);
        const QRegularExpressionMatch free =
            QRegularExpression("([\\d.]+) (GB|TB|MB) free").match(fact("disk"));
        QVERIFY2(free.hasMatch(), qPrintable(fact("disk")));
        const double gb = free.captured(1).toDouble() * (free.captured(2) == "TB"   ? 1024
                                                         : free.captured(2) == "MB" ? 1.0 / 1024
                                                                                    : 1);
        const long long checked = figure(title.value("storage"), "(\\d+) GB free");
        QVERIFY2(checked >= 0, qPrintable(title.value("storage")));
        QVERIFY2(std::abs(gb - double(checked)) < 5,
                 qPrintable(fact("disk") + " / " + title.value("storage")));
    }

    void roads_data() {
        QTest::addColumn<QStringList>("road");
        QTest::addColumn<bool>("boosted");   // the Boost marker stands at the end
        QTest::addColumn<bool>("on_record"); // changes are on record at the end
        QTest::newRow("preview") << QStringList{"preview"} << false << false;
        QTest::newRow("boost") << QStringList{"boost"} << true << true;
        QTest::newRow("preview, then boost") << QStringList{"preview", "boost"} << true << true;
        QTest::newRow("boost, undo one") << QStringList{"boost", "undo one"} << true << true;
        QTest::newRow("boost, undo everything") << QStringList{"boost", "undo everything"} << false << false;
        QTest::newRow("boost, drift, re-apply") << QStringList{"boost", "re-apply"} << true << true;
    }
    void roads() {
        QFETCH(QStringList, road);
        QFETCH(bool, boosted);
        QFETCH(bool, on_record);
        Rig rig;
        QVERIFY2(rig.open(), "the window or its catalogue did not come up");
        agree(rig.read(), rig.w->ctx->tweak_status);
        if (QTest::currentTestFailed()) return;

        std::optional<BoostMarker> marker;
        Figures before;
        QString undone;
        for (const QString& step : road) {
            before = rig.read();
            marker = boost_marker();
            if (step == "boost") {
                QVERIFY(rig.boost());
                // What the Optimize page counted is what went in and what the hero card names.
                const auto m = boost_marker();
                QVERIFY(m);
                QCOMPARE(m->verified, rig.optimize->c_applied->text().toInt());
                QCOMPARE(m->verified, summary().changes);
                QVERIFY(!rig.w->ctx->tweak_status.isEmpty());
            } else if (step == "preview") {
                const QByteArray state = rig.pc.state();
                QVERIFY(rig.preview());
                QCOMPARE(rig.pc.state(), state);
                const int change = int(rig.optimize->preview_results->pile("change").size());
                QVERIFY(change > 0);
                QCOMPARE(rig.optimize->preview_results->call_text()->text(),
                         QStringLiteral("%1 changes are ready. Boost applies them.").arg(change));
                // The value column reads now and after on every row of what would change.
                QTableWidget* t = rig.optimize->preview_results->table();
                for (int r = 0; r < t->rowCount(); ++r)
                    QVERIFY2(t->item(r, 2)->text().contains("\u2192"), qPrintable(t->item(r, 1)->text()));
            } else if (step == "undo one") {
                QVERIFY(!before.undo_rows.isEmpty());
                undone = before.undo_rows.keys().first();
                QVERIFY(rig.undo(undone));
                QVERIFY2(rig.recovery->tweak_status_label()->text().contains(": put back "),
                         qPrintable(rig.recovery->tweak_status_label()->text()));
                QVERIFY(rig.recovery->status_label()->isHidden());
            } else if (step == "undo everything") {
                QVERIFY(rig.undo({}));
                QVERIFY2(rig.recovery->status_label()->text().startsWith("Put back "),
                         qPrintable(rig.recovery->status_label()->text()));
            } else if (step == "re-apply") {
                QVERIFY(rig.drift_and_reapply());
            }
            const Figures now = rig.read();
            agree(now, rig.w->ctx->tweak_status);
            if (QTest::currentTestFailed()) return;

            // What each road itself must leave.
            if (step == "undo one") {
                QVERIFY(!now.undo_rows.contains(undone));
                QVERIFY(!now.chips.contains(undone));
                QVERIFY(!now.history_tweaks.contains(undone));
                QCOMPARE(number(now.tweaks), number(before.tweaks) - 1);
            } else if (step == "re-apply") {
                // The marker keeps the last complete Boost; the banner is gone with the drift.
                const auto m = boost_marker();
                QVERIFY(m && marker);
                QCOMPARE(m->verified, marker->verified);
                QCOMPARE(m->when, marker->when);
                QVERIFY(!now.drift_banner);
                QCOMPARE(platform::reg_read(platform::RegHive::LocalMachine,
                                            "SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers",
                                            "HwSchMode")
                             ->number,
                         2u);
                QVERIFY(QStringList({"verified", "pending"})
                            .contains(rig.w->ctx->tweak_status.value("p2").toString()));
            } else if (step == "boost" && road.contains("preview")) {
                // The preview card keeps its piles but no longer says their changes are waiting.
                QCOMPARE(rig.optimize->preview_results->call_text()->text(),
                         QString("The last Boost applied these. Preview again to see what is left."));
                QVERIFY(rig.optimize->preview_results->boost_button()->isHidden());
            }
        }
        const QString name = QString(QTest::currentDataTag()).replace(", ", "-").replace(' ', '_');
        const QStringList problems = rig.shoot(name);
        // Every problem, not only the first screenful, stands beside the pictures.
        QFile list(testing::bin_dir() + "/road-" + name + "-problems.txt");
        if (list.open(QIODevice::WriteOnly | QIODevice::Truncate)) list.write(problems.join("\n").toUtf8());
        QVERIFY2(
            problems.isEmpty(),
            qPrintable(QString("%1 problems, the first: %2").arg(problems.size()).arg(problems.value(0))));
        const Figures end = rig.read();
        QCOMPARE(boost_marker().has_value(), boosted);
        QCOMPARE(summary().changes > 0, on_record);
        QCOMPARE(end.kicker == "Stock", !boosted);
        QCOMPARE(rig.dialogs->unplanned, 0);
    }
};

QTEST_MAIN(TestAgreement)
#include "tst_agreement.moc"
