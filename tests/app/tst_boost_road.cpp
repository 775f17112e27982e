// The Boost road on the real window: the main window with its real Optimize and Tweaks pages, the
// real Context, the stand-in engine on a fresh simulated PC without administrator rights. The test
// clicks the page's own controls and answers the in-window dialogs by pressing their buttons.
#include "app/config.h"
#include "app/main/chrome.h"
#include "app/main/context.h"
#include "app/main/window.h"
#include "app/pages/frame.h"
#include "app/pages/optimize.h"
#include "app/pages/presets_card.h"
#include "app/pages/preview.h"
#include "app/pages/tweaks.h"
#include "app/presets.h"
#include "app/shared.h"
#include "app/theme.h"
#include "app/tweaks/runner.h"
#include "app/widgets/controls.h"
#include "app/widgets/gauges.h"
#include "app/widgets/modal.h"
#include "platform/registry.h"
#include "testlib/dialogs.h"
#include "testlib/pictures.h"
#include "testlib/testlib.h"

#include <QAbstractButton>
#include <QChildEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace zelto;

namespace {

using testing::read_obj;
using testing::reg_now;

// Engine work (an elevated Boost, its check and its undo) gets generous limits.
constexpr int ENGINE_MS = 90000;

// What one in-window dialog showed: its title and every label's text.
struct Shown {
    QString title;
    QStringList texts;
    QString pressed;
    QString all() const { return texts.join("\n"); }
};

// Answers the dialogs that open over the window by pressing the button with the next planned text,
// in turn; an empty text presses Escape. A dialog beyond the plan is dismissed with Escape and
// counted, so the test can tell.
class Dialogs : public QObject {
public:
    explicit Dialogs(QWidget* window) : m_window(window) {
        auto* poll = new QTimer(this);
        poll->setInterval(5);
        connect(poll, &QTimer::timeout, this, [this] { answer(); });
        poll->start();
    }
    void plan(const QStringList& presses) { m_plan << presses; }
    QList<Shown> shown;
    int unplanned = 0;
    QStringList titles() const {
        QStringList out;
        for (const Shown& s : shown)
            out << s.title;
        return out;
    }

private:
    void answer() {
        for (Modal* m : m_window->findChildren<Modal*>()) {
            if (!m->isVisible() || m->property("answered").toBool()) continue;
            m->setProperty("answered", true);
            Shown s;
            for (QLabel* l : m->findChildren<QLabel*>())
                s.texts << l->text();
            s.title = s.texts.value(0);
            if (m_plan.isEmpty()) ++unplanned;
            s.pressed = m_plan.isEmpty() ? QString() : m_plan.takeFirst();
            shown << s;
            if (s.pressed.isEmpty()) {
                QTest::keyClick(m, Qt::Key_Escape);
                return;
            }
            for (QAbstractButton* b : m->buttons())
                if (b->text() == s.pressed) {
                    QTest::mouseClick(b, Qt::LeftButton);
                    return;
                }
            qWarning() << "no button" << s.pressed << "in" << s.title;
            QTest::keyClick(m, Qt::Key_Escape);
            return;
        }
    }
    QWidget* m_window;
    QStringList m_plan;
};


QStringList backups() {
    QStringList out;
    for (const QString& n : list_dir(path_join(env("ProgramData"), "Zelto")))
        if (n.startsWith("backup_")) out << path_join(env("ProgramData"), "Zelto", n);
    return out;
}

// The tweak ids a backup file holds changes of.
QSet<QString> backup_tweaks(const QString& file) {
    QSet<QString> ids;
    for (const QJsonValue& c : read_obj(file).value("Changes").toArray())
        ids << c.toObject().value("Tweak").toString();
    return ids;
}

// The ids of the engine log's tweak heads ("▸ [p2] GPU scheduling").
QStringList tweak_heads(const QString& log, const QJsonArray& catalogue) {
    QStringList ids;
    static const QRegularExpression head(QStringLiteral(u"^\u25B8 \\[(\\w+)\\] (.*)$"),
                                         QRegularExpression::MultilineOption);
    for (auto it = head.globalMatch(log); it.hasNext();) {
        auto m = it.next();
        for (const QJsonValue& v : catalogue)
            if (v["id"].toString() == m.captured(1) && v["name"].toString() == m.captured(2)) {
                ids << m.captured(1);
                break;
            }
    }
    return ids;
}

// A window on a fresh simulated PC, its catalogue loaded from the stand-in engine.
struct Rig {
    testing::TempMachine pc;
    Settings settings;
    std::unique_ptr<MainWindow> w;
    OptimizePage* page = nullptr;
    TweaksPage* tweaks = nullptr;
    std::unique_ptr<Dialogs> dialogs;
    std::unique_ptr<testing::ToastLog> toasts; // every toast the window showed, with its kind

    // Opens the window; false when the engine's catalogue did not arrive.
    bool open() {
        w = std::make_unique<MainWindow>(settings, QJsonObject{{"name", "Developer"}, {"id", "dev"}});
        w->relaunch = [] {};
        dialogs = std::make_unique<Dialogs>(w.get());
        toasts = std::make_unique<testing::ToastLog>(w.get());
        page = qobject_cast<OptimizePage*>(w->pages.value("optimize"));
        tweaks = qobject_cast<TweaksPage*>(w->pages.value("tweaks"));
        if (!page || !tweaks) return false;
        w->show();
        // Tall enough that the whole Optimize page shows in a picture.
        w->resize(1280, 1560);
        if (!QTest::qWaitForWindowExposed(w.get())) return false;
        if (!QTest::qWaitFor(
                [&] { return page->catalog().size() > 10 && w->_info && w->_info->isFinished(); }, ENGINE_MS))
            return false;
        QTest::mouseClick(w->rail->button("optimize"), Qt::LeftButton);
        return w->current_page() == "optimize" && page->isVisible();
    }
    ~Rig() {
        if (page)
            (void)QTest::qWaitFor([&] { return page->run()->phase() == BoostRun::Phase::Idle; }, ENGINE_MS);
        dialogs.reset();
        toasts.reset();
        w.reset();
    }

    CategoryToggle* row(const QString& name) const {
        for (CategoryToggle* r : page->cat_toggles)
            if (r->name == name) return r;
        return nullptr;
    }
    // Clicks the category switches until exactly these are on; an advanced one is confirmed.
    void choose(const QStringList& cats) {
        for (CategoryToggle* r : page->cat_toggles) {
            if (r->checked() == cats.contains(r->name)) continue;
            if (!r->checked() && ADVANCED_CATS().contains(r->name) && !page->confirmed.contains(r->name))
                dialogs->plan({"Turn on"});
            QTest::mouseClick(r->toggle, Qt::LeftButton);
        }
    }
    // The count line the settings and the switched-on categories call for.
    QString expected_count() const {
        const QStringList skip = settings.list("skip_tweaks");
        const QStringList include = settings.list("include_tweaks");
        const QStringList cats = page->_selected_cats();
        int n = 0;
        for (const QJsonValue& v : page->catalog()) {
            const QString id = v["id"].toString();
            if (cats.contains(v["cat"].toString()) && !skip.contains(id) &&
                (!v["optin"].toBool() || include.contains(id)))
                ++n;
        }
        return QString("%1 %2 selected across %3 %4")
            .arg(n)
            .arg(n == 1 ? "tweak" : "tweaks")
            .arg(cats.size())
            .arg(cats.size() == 1 ? "category" : "categories");
    }
    QString log() const { return page->log_view->toPlainText(); }
    bool idle() const { return page->run()->phase() == BoostRun::Phase::Idle && !w->ctx->is_busy(); }
    QJsonObject statuses() const { return tweaks::load(tweaks::status_path()).value("statuses").toObject(); }
    // A card of the Tweaks page as it shows once in view (a page out of view brings its cards up to
    // date when it is next shown); the page that was in front comes back.
    TweakCard* card(const QString& id) const {
        const QString was = w->current_page();
        w->navigate("tweaks");
        (void)QTest::qWaitFor([this] { return !tweaks->laying_out(); }, ENGINE_MS);
        w->navigate(was);
        for (TweakCard* c : tweaks->cards)
            if (c->id() == id) return c;
        return nullptr;
    }
    // A picture of the window in the build folder, once pending layouts have settled: its
    // problems (blank, text cut off or unreadable), empty when there are none.
    QStringList save(const QString& name) const { return testing::save_picture(w.get(), name); }
};

void set_uac(const testing::TempMachine& pc, const QString& answer) {
    QVERIFY(pc.edit([&](QJsonObject& d) {
        d["admin"] = false;
        d["uac"] = QJsonObject{{"answer", answer}};
    }));
}

#define OPEN(rig) QVERIFY2((rig).open(), "the window or its catalogue did not come up")

} // namespace

class TestBoostRoad : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The look the program puts in place at its start.
        qApp->setStyleSheet(theme::stylesheet());
        theme::apply_motion(false);
    }

    // The main road: categories clicked, Boost now, the confirmation, the elevated run filling the
    // log and the counters, a tweak that did not stick undone and shown on the Tweaks page, the
    // statuses on disk, the restart offer, and nothing busy at the end.
    void boost_end_to_end() {
        Rig rig;
        OPEN(rig);
        QVERIFY(rig.log().contains("Applying changes will ask for administrator rights (one prompt)."));
        set_uac(rig.pc, "accept");
        // The engine holds on after its result, so the page can be seen while the run is still on.
        QVERIFY(rig.pc.set_knobs({{"verify_fail", QJsonArray{"p8"}},
                                  {"hang", 6},
                                  {"hang_at", "end"},
                                  {"fail_actions", QJsonArray{"boost"}}}));
        rig.choose({"Performance", "Latency"});
        QCOMPARE(rig.page->_selected_cats(), QStringList({"Performance", "Latency"}));
        QCOMPARE(rig.dialogs->titles(), QStringList({"Turn on Latency (advanced)?"}));
        QVERIFY(rig.page->count_line->text().endsWith("across 2 categories"));

        rig.dialogs->plan({"Boost now", "Later"});
        QTest::mouseClick(rig.page->boost_btn, Qt::LeftButton);
        QCOMPARE(rig.dialogs->shown.size(), 2);
        const Shown& confirm = rig.dialogs->shown[1];
        QCOMPARE(confirm.title, QString("Apply Zelto tweaks?"));
        QVERIFY2(confirm.all().contains("This will run <b>2</b> categories of tweaks."),
                 qPrintable(confirm.all()));
        QVERIFY(confirm.all().contains("Latency (advanced) keeps the CPU"));
        QVERIFY(!confirm.all().contains("Security trade-offs"));

        // During the run: busy, the controls off, the log and the counters filling.
        QVERIFY(rig.w->ctx->is_busy());
        QVERIFY(!rig.page->boost_btn->isEnabled());
        QVERIFY(!rig.page->preview_btn->isEnabled());
        QVERIFY(!rig.row("Performance")->toggle->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(rig.log().contains(QRegularExpression("Done\\. \\d+ applied")), ENGINE_MS);
        QVERIFY(rig.w->ctx->is_busy());
        QVERIFY(rig.page->c_applied->text().toInt() > 0);
        QVERIFY_PICTURE(rig.w.get(), "optimize-during.png");

        QTRY_VERIFY_WITH_TIMEOUT(rig.idle() && rig.dialogs->shown.size() == 3, ENGINE_MS);
        QCOMPARE(rig.dialogs->unplanned, 0);
        QCOMPARE(rig.dialogs->shown[2].title, QString("Restart to finish"));
        QVERIFY(rig.page->run()->reboot_pending());

        // The log and the counters.
        const QString log = rig.log();
        auto done = QRegularExpression(R"(Done\. (\d+) applied, (\d+) skipped, (\d+) failed\.)").match(log);
        QVERIFY(done.hasMatch());
        QCOMPARE(rig.page->c_applied->text(), done.captured(1));
        QCOMPARE(rig.page->c_skipped->text(), done.captured(2));
        QCOMPARE(rig.page->c_failed->text(), done.captured(3));
        QStringList heads = tweak_heads(log, rig.page->catalog());
        QVERIFY(heads.contains("p8"));
        QVERIFY(heads.contains("p2"));
        for (const QString& id : heads) {
            const QString cat = [&] {
                for (const QJsonValue& v : rig.page->catalog())
                    if (v["id"].toString() == id) return v["cat"].toString();
                return QString();
            }();
            QVERIFY2(cat == "Performance" || cat == "Latency", qPrintable(id));
        }
        QVERIFY(log.contains(QRegularExpression(R"(\[p8\] .+ did not stick: .+\. Undoing it\.)")));
        QVERIFY(log.contains(
            QRegularExpression(R"(Undid [1-9]\d* change\(s\) from the tweaks that did not stick\.)")));
        QVERIFY(log.contains(QRegularExpression(R"(Checked: .*1 failed)")));
        QTRY_VERIFY(rig.toasts->seen().contains(
            "warn: A few tweaks did not stick, so Zelto undid them. The log says which."));
        QCOMPARE(rig.page->status_chip->text(), QString("Idle"));
        QVERIFY(rig.page->boost_btn->isEnabled());
        QVERIFY(rig.row("Performance")->toggle->isEnabled());

        // The undo put p8 back, and only p8.
        QStringList files = backups();
        QCOMPARE(files.size(), 1);
        int p8 = 0;
        const QJsonObject backup = read_obj(files.first());
        QJsonArray changes = backup.value("Changes").toArray();
        for (const QJsonValue& v : backup.value("Reverted").toArray())
            changes.append(v);
        for (const QJsonValue& v : changes) {
            QJsonObject c = v.toObject();
            if (c.value("Type").toString() != "Registry") continue;
            const bool undone = c.value("Tweak").toString() == "p8";
            p8 += undone;
            QJsonValue want = undone ? c.value("OldValue") : c.value("NewValue");
            auto now = reg_now(c);
            if (want.isNull())
                QVERIFY2(!now, qPrintable(c.value("Desc").toString()));
            else if (want.isDouble()) {
                QVERIFY2(now, qPrintable(c.value("Desc").toString()));
                QCOMPARE(now->number, static_cast<std::uint64_t>(want.toDouble()));
            }
        }
        QVERIFY(p8 > 0);

        // The statuses on disk, in the Context, and on the Tweaks page's cards.
        const QJsonObject statuses = rig.statuses();
        QCOMPARE(statuses.value("p8").toString(), QString("failed"));
        QCOMPARE(statuses.value("p2").toString(), QString("pending"));
        int verified = 0;
        for (auto it = statuses.begin(); it != statuses.end(); ++it) {
            if (it.key() != "p8") QVERIFY2(it.value().toString() != "failed", qPrintable(it.key()));
            verified += it.value().toString() == "verified";
        }
        QVERIFY(verified > 0);
        QCOMPARE(rig.w->ctx->tweak_status, statuses);
        QVERIFY_PICTURE(rig.w.get(), "optimize-after.png");

        QTest::mouseClick(rig.w->rail->button("tweaks"), Qt::LeftButton);
        QCOMPARE(rig.w->current_page(), QString("tweaks"));
        QVERIFY(rig.card("p8") && rig.card("p8")->status_chip());
        QCOMPARE(rig.card("p8")->status_chip()->text(), QString("Undone"));
        QCOMPARE(rig.card("p8")->status_chip()->toolTip(), tweaks::STATUS_TEXT().value("failed"));
        for (auto it = statuses.begin(); it != statuses.end(); ++it)
            if (TweakCard* c = rig.card(it.key())) QVERIFY2(c->status_chip(), qPrintable(it.key()));
        // A card of a category that did not run carries no chip.
        QVERIFY(!statuses.contains("n1"));
        QVERIFY(rig.card("n1") && !rig.card("n1")->status_chip());
        rig.tweaks->state_filter()->setCurrentIndex(1);
        QVERIFY(rig.tweaks->passing().contains(rig.card("p8")));
        QVERIFY_PICTURE(rig.w.get(), "tweaks-after.png");
        QVERIFY(!rig.w->ctx->is_busy());
    }

    // A preview runs inline (the administrator prompt would be declined), changes nothing and
    // fills the preview card.
    void preview_end_to_end() {
        Rig rig;
        OPEN(rig);
        set_uac(rig.pc, "decline");
        rig.choose({"Performance", "Network"});
        const QByteArray before = rig.pc.state();
        PreviewResults* card = rig.page->preview_results;
        QCOMPARE(card->state_chip()->text(), QString("Not run yet"));
        QTest::mouseClick(rig.page->preview_btn, Qt::LeftButton);
        QVERIFY(rig.w->ctx->is_busy());
        QCOMPARE(rig.page->status_chip->text().isEmpty(), false);
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), ENGINE_MS);
        QVERIFY(rig.dialogs->shown.isEmpty());
        QCOMPARE(rig.pc.state(), before);
        QVERIFY(backups().isEmpty());
        QVERIFY(!exists(tweaks::status_path()));
        QVERIFY(rig.log().contains("Preview complete. Nothing was changed."));
        QTRY_VERIFY(rig.toasts->seen().contains("ok: Preview complete. The results are at the top right."));

        const int entries = int(rig.page->run()->preview_entries().size());
        QCOMPARE(tweak_heads(rig.log(), rig.page->catalog()).size(), entries);
        QVERIFY(entries > 0);
        int total = 0;
        for (const Pile& p : PILES()) {
            const int n = int(card->pile(p.key).size());
            QCOMPARE(card->count_label(p.key)->text(), QString::number(n));
            total += n;
        }
        QCOMPARE(total, entries);
        const int change = int(card->pile("change").size());
        QVERIFY(change > 0); // a fresh PC has things to change
        QCOMPARE(card->score_label()->text(), QString::number(preview_score(total - change, total)));
        QVERIFY(card->score_label()->text().toInt() < 100);
        QVERIFY(!card->running());
        QVERIFY_PICTURE(rig.w.get(), "optimize-preview.png");
        QVERIFY(card->call_to_action()->isVisible());
        // The card's own Boost asks the same confirmation as the page's button.
        rig.dialogs->plan({"Cancel"});
        QTest::mouseClick(card->boost_button(), Qt::LeftButton);
        QCOMPARE(rig.dialogs->titles(), QStringList({"Apply Zelto tweaks?"}));
        QVERIFY(rig.idle());
    }

    void no_restore_point_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("changed");
        QTest::newRow("go back") << "Go back" << false;
        QTest::newRow("continue anyway") << "Continue anyway" << true;
    }
    void no_restore_point() {
        QFETCH(QString, answer);
        QFETCH(bool, changed);
        Rig rig;
        OPEN(rig);
        set_uac(rig.pc, "accept");
        QVERIFY(rig.pc.set_knobs({{"no_restore_point", true}}));
        rig.choose({"Performance"});
        const QByteArray before = rig.pc.state();
        rig.dialogs->plan({"Boost now", answer, "Later"});
        QTest::mouseClick(rig.page->boost_btn, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(rig.dialogs->shown.size() >= 2, ENGINE_MS);
        const Shown& q = rig.dialogs->shown[1];
        QCOMPARE(q.title, QString("No restore point could be made"));
        QVERIFY(
            q.all().contains("System Restore is turned off on this PC, so no restore point could be made."));
        QVERIFY(q.all().contains("Zelto's own per-change backup would be the only undo."));
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle() && rig.dialogs->shown.size() == (changed ? 3 : 2), ENGINE_MS);
        QCOMPARE(rig.dialogs->shown.size(), changed ? 3 : 2);
        QCOMPARE(rig.dialogs->unplanned, 0);
        QCOMPARE(backups().size(), changed ? 1 : 0);
        QCOMPARE(rig.pc.state() != before, changed);
        QCOMPARE(exists(tweaks::status_path()), changed);
        QCOMPARE(rig.log().contains("going on as you allowed"), changed);
        if (changed) {
            QCOMPARE(rig.dialogs->shown[2].title, QString("Restart to finish"));
            QVERIFY(rig.page->c_applied->text().toInt() > 0);
        } else {
            QCOMPARE(rig.page->c_applied->text(), QString("0"));
        }
        QCOMPARE(rig.page->status_chip->text(), QString("Idle"));
        QVERIFY(rig.page->boost_btn->isEnabled());
    }

    // A re-apply (the Dashboard's entry) runs only its ids and merges their statuses.
    void reapply_runs_only_its_ids() {
        Rig rig;
        OPEN(rig);
        set_uac(rig.pc, "accept");
        tweaks::record(tweaks::status_path(), {{"x6", "verified"}, {"n2", "blocked"}, {"p2", "failed"}},
                       {{"n2", "old reason"}});
        rig.w->ctx->tweak_status = rig.statuses();
        rig.tweaks->refresh_status();
        rig.choose({"Input"}); // the categories play no part in a re-apply
        rig.dialogs->plan({"Re-apply", "Later"});
        bool called = false;
        rig.page->reapply({"p2", "p8"}, [&] { called = true; });
        QCOMPARE(rig.dialogs->titles().value(0), QString("Re-apply 2 tweak(s)?"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle() && called && rig.dialogs->shown.size() == 2, ENGINE_MS);
        QCOMPARE(rig.dialogs->shown[1].title, QString("Restart to finish"));
        QCOMPARE(tweak_heads(rig.log(), rig.page->catalog()), QStringList({"p2", "p8"}));
        QStringList files = backups();
        QCOMPARE(files.size(), 1);
        QCOMPARE(backup_tweaks(files.first()), (QSet<QString>{"p2", "p8"}));
        const QJsonObject s = rig.statuses();
        QCOMPARE(s.value("x6").toString(), QString("verified"));
        QCOMPARE(s.value("n2").toString(), QString("blocked"));
        QCOMPARE(s.value("p2").toString(), QString("pending"));
        QCOMPARE(s.value("p8").toString(), QString("verified"));
        QCOMPARE(s.size(), 4);
        QCOMPARE(rig.w->ctx->tweak_status, s);
        QCOMPARE(rig.card("p2")->status_chip()->text(), QString("After restart"));
        QCOMPARE(rig.card("n2")->status_chip()->toolTip(), QString("old reason"));
        QCOMPARE(rig.card("p8")->status_chip()->text(), QString("Verified"));
    }

    void declined_prompt() {
        Rig rig;
        OPEN(rig);
        set_uac(rig.pc, "decline");
        rig.choose({"Performance"});
        const QByteArray before = rig.pc.state();
        rig.dialogs->plan({"Boost now"});
        QTest::mouseClick(rig.page->boost_btn, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), ENGINE_MS);
        QTRY_VERIFY_WITH_TIMEOUT(
            rig.toasts->seen().contains("error: Administrator rights were declined. Nothing was changed."), 10000);
        QVERIFY(rig.log().contains("Administrator rights were declined. Nothing was changed."));
        QCOMPARE(rig.dialogs->shown.size(), 1);
        QCOMPARE(rig.pc.state(), before);
        QVERIFY(backups().isEmpty());
        QVERIFY(!exists(tweaks::status_path()));
        QCOMPARE(rig.page->status_chip->text(), QString("Idle"));
        QVERIFY(rig.page->boost_btn->isEnabled());
        QVERIFY(rig.page->preview_btn->isEnabled());
    }

    void refused_while_busy_data() {
        QTest::addColumn<bool>("own_preview");
        QTest::newRow("another page holds the flag") << false;
        QTest::newRow("the page's own preview runs") << true;
    }
    // Boost is refused while another run holds the busy flag: a toast, no question, no run.
    void refused_while_busy() {
        QFETCH(bool, own_preview);
        Rig rig;
        OPEN(rig);
        set_uac(rig.pc, "accept");
        rig.choose({"Performance"});
        if (own_preview) {
            QVERIFY(rig.pc.set_knobs({{"hang", 3}, {"fail_actions", QJsonArray{"boost"}}}));
            QTest::mouseClick(rig.page->preview_btn, Qt::LeftButton);
            QVERIFY(rig.page->run()->audit_run());
        } else {
            rig.w->ctx->set_busy(true);
        }
        QVERIFY(rig.w->ctx->is_busy());
        const QByteArray before = rig.pc.state();
        // The button where it is enabled, and the entry the Dashboard's hero card uses.
        if (rig.page->boost_btn->isEnabled()) QTest::mouseClick(rig.page->boost_btn, Qt::LeftButton);
        rig.page->_boost();
        QTRY_VERIFY(rig.toasts->seen().contains("warn: " + BUSY_TEXT));
        QVERIFY(rig.dialogs->shown.isEmpty());
        if (!own_preview) {
            QVERIFY(rig.page->run()->runner() == nullptr);
            rig.w->ctx->set_busy(false);
        }
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), ENGINE_MS);
        QVERIFY(rig.dialogs->shown.isEmpty());
        QCOMPARE(rig.pc.state(), before);
        QVERIFY(backups().isEmpty());
    }

    // A preset tile clicked on the page: its categories switched on, the counts, and the Tweaks
    // page rebuilt on the new skip list.
    void presets_data() {
        QTest::addColumn<QString>("key");
        for (const QString& key : ORDER())
            QTest::newRow(qPrintable(key)) << key;
    }
    void presets() {
        QFETCH(QString, key);
        Rig rig;
        OPEN(rig);
        PresetTile* tile = rig.page->presets->tiles.value(key);
        QVERIFY(tile);
        QTest::mouseClick(tile, Qt::LeftButton);
        QCOMPARE(current(rig.settings), key);
        QVERIFY(tile->in_use()->isVisibleTo(tile));
        QCOMPARE(rig.page->_selected_cats(), PRESETS().value(key).categories);
        const QStringList skip = rig.settings.list("skip_tweaks");
        const QStringList include = rig.settings.list("include_tweaks");
        int n = 0;
        for (const QJsonValue& v : rig.page->catalog()) {
            const QJsonObject e = v.toObject();
            const bool on = tweak_on(e, skip, include);
            if (on && !skip.contains(e["id"].toString()) &&
                rig.page->_selected_cats().contains(e["cat"].toString()))
                ++n;
            QVERIFY2(rig.card(e["id"].toString()), qPrintable(e["id"].toString()));
            QCOMPARE(rig.card(e["id"].toString())->toggle()->isChecked(), on);
        }
        QVERIFY(rig.page->count_line->text().startsWith(QString("%1 tweak").arg(n)));
        QCOMPARE(rig.page->count_line->text(), rig.expected_count());
        // An advanced category the preset turned on asks nothing when switched off and on again.
        for (const QString& cat : ADVANCED_CATS())
            if (PRESETS().value(key).categories.contains(cat)) {
                QTest::mouseClick(rig.row(cat)->toggle, Qt::LeftButton);
                QTest::mouseClick(rig.row(cat)->toggle, Qt::LeftButton);
                QVERIFY(rig.row(cat)->checked());
            }
        QTest::qWait(50);
        QVERIFY(rig.dialogs->shown.isEmpty());
        QTRY_VERIFY(rig.toasts->seen().value(0).startsWith("ok: " + PRESETS().value(key).name + ": "));
    }

    // The Optimize page's counts after switches flipped on the Tweaks page, row by row.
    void counts_follow_the_tweaks_page_data() {
        QTest::addColumn<QStringList>("flips");
        QTest::addColumn<bool>("enable_all");
        QTest::newRow("nothing flipped") << QStringList{} << false;
        QTest::newRow("ordinary tweaks off") << QStringList{"p2", "p8", "i4"} << false;
        QTest::newRow("an opt-in tweak on") << QStringList{"p14"} << false;
        QTest::newRow("a whole category off") << QStringList{"Input"} << false;
        QTest::newRow("off, then Enable all") << QStringList{"p2", "n1", "p14"} << true;
    }
    void counts_follow_the_tweaks_page() {
        QFETCH(QStringList, flips);
        QFETCH(bool, enable_all);
        Rig rig;
        OPEN(rig);
        QTest::mouseClick(rig.w->rail->button("tweaks"), Qt::LeftButton);
        QTRY_VERIFY(!rig.tweaks->laying_out()); // every card is in once the page has laid them out
        for (const QString& flip : flips) {
            // A category's name switches off every card of it that is on.
            if (ADVANCED_CATS().contains(flip) || flip == "Input") {
                for (TweakCard* c : rig.tweaks->cards)
                    if (c->entry()["cat"].toString() == flip && c->toggle()->isChecked())
                        c->toggle()->click();
                continue;
            }
            QVERIFY2(rig.card(flip), qPrintable(flip));
            rig.card(flip)->toggle()->click();
        }
        if (enable_all) QTest::mouseClick(rig.tweaks->enable_all_button(), Qt::LeftButton);
        QTest::mouseClick(rig.w->rail->button("optimize"), Qt::LeftButton);
        QCOMPARE(rig.w->current_page(), QString("optimize"));
        QCOMPARE(rig.page->count_line->text(), rig.expected_count());
        const QStringList skip = rig.settings.list("skip_tweaks");
        const QStringList include = rig.settings.list("include_tweaks");
        for (CategoryToggle* row : rig.page->cat_toggles) {
            int n = 0;
            for (const QJsonValue& v : rig.page->catalog())
                n += v["cat"].toString() == row->name && tweak_on(v.toObject(), skip, include);
            const QString want = n == 0 ? "none" : QString("%1 %2").arg(n).arg(n == 1 ? "tweak" : "tweaks");
            QCOMPARE(row->count->text(), want);
        }
        if (flips.contains("Input")) QCOMPARE(rig.row("Input")->count->text(), QString("none"));
    }

    // A profile exported through the card's button and imported again through the other one
    // brings back the choices, whatever was chosen in between.
    void profile_round_trip_data() {
        QTest::addColumn<QStringList>("skip");
        QTest::addColumn<QStringList>("include");
        QTest::addColumn<QString>("preset"); // chosen before the export, or none
        QTest::newRow("defaults") << QStringList{} << QStringList{} << "";
        QTest::newRow("skips and opt-ins") << QStringList{"p2", "i4"} << QStringList{"p14"} << "";
        QTest::newRow("a preset with advanced categories") << QStringList{} << QStringList{} << "max";
    }
    void profile_round_trip() {
        QFETCH(QStringList, skip);
        QFETCH(QStringList, include);
        QFETCH(QString, preset);
        Rig rig;
        OPEN(rig);
        if (!preset.isEmpty()) QTest::mouseClick(rig.page->presets->tiles.value(preset), Qt::LeftButton);
        if (!skip.isEmpty() || !include.isEmpty()) {
            // The choices made on the Tweaks page's switches (some are scrolled out of view).
            QTest::mouseClick(rig.w->rail->button("tweaks"), Qt::LeftButton);
            for (const QString& id : skip + include)
                rig.card(id)->toggle()->click();
            QTest::mouseClick(rig.w->rail->button("optimize"), Qt::LeftButton);
        }
        const QStringList want_skip = rig.settings.list("skip_tweaks");
        const QStringList want_include = rig.settings.list("include_tweaks");
        QStringList sorted = skip;
        sorted.sort();
        if (preset.isEmpty()) QCOMPARE(want_skip, sorted);
        // The counts follow the Tweaks page's changes once the page is in view again.
        QCOMPARE(rig.page->count_line->text(), rig.expected_count());
        const QStringList want_cats = rig.page->_selected_cats();
        const QString want_counts = rig.page->count_line->text();

        QTemporaryDir dir;
        const QString path = dir.filePath("mine.zelto");
        rig.page->presets->save_chooser = [&](QWidget*, const QString&, const QString&, const QString&) {
            return path;
        };
        rig.page->presets->open_chooser = [&](QWidget*, const QString&, const QString&, const QString&) {
            return path;
        };
        QTest::mouseClick(rig.page->presets->export_button(), Qt::LeftButton);
        QVERIFY(QFile::exists(path));

        // Something else in between.
        QTest::mouseClick(rig.page->presets->tiles.value("safe"), Qt::LeftButton);
        rig.settings.set("include_tweaks", QJsonArray{"x15"});
        QVERIFY(rig.settings.list("skip_tweaks") != want_skip || want_include != QStringList{"x15"});

        rig.dialogs->plan({"Use it"});
        QTest::mouseClick(rig.page->presets->import_button(), Qt::LeftButton);
        QCOMPARE(rig.dialogs->shown.size(), 1);
        QVERIFY(rig.dialogs->shown[0].title.startsWith("Use the profile "));
        QCOMPARE(rig.settings.list("skip_tweaks"), want_skip);
        QCOMPARE(rig.settings.list("include_tweaks"), want_include);
        QCOMPARE(rig.page->_selected_cats(), want_cats);
        QCOMPARE(rig.page->count_line->text(), want_counts);
        for (const QJsonValue& v : rig.page->catalog()) {
            const QJsonObject e = v.toObject();
            QCOMPARE(rig.card(e["id"].toString())->toggle()->isChecked(),
                     tweak_on(e, want_skip, want_include));
        }
    }
};

QTEST_MAIN(TestBoostRoad)
#include "tst_boost_road.moc"
