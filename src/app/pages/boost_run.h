#pragma once
// The Boost run of the Optimize page: a Boost, a preview or a re-apply of drifted tweaks, from the
// moment it may start until the page is idle again (pre-checks, the engine run and its events, the
// no-restore-point question, the verify, the automatic undo of what did not stick, the finish and
// the restart offer).
//
// The run owns no widget. It drives the page, the application context and the in-window dialogs
// through BoostView, which the Optimize page implements (and a test can implement as well).
#include "app/config.h"
#include "app/engine.h"
#include "app/pages/preview.h"
#include "app/programs.h"
#include "app/tweaks/runner.h"

#include <QColor>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <functional>
#include <optional>
#include <utility>

class QWidget;

namespace zelto {

// An in-window question: the title (plain text), the body (rich text the run writes, with outside
// values escaped), the buttons as (text, kind: "primary", "danger", anything else a plain one) and
// the icon with its colour.
struct BoostQuestion {
    QString title;
    QString body;
    QList<std::pair<QString, QString>> buttons;
    QString icon;
    QColor icon_color;
};

// Asks a question over the window of `host` with the in-window dialog (Modal::ask); what a page's
// BoostView::ask forwards to.
std::optional<int> ask_in_window(QWidget* host, const BoostQuestion& question);

// What the run needs of the page that hosts it and of the application around it.
class BoostView {
public:
    virtual ~BoostView() = default;

    virtual Settings& settings() = 0;

    // The application context: its busy flag, its toasts and its tweak statuses.
    virtual bool is_busy() const = 0;
    virtual void set_busy(bool on) = 0;
    virtual void toast(const QString& text, const QString& kind) = 0;
    virtual void set_tweak_status(const QJsonObject& statuses) = 0;

    // The page's state: the annotated catalogue, include_tweaks as a list, the ticked target
    // games' keys.
    virtual QJsonArray catalog() const = 0;
    virtual QStringList include() const = 0;
    virtual QStringList selected_games() const = 0;

    // The page's widgets: the engine log (LogView kinds), the Applied, Skipped and Failed counters,
    // the Activity status chip, the progress bar (value 0..1 and its busy shimmer), and the Boost,
    // Preview and Recovery buttons, category switches and target list, enabled or not.
    virtual void clear_log() = 0;
    virtual void log(const QString& kind, const QString& text, const QString& detail = {},
                     const QString& color = {}) = 0;
    virtual void set_counters(const QString& applied, const QString& skipped, const QString& failed) = 0;
    virtual void set_chip(const QString& text, const QColor& color) = 0;
    virtual void set_progress(double value) = 0;
    virtual void set_shimmer(bool on) = 0;
    virtual void set_controls_enabled(bool on) = 0;

    // The preview results card.
    virtual void preview_begin() = 0;
    virtual void preview_finish(const QList<PreviewEntry>& entries) = 0;
    virtual void preview_settle() = 0;
    // A real Boost (or re-apply) brought its result: what the last preview offered went in.
    virtual void preview_boosted() {}

    // The main window's refresh_history, and the Tweaks page's refresh_status with the reasons of
    // blocked tweaks (id to text).
    virtual void refresh_history() = 0;
    virtual void refresh_status(const QJsonObject& reasons) = 0;

    // Asks in the window and waits in a nested event loop (Modal::ask): the index of the pressed
    // button, or nothing for Escape or a dialog that went away.
    virtual std::optional<int> ask(const BoostQuestion& question) = 0;
};

// The run itself. Every handler runs on the UI thread; the engine runs report through queued
// signals.
class BoostRun : public QObject {
    Q_OBJECT
public:
    // Where the run stands: idle, the Boost's own engine run, the verify, the automatic undo.
    enum class Phase { Idle, Main, Verify, Undo };

    explicit BoostRun(BoostView& view, QObject* parent = nullptr);
    ~BoostRun() override;

    // The first lines of the engine log, written when the page is built.
    void log_intro();
    // Starts a run of `action` (always "boost"): a Boost of the categories, a preview with audit,
    // or, with `only` ids, a re-apply of just those (no categories, skip or include list).
    void start(const QString& action, const QStringList& cats, bool audit, const QStringList& only = {});
    // The re-apply of drifted tweaks, after its own question; `done` is called once when it is over
    // (also when it never starts).
    void reapply(const QStringList& ids, std::function<void()> done = {});
    // The three counters back to "0".
    void reset_counters();
    // Runs the restart command; the toast tells whether the restart was scheduled.
    void restart_now();

    // Stops the current Boost run (the main window's shutdown); the verify and undo are left alone.
    void stop();

    bool catalogue_ready() const;
    Phase phase() const { return m_phase; }
    EngineRunner* runner() const { return m_runner; }
    bool reboot_pending() const { return m_reboot_pending; }
    bool audit_run() const { return m_audit; }
    const tweaks::IdTexts& blocked() const { return m_blocked; }
    const QList<PreviewEntry>& preview_entries() const { return m_pv; }
    std::optional<QJsonObject> verify_result() const { return m_verify_result; }
    // The ids the last re-apply put back for good (its check found them set); empty until a
    // re-apply's check has run.
    const QStringList& reapplied() const { return m_reapplied; }

signals:
    // The page finished a run (before any restart offer).
    void finished();
    // The restart command ran: whether the restart is now scheduled.
    void restart_done(bool scheduled);

private:
    // What a Boost run was started with, kept for "Continue anyway".
    struct RunArgs {
        bool reapply = false;
        bool audit = false;
        QStringList categories;
        QStringList skip;
        QStringList include;
        QStringList only;
        QStringList games;
        bool skip_rp = false;
    };

    void busy(bool on, const QString& label = {});
    tweaks::IdTexts prechecks(bool reapply, const QStringList& cats, const QStringList& ids,
                              const QStringList& skip, const QStringList& include) const;
    void launch(const RunArgs& args, bool allow_no_rp);
    void retire(EngineRunner* run);

    void on_event(const QJsonObject& e);
    void on_failed(const QString& message);
    void on_done();
    void on_result(const QJsonObject& e);
    void on_load(const QJsonObject& e);
    void on_progress(const QJsonObject& e, bool tweak);
    void no_restore_point(const QString& message);
    void finish();
    void offer_restart();

    void start_verify();
    void judge_and_record();
    void start_undo(const QStringList& ids);
    void undo_over(EngineRunner* run);

    QString name_of(const QString& id) const;

    BoostView& m_view;
    Phase m_phase = Phase::Idle;
    EngineRunner* m_runner = nullptr;
    EngineRunner* m_verify = nullptr;
    EngineRunner* m_undo = nullptr;
    QList<QPointer<EngineRunner>> m_retired;
    RunArgs m_args;
    bool m_audit = false;
    bool m_reboot_pending = false;
    tweaks::IdTexts m_blocked;
    std::optional<QString> m_verify_backup;
    QString m_undo_backup;
    std::optional<QJsonObject> m_verify_result;
    QList<PreviewEntry> m_pv;
    std::function<void()> m_reapply_done;
    QStringList m_reapplied;
    QPointer<ToolJob> m_restart;
};

} // namespace zelto
