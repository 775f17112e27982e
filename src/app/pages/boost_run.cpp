/*
 * Carries a boost from the button press to its recorded outcome. start() checks the request and
 * builds the arguments, launch() runs the engine on them, and on_event() passes what the engine
 * reports to the view. When a real run ends with a backup, a second engine run verifies it,
 * judge_and_record() stores the statuses, and a third run undoes the tweaks that did not hold.
 * m_phase tells which of these steps is active; finish() or on_failed() sets it back to Idle and
 * releases the view. Handlers compare their runner with the current one, so late signals of a
 * replaced runner are dropped.
 */
#include "app/pages/boost_run.h"

#include "app/engine.h"
#include "app/games.h"
#include "app/shared.h"
#include "app/theme.h"
#include "app/tweak_text.h"
#include "app/tweaks/catalog.h"
#include "app/tweaks/model.h"
#include "app/widgets/modal.h"

#include <QSet>
#include <QTimer>
#include <exception>

namespace zelto {
namespace {

const QString BUSY = QStringLiteral("Something is already running.");
const QString NO_CATALOGUE = QStringLiteral("The tweak list is still loading. Try again in a moment.");
// The log kinds a preview collects under its tweak; lines of other kinds are written to the log
// only.
const QStringList PREVIEW_KINDS = {"would", "ok", "skipped", "failed"};
// The restart asks for 20 s, and shutdown only schedules it, so it returns at once.
constexpr int RESTART_TIMEOUT_MS = 20000;

// The default stands in for a missing or null value only; an empty text that is present comes back
// empty.
QString text_of(const QJsonObject& e, const char* key, const QString& def = {}) {
    QJsonValue v = e.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return def;
    return json_text(v);
}

// A missing or non-numeric value reads as 0, so an incomplete event shows zeros instead of
// failing.
int int_of(const QJsonObject& e, const char* key) {
    return static_cast<int>(e.value(QLatin1String(key)).toDouble(0));
}

// The installed games the pre-checks look at: the Riot Client's games, then the cached library.
// A source that fails adds nothing.
QList<Game> installed_games() {
    QList<Game> games;
    try {
        games += from_riot();
    } catch (const std::exception&) {
    }
    try {
        games += load_cache();
    } catch (const std::exception&) {
    }
    return games;
}

// A whole-number load figure, when there is one.
std::optional<qint64> figure(const QJsonObject& side, const QString& key) {
    QJsonValue v = side.value(key);
    if (!v.isDouble()) return std::nullopt;
    return static_cast<qint64>(v.toDouble());
}

// A negative number brings its own sign, and zero has none: 5 gives "+5", 0 gives "0", -3 gives
// "-3".
QString signed_number(qint64 n) {
    return n > 0 ? QStringLiteral("+%1").arg(n) : QString::number(n);
}

void add_missing(QStringList& list, const QStringList& more) {
    for (const QString& id : more)
        if (!list.contains(id)) list << id;
}

} // namespace

// The answer is an optional button number. The questions built in this class put the confirming
// button second and go on only at 1, so no answer counts as a refusal.
std::optional<int> ask_in_window(QWidget* host, const BoostQuestion& q) {
    ModalOptions options;
    options.icon_name = q.icon;
    options.icon_color = q.icon_color;
    return Modal::ask(host, q.title, q.body, q.buttons, options);
}

BoostRun::BoostRun(BoostView& view, QObject* parent) : QObject(parent), m_view(view) {}

BoostRun::~BoostRun() {
    // Nothing of a run may reach a page that is gone; a thread object may not die while it runs.
    QList<QPointer<EngineRunner>> all = m_retired;
    all << m_runner << m_verify << m_undo;
    for (EngineRunner* r : all) {
        if (!r) continue;
        // The signals are cut before the stop: an ending run could otherwise still call a handler
        // that writes to the view or starts the next step. wait() then blocks until the thread has
        // ended, which the delete needs.
        disconnect(r, nullptr, this, nullptr);
        r->stop();
        r->wait();
        delete r;
    }
}

void BoostRun::log_intro() {
    m_view.log("section", "Ready.");
    m_view.log("dim", "Pick your categories and press Boost. Nothing runs until you do.");
    if (!is_admin()) m_view.log("note", "Applying changes will ask for administrator rights (one prompt).");
}

void BoostRun::reset_counters() {
    m_view.set_counters("0", "0", "0");
}

bool BoostRun::catalogue_ready() const {
    return !m_view.catalog().isEmpty();
}

// Sets all the signs of a running job together, so the steps of one run can call it again just to
// change the label. The shimmer stays until on_progress() has a real fraction to show.
void BoostRun::busy(bool on, const QString& label) {
    m_view.set_busy(on);
    m_view.set_controls_enabled(!on);
    m_view.set_shimmer(on);
    if (on)
        m_view.set_chip(label, theme::accent());
    else
        m_view.set_chip("Idle", theme::TEXT_3);
}

QString BoostRun::name_of(const QString& id) const {
    for (const QJsonValue& v : m_view.catalog()) {
        QJsonObject entry = v.toObject();
        if (json_text(entry.value("id")) == id) {
            QString name = json_text(entry.value("name"));
            return name.isEmpty() ? id : name;
        }
    }
    return id;
}

// Works out which tweaks the run would include and asks precheck() about those alone, so a tweak
// the user did not choose yields no refusal. A re-apply goes by its ids. A boost takes the chosen
// categories, minus the skipped ids, and an opt-in tweak only when include names it.
tweaks::IdTexts BoostRun::prechecks(bool reapply, const QStringList& cats, const QStringList& ids,
                                    const QStringList& skip, const QStringList& include) const {
    const QList<Game> games = installed_games();
    const QSet<QString> cat_set(cats.begin(), cats.end());
    const QSet<QString> id_set(ids.begin(), ids.end());
    const QSet<QString> skip_set(skip.begin(), skip.end());
    const QSet<QString> include_set(include.begin(), include.end());
    tweaks::IdTexts refused;
    for (const QJsonValue& v : m_view.catalog()) {
        QJsonObject entry = v.toObject();
        QString id = json_text(entry.value("id"));
        bool runs;
        if (reapply)
            runs = id_set.contains(id);
        else
            runs = cat_set.contains(json_text(entry.value("cat"))) && !skip_set.contains(id) &&
                   (!json_truthy(entry.value("optin")) || include_set.contains(id));
        if (!runs) continue;
        if (auto reason = tweaks::precheck(tweaks::build(entry), games)) refused.append({id, *reason});
    }
    return refused;
}

// A non-empty only list makes this a re-apply, which ignores the categories. A refused start still
// calls the waiting re-apply callback, so its caller is not left hanging; an accepted one leaves
// that to finish() or on_failed().
void BoostRun::start(const QString& action, const QStringList& cats, bool audit, const QStringList& only) {
    const bool reapply = !only.isEmpty();
    QString refusal;
    if (m_phase != Phase::Idle || m_view.is_busy())
        refusal = BUSY;
    else if (!reapply && !catalogue_ready())
        refusal = NO_CATALOGUE;
    if (!refusal.isEmpty()) {
        m_view.toast(refusal, "warn");
        // The member is emptied before the call, so the callback runs once, even if it leads to
        // another start.
        if (auto done = std::exchange(m_reapply_done, nullptr)) done();
        return;
    }

    m_view.clear_log();
    reset_counters();
    m_audit = audit;
    m_pv.clear();
    if (audit) m_view.preview_begin();

    m_reboot_pending = false;
    m_phase = Phase::Main;
    busy(true, audit ? "Preview" : "Boost");
    m_view.log("section", audit ? QStringLiteral("Previewing…") : QStringLiteral("Boost…"));

    const QStringList include = m_view.include();
    // A local copy: the ids added below count for this run and do not change the saved setting.
    QStringList skip = m_view.settings().list("skip_tweaks");
    add_missing(skip, tweaks::legacy_skip(m_view.catalog(), include));

    m_blocked.clear();
    // Kept as a member because judge_and_record() needs the refusals again, for the statuses and
    // for the reasons it stores.
    if (action == "boost") m_blocked = prechecks(reapply, cats, only, skip, include);
    QStringList refused_ids;
    for (const auto& [id, reason] : m_blocked) {
        m_view.log("note", QStringLiteral("[%1] %2").arg(id, reason));
        refused_ids << id;
    }
    // This keeps refused tweaks out of a boost. A re-apply sends no skip list; its refused ids are
    // left out of a.only further down.
    add_missing(skip, refused_ids);

    // A backup left from an earlier run would make on_done() verify that one if this run ended
    // without a result.
    m_verify_backup.reset();
    if (reapply) m_reapplied.clear();

    RunArgs a;
    a.reapply = reapply;
    a.audit = audit;
    for (const QString& game : m_view.selected_games()) {
        // The games go to the engine as one list joined by commas: a path that cannot be one item
        // of it leaves this game out, not the whole run.
        if (valid_list_item(game))
            a.games << game;
        else
            m_view.log("note", QStringLiteral("%1 is left out: its path holds a comma, a quote or a control "
                                              "character, which the list of target games cannot carry.")
                                   .arg(game));
    }
    // A preview leaves this false whatever the setting says; a real run sets it when the user has
    // turned restore points off.
    a.skip_rp = !audit && !m_view.settings().flag("restore_point_before_boost");
    if (reapply) {
        for (const QString& id : only)
            if (!refused_ids.contains(id) && !a.only.contains(id)) a.only << id;
        // The view is already marked busy and a callback may be waiting, so the way out leads
        // through finish() and not a bare return.
        if (a.only.isEmpty()) {
            // Every id was refused: the notes say why, and nothing runs.
            finish();
            return;
        }
    } else {
        a.categories = cats;
        a.skip = skip;
        a.include = include;
    }
    // no_restore_point() may have to launch the same run a second time, so the arguments are kept.
    // judge_and_record() also reads from them whether this was a re-apply, and of which ids.
    m_args = a;
    launch(a, false);
}

// Asks first, then hands over to start(). The callback is called on each way out as long as this
// object lives: here when nothing is started, later by whichever method ends the run.
void BoostRun::reapply(const QStringList& ids, std::function<void()> done) {
    if (m_phase != Phase::Idle || m_view.is_busy()) {
        m_view.toast(BUSY, "warn");
        if (done) done();
        return;
    }
    if (ids.isEmpty()) {
        // Nothing to re-apply: an empty id list would otherwise read as a Boost of nothing.
        if (done) done();
        return;
    }
    QStringList names;
    // The dialog names at most eight tweaks: with 11 ids it lists 8 and adds "and 3 more". Names
    // are escaped because the body is rich text.
    for (const QString& id : ids.mid(0, 8))
        names << "&bull; " + name_of(id).toHtmlEscaped();
    QString list = names.join("<br>");
    if (ids.size() > 8) list += QStringLiteral("<br>&bull; and %1 more").arg(ids.size() - 8);
    const QString intro =
        m_view.settings().flag("restore_point_before_boost")
            ? QStringLiteral("These were put back to their old values. Zelto will apply them again, with a "
                             "restore point first and every change recorded as usual.<br><br>")
            : QStringLiteral(
                  "These were put back to their old values. Zelto will apply them again, with "
                  "every change recorded as usual (no restore point, as set in Settings).<br><br>");
    BoostQuestion q{QStringLiteral("Re-apply %1 tweak(s)?").arg(ids.size()),
                    intro + list,
                    {{"Not now", "ghost"}, {"Re-apply", "primary"}},
                    "restart",
                    theme::accent()};
    // The object can be destroyed while the question is open. The guarded pointer shows that, and
    // no member may be touched before it is checked.
    QPointer<BoostRun> self(this);
    std::optional<int> answer = m_view.ask(q);
    if (!self) return;
    if (answer != 1) {
        if (done) done();
        return;
    }
    // Stored only after consent. start() tests for a busy application again, since that may have
    // changed while the question was open, and calls the callback itself if it refuses.
    m_reapply_done = std::move(done);
    start("boost", {}, false, ids);
}

// Used for the first attempt and for the repeat without a restore point; allow_no_rp is the only
// difference between the two.
void BoostRun::launch(const RunArgs& a, bool allow_no_rp) {
    EngineOptions o;
    if (!a.reapply) {
        o.categories = a.categories;
        o.skip = a.skip;
        o.include = a.include;
    }
    o.only = a.only;
    o.games = a.games;
    o.audit = a.audit;
    o.skip_rp = a.skip_rp;
    o.allow_no_rp = allow_no_rp;
    auto* run = new EngineRunner("boost", o);
    // The old runner is retired and the new one stored before run->start(), so the comparison in
    // the handlers already holds for the first event.
    retire(m_runner);
    m_runner = run;
    connect(run, &EngineRunner::event, this, [this, run](const QJsonObject& e) {
        if (run == m_runner) on_event(e);
    });
    connect(run, &EngineRunner::failed, this, [this, run](const QString& m) {
        if (run == m_runner) on_failed(m);
    });
    connect(run, &EngineRunner::done, this, [this, run](int) {
        if (run == m_runner) on_done();
    });
    run->start();
}

void BoostRun::retire(EngineRunner* run) {
    if (!run) return;
    // Nothing of it reaches the page any more; the thread object goes once its thread has ended.
    disconnect(run, nullptr, this, nullptr);
    // The list holds guarded pointers that turn null once a runner is deleted; clearing them here
    // keeps it from growing with each run. The destructor waits for those that remain.
    m_retired.removeAll(nullptr);
    m_retired << run;
    connect(run, &QThread::finished, run, &QObject::deleteLater);
    // A thread that has already ended, or was never started, will not send finished() after the
    // connection above, so its deletion is asked for directly. Asking twice does no harm.
    if (run->isFinished() || !run->isRunning()) run->deleteLater();
}

// Reaches the main run only, not a check or an undo. The phase and the busy state stay as they are
// until the run's end is handled.
void BoostRun::stop() {
    if (m_runner) m_runner->stop();
}

// Sorts an engine event by its "t" field; a type not listed here is ignored. The "result" event
// only stores what comes next, and the next step starts from on_done().
void BoostRun::on_event(const QJsonObject& e) {
    const QString t = text_of(e, "t");
    if (t == "log") {
        QString kind = text_of(e, "k", "text");
        QString m = text_of(e, "m");
        m_view.log(kind, m, text_of(e, "d"), text_of(e, "c"));
        // In a preview a line belongs to the tweak announced last, so the order of events matters.
        // Lines that come before the first tweak have no entry to go to and appear in the log
        // only.
        if (m_audit && !m_pv.isEmpty() && PREVIEW_KINDS.contains(kind)) m_pv.last().lines[kind] << m;
    } else if (t == "phase") {
        m_view.log("section", text_of(e, "m"));
    } else if (t == "plan") {
        QStringList names;
        for (const QJsonValue& g : e.value("games").toArray())
            names << json_text(g);
        if (names.size() > 1) m_view.log("dim", "Target games: " + names.join(", "));
    } else if (t == "locked") {
        m_view.log("note",
                   QStringLiteral("%1 is normally locked. It runs in this boost because you started it.")
                       .arg(text_of(e, "name")));
    } else if (t == "cat") {
        m_view.log("head", QStringLiteral("%1  ·  %2")
                               .arg(category_label(text_of(e, "name")).toUpper())
                               .arg(QStringLiteral("%1 items").arg(int_of(e, "count"))));
    } else if (t == "tweak") {
        on_progress(e, true);
    } else if (t == "count") {
        QJsonObject s = e.value("stats").toObject();
        // The event's figures replace the shown ones and are not added to them.
        m_view.set_counters(QString::number(int_of(s, "verified")), QString::number(int_of(s, "skipped")),
                            QString::number(int_of(s, "failed")));
    } else if (t == "progress") {
        on_progress(e, false);
    } else if (t == "norestore") {
        no_restore_point(text_of(e, "m"));
    } else if (t == "load") {
        on_load(e);
    } else if (t == "result") {
        on_result(e);
    } else if (t == "error") {
        m_view.log("failed", text_of(e, "m", "error"), text_of(e, "at"));
    }
}

// Serves both event types: "progress" moves the bar alone, while "tweak" also sets the chip,
// writes a heading and, in a preview, opens the entry that later log lines fill. The third of 12
// gives the chip "3/12" and a bar at 0.25.
void BoostRun::on_progress(const QJsonObject& e, bool tweak) {
    const int i = int_of(e, "i");
    const int n = int_of(e, "n");
    if (tweak) m_view.set_chip(QStringLiteral("%1/%2").arg(i).arg(n), theme::accent());
    // A total of zero would mean a division by zero, so the bar and the shimmer are then left
    // alone.
    if (n != 0) {
        m_view.set_shimmer(false);
        m_view.set_progress(static_cast<double>(i) / n);
    }
    if (!tweak) return;
    const QString id = text_of(e, "id");
    const QString name = text_of(e, "name");
    m_view.log("head", QStringLiteral("[%1] %2").arg(id, name));
    if (m_audit) m_pv.append(PreviewEntry{id, name, {}});
}

// Needs both sides of the comparison, and leaves out a row whose figure is missing on either. 180
// processes before and 165 after read "180 → 165  (-15)".
void BoostRun::on_load(const QJsonObject& e) {
    const QJsonObject before = e.value("before").toObject();
    const QJsonObject after = e.value("after").toObject();
    if (before.isEmpty() || after.isEmpty()) return;
    m_view.log("head", "Load figures (not a frame rate)");
    const std::pair<const char*, const char*> rows[] = {{"Processes", "Processes"},
                                                        {"Services", "ServicesRunning"},
                                                        {"Startup entries", "StartupEntries"},
                                                        {"RAM in use (MB)", "RamUsedMB"}};
    for (const auto& [name, key] : rows) {
        auto b = figure(before, key);
        auto a = figure(after, key);
        if (!b || !a) continue;
        m_view.log("dim", QStringLiteral("%1: %2 → %3  (%4)")
                              .arg(QLatin1String(name))
                              .arg(*b)
                              .arg(*a)
                              .arg(signed_number(*a - *b)));
    }
}

// Besides reporting, this leaves two members for later: m_reboot_pending, used by the judging and
// by the restart offer, and m_verify_backup, which decides in on_done() whether a check follows.
// It must therefore be handled before the runner's done signal.
void BoostRun::on_result(const QJsonObject& e) {
    if (text_of(e, "action") != "boost") return;
    if (e.value("audit").toBool()) {
        m_view.log("section", "Preview complete. Nothing was changed.");
        m_view.preview_finish(m_pv);
        m_view.toast("Preview complete. The results are at the top right.", "ok");
    } else {
        QJsonObject s = e.value("stats").toObject();
        const int verified = int_of(s, "verified");
        const int skipped = int_of(s, "skipped");
        const int failed = int_of(s, "failed");
        m_view.log("section", QStringLiteral("Done. %1 applied, %2 skipped, %3 failed.")
                                  .arg(verified)
                                  .arg(skipped)
                                  .arg(failed));
        if (failed != 0)
            m_view.toast(QStringLiteral("%1 changes applied, %2 failed. The engine log says what failed; "
                                        "nothing else was affected.")
                             .arg(verified)
                             .arg(failed),
                         "warn");
        else
            m_view.toast(QStringLiteral("Boost applied: %1 changes.").arg(verified), "ok");
        m_reboot_pending = json_truthy(e.value("reboot"));
        m_view.preview_boosted();
        QString backup = text_of(e, "backup");
        if (backup.isEmpty())
            m_verify_backup.reset();
        else
            m_verify_backup = backup;
    }
    // The manual notes are logged after a preview as well as after a real run.
    for (const QJsonValue& note : e.value("manual").toArray())
        m_view.log("note", json_text(note));
}

// Asks whether to go on without a restore point. Declining starts nothing here, and the first
// run's own end closes the matter; accepting launches the stored arguments again with allow_no_rp
// set.
void BoostRun::no_restore_point(const QString& message) {
    // The engine's own words go into rich text: shown as written, never read as markup.
    BoostQuestion q{"No restore point could be made",
                    message.toHtmlEscaped() + "<br><br>Zelto's own per-change backup would be the only undo.",
                    {{"Go back", "ghost"}, {"Continue anyway", "danger"}},
                    "alert",
                    theme::ALARM};
    QPointer<BoostRun> self(this);
    std::optional<int> answer = m_view.ask(q);
    if (!self || answer != 1) return;
    // The question waited in a nested loop: the first run may have ended (and the page finished)
    // meanwhile, and someone else may hold the busy flag by now. Go on only from the first run
    // itself or from an idle application.
    if (m_phase != Phase::Main && (m_phase != Phase::Idle || m_view.is_busy())) {
        m_view.toast(BUSY, "warn");
        return;
    }
    // The first run may already have set the phase to Idle and released the view, so both are
    // claimed again.
    m_phase = Phase::Main;
    busy(true, "Boost");
    // launch() retires the first runner, so its end, if still to come, cannot finish this second
    // run.
    launch(m_args, true);
}

// Ends a run that broke off: no check follows and no restart is offered. The phase and the view
// are released before the callback, since start() would refuse a new run while they are held.
void BoostRun::on_failed(const QString& message) {
    m_view.log("failed", message);
    m_view.toast(message, "error");
    m_phase = Phase::Idle;
    busy(false);
    if (m_audit) m_view.preview_settle();
    if (auto done = std::exchange(m_reapply_done, nullptr)) done();
}

// A preview changes nothing, and without a backup there is nothing to check against, so both go
// straight to finish().
void BoostRun::on_done() {
    if (m_verify_backup && !m_audit)
        start_verify();
    else
        finish();
}

// The common end of a run, whether or not it was checked or undone. The phase becomes Idle and the
// view is released before the callback and finished(), so either may start something new.
void BoostRun::finish() {
    retire(m_undo);
    m_undo = nullptr;
    m_phase = Phase::Idle;
    busy(false);
    if (auto done = std::exchange(m_reapply_done, nullptr)) done();
    if (m_audit) m_view.preview_settle();
    m_view.refresh_history();
    // A receiver of finished() may destroy this object, so it is tested before m_reboot_pending is
    // read. The restart question comes last because it waits for the user.
    QPointer<BoostRun> self(this);
    emit finished();
    if (self && m_reboot_pending) offer_restart();
}

void BoostRun::offer_restart() {
    BoostQuestion q{"Restart to finish",
                    "Some changes (memory, GPU scheduling, boot settings) only take effect after a restart. "
                    "Save your work first.",
                    {{"Later", "ghost"}, {"Restart now", "primary"}},
                    "restart",
                    theme::accent()};
    QPointer<BoostRun> self(this);
    std::optional<int> answer = m_view.ask(q);
    if (self && answer == 1) restart_now();
}

void BoostRun::restart_now() {
    if (m_restart) return; // one restart command at a time
    // One command line through the command interpreter, with shutdown by its full path too:
    // shutdown /r /t 20 /c "Zelto - restarting to apply changes"
    auto* job = new ToolJob({.program = system_program("cmd.exe"),
                             .args = {"/c", system_program("shutdown.exe"), "/r", "/t", "20", "/c",
                                      "Zelto - restarting to apply changes"},
                             .timeout_ms = RESTART_TIMEOUT_MS,
                             .merge_errors = true},
                            this);
    m_restart = job;
    connect(job, &QThread::finished, this, [this, job] {
        const bool scheduled = job->result().ok();
        // Cleared whatever the outcome, so that a restart that could not be scheduled can be tried
        // again.
        m_restart = nullptr;
        job->deleteLater();
        if (scheduled)
            m_view.toast("Restarting in 20s. Run 'shutdown /a' to cancel.", "warn");
        else
            m_view.toast("The restart could not be scheduled. Restart Windows yourself to finish.", "error");
        emit restart_done(scheduled);
    });
    job->start();
}

// ---- verify and automatic undo --------------------------------------------------------------

void BoostRun::start_verify() {
    // Needs a backup name to be present, which on_done() has tested. It is moved out so that the
    // same backup is not checked twice, and kept in m_undo_backup because a later undo must
    // restore from it.
    QString backup = *std::exchange(m_verify_backup, std::nullopt);
    m_undo_backup = backup;
    m_verify_result.reset();
    m_phase = Phase::Verify;
    busy(true, "Checking");
    m_view.log("section", "Checking that every change took effect…");
    EngineOptions o;
    o.backup = backup;
    auto* run = new EngineRunner("verify", o);
    retire(m_verify);
    m_verify = run;
    // The result is only stored here and judged once the run is done. An error event is logged; if
    // no result came, judge_and_record() then simply finishes.
    connect(run, &EngineRunner::event, this, [this, run](const QJsonObject& e) {
        if (run != m_verify) return;
        const QString t = text_of(e, "t");
        if (t == "result" && text_of(e, "action") == "verify")
            m_verify_result = e;
        else if (t == "error")
            m_view.log("dim", "The check could not run: " + text_of(e, "m", "error"));
    });
    connect(run, &EngineRunner::failed, this, [this, run](const QString& m) {
        if (run != m_verify) return;
        m_view.log("dim", "The check could not run: " + m);
        // With m_verify empty, a done signal that still follows fails its comparison, so finish()
        // is not called a second time.
        retire(m_verify);
        m_verify = nullptr;
        finish();
    });
    connect(run, &EngineRunner::done, this, [this, run](int) {
        if (run != m_verify) return;
        retire(m_verify);
        m_verify = nullptr;
        judge_and_record();
    });
    run->start();
}

// Turns the check's result into statuses, stores and shows them, and decides whether an undo is
// needed. Without a result, or with one marked "none", the recorded statuses stay untouched.
void BoostRun::judge_and_record() {
    if (!m_verify_result || m_verify_result->value("none").toBool()) {
        finish();
        return;
    }
    QHash<QString, tweaks::Tweak> records;
    for (const QJsonValue& v : m_view.catalog()) {
        tweaks::Tweak t = tweaks::build(v.toObject());
        if (!t.id.isEmpty()) records.insert(t.id, t);
    }
    const tweaks::IdTexts statuses = tweaks::judge(*m_verify_result, records, m_reboot_pending, m_blocked);

    // A full Boost's check covers the whole catalogue and replaces the file. A re-apply checks only
    // the tweaks it re-applied, so every other tweak keeps the status recorded before.
    tweaks::IdTexts all = statuses;
    tweaks::IdTexts reasons = m_blocked;
    if (m_args.reapply) {
        const QJsonObject before = tweaks::load(tweaks::status_path());
        QHash<QString, QString> fresh;
        for (const auto& [id, status] : statuses)
            fresh.insert(id, status);
        // Old statuses are taken over only for tweaks without a fresh one. With A verified and B
        // failed on file, a re-apply that verifies B leaves A verified and B verified.
        all.clear();
        const QJsonObject old = before.value("statuses").toObject();
        for (auto it = old.begin(); it != old.end(); ++it)
            if (!fresh.contains(it.key())) all.append({it.key(), json_text(it.value())});
        all += statuses;
        // Reasons follow the same rule: an old one goes as soon as its tweak has a fresh status,
        // so a past refusal does not stay beside a tweak that has since been applied.
        reasons.clear();
        const QJsonObject old_reasons = before.value("reasons").toObject();
        for (auto it = old_reasons.begin(); it != old_reasons.end(); ++it)
            if (!fresh.contains(it.key())) reasons.append({it.key(), json_text(it.value())});
        reasons += m_blocked;
    }
    if (m_args.reapply) {
        static const QSet<QString> SET{"verified", "pending", "applied"};
        // Collects the re-applied ids that ended in one of these statuses; a failed or blocked one
        // is left out.
        for (const auto& [id, status] : statuses)
            if (SET.contains(status) && m_args.only.contains(id)) m_reapplied << id;
    }
    const QJsonObject written = tweaks::record(tweaks::status_path(), all, reasons);
    // The view gets what record() returned and not the local lists, which after a re-apply covers
    // the older entries too.
    m_view.set_tweak_status(written.value("statuses").toObject());
    m_view.refresh_status(written.value("reasons").toObject());

    QHash<QString, int> counts;
    // Counts this run's statuses, not the merged ones, so re-applying two tweaks reports on two.
    // Zero counts are left out, as in "Checked: 5 verified, 1 failed."
    for (const auto& [id, status] : statuses)
        ++counts[status];
    QStringList parts;
    for (const char* status : {"verified", "pending", "applied", "failed", "blocked"})
        if (int n = counts.value(status)) parts << QStringLiteral("%1 %2").arg(n).arg(QLatin1String(status));
    m_view.log("section", parts.isEmpty() ? QStringLiteral("Checked: nothing to check.")
                                          : "Checked: " + parts.join(", ") + ".");

    const QStringList ids = tweaks::to_revert(statuses);
    if (ids.isEmpty())
        finish();
    else
        start_undo(ids);
}

// Undoes the given tweaks in one engine run, from the same backup that was just checked. The log
// first says why for each, with at most three of its failed rows.
void BoostRun::start_undo(const QStringList& ids) {
    for (const QString& id : ids) {
        QStringList what = tweaks::failed_rows(*m_verify_result, id).mid(0, 3);
        if (what.isEmpty())
            m_view.log("failed", QStringLiteral("[%1] %2 did not stick. Undoing it.").arg(id, name_of(id)));
        else
            m_view.log("failed", QStringLiteral("[%1] %2 did not stick: %3. Undoing it.")
                                     .arg(id, name_of(id), what.join("; ")));
    }
    m_phase = Phase::Undo;
    busy(true, "Undoing");
    EngineOptions o;
    o.backup = m_undo_backup;
    o.tweak = ids.join(",");
    auto* run = new EngineRunner("revert", o);
    m_undo = run;
    connect(run, &EngineRunner::event, this, [this, run](const QJsonObject& e) {
        if (run != m_undo) return;
        const QString t = text_of(e, "t");
        if (t == "result" && text_of(e, "action") == "revert") {
            const int restored = int_of(e, "restored");
            const int failed = int_of(e, "failed");
            if (failed != 0)
                m_view.log(
                    "section",
                    QStringLiteral(
                        "Undid %1 change(s) from the tweaks that did not stick (%2 could not be undone).")
                        .arg(restored)
                        .arg(failed));
            else
                m_view.log(
                    "section",
                    QStringLiteral("Undid %1 change(s) from the tweaks that did not stick.").arg(restored));
            m_view.toast("A few tweaks did not stick, so Zelto undid them. The log says which.", "warn");
        } else if (t == "log" && text_of(e, "k") == "failed") {
            m_view.log("failed", text_of(e, "m"));
        }
    });
    // Only logs. The end of the step is left to the thread's finished signal, so the run is not
    // closed twice.
    connect(run, &EngineRunner::failed, this, [this, run](const QString& m) {
        if (run == m_undo) m_view.log("failed", "Could not undo them: " + m);
    });
    // Its end, or its failure when no end follows: the thread's own end comes after either.
    connect(run, &EngineRunner::done, this, [this, run](int) { undo_over(run); });
    connect(run, &QThread::finished, this, [this, run] { undo_over(run); });
    run->start();
}

// Can be called twice for one run, by done and by finished. The first call goes through finish(),
// which clears m_undo and sets the phase to Idle, so a second one returns here.
void BoostRun::undo_over(EngineRunner* run) {
    if (run != m_undo || m_phase != Phase::Undo) return;
    finish();
}

} // namespace zelto
