/*
 * Turns the backup files, the uninstaller log and the boost marker on disk into rows and totals
 * that can be shown. Files are looked up in two data folders, the current one before the older
 * one. Each backup is parsed strictly into a record, its changes become rows, and these are merged
 * with the log rows, newest first. Times pass through three functions: one parses text, one gives
 * a sortable key and one formats for display. A missing time is carried as an empty optional
 * throughout, so it sorts last and prints as "never".
 */
#include "app/history.h"

#include "app/programs.h"
#include "app/shared.h"
#include "app/uninstaller.h"
#include "platform/sysstat.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <limits>

namespace zelto {
namespace {

// Limits in seconds: 14 * 3600 = 50400. parse_time compares the signed offset with both.
const int MAX_OFFSET = 14 * 3600;
const int MIN_OFFSET = -14 * 3600;

const char* const MONTHS[] = {"January", "February", "March",     "April",   "May",      "June",
                              "July",    "August",   "September", "October", "November", "December"};

// Kind labels of the engine's change types.
QString kind_label(const QString& type) {
    // Built once, on the first call. A type without an entry is shown under its own raw name, so a
    // new engine type still gets a readable row before a label is added here.
    static const QHash<QString, QString> LABELS = {
        {"Registry", "Registry value"},     {"Service", "Windows service"},
        {"PowerPlan", "Power plan"},        {"PowerSetting", "Power setting"},
        {"Bcd", "Boot configuration"},      {"DefenderPath", "Defender exclusion"},
        {"PageFile", "Paging file"},        {"NetshTcp", "TCP setting"},
        {"TcpSetting", "TCP setting"},      {"NicOffload", "Network adapter"},
        {"Ipv6Transition", "IPv6 setting"}, {"SystemProtection", "System protection"},
    };
    if (type.isEmpty()) return "Change";
    return LABELS.value(type, type);
}

QString uninstall_label(const QString& what) {
    static const QHash<QString, QString> LABELS = {
        {"uninstalled", "Uninstalled"}, {"forced", "Forced uninstall"},   {"restored", "Restored"},
        {"failed", "Uninstall failed"}, {"store", "Removed (Store app)"},
    };
    return LABELS.value(what, what);
}

// A JSON value as one line of text: numbers in decimal, texts as they are, lists joined.
QString one_line(const QJsonValue& v) {
    QString s;
    switch (v.type()) {
    case QJsonValue::String:
        s = v.toString();
        break;
    case QJsonValue::Double: {
        double d = v.toDouble();
        // Whole numbers below 2^53 are exact in a double, so they print without an exponent or
        // decimals: 5.0 gives "5". Everything else gets 17 significant digits, enough to read back
        // the same double, which is why 0.1 shows as 0.10000000000000001.
        if (d == std::floor(d) && std::abs(d) < 9.007199254740992e15)
            s = QString::number(qint64(d));
        else
            s = QString::number(d, 'g', 17);
        break;
    }
    case QJsonValue::Bool:
        s = v.toBool() ? "true" : "false";
        break;
    case QJsonValue::Array: {
        QStringList parts;
        // Recursive, so nested lists flatten into the same comma-separated text: ["a", ["b", 1]]
        // gives "a, b, 1".
        for (const auto& item : v.toArray())
            parts << one_line(item);
        s = parts.join(", ");
        break;
    }
    case QJsonValue::Object:
        s = QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
        break;
    // Null and undefined leave the text empty, which text_of relies on for missing fields.
    default:
        break;
    }
    // Multi-line texts (multi-string values) stay on one line.
    static const QRegularExpression BREAKS("[\\r\\n]+");
    return s.replace(BREAKS, " ");
}

// A field read as text: null and missing are empty.
QString text_of(const QJsonObject& o, const char* key) {
    return one_line(o.value(key));
}

// A whole number of things: from 1 up, cut down to MAX_COUNT; 0 for anything else.
qint64 whole_count(double d) {
    if (!std::isfinite(d) || d < 1 || d != std::floor(d)) return 0;
    // The limit is tested before the cast, because converting a double beyond the range of qint64
    // is undefined behaviour. 3.0 gives 3, while 2.5 and -1 have already returned 0.
    return d >= double(MAX_COUNT) ? MAX_COUNT : qint64(d);
}

// The text "None" counts as no value too, in exactly this spelling.
bool is_none(const QJsonValue& v) {
    return v.isUndefined() || v.isNull() || (v.isString() && v.toString() == "None");
}

// Accepts a JSON true or the text "true" in any casing; a number such as 1 does not count.
bool reads_true(const QJsonValue& v) {
    return (v.isBool() && v.toBool()) ||
           (v.isString() && v.toString().compare("true", Qt::CaseInsensitive) == 0);
}

// The backup file as a record; nothing when it cannot be read or holds values of the wrong type.
std::optional<BackupRecord> read_backup(const QString& path) {
    auto json = read_json(path, true);
    if (!json || !json->isObject()) return std::nullopt;
    QJsonObject o = json->toObject();
    // A key holding null is treated like a missing key, so only a value of the wrong type rejects
    // the whole file.
    auto present = [&](const char* key) { return o.contains(key) && !o.value(key).isNull(); };
    BackupRecord r;
    r.path = path;
    if (present("Created")) {
        if (!o.value("Created").isString()) return std::nullopt;
        r.created = parse_time(o.value("Created").toString());
    }
    // Reached when "Created" is missing and also when its text is no valid time; the file's
    // modification time then stands in, converted to UTC. If that cannot be read either, the
    // record stays undated and sorts last.
    if (!r.created) {
        if (auto m = modified_time(path)) r.created = m->toUTC();
    }
    if (present("Changes")) {
        if (!o.value("Changes").isArray()) return std::nullopt;
        r.changes = o.value("Changes").toArray();
    }
    if (present("AppliedTweaks")) {
        if (!o.value("AppliedTweaks").isArray()) return std::nullopt;
        for (const auto& t : o.value("AppliedTweaks").toArray()) {
            if (!t.isObject()) return std::nullopt;
            // An entry without an Id is skipped and does not reject the backup.
            QString id = text_of(t.toObject(), "Id");
            if (!id.isEmpty()) r.tweaks << id;
        }
    }
    qint64 count = 0;
    if (present("ChangeCount")) {
        QJsonValue c = o.value("ChangeCount");
        if (!c.isDouble()) return std::nullopt;
        // Only a whole number above 0 counts; a fraction, a negative count or nonsense falls back
        // to the recorded changes like a missing one.
        count = whole_count(c.toDouble());
    }
    r.count = count != 0 ? count : qint64(r.changes.size());
    if (present("Version")) {
        if (!o.value("Version").isString() && !o.value("Version").isDouble()) return std::nullopt;
        r.version = one_line(o.value("Version"));
    }
    return r;
}

HistoryRow change_row(const QJsonObject& c, const BackupRecord& b) {
    HistoryRow row;
    row.time = parse_time(text_of(c, "Time"));
    // A change without a usable time of its own takes the backup's, so it sorts together with that
    // backup.
    if (!row.time) row.time = b.created;
    QString type = text_of(c, "Type");
    row.kind = kind_label(type);
    row.tweak = text_of(c, "Tweak");
    row.name = text_of(c, "Name");
    row.desc = text_of(c, "Desc");
    if (row.desc.isEmpty()) row.desc = row.name;
    // Only registry changes fill the old and new values. The old one shows "not set" unless the
    // change says the value existed and also recorded it; a missing new value becomes empty text.
    if (type == "Registry") {
        QJsonValue old = c.value("OldValue");
        row.old = reads_true(c.value("Existed")) && !is_none(old) ? one_line(old) : QStringLiteral("not set");
        QJsonValue now = c.value("NewValue");
        row.new_ = is_none(now) ? QString() : one_line(now);
    }
    row.backup = path_name(b.path);
    return row;
}

HistoryRow log_row(const LogEntry& e) {
    HistoryRow row;
    row.time = e.time;
    row.kind = "App";
    row.tweak = "uninstaller";
    row.desc = uninstall_label(e.what) + ": " + e.app;
    if (!e.detail.isEmpty()) row.desc += " (" + e.detail + ")";
    return row;
}

// Undated rows have the lowest key and end up last. The sort is stable, so rows with equal times
// keep the order they came in, which recent_changes depends on.
void sort_newest_first(QList<HistoryRow>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const HistoryRow& a, const HistoryRow& b) {
        return time_key(a.time) > time_key(b.time);
    });
}

} // namespace

QString DATA_DIR() {
    // Asked of the system, never of the ProgramData variable a user can point elsewhere.
    return path_join(program_data_dir(), "Zelto");
}

QString LEGACY_DIR() {
    return path_join(path_parent(DATA_DIR()), "Quillfen");
}

QStringList DIRS() {
    return {DATA_DIR(), LEGACY_DIR()};
}

QString data_file(const QString& name) {
    for (const auto& dir : DIRS()) {
        QString p = path_join(dir, name);
        if (exists(p)) return p;
    }
    // With the file in neither folder the result is the path in the current folder, so the caller
    // must still expect that nothing is there.
    return path_join(DATA_DIR(), name);
}

// Backups from both folders are merged, and files that read_backup rejects are left out silently.
// The limit is applied only after sorting, so every matching file is read even for a small limit;
// a negative limit means no limit.
QList<BackupRecord> list_backups(std::optional<int> limit) {
    static const QRegularExpression NAME("^backup_.*\\.json$", QRegularExpression::CaseInsensitiveOption);
    QList<BackupRecord> out;
    for (const auto& dir : DIRS()) {
        for (const auto& name : list_dir(dir)) {
            if (!NAME.match(name).hasMatch()) continue;
            if (auto r = read_backup(path_join(dir, name))) out << *r;
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const BackupRecord& a, const BackupRecord& b) {
        return time_key(a.created) > time_key(b.created);
    });
    if (limit && *limit >= 0 && out.size() > *limit) out = out.first(*limit);
    return out;
}

QList<HistoryRow> recent_changes(int limit) {
    if (limit <= 0) return {};
    QList<HistoryRow> rows;
    for (const auto& e : read_log(limit))
        rows << log_row(e);
    // Gathering stops at twice the limit, so each backup gives its changes newest first: the
    // changes of a backup are recorded oldest first, and taking them in that order would let a
    // large newest backup fill the list with its oldest changes.
    const qsizetype cap = qsizetype(limit) * 2;
    for (const auto& b : list_backups()) {
        if (rows.size() >= cap) break;
        QList<HistoryRow> own;
        for (const auto& c : b.changes) {
            if (c.isObject()) own << change_row(c.toObject(), b);
        }
        // Reversing first matters for changes with the same time, such as those that took the
        // backup's: the stable sort leaves them in this reversed order, latest recorded first.
        std::reverse(own.begin(), own.end());
        sort_newest_first(own);
        for (const auto& row : own) {
            if (rows.size() >= cap) break;
            rows << row;
        }
    }
    // Log rows were added first and backups came one after another, so the merged list needs its
    // own sort before the cut. With a limit of 50, up to 100 gathered rows compete for the 50
    // places.
    sort_newest_first(rows);
    if (rows.size() > limit) rows = rows.first(limit);
    return rows;
}

HistorySummary summary() {
    HistorySummary s;
    auto backups = list_backups();
    // A set, so a tweak applied in several backups counts once.
    QSet<QString> ids;
    for (const auto& b : backups) {
        s.changes = std::min(MAX_COUNT, s.changes + b.count); // each count is at most MAX_COUNT
        for (const auto& id : b.tweaks)
            ids.insert(id);
    }
    s.backups = int(backups.size());
    s.tweaks = int(ids.size());
    // list_backups returns the newest first, so the first record holds the latest time, or none if
    // no backup has one.
    if (!backups.isEmpty()) s.last = backups.first().created;
    s.data_dir = DATA_DIR();
    return s;
}

std::optional<BoostMarker> boost_marker() {
    std::optional<QJsonValue> json;
    for (const auto& dir : DIRS()) {
        QString p = path_join(dir, "boost_applied.json");
        // The first folder that has the file decides. If that file cannot be read, the other
        // folder is not tried and there is no marker.
        if (exists(p)) {
            json = read_json(p, true);
            break;
        }
    }
    if (!json || !json->isObject()) return std::nullopt;
    QJsonObject o = json->toObject();
    BoostMarker m;
    // A missing or unreadable time does not reject the marker; only "when" stays empty, and
    // restart_pending then gives no answer.
    if (o.value("When").isString()) m.when = parse_time(o.value("When").toString());
    QJsonValue v = o.value("Verified");
    double n = 0;
    if (v.isDouble()) {
        n = v.toDouble();
    } else if (v.isString()) {
        bool ok = false;
        n = v.toString().trimmed().toDouble(&ok);
        if (!ok) n = 0;
    }
    // A whole number as written (decimals cut off), never below 0 nor above MAX_COUNT.
    if (n >= 1) m.verified = n >= double(MAX_COUNT) ? MAX_COUNT : qint64(n);
    return m;
}

// An empty result means unknown (no marker, no time in it, or no boot time) and is distinct from
// false, so callers have to handle three cases.
std::optional<bool> restart_pending() {
    auto marker = boost_marker();
    if (!marker || !marker->when) return std::nullopt;
    auto boot = platform::boot_time();
    if (!boot) return std::nullopt;
    return qint64(*boot) * 1000 < time_key(marker->when);
}

QString fmt_date(const std::optional<QDateTime>& time, bool with_time, bool short_) {
    if (!time || !time->isValid()) return "never";
    QDateTime t = time->timeSpec() == Qt::LocalTime ? *time : time->toLocalTime();
    QDate d = t.date();
    // The validity check above guarantees a month from 1 to 12, so the index stays inside the
    // table.
    QString month = MONTHS[d.month() - 1];
    // The short form, such as "5 Mar", leaves out the year and ignores with_time. The long form
    // with time reads "5 March 2024, 09:07".
    if (short_) return QString("%1 %2").arg(d.day()).arg(month.left(3));
    QString out = QString("%1 %2 %3").arg(d.day()).arg(month).arg(d.year());
    if (with_time)
        out += QString(", %1:%2")
                   .arg(t.time().hour(), 2, 10, QChar('0'))
                   .arg(t.time().minute(), 2, 10, QChar('0'));
    return out;
}

// Accepts a date alone or with a time, and an offset only after a time. A date alone means
// midnight, and without an offset the result is local time. Text that does not match, or matches
// with impossible numbers such as month 13 or hour 24, gives nothing.
std::optional<QDateTime> parse_time(const QString& text) {
    static const QRegularExpression ISO("^(\\d{4})-(\\d{2})-(\\d{2})"
                                        "(?:[Tt ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d+))?)?"
                                        "(?:([Zz])|([+-])(\\d{2}):?(\\d{2}))?)?$");
    auto m = ISO.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid()) return std::nullopt;
    QTime time(0, 0);
    if (m.capturedLength(4) > 0) {
        // The fraction is padded and cut to three digits to get milliseconds: "5" becomes 500 and
        // "1234567" becomes 123, without rounding.
        int ms = m.capturedLength(7) > 0 ? (m.captured(7) + "00").left(3).toInt() : 0;
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
        if (!time.isValid()) return std::nullopt;
    }
    if (m.capturedLength(8) > 0) return QDateTime(date, time, QTimeZone::utc());
    if (m.capturedLength(9) > 0) {
        int hours = m.captured(10).toInt(), minutes = m.captured(11).toInt();
        if (minutes > 59) return std::nullopt;
        // "-05:30" gives (5 * 3600 + 30 * 60) * -1 = -19800 seconds; "+14:30" gives 52200 and is
        // refused below.
        int secs = (hours * 3600 + minutes * 60) * (m.captured(9) == "-" ? -1 : 1);
        // No place on earth is further than 14 hours from UTC; such a time is no time, so the
        // reader's fallbacks take over.
        if (secs < MIN_OFFSET || secs > MAX_OFFSET) return std::nullopt;
        QDateTime t(date, time, QTimeZone(secs));
        if (!t.isValid()) return std::nullopt;
        return t;
    }
    return QDateTime(date, time, Qt::LocalTime);
}

// An empty or invalid time gets the smallest possible key. A local time is keyed by its clock
// reading as if that were UTC, so its key does not depend on the machine's time zone or on
// daylight saving; other times use their real instant.
qint64 time_key(const std::optional<QDateTime>& time) {
    if (!time || !time->isValid()) return std::numeric_limits<qint64>::min();
    if (time->timeSpec() == Qt::LocalTime)
        return QDateTime(time->date(), time->time(), QTimeZone::utc()).toMSecsSinceEpoch();
    return time->toMSecsSinceEpoch();
}

} // namespace zelto
