#pragma once
// What the Debloat tabs and the Toolbox's cards share: the applier that hands change entries to
// the engine in one debloat-apply run (so the engine backs each change up before making it and
// "Undo everything" puts it back), the switchable row, and the way a tab keeps its background
// jobs.
#include "app/engine.h"
#include "app/pages/frame.h"
#include "app/widgets/basics.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <tuple>

class QLabel;

namespace zelto {

class Chip;
class Context;
class Toggle;

// Starts fn on a worker thread (the page frame's Worker) and hands its result or failure to the
// receiver on the UI thread; nothing arrives once the receiver has gone. The thread belongs to no
// widget: it deletes itself once it has finished, so a job that a newer one replaced, or whose
// tab went away, still runs to its end and is never destroyed while it runs.
Worker* start_job(std::function<QVariant()> fn, QObject* receiver,
                  std::function<void(const QVariant&)> on_done, std::function<void(const QString&)> on_fail);

// Sends a list of change entries to the engine as one debloat-apply run and tells the user what
// came back. One per tab or card that changes things; while any run the user started goes (the
// Context's busy flag), it starts nothing.
class Applier : public QObject {
    Q_OBJECT
public:
    Applier(Context* ctx, QWidget* owner);
    ~Applier() override;

    // Starts a run; false when none was started (no entries, or something else runs), and then
    // on_done is never called. on_done(true) once the run came to its end with the engine's
    // counts, whatever they are; on_done(false) when it could not start, broke off, or ended
    // without its counts (an error event, a non-zero exit, no result). The user hears one
    // sentence of each run; a caller that has its own words for a run in which every change went
    // in (or none was needed) gives them as `success`, and they are said in place of the counts.
    bool apply(const QList<ChangeEntry>& entries, std::function<void(bool)> on_done = {},
               const QString& success = {});

    // The run of the latest apply; nothing before the first.
    EngineRunner* runner() const { return m_runner; }
    bool running() const { return m_running; }
    // The counts of the current (or last) run: the stats of its result; empty until one came.
    QJsonObject stats() const { return m_stats; }
    // A count of stats as a whole number, 0 when missing.
    int count(const QString& key) const;
    // The one sentence said of the current (or last) run, and its toast kind; empty while it runs.
    QString message() const { return m_message; }
    QString message_kind() const { return m_kind; }
    // The last run ended with the engine's counts and no change failed.
    bool clean() const { return m_clean; }

    Context* const ctx;
    QWidget* const owner;

private:
    void on_event(const QJsonObject& event);
    void on_failed(const QString& message);
    void on_finished(int code);
    void say(const QString& text, const QString& kind);

    static constexpr int STOP_WAIT_MS = 5000;
    QPointer<EngineRunner> m_runner;
    std::function<void(bool)> m_on_done;
    QJsonObject m_stats;
    bool m_counted = false; // a debloat-apply result came
    QString m_error;        // the first error event's message (or its stand-in)
    QString m_success;
    QString m_message, m_kind;
    bool m_clean = false;
    bool m_running = false;
};

// A chip of a row: its text, colour and tooltip (empty for none).
using RowLabel = std::tuple<QString, QColor, QString>;

struct RowOptions {
    bool on = true;              // the switch's first state
    QList<RowLabel> labels;      // chips after the title, in order
    QString detail;              // a third line
    bool is_protected = false;   // the Protected chip in place of the switch
    QString protect_reason;      // its tooltip ("Zelto never switches this off." when empty)
    QWidget* trailing = nullptr; // the caller's widget in place of both
};

// One switchable item: its name and maker, a few coloured chips, and at its right a switch, a
// Protected chip or a widget of the caller's. Texts are shown as plain text: they come from the
// machine.
class Row : public Card {
    Q_OBJECT
public:
    Row(const QString& key, const QString& title, const QString& subtitle, const RowOptions& options = {},
        QWidget* parent = nullptr);

    QString key() const { return m_key; }
    // The switch, or nothing when the row shows a Protected chip or a trailing widget.
    Toggle* toggle() const { return m_toggle; }
    // The Protected chip, or nothing.
    Chip* protected_chip() const { return m_protected; }
    QLabel* title_label() const { return m_title; }
    QLabel* subtitle_label() const { return m_subtitle; }
    QLabel* detail_label() const { return m_detail; }
    QList<Chip*> chips() const { return m_chips; }

    // Sets the switch without sending changed and without its slide; a row without a switch
    // ignores it.
    void set_on(bool on);
    bool is_on() const;

    // The words a list searches, lower-cased by the list.
    QString search_text;

signals:
    // The row's key and the switch's new state, on every change of the switch.
    void changed(const QString& key, bool on);

private:
    QString m_key;
    Toggle* m_toggle = nullptr;
    Chip* m_protected = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_detail = nullptr;
    QList<Chip*> m_chips;
};

} // namespace zelto
