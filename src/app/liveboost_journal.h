#pragma once
// Live Boost's files: one journal per game session, which names every change before it is made so
// that it can be put back after a crash, and the session history, one line per finished session.
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>
#include <functional>
#include <optional>

namespace zelto {

// Told after each step of a journal reached the disk ("opened", "recorded", "settled",
// "finished", "kept" or "removed") with the journal's path, on the thread that wrote it: for tools
// that follow sessions as they happen (the tests' ordering logs and crash points). None is set
// unless one is given.
using JournalObserver = std::function<void(const QString& step, const QString& path)>;
void set_journal_observer(JournalObserver observer);
// Tells the observer, when there is one.
void journal_step(const QString& step, const QString& path);

// The liveboost folder of the engine data folder, and the history in it.
QString ROOT();
QString HISTORY();

// Makes ROOT when it is missing; false when it cannot be made.
bool make_root();

// The journal of one session. Its file is "session_" + the UTC time of its opening, the process
// id and a counter + ".json", created exclusively in ROOT, so two sessions never share one; it is
// rewritten whole through a temporary file and forced to disk at every change.
class Journal {
public:
    // Opens a new journal for a game (its label, executable name and, when known, the executable's
    // full path) and writes it at once. Throws std::runtime_error when ROOT or the file cannot be
    // made: a session without a journal must change nothing.
    Journal(const QString& game_label, const QString& exe_name, const QString& exe_path = {});
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Appends one change's undo record and writes the journal. True only when the journal naming
    // the change is on disk; false once the journal was closed for new records or when the write
    // failed (the entry is then dropped, and the caller must not make its change).
    bool record(const QString& action_id, const QJsonObject& record);
    // Replaces the undo record of the action's newest entry (a change that learnt more of what it
    // must put back) and writes the journal. False when there is no such entry, the journal was
    // closed or the write failed (the entry then keeps its earlier record).
    bool amend_last(const QString& action_id, const QJsonObject& record);
    // Drops the action's newest entry (a change that was not made after all) and writes the
    // journal. False when there is no such entry or the write failed.
    bool drop_last(const QString& action_id);
    // From now on record refuses: the end of the session began.
    void close();
    bool closed() const;

    // The entries in the order they were recorded.
    QList<QJsonObject> entries() const;
    // Drops the entry at index (one that was put back) and writes the journal, so a put-back cut
    // short never puts it back twice. False when the write failed.
    bool settle(qsizetype index);
    // Marks the session ended, with its report when given, and writes the journal.
    bool finish(const std::optional<QJsonObject>& report = std::nullopt);
    // Keeps what could not be put back: the journal stays unfinished, marked as tried (never put
    // back by itself at the next start), with the report when given.
    bool keep_tried(const std::optional<QJsonObject>& report = std::nullopt);
    // Deletes the file; false when it could not be deleted.
    bool remove();

    QString path() const { return m_path; }
    QJsonObject data() const;

private:
    bool write_locked();
    // Puts the changes in and writes the journal; on a failed write the old changes come back.
    bool record_changes_locked(const QJsonArray& changes);

    mutable QMutex m_lock;
    QString m_path;
    QJsonObject m_data;
    bool m_closed = false;
};

// One session journal that never ended: its Windows path, its content and the SID of the file's
// owner as read from the handle its content came through (empty when unknown).
struct UnfinishedSession {
    QString path;
    QJsonObject journal;
    QString owner;
};

// The journals in ROOT named session_*.json that read as an object whose ended is not set, newest
// first by their started time. What cannot be read is passed over; never fails.
QList<UnfinishedSession> unfinished_sessions();

// Whether a journal was already put back once and kept what could not be put back.
bool is_tried(const QJsonObject& journal);

// The journal file's content as written: one-space indent, \u escapes, CRLF line ends.
QByteArray journal_bytes(const QJsonObject& journal);
// Writes a journal file whole through a temporary file forced to disk; false on failure.
bool write_journal(const QString& path, const QJsonObject& journal);

// Appends one session report to the history (only reports with seconds above 0 are written).
// False when nothing was written.
bool append_history(const QJsonObject& report);
// Past session reports, newest first, at most limit; with exe only that executable's (compared
// ignoring case). Blank, broken and non-object lines are passed over; never fails.
QList<QJsonObject> read_history(int limit = 50, const QString& exe = {});

} // namespace zelto
