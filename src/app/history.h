#pragma once
// The change history: what the engine recorded in its backup files (the user's undo), the
// uninstaller's log merged in, the marker of the last complete Boost, and the application's one
// date format. It only reads; the engine data folder is never written here.
#include <QDateTime>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace zelto {

// The engine data folder (%ProgramData%\Zelto), the folder older builds used beside it, and both.
QString DATA_DIR();
QString LEGACY_DIR();
QStringList DIRS();

// One backup file.
struct BackupRecord {
    QString path;
    std::optional<QDateTime> created; // Created, else the file's modification time (UTC)
    qint64 count = 0;                 // ChangeCount, else the number of changes (at most MAX_COUNT)
    QStringList tweaks;               // the non-empty ids of AppliedTweaks, in order
    QString version;
    QJsonArray changes; // as recorded, oldest first
};

// One row of the flat change history.
struct HistoryRow {
    std::optional<QDateTime> time;
    QString kind;
    QString tweak;
    QString desc;
    QString name;
    QString old;    // value before ("not set" when there was none)
    QString new_;   // value after
    QString backup; // the backup's file name, empty for uninstaller rows
};

// The largest count the reader gives: the largest whole number a JSON number holds exactly.
// Bigger values are cut down to it, sums included.
inline constexpr qint64 MAX_COUNT = (qint64(1) << 53) - 1;

struct HistorySummary {
    int backups = 0;
    qint64 changes = 0; // at most MAX_COUNT
    int tweaks = 0;
    std::optional<QDateTime> last;
    QString data_dir;
};

struct BoostMarker {
    std::optional<QDateTime> when;
    qint64 verified = 0; // from 0 to MAX_COUNT
};

// name in the first folder of DIRS that has it, else in DATA_DIR.
QString data_file(const QString& name);

// The backups of both folders, newest first (no time counts as oldest); the first `limit` of them
// when a limit is given.
QList<BackupRecord> list_backups(std::optional<int> limit = std::nullopt);

// The newest single changes and uninstaller events, newest first, at most `limit`.
QList<HistoryRow> recent_changes(int limit = 200);

HistorySummary summary();

// The marker of the last complete Boost, or nothing.
std::optional<BoostMarker> boost_marker();

// Whether the last complete Boost is newer than the last start of Windows; nothing without a
// marker, a marker time or a boot time.
std::optional<bool> restart_pending();

// "13 September 2026", with a time "13 September 2026, 14:05", short "13 Sep", "never" for none.
// English always. A time with an offset is shown in local time; one without as written.
QString fmt_date(const std::optional<QDateTime>& time, bool with_time = false, bool short_ = false);

// An ISO 8601 date or date-time ("2026-09-13T12:05:01.1234567+02:00", "...Z", a blank in place of
// the T, no offset). A time with an offset or Z keeps it (UTC or an offset from UTC); one without
// has local-time spec and counts as UTC when compared (see time_key). Nothing for other text, and
// nothing for a day, a time or an offset that does not exist (offsets go from -14:00 to +14:00).
std::optional<QDateTime> parse_time(const QString& text);

// The instant a parsed time stands for, in milliseconds since the epoch, a time without offset
// read as UTC; the lowest value for no time, so that it sorts as oldest.
qint64 time_key(const std::optional<QDateTime>& time);

} // namespace zelto
