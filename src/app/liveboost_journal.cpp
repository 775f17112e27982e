/*
 * Keeps a file on disk of the changes a session has made, so that they can be put back even after
 * a crash, and a separate history of session reports. A Journal holds its JSON object in memory
 * under m_lock and rewrites the whole file at each change. An action records an entry before it
 * touches the system, settle takes the entry out once it is dealt with, and finish stamps the end
 * time. unfinished_sessions later reads back the journals that lack that stamp, while
 * append_history and read_history work on the history file alone.
 */
#include "app/liveboost_journal.h"

#include "app/config.h"
#include "app/history.h"
#include "app/shared.h"
#include "platform/files.h"
#include "platform/process.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <algorithm>
#include <stdexcept>
#include <utility>

namespace zelto {

namespace {

const QStringList JOURNAL_ORDER{"started", "game",    "exe",   "pid",   "sid",
                                "path",    "changes", "ended", "tried", "report"};
const QStringList ENTRY_ORDER{"action", "record", "at", "sid"};
const QStringList REPORT_ORDER{"game",    "exe",      "cover",  "started", "ended",        "seconds",
                               "applied", "reverted", "failed", "closed",  "ram_freed_mb", "kept"};

// Seconds since 1970 with milliseconds as the fraction, the unit of the started, at, ended and
// tried times in the journal.
double now() {
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// under is the name of the field that holds the object being written, empty for the outermost one.
// Other objects, such as an action's own record, get no fixed order.
QStringList journal_order(const QString& under) {
    if (under.isEmpty()) return JOURNAL_ORDER;
    if (under == QLatin1String("changes")) return ENTRY_ORDER;
    if (under == QLatin1String("report")) return REPORT_ORDER;
    return {};
}

// A free journal name in ROOT, taken by creating the file exclusively.
QString claim_name() {
    static QAtomicInteger<quint32> counter;
    // The stamp runs from year to second in UTC, so sorting the names as text also sorts them by
    // time, whatever the local clock does.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd_HHmmss"));
    const QString pid = QString::number(platform::current_pid());
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // Stamp, process id and a running number make the name, so two sessions begun by one
        // process in the same second end in _1 and _2.
        const QString name =
            QStringLiteral("session_%1_%2_%3.json").arg(stamp, pid).arg(counter.fetchAndAddRelaxed(1) + 1);
        const QString path = path_join(ROOT(), name);
        QFile f(host_path(path));
        // NewOnly makes creating the file and checking for it a single step, so two claimants
        // cannot both get one name. If the name is taken the next number is tried; any other
        // failure, such as a folder that cannot be written, would repeat and ends the search.
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return path;
        if (f.exists()) continue;
        return {};
    }
    return {};
}

// A journal decides what a put-back writes, so only one that Zelto itself (elevated, or this
// user unelevated) can have written is used; anything else is passed over and left where it is.
// Its owner comes with it: what a journal of this user's own may name is narrower than what one
// an elevated run wrote may.
std::optional<std::pair<QJsonObject, QString>> read_journal(const QString& path) {
    QString owner;
    auto bytes = read_trusted_bytes(path, true, &owner);
    if (!bytes) return std::nullopt;
    if (bytes->startsWith("\xEF\xBB\xBF")) bytes->remove(0, 3);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &error);
    // A journal that does not parse, or whose top level is not an object, is treated like an
    // unreadable one, so unfinished_sessions passes over it.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return std::make_pair(doc.object(), owner);
}

QMutex g_observer_lock;
JournalObserver& observer() {
    static JournalObserver fn;
    return fn;
}

} // namespace

void set_journal_observer(JournalObserver fn) {
    QMutexLocker lock(&g_observer_lock);
    observer() = std::move(fn);
}

void journal_step(const QString& step, const QString& path) {
    // The observer is copied under the lock and called after it is released, so it may itself call
    // set_journal_observer without blocking on this lock.
    JournalObserver fn;
    {
        QMutexLocker lock(&g_observer_lock);
        fn = observer();
    }
    if (fn) fn(step, path);
}

QString ROOT() {
    return path_join(DATA_DIR(), QStringLiteral("liveboost"));
}

QString HISTORY() {
    return path_join(ROOT(), QStringLiteral("history.jsonl"));
}

bool make_root() {
    return is_dir(ROOT()) || make_dirs(ROOT());
}

QByteArray journal_bytes(const QJsonObject& journal) {
    JsonFormat format;
    format.indent = 1;
    format.newline = "\r\n";
    format.order = journal_order;
    return json_bytes(journal, format);
}

bool write_journal(const QString& path, const QJsonObject& journal) {
    // The bytes go to a temporary file beside the journal, are forced to disk and then replace it
    // in one step: the file on disk is always one complete version.
    return write_bytes(path, journal_bytes(journal), true);
}

// ---- Journal ------------------------------------------------------------------------------------

Journal::Journal(const QString& game_label, const QString& exe_name, const QString& exe_path) {
    // The constructor throws when it cannot leave a written journal on disk, so a Journal that
    // exists has a file behind it from the start.
    if (!make_root()) throw std::runtime_error("the Live Boost folder cannot be made");
    m_path = claim_name();
    if (m_path.isEmpty()) throw std::runtime_error("no journal file can be made in the Live Boost folder");
    // ended starts as null, which marks the session as unfinished until finish runs. pid is that
    // of this program, not of the game.
    m_data = QJsonObject{{"started", now()},
                         {"game", game_label},
                         {"exe", exe_name},
                         {"pid", static_cast<qint64>(platform::current_pid())},
                         // Changes to a user's own settings go back into that user's hive only.
                         {"sid", QString::fromStdString(platform::current_user_sid())},
                         // What the game's own changes may name when they are put back.
                         {"path", exe_path},
                         {"changes", QJsonArray()},
                         {"ended", QJsonValue::Null}};
    {
        QMutexLocker lock(&m_lock);
        // claim_name has already created an empty file, so a failed first write removes it again.
        if (!write_locked()) {
            (void)remove_path(m_path);
            throw std::runtime_error("the session journal cannot be written");
        }
    }
    journal_step(QStringLiteral("opened"), m_path);
}

bool Journal::write_locked() {
    return write_journal(m_path, m_data);
}

bool Journal::record_changes_locked(const QJsonArray& changes) {
    // The old list is kept so that a failed write can be undone in memory, and memory and disk go
    // on agreeing.
    const QJsonValue before = m_data.value(QStringLiteral("changes"));
    m_data.insert(QStringLiteral("changes"), changes);
    if (write_locked()) {
        // The observer runs here with m_lock still held, whereas settle and finish release it
        // before they call.
        journal_step(QStringLiteral("recorded"), m_path);
        return true;
    }
    // Not on disk: the change must not be made, so it is not in the journal either.
    m_data.insert(QStringLiteral("changes"), before);
    return false;
}

bool Journal::record(const QString& action_id, const QJsonObject& record) {
    QMutexLocker lock(&m_lock);
    // After close no new entry is taken, so an action that is still applying gets false and must
    // not make its change. settle and drop_last do not test this flag and go on working.
    if (m_closed) return false;
    QJsonArray changes = m_data.value(QStringLiteral("changes")).toArray();
    // New entries go at the end, so the list is in the order the changes were made.
    changes.append(QJsonObject{{"action", action_id}, {"record", record}, {"at", now()}});
    return record_changes_locked(changes);
}

namespace {

qsizetype newest_of(const QJsonArray& changes, const QString& action_id) {
    // Searches from the end, so for the actions a, b, a the newest a is index 2. The result is -1
    // when the action has no entry.
    for (qsizetype i = changes.size() - 1; i >= 0; --i)
        if (changes.at(i).toObject().value(QStringLiteral("action")).toString() == action_id) return i;
    return -1;
}

} // namespace

bool Journal::amend_last(const QString& action_id, const QJsonObject& record) {
    QMutexLocker lock(&m_lock);
    if (m_closed) return false;
    QJsonArray changes = m_data.value(QStringLiteral("changes")).toArray();
    const qsizetype at = newest_of(changes, action_id);
    if (at < 0) return false;
    QJsonObject entry = changes.at(at).toObject();
    // Only the record is exchanged. The entry keeps its time and its place in the list, and a
    // failed write brings the former record back.
    entry.insert(QStringLiteral("record"), record);
    changes.replace(at, entry);
    return record_changes_locked(changes);
}

bool Journal::drop_last(const QString& action_id) {
    QMutexLocker lock(&m_lock);
    QJsonArray changes = m_data.value(QStringLiteral("changes")).toArray();
    const qsizetype at = newest_of(changes, action_id);
    if (at < 0) return false;
    // Withdraws a change that the action has undone by itself; older entries of the same action
    // stay.
    changes.removeAt(at);
    m_data.insert(QStringLiteral("changes"), changes);
    if (!write_locked()) return false;
    journal_step(QStringLiteral("settled"), m_path);
    return true;
}

void Journal::close() {
    QMutexLocker lock(&m_lock);
    m_closed = true;
}

bool Journal::closed() const {
    QMutexLocker lock(&m_lock);
    return m_closed;
}

// Returns a copy, so the caller can walk it while settle shortens the real list. Positions in it
// match the indexes settle takes, until the first entry is removed.
QList<QJsonObject> Journal::entries() const {
    QMutexLocker lock(&m_lock);
    QList<QJsonObject> out;
    for (const QJsonValue& v : m_data.value(QStringLiteral("changes")).toArray())
        out.append(v.toObject());
    return out;
}

bool Journal::settle(qsizetype index) {
    bool written;
    {
        QMutexLocker lock(&m_lock);
        QJsonArray changes = m_data.value(QStringLiteral("changes")).toArray();
        // Later entries move down by one after each removal: of three entries, settling 0 turns
        // the former 1 into the new 0. Going from the last index to the first keeps the remaining
        // indexes valid, and an index out of range changes nothing.
        if (index < 0 || index >= changes.size()) return false;
        changes.removeAt(index);
        m_data.insert(QStringLiteral("changes"), changes);
        written = write_locked();
    }
    if (written) journal_step(QStringLiteral("settled"), m_path);
    return written;
}

bool Journal::finish(const std::optional<QJsonObject>& report) {
    bool written;
    {
        QMutexLocker lock(&m_lock);
        // Once this time is on disk, unfinished_sessions no longer lists the journal, even if the
        // file itself is never removed.
        m_data.insert(QStringLiteral("ended"), now());
        if (report) m_data.insert(QStringLiteral("report"), *report);
        written = write_locked();
    }
    if (written) journal_step(QStringLiteral("finished"), m_path);
    return written;
}

bool Journal::keep_tried(const std::optional<QJsonObject>& report) {
    bool written;
    {
        QMutexLocker lock(&m_lock);
        // Notes that a put-back was attempted but does not set ended, so a journal without an end
        // time stays listed as unfinished and is_tried tells it from a fresh one.
        m_data.insert(QStringLiteral("tried"), now());
        if (report) m_data.insert(QStringLiteral("report"), *report);
        written = write_locked();
    }
    if (written) journal_step(QStringLiteral("kept"), m_path);
    return written;
}

bool Journal::remove() {
    bool removed;
    {
        QMutexLocker lock(&m_lock);
        // Only the file goes; what m_data holds can still be read through data and entries.
        removed = remove_path(m_path);
    }
    if (removed) journal_step(QStringLiteral("removed"), m_path);
    return removed;
}

QJsonObject Journal::data() const {
    QMutexLocker lock(&m_lock);
    return m_data;
}

// ---- unfinished sessions ------------------------------------------------------------------------

bool is_tried(const QJsonObject& journal) {
    return json_truthy(journal.value(QStringLiteral("tried")));
}

QList<UnfinishedSession> unfinished_sessions() {
    QList<UnfinishedSession> out;
    QStringList names = list_dir(ROOT());
    // Sorted by name from newest to oldest first, as the stable sort further down keeps this order
    // between equal start times.
    std::sort(names.begin(), names.end(), std::greater<QString>());
    for (const QString& name : names) {
        if (!name.startsWith(QLatin1String("session_")) || !name.endsWith(QLatin1String(".json"))) continue;
        const QString path = path_join(ROOT(), name);
        const auto read = read_journal(path);
        if (!read) continue;
        // A session that is still running has no end time either, so its journal is in the list as
        // well.
        if (json_truthy(read->first.value(QStringLiteral("ended")))) continue;
        out.append({path, read->first, read->second});
    }
    // Newest first by when each session began; the names (their stamps) decide between equals and
    // for journals without a time.
    std::stable_sort(out.begin(), out.end(), [](const UnfinishedSession& a, const UnfinishedSession& b) {
        // A journal without a start time counts as 0 and so lands at the end.
        return a.journal.value(QStringLiteral("started")).toDouble(0) >
               b.journal.value(QStringLiteral("started")).toDouble(0);
    });
    return out;
}

// ---- history ------------------------------------------------------------------------------------

bool append_history(const QJsonObject& report) {
    // A report with no running time, or without the field, is not worth a row; false is returned
    // and nothing is written.
    if (report.value(QStringLiteral("seconds")).toDouble(0) <= 0) return false;
    if (!make_root()) return false;
    JsonFormat format;
    // Each report has to stay on one line, because read_history splits the file at line breaks.
    format.indent = -1;
    format.order = [](const QString& under) { return under.isEmpty() ? REPORT_ORDER : QStringList(); };
    QByteArray line = json_bytes(report, format) + "\r\n";
    // A line torn by a crash must not swallow this one.
    const qint64 size = QFileInfo(host_path(HISTORY())).size();
    if (size > 0) {
        // Only the last byte is read: in a file of 100 bytes that is offset 99. If it is not a
        // line feed, the new report starts on a line of its own and the torn one stays behind as a
        // line that read_history skips.
        const auto last = read_bytes_from(HISTORY(), size - 1);
        if (last && !last->endsWith('\n')) line.prepend("\r\n");
    }
    return append_bytes(HISTORY(), line);
}

QList<QJsonObject> read_history(int limit, const QString& exe) {
    QList<QJsonObject> rows;
    const auto text = read_text(HISTORY(), true);
    if (!text) return rows;
    const QStringList lines = text->split(QLatin1Char('\n'));
    // Walks from the last line to the first, so the newest reports come first. limit counts the
    // rows that passed the filters, not the lines looked at, and a limit of 0 gives an empty list.
    for (auto it = lines.crbegin(); it != lines.crend() && rows.size() < limit; ++it) {
        // Trimming also takes off the carriage return that append_history writes before each line
        // feed.
        const QByteArray line = it->trimmed().toUtf8();
        if (line.isEmpty()) continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        // One damaged line costs only itself; the reports before and after it are still returned.
        if (error.error != QJsonParseError::NoError || !doc.isObject()) continue;
        const QJsonObject row = doc.object();
        // An empty exe lets the reports of all games through; otherwise the names must match,
        // apart from case.
        if (!exe.isEmpty() &&
            row.value(QStringLiteral("exe")).toString().compare(exe, Qt::CaseInsensitive) != 0)
            continue;
        rows.append(row);
    }
    return rows;
}

} // namespace zelto
