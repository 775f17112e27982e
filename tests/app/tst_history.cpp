// The change-history reader and the uninstall log reader over real files on a simulated PC.
#include "app/engine.h"
#include "app/history.h"
#include "app/shared.h"
#include "app/uninstaller.h"
#include "testlib/testlib.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTest>
#include <QTimeZone>
#include <ctime>

using namespace zelto;

namespace {

// Returns the bytes unchanged. A missing fixture stops the whole program, because an empty result
// would look like a damaged backup and blame the reader.
QByteArray fixture(const QString& name) {
    QFile f(QStringLiteral(ZELTO_FIXTURES "/history/") + name);
    if (!f.open(QIODevice::ReadOnly)) qFatal("missing fixture %s", qPrintable(name));
    return f.readAll();
}

// Writes to a path of the simulated PC. A failed write is recorded but leaves only this helper, so
// the test goes on without the file.
void put(const QString& path, const QByteArray& bytes) {
    QVERIFY(write_bytes(path, bytes, false));
}

// The text has to end in Z or an offset. Without one Qt would read it as local time, and under the
// zone set in initTestCase() the result would be three hours off.
QDateTime utc(const char* iso) {
    return QDateTime::fromString(iso, Qt::ISODate).toUTC();
}

// Has to come after the last write to the file, since writing sets the time anew. Opening for
// reading and writing does not truncate, so the content stays.
void set_mtime(const QString& path, const QDateTime& when) {
    QFile f(host_path(path));
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
}

// Every backup fixture in place: the engine data folder and the older folder beside it.
void seed_backups() {
    // Seven files go to the engine's folder and one to the older folder. Four of the eight are
    // usable backups, which list_backups() checks by name.
    for (const char* name :
         {"backup_20260910-140500.json", "backup_20260812-090000.json", "backup_nocreated.json",
          "backup_halfwritten.json", "backup_wrongtype.json", "backup_notobject.json", "notes.json"})
        put(path_join(DATA_DIR(), name), fixture(name));
    // This backup names no creation time, so the file's own time is what the reader has to fall
    // back on. A fixed time makes its place in the order known.
    set_mtime(path_join(DATA_DIR(), "backup_nocreated.json"), utc("2026-09-05T00:00:00Z"));
    put(path_join(LEGACY_DIR(), "backup_legacy.json"), fixture("backup_legacy.json"));
}

// The values go into the JSON text unescaped, so they must not contain quotes or backslashes. No
// line end is added; callers join the lines themselves.
QByteArray log_line(const QString& time, const QString& app, const QString& what, const QString& detail) {
    return QString(R"({"time": "%1", "app": "%2", "what": "%3", "detail": "%4"})")
        .arg(time, app, what, detail)
        .toUtf8();
}

// The descriptions in row order, so one comparison checks which rows are there and how they are
// sorted.
QStringList descs(const QList<HistoryRow>& rows) {
    QStringList out;
    for (const auto& r : rows)
        out << r.desc;
    return out;
}

// Runs one action of the stand-in engine through the application's runner, to its end.
struct EngineRun {
    // Filled by the callbacks in run_engine() while the run goes on, and read after it has ended.
    QList<QJsonObject> events;
    QStringList failures;
    // Searches from the end, so the last result counts. Without one the object is empty and its
    // values read as empty or 0, which makes the test's own checks fail instead of crashing.
    QJsonObject result() const {
        for (auto it = events.crbegin(); it != events.crend(); ++it)
            if (it->value("t") == "result") return *it;
        return {};
    }
};

EngineRun run_engine(const QString& action, EngineOptions options = {}) {
    EngineRun r;
    // Declared before the runner and so destroyed after it: the callbacks use the mutex for as
    // long as the runner exists.
    QMutex lock;
    EngineRunner runner(action, std::move(options));
    // A lambda connected without a context object is called directly in the thread that emits,
    // which is why it takes the lock. Delivery through an event loop would not work here, as this
    // function runs none.
    QObject::connect(&runner, &EngineRunner::event, [&](const QJsonObject& e) {
        QMutexLocker l(&lock);
        r.events << e;
    });
    QObject::connect(&runner, &EngineRunner::failed, [&](const QString& text) {
        QMutexLocker l(&lock);
        r.failures << text;
    });
    runner.start();
    // Waits up to two minutes. Going on after that is no option: the callbacks refer to local
    // variables that end with this function. Once the wait succeeds, `r` can be read without the
    // lock.
    if (!runner.wait(120000)) qFatal("the engine run did not end");
    return r;
}

// The simulated PC runs the engine inline, as an application started with administrator rights.
void run_as_admin(const testing::TempMachine& pc) {
    // Call this before run_engine(). It reads the description of the PC, changes one field and
    // writes everything back, so all other fields keep their values.
    QFile f(pc.file("machine.json"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
    f.close();
    doc["admin"] = true;
    // Truncated, because the new text may be shorter than the old one, whose tail would then spoil
    // the JSON.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(doc).toJson());
}

// Gives the first match, which is the newest when `rows` comes from recent_changes(). The pointer
// leads into the caller's list: it is valid as long as that list lives unchanged. With a temporary
// list the result is good for a null test and nothing more.
const HistoryRow* row_of(const QList<HistoryRow>& rows, const QString& tweak, const QString& name = {}) {
    for (const auto& r : rows)
        if (r.tweak == tweak && (name.isEmpty() || r.name == name)) return &r;
    return nullptr;
}

} // namespace

// Each test builds its own simulated PC, puts files into its folders and then calls the readers,
// which find them through the same path functions as the application. A PC lives as long as its
// local variable, so nothing carries over between tests or data rows. Several tests are named
// after the function they test; inside the class the plain name would mean the test, so those
// calls are written with zelto::.
class TestHistory : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Three hours east of UTC, so that converting to local time shows.
        qputenv("TZ", "Etc/GMT-3");
        // Makes the C library take up the new zone before any time is converted. In POSIX notation
        // the sign is reversed: GMT-3 lies three hours ahead of UTC.
        tzset();
    }

    void folders() {
        testing::TempMachine pc;
        QCOMPARE(DATA_DIR(), QString("C:\\ProgramData\\Zelto"));
        QCOMPARE(LEGACY_DIR(), QString("C:\\ProgramData\\Quillfen"));
        QCOMPARE(DIRS(), QStringList({DATA_DIR(), LEGACY_DIR()}));
        put(path_join(LEGACY_DIR(), "x.json"), "{}");
        // The file exists in the older folder alone, so that one is used.
        QCOMPARE(data_file("x.json"), path_join(LEGACY_DIR(), "x.json"));
        put(path_join(DATA_DIR(), "x.json"), "{}");
        // With the file in both folders the engine's folder wins.
        QCOMPARE(data_file("x.json"), path_join(DATA_DIR(), "x.json"));
        // A file that is nowhere gets its path in the engine's folder, so callers receive a usable
        // path even before the file exists.
        QCOMPARE(data_file("missing.json"), path_join(DATA_DIR(), "missing.json"));
    }

    // `instant` is the point in time after applying the offset, or the text taken as UTC if it
    // names none; `offset` says whether it named one.
    void parse_time_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("instant"); // UTC, ISO with milliseconds
        QTest::addColumn<bool>("offset");
        QTest::newRow("Z") << "2026-09-13T12:05:01Z" << true << "2026-09-13T12:05:01.000Z" << true;
        QTest::newRow("plus offset") << "2026-09-13T14:05:01+02:00" << true << "2026-09-13T12:05:01.000Z"
                                     << true;
        // The offset may come without a colon. Five hours behind UTC, 07:05:01 is 12:05:01 UTC.
        QTest::newRow("minus offset, no colon")
            << "2026-09-13T07:05:01-0500" << true << "2026-09-13T12:05:01.000Z" << true;
        // Seven decimals are more than QDateTime can hold; the time keeps three of them, here
        // .123.
        QTest::newRow("engine's seven digits")
            << "2026-09-13T14:05:01.1234567+02:00" << true << "2026-09-13T12:05:01.123Z" << true;
        QTest::newRow("log's microseconds")
            << "2026-09-13T12:05:01.482113+00:00" << true << "2026-09-13T12:05:01.482Z" << true;
        QTest::newRow("no offset counts as UTC")
            << "2026-09-13T12:05:01" << true << "2026-09-13T12:05:01.000Z" << false;
        // A blank in place of the T and missing seconds are accepted.
        QTest::newRow("blank separator") << "2026-09-13 12:05" << true << "2026-09-13T12:05:00.000Z" << false;
        QTest::newRow("date only") << "2026-09-13" << true << "2026-09-13T00:00:00.000Z" << false;
        QTest::newRow("empty") << "" << false << "" << false;
        QTest::newRow("words") << "yesterday" << false << "" << false;
        // An impossible month or hour makes the whole text invalid; it does not roll over into the
        // next year or day.
        QTest::newRow("no such month") << "2026-13-01T00:00:00Z" << false << "" << false;
        QTest::newRow("no such hour") << "2026-09-13T25:00:00Z" << false << "" << false;
        QTest::newRow("US order") << "09/13/2026 12:05" << false << "" << false;
        // Fourteen hours is the widest offset accepted. 14:05:01 minus 14 hours is 00:05:01 on the
        // same day, and the row below checks the same limit on the other side.
        QTest::newRow("fourteen hours east")
            << "2026-09-13T14:05:01+14:00" << true << "2026-09-13T00:05:01.000Z" << true;
        QTest::newRow("fourteen hours west")
            << "2026-09-13T00:05:01-14:00" << true << "2026-09-13T14:05:01.000Z" << true;
        // No such offset exists: no time, so the readers' fallbacks take over.
        QTest::newRow("a minute past fourteen hours") << "2026-09-13T14:05:01+14:01" << false << "" << false;
        QTest::newRow("fifteen hours") << "2026-09-13T14:05:01+15:00" << false << "" << false;
        QTest::newRow("twenty-three hours west") << "2026-09-13T14:05:01-23:59" << false << "" << false;
        QTest::newRow("ninety-nine hours") << "2026-09-13T14:05:01+9900" << false << "" << false;
        // The minutes of an offset have their own limit: 01:60 is refused and not read as two
        // hours.
        QTest::newRow("no such minute of offset") << "2026-09-13T14:05:01+01:60" << false << "" << false;
    }
    void parse_time() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QString, instant);
        QFETCH(bool, offset);
        auto t = zelto::parse_time(text);
        QCOMPARE(t.has_value(), valid);
        // There is no time to compare when the text was refused.
        if (!valid) return;
        // Compares in milliseconds, so a lost fraction would show.
        QCOMPARE(QDateTime::fromMSecsSinceEpoch(time_key(t), Qt::UTC).toString(Qt::ISODateWithMs), instant);
        // A text without an offset comes back marked as local time, yet time_key() counts its
        // clock as UTC. The zone set in initTestCase() makes the difference visible: read as real
        // local time, 12:05:01 would give 09:05:01 UTC.
        QCOMPARE(t->timeSpec() != Qt::LocalTime, offset);
    }

    void fmt_date_data() {
        QTest::addColumn<QString>("time");
        QTest::addColumn<bool>("with_time");
        QTest::addColumn<bool>("short_");
        QTest::addColumn<QString>("text");
        // An empty text parses to no time, and no time is shown as "never".
        QTest::newRow("no time") << "" << true << false << "never";
        // A time without an offset is shown as written and not shifted into the local zone.
        QTest::newRow("plain") << "2026-09-13T14:05:00" << false << false << "13 September 2026";
        QTest::newRow("with time") << "2026-09-13T14:05:00" << true << false << "13 September 2026, 14:05";
        // Hour and minute are padded to two digits, the day is not.
        QTest::newRow("small day, hour and minute")
            << "2026-03-05T04:03:00" << true << false << "5 March 2026, 04:03";
        QTest::newRow("short") << "2026-09-05T14:05:00" << false << true << "5 Sep";
        // The short form has no time of day, even when one is asked for.
        QTest::newRow("short ignores the time") << "2026-12-25T14:05:00" << true << true << "25 Dec";
        // 14:05 at +02:00 is 12:05 UTC, which is 15:05 in the local zone three hours east.
        QTest::newRow("offset shown in local time")
            << "2026-09-13T14:05:00+02:00" << true << false << "13 September 2026, 15:05";
        // 22:30 UTC plus three hours is 01:30 on the next day, so the date has to be converted
        // together with the time.
        QTest::newRow("UTC crossing midnight")
            << "2026-09-13T22:30:00Z" << true << false << "14 September 2026, 01:30";
    }
    void fmt_date() {
        QFETCH(QString, time);
        QFETCH(bool, with_time);
        QFETCH(bool, short_);
        QFETCH(QString, text);
        QCOMPARE(zelto::fmt_date(zelto::parse_time(time), with_time, short_), text);
    }

    void list_backups() {
        testing::TempMachine pc;
        seed_backups();
        auto all = zelto::list_backups();
        QStringList names;
        // The file names identify the backups; the folders are checked separately below.
        for (const auto& b : all)
            names << path_name(b.path);
        // Both folders in one list by time; damaged, foreign and half-written files are skipped; the
        // backup without Created takes its file's time.
        QCOMPARE(names, QStringList({"backup_20260910-140500.json", "backup_nocreated.json",
                                     "backup_legacy.json", "backup_20260812-090000.json"}));
        QCOMPARE(all[0].path, path_join(DATA_DIR(), "backup_20260910-140500.json"));
        QCOMPARE(all[2].path, path_join(LEGACY_DIR(), "backup_legacy.json"));
        // The time set by seed_backups(), not the time at which the test wrote the file.
        QCOMPARE(time_key(all[1].created), utc("2026-09-05T00:00:00Z").toMSecsSinceEpoch());
        QCOMPARE(all[0].count, 5); // ChangeCount 0: the recorded changes count
        QCOMPARE(all[3].count, 7); // ChangeCount holds
        QCOMPARE(all[0].tweaks, QStringList({"game_mode", "hags", "net_throttle"}));
        QCOMPARE(all[0].version, QString("4.2.0"));
        QCOMPARE(all[3].version, QString("3"));
        // A backup without a version is listed with an empty one.
        QCOMPARE(all[1].version, QString());
        QCOMPARE(all[0].changes.size(), 5);
        // The limit keeps the newest backups, so a limit of 1 gives the latest one.
        QCOMPARE(zelto::list_backups(2).size(), 2);
        QCOMPARE(path_name(zelto::list_backups(1).first().path), QString("backup_20260910-140500.json"));
    }

    void no_folders_no_backups() {
        // Nothing is written, so neither folder holds a file. Each reader has to answer with
        // nothing and not with an error.
        testing::TempMachine pc;
        QVERIFY(zelto::list_backups().isEmpty());
        QVERIFY(recent_changes().isEmpty());
        auto s = zelto::summary();
        QCOMPARE(s.backups, 0);
        QVERIFY(!s.last);
        QVERIFY(!zelto::boost_marker());
        // The answer is an optional: this checks that there is none, which is not the same as an
        // answer of false.
        QVERIFY(!zelto::restart_pending());
    }

    void summary() {
        testing::TempMachine pc;
        seed_backups();
        auto s = zelto::summary();
        QCOMPARE(s.backups, 4);
        // The counts of the four listed backups, newest first: 5, 1, 2 and 7, together 15. The
        // skipped files add nothing.
        QCOMPARE(s.changes, 5 + 1 + 2 + 7);
        QCOMPARE(s.tweaks, 5); // game_mode counted once
        // The time of the newest backup, 14:05 at two hours east, as UTC.
        QCOMPARE(time_key(s.last), utc("2026-09-10T12:05:00Z").toMSecsSinceEpoch());
        QCOMPARE(s.data_dir, DATA_DIR());
    }

    // Counts add up in 64 bits and stop at the largest exact one: never a negative total.
    void summary_of_huge_counts_data() {
        // The counts are kept as text and go into the file unchanged, so a number too large for
        // any integer type can be written.
        QTest::addColumn<QByteArrayList>("counts");
        QTest::addColumn<qint64>("changes");
        // The sum is 4294967294. In a signed 32-bit total the addition would overflow and come out
        // as -2.
        QTest::newRow("two just below 2^31")
            << QByteArrayList{"2147483647", "2147483647"} << qint64(4294967294);
        // Each count is already cut to MAX_COUNT, and the sum of the two has to be cut once more.
        QTest::newRow("two of 1e300") << QByteArrayList{"1e300", "1e300"} << MAX_COUNT;
        // 9007199254740991 is 2^53 - 1. Above it a double no longer tells neighbouring whole
        // numbers apart, so the total stops there.
        QTest::newRow("the largest and one more") << QByteArrayList{"9007199254740991", "1"} << MAX_COUNT;
    }
    void summary_of_huge_counts() {
        QFETCH(QByteArrayList, counts);
        QFETCH(qint64, changes);
        testing::TempMachine pc;
        // One backup file per count. They have no list of changes, so the total comes from
        // ChangeCount alone.
        for (int i = 0; i < counts.size(); ++i)
            put(path_join(DATA_DIR(), QString("backup_%1.json").arg(i)),
                R"({"Created": "2026-09-20T10:00:00Z", "ChangeCount": )" + counts[i] + "}");
        auto s = zelto::summary();
        QCOMPARE(s.backups, int(counts.size()));
        QCOMPARE(s.changes, changes);
    }

    // Each row names one change from the seeded backups by its description. The other columns are
    // what the history makes of it, with `time` as the UTC instant.
    void rows_data() {
        QTest::addColumn<QString>("desc");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("tweak");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("old");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("backup");
        QTest::addColumn<QString>("time");
        QTest::newRow("registry value that existed") << "Turn on Game Mode"
                                                     << "Registry value"
                                                     << "game_mode"
                                                     << "AutoGameModeEnabled"
                                                     << "0"
                                                     << "1"
                                                     << "backup_20260910-140500.json"
                                                     << "2026-09-10T12:05:01Z";
        // An empty description is replaced by the name of the value. Existed false means there was
        // no old value, which is shown as "not set".
        QTest::newRow("Existed false, Desc empty") << "HwSchMode"
                                                   << "Registry value"
                                                   << "hags"
                                                   << "HwSchMode"
                                                   << "not set"
                                                   << "2"
                                                   << "backup_20260910-140500.json"
                                                   << "2026-09-10T12:05:02Z";
        // Old value None also reads as "not set", although Existed alone would not say so. The
        // change has no time of its own and takes that of its backup. 4294967295 has to stay an
        // unsigned number; as a signed 32-bit value it would read -1.
        QTest::newRow("OldValue None, no Time") << "Network throttling off"
                                                << "Registry value"
                                                << "net_throttle"
                                                << "NetworkThrottlingIndex"
                                                << "not set"
                                                << "4294967295"
                                                << "backup_20260910-140500.json"
                                                << "2026-09-10T12:05:00Z";
        // Old and new value are shown for registry changes; the other kinds leave both empty.
        QTest::newRow("service has no values") << "Stop SysMain"
                                               << "Windows service"
                                               << "sysmain"
                                               << "SysMain"
                                               << ""
                                               << ""
                                               << "backup_20260910-140500.json"
                                               << "2026-09-10T12:05:03Z";
        QTest::newRow("power plan") << "Ultimate Performance plan"
                                    << "Power plan"
                                    << "power_plan"
                                    << "scheme"
                                    << ""
                                    << ""
                                    << "backup_20260812-090000.json"
                                    << "2026-08-12T09:00:05Z";
        // Two fallbacks in a row: the change has no time and takes its backup's, and that backup
        // has none and takes the file's modification time.
        QTest::newRow("boot configuration, file time") << "Disable dynamic tick"
                                                       << "Boot configuration"
                                                       << "bcd_tick"
                                                       << "disabledynamictick"
                                                       << ""
                                                       << ""
                                                       << "backup_nocreated.json"
                                                       << "2026-09-05T00:00:00Z";
        // The text names no offset and counts as UTC, so 08:30:10 is not shifted to local time.
        QTest::newRow("text values, time without offset") << "Mouse acceleration off"
                                                          << "Registry value"
                                                          << "mouse_accel"
                                                          << "MouseSpeed"
                                                          << "1"
                                                          << "0"
                                                          << "backup_legacy.json"
                                                          << "2026-09-01T08:30:10Z";
    }
    void rows() {
        QFETCH(QString, desc);
        testing::TempMachine pc;
        seed_backups();
        auto all = recent_changes();
        // The description is the key, so it has to be unique among the seeded changes.
        auto it = std::find_if(all.begin(), all.end(), [&](const HistoryRow& r) { return r.desc == desc; });
        // Stops here if the change is missing, before the iterator is used.
        QVERIFY2(it != all.end(), qPrintable(desc));
        QTEST(it->kind, "kind");
        QTEST(it->tweak, "tweak");
        QTEST(it->name, "name");
        QTEST(it->old, "old");
        QTEST(it->new_, "now");
        QTEST(it->backup, "backup");
        QFETCH(QString, time);
        QCOMPARE(time_key(it->time), utc(time.toLatin1()).toMSecsSinceEpoch());
    }

    void history_merges_the_uninstall_log_in_time_order() {
        testing::TempMachine pc;
        seed_backups();
        // The three lines are not in order of time, so the history has to sort them itself and
        // cannot rely on their place in the file.
        put(uninstall_log_path(), log_line("2026-09-06T10:00:00+00:00", "Foo Tool", "uninstalled",
                                           "3 leftover(s) moved to quarantine") +
                                      "\n" + log_line("2026-08-01T00:00:00+00:00", "Bar", "store", "") +
                                      "\n" + log_line("2026-09-10T12:05:02.5+00:00", "Baz", "weird", "") +
                                      "\n");
        auto all = recent_changes();
        // Baz, at 12:05:02.5, belongs between the changes of 12:05:02 and 12:05:03, so fractions
        // of a second count. An unknown `what` is shown as written. The detail goes in brackets,
        // and the brackets are left out when it is empty. The empty text is a change with neither
        // description nor name.
        QCOMPARE(descs(all), QStringList({"Stop SysMain", "weird: Baz", "HwSchMode", "Turn on Game Mode",
                                          "Network throttling off",
                                          "Uninstalled: Foo Tool (3 leftover(s) moved to quarantine)",
                                          "Disable dynamic tick", "", "Mouse acceleration off",
                                          "Ultimate Performance plan", "Removed (Store app): Bar"}));
        const auto& app = all[5];
        QCOMPARE(app.kind, QString("App"));
        QCOMPARE(app.tweak, QString("uninstaller"));
        // A row from the uninstall log has no values and belongs to no backup.
        QVERIFY(app.name.isEmpty() && app.old.isEmpty() && app.new_.isEmpty() && app.backup.isEmpty());
        QCOMPARE(all[7].kind, QString("Change")); // an empty Type
        // The limit applies after merging: the log's row takes one of the three places.
        QCOMPARE(descs(recent_changes(3)), QStringList({"Stop SysMain", "weird: Baz", "HwSchMode"}));
    }

    void large_newest_backup_keeps_its_newest_changes() {
        testing::TempMachine pc;
        // More changes than are asked for below, all in one file.
        const int n = 500;
        QByteArray changes;
        for (int i = 0; i < n; ++i) {
            // One change per second in ascending order, so change i is at 12:00:00 plus i seconds
            // and the newest stands last in the file.
            QDateTime t = utc("2026-09-10T12:00:00Z").addSecs(i);
            // The first arg() fills %1 and %2 together. Each later one replaces every occurrence
            // of the lowest marker left, so i goes to all the %3 and i + 1 to %4.
            changes += QString(R"(%1{"Time": "%2", "Type": "Registry", "Tweak": "t%3", "Desc": "change %3",
                                   "Name": "V%3", "Existed": true, "OldValue": %3, "NewValue": %4})")
                           .arg(i ? "," : "", t.toString(Qt::ISODate))
                           .arg(i)
                           .arg(i + 1)
                           .toUtf8();
        }
        put(path_join(DATA_DIR(), "backup_big.json"),
            R"({"Created": "2026-09-10T12:00:00Z", "Changes": [)" + changes + "]}");
        put(path_join(DATA_DIR(), "backup_old.json"), fixture("backup_20260812-090000.json"));
        // The newest 140 of 500 are changes 499 down to 360, since 499 - 140 + 1 = 360. A reader
        // that stopped after the first 140 entries of the file would return the oldest ones.
        auto rows = recent_changes(140);
        QCOMPARE(rows.size(), 140);
        QCOMPARE(rows.first().desc, QString("change 499"));
        QCOMPARE(rows.last().desc, QString("change 360"));
    }

    // Backup files as other programs leave them: each row is one file beside a good backup. A file
    // that is not listed must not cost the good one; one that is listed gives what it can.
    void backup_files_of_every_shape_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QStringList>("tweaks");
        QTest::addColumn<QStringList>("rows"); // desc of each history row, newest first
        QTest::addColumn<bool>("file_time");   // created is the file's modification time
        // Has no name and no tweak, so the backup lists no tweaks and the row shows the
        // description.
        const QByteArray change = R"({"Time": "2026-09-20T10:00:01Z", "Type": "Service", "Desc": "one"})";
        // Adds a valid Created in front of the given fields. Rows built with it expect that time
        // and not the file's.
        auto with = [](const QByteArray& fields) {
            return "{\"Created\": \"2026-09-20T10:00:00Z\", " + fields + "}";
        };
        // A single mark is skipped. The row with two marks shows the limit: the second is then
        // part of the text and makes it invalid.
        QTest::newRow("byte-order mark") << "\xef\xbb\xbf" + with("\"Changes\": [" + change + "]") << true
                                         << qint64(1) << QStringList() << QStringList{"one"} << false;
        QTest::newRow("CR LF line ends") << with("\r\n\"Changes\": [\r\n" + change + "\r\n]\r\n") << true
                                         << qint64(1) << QStringList() << QStringList{"one"} << false;
        QTest::newRow("empty file") << QByteArray("") << false << qint64(0) << QStringList() << QStringList()
                                    << false;
        QTest::newRow("only a byte-order mark")
            << QByteArray("\xef\xbb\xbf") << false << qint64(0) << QStringList() << QStringList() << false;
        QTest::newRow("two byte-order marks") << "\xef\xbb\xbf\xef\xbb\xbf" + with("\"Changes\": []") << false
                                              << qint64(0) << QStringList() << QStringList() << false;
        // The length is given because the text contains zero bytes; without it the array would end
        // at the first one.
        QTest::newRow("UTF-16") << QByteArray("\xff\xfe{\0}\0", 6) << false << qint64(0) << QStringList()
                                << QStringList() << false;
        // The JSON at the start is complete, but what follows it still makes the file damaged.
        QTest::newRow("zeros after a torn write") << with("\"Changes\": []") + QByteArray(64, '\0') << false
                                                  << qint64(0) << QStringList() << QStringList() << false;
        // Thousands of open brackets have to end in a refused file and not in an exhausted stack.
        QTest::newRow("nested far too deep") << with("\"Changes\": [" + QByteArray(5000, '[') + "]") << false
                                             << qint64(0) << QStringList() << QStringList() << false;
        // Every field is optional, so an empty object is a backup with nothing in it, dated by its
        // file.
        QTest::newRow("an empty object")
            << QByteArray("{}") << true << qint64(0) << QStringList() << QStringList() << true;
        // A field of the wrong type rules the file out, while a text that is no time, as in the
        // next row, or a null counts as a missing time.
        QTest::newRow("Created a number") << QByteArray(R"({"Created": 20260920, "Changes": []})") << false
                                          << qint64(0) << QStringList() << QStringList() << false;
        QTest::newRow("Created no time") << QByteArray(R"({"Created": "last Tuesday", "Changes": []})")
                                         << true << qint64(0) << QStringList() << QStringList() << true;
        QTest::newRow("Created null") << QByteArray(R"({"Created": null})") << true << qint64(0)
                                      << QStringList() << QStringList() << true;
        QTest::newRow("Changes an object") << with(R"("Changes": {"0": {"Desc": "one"}})") << false
                                           << qint64(0) << QStringList() << QStringList() << false;
        // The count includes all five entries of the list, but only the one object becomes a
        // history row.
        QTest::newRow("changes that are no objects")
            << with("\"Changes\": [1, \"two\", null, [], " + change + "]") << true << qint64(5)
            << QStringList() << QStringList{"one"} << false;
        QTest::newRow("AppliedTweaks a text") << with(R"("AppliedTweaks": "p1,p2")") << false << qint64(0)
                                              << QStringList() << QStringList() << false;
        // Empty, null and missing Ids are dropped; the number 7 is read as the text "7".
        QTest::newRow("empty and missing Ids")
            << with(R"("AppliedTweaks": [{"Id": ""}, {"Id": null}, {}, {"Id": "p2"}, {"Id": 7}])") << true
            << qint64(0) << QStringList{"p2", "7"} << QStringList() << false;
        // A count written as text is refused here, unlike `Verified` in the Boost marker, where
        // boost_marker_data() accepts " 7 ".
        QTest::newRow("ChangeCount a text") << with(R"("ChangeCount": "3", "Changes": [])") << false
                                            << qint64(0) << QStringList() << QStringList() << false;
        // A count has to be a whole number. 2.5 is ignored and the number of recorded changes, 1,
        // stands in; the negative count further down is treated alike.
        QTest::newRow("ChangeCount a fraction")
            << with("\"ChangeCount\": 2.5, \"Changes\": [" + change + "]") << true << qint64(1)
            << QStringList() << QStringList{"one"} << false;
        // Beyond both signed and unsigned 32 bits, so the count needs 64 bits from the file to the
        // record.
        QTest::newRow("ChangeCount beyond 32 bits")
            << with(R"("ChangeCount": 5000000000)") << true << qint64(5000000000) << QStringList()
            << QStringList() << false;
        QTest::newRow("ChangeCount 1e300") << with(R"("ChangeCount": 1e300)") << true << MAX_COUNT
                                           << QStringList() << QStringList() << false;
        QTest::newRow("ChangeCount below 0")
            << with("\"ChangeCount\": -3, \"Changes\": [" + change + "]") << true << qint64(1)
            << QStringList() << QStringList{"one"} << false;
        // A time that cannot exist is no time: the file's own time stands in, and a change without
        // a time of its own takes the backup's.
        QTest::newRow("Created fifteen hours east")
            << QByteArray(
                   R"({"Created": "2026-09-20T10:00:00+15:00", "Changes": [{"Time": "2026-09-20T10:00:01-23:00", "Desc": "one"}]})")
            << true << qint64(1) << QStringList() << QStringList{"one"} << true;
        QTest::newRow("Version a list")
            << with(R"("Version": [3, 8])") << false << qint64(0) << QStringList() << QStringList() << false;
        // Inside a change wrong types are tolerated. Desc is null, so the name is shown, and that
        // is the number 5 read as text.
        QTest::newRow("fields of a change wrongly typed")
            << with(R"("Changes": [{"Time": 12, "Type": 5, "Tweak": {"a": 1}, "Desc": null,
                                    "Name": 5, "Existed": "TRUE", "OldValue": [1, 2], "NewValue": false}])")
            << true << qint64(1) << QStringList() << QStringList{"5"} << false;
    }
    void backup_files_of_every_shape() {
        QFETCH(QByteArray, content);
        QFETCH(bool, listed);
        QFETCH(qint64, count);
        QFETCH(QStringList, tweaks);
        QFETCH(QStringList, rows);
        QFETCH(bool, file_time);
        testing::TempMachine pc;
        // The good neighbour. It has to stay listed whatever stands in the other file.
        put(path_join(DATA_DIR(), "backup_20260812-090000.json"), fixture("backup_20260812-090000.json"));
        const QString odd = path_join(DATA_DIR(), "backup_odd.json");
        put(odd, content);
        // Later than the Created time in the contents, so a test can tell which of the two was
        // used. Both are later than the good backup, which puts the odd file first when it is
        // listed.
        set_mtime(odd, utc("2026-09-25T00:00:00Z"));
        auto all = zelto::list_backups();
        QCOMPARE(all.size(), listed ? 2 : 1);
        QCOMPARE(path_name(all.last().path), QString("backup_20260812-090000.json"));
        QList<HistoryRow> odd_rows;
        // Picks the rows by file name, as the good backup adds rows of its own.
        for (const auto& r : recent_changes())
            if (r.backup == "backup_odd.json") odd_rows << r;
        QCOMPARE(descs(odd_rows), rows);
        QCOMPARE(zelto::summary().backups, listed ? 2 : 1);
        // From here on the odd file is known to be the first of the two.
        if (!listed) return;
        const BackupRecord& b = all.first();
        QCOMPARE(b.path, odd);
        QCOMPARE(b.count, count);
        QCOMPARE(b.tweaks, tweaks);
        QCOMPARE(time_key(b.created),
                 utc(file_time ? "2026-09-25T00:00:00Z" : "2026-09-20T10:00:00Z").toMSecsSinceEpoch());
        if (QTest::currentDataTag() == QByteArray("Created fifteen hours east")) {
            // The change's offset of 23 hours is impossible too, so its time falls back to the
            // backup's, which is already the file's.
            QCOMPARE(time_key(odd_rows.first().time), time_key(b.created));
            // Midnight UTC is 03:00 local time, still the 25th.
            QCOMPARE(zelto::fmt_date(odd_rows.first().time), QString("25 September 2026"));
        }
        if (QTest::currentDataTag() == QByteArray("fields of a change wrongly typed")) {
            const HistoryRow& r = odd_rows.first();
            QCOMPARE(time_key(r.time), time_key(b.created)); // a Time that is no text is no time
            QCOMPARE(r.kind, QString("5"));                  // an unknown type as written
            QCOMPARE(r.old, QString());                      // only a Registry change has values
            // The tweak is an object in the file. Turned into text it has to stay on one line, or
            // it would break the table row.
            QVERIFY(!r.tweak.contains('\n') && !r.old.contains('\n'));
        }
    }

    // What the stand-in engine really writes: a Boost, a revert of one tweak, the uninstaller's
    // log beside them, and Undo everything.
    void history_of_a_real_boost_and_revert() {
        testing::TempMachine pc;
        // Changes the description of the PC before the first run, because the engine reads it when
        // it starts.
        run_as_admin(pc);
        // Whole seconds before and after the run enclose the time the engine writes into the
        // backup.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        EngineRun boost = run_engine("boost", {.categories = QStringList{"Performance"}, .skip_rp = true});
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        QVERIFY2(boost.failures.isEmpty(), qPrintable(boost.failures.join("; ")));
        const QString backup = boost.result().value("backup").toString();
        // Checked before the path is used: an empty one would make the next lines fail for the
        // wrong reason.
        QVERIFY2(!backup.isEmpty(), "the Boost named no backup");
        const QJsonObject written = read_json(backup, true)->toObject();
        const QJsonArray changes = written.value("Changes").toArray();
        // Enough changes to make the order and the counts below worth checking.
        QVERIFY(changes.size() > 10);

        // The backup as the Recovery page lists it.
        auto backups = zelto::list_backups();
        QCOMPARE(backups.size(), 1);
        const BackupRecord& b = backups.first();
        QCOMPARE(b.path, backup);
        // Counted from the file the engine wrote, so the test does not depend on how many changes
        // a Boost makes.
        QCOMPARE(b.count, int(changes.size()));
        QCOMPARE(b.version, QString("3.8.2"));
        QVERIFY(b.tweaks.contains("p2") && b.tweaks.contains("p18"));
        QVERIFY(b.created && b.created->timeSpec() != Qt::LocalTime); // the engine writes an offset
        // The times before and after are cut to whole seconds, so one second of slack is allowed
        // on each side.
        QVERIFY(time_key(b.created) / 1000 >= before - 1 && time_key(b.created) / 1000 <= after + 1);

        // One row per recorded change, newest first, each naming its backup.
        auto rows = recent_changes();
        QCOMPARE(rows.size(), int(changes.size()));
        // Equal times are allowed, since several changes can fall on the same instant.
        for (qsizetype i = 1; i < rows.size(); ++i)
            QVERIFY(time_key(rows[i - 1].time) >= time_key(rows[i].time));
        for (const auto& r : rows)
            QCOMPARE(r.backup, path_name(backup));
        // The three pointers lead into `rows` and are not used after it is assigned again further
        // down.
        const HistoryRow* hags = row_of(rows, "p2", "HwSchMode");
        QVERIFY(hags);
        QCOMPARE(hags->kind, QString("Registry value"));
        QCOMPARE(hags->desc, QString("GPU scheduling mode"));
        QCOMPARE(hags->old, QString("1"));
        QCOMPARE(hags->new_, QString("2"));
        const HistoryRow* plan = row_of(rows, "p1");
        QVERIFY(plan);
        QCOMPARE(plan->old, QString("not set")); // the value did not exist before
        QCOMPARE(plan->new_, QString("e9a42b02-d5df-448d-aa00-03f14749eb61"));
        const HistoryRow* sysmain = row_of(rows, "p18");
        QVERIFY(sysmain);
        QCOMPARE(sysmain->kind, QString("Windows service"));
        QVERIFY(sysmain->old.isEmpty() && sysmain->new_.isEmpty());

        auto sum = zelto::summary();
        QCOMPARE(sum.backups, 1);
        QCOMPARE(sum.changes, written.value("ChangeCount").toInt());
        // A tweak can be listed more than once, so the expected number is that of distinct Ids.
        QCOMPARE(sum.tweaks, int(QSet<QString>(b.tweaks.begin(), b.tweaks.end()).size()));
        QCOMPARE(time_key(sum.last), time_key(b.created));

        // The marker of a complete Boost, and Windows has not started since.
        auto marker = zelto::boost_marker();
        QVERIFY(marker && marker->when);
        // The number comes from the engine's own result, so marker and result have to agree.
        QCOMPARE(marker->verified, boost.result().value("stats").toObject().value("verified").toInt());
        QVERIFY(marker->verified > 0);
        // Compared with a filled optional, so "no answer" fails here as well as false.
        QCOMPARE(zelto::restart_pending(), std::optional<bool>(true));

        // Reverting one tweak takes its change off the record: the history and the counts show
        // what is still in effect, and the Boost marker stays while anything is.
        EngineRun one = run_engine("revert", {.backup = backup, .tweak = QString("p2")});
        // Naming a backup and a tweak limits the revert to this one.
        QVERIFY(one.failures.isEmpty());
        QCOMPARE(one.result().value("restored").toInt(), 1);
        // p2 made one change, so exactly one row disappears. The engine has taken it out of the
        // backup file itself, which the readers see on their next call.
        QCOMPARE(recent_changes().size(), int(changes.size()) - 1);
        QVERIFY(!row_of(recent_changes(), "p2", "HwSchMode"));
        QCOMPARE(zelto::summary().changes, int(changes.size()) - 1);
        QCOMPARE(zelto::summary().tweaks, sum.tweaks - 1);
        QVERIFY(zelto::boost_marker());

        // The uninstaller's log merges in by time.
        const QString soon =
            QDateTime::currentDateTimeUtc().addSecs(3600).toString("yyyy-MM-ddTHH:mm:ss.zzz000+00:00");
        // `soon` lies an hour ahead, later than every change of the Boost, and the other entry is
        // years old, so the two end up at the top and the bottom. The time is written with six
        // decimals, as in the log.
        put(uninstall_log_path(),
            log_line("2020-01-02T03:04:05+00:00", "Old Tool", "store", "") + "\n" +
                log_line(soon, "Foo Tool", "uninstalled", "2 leftover(s) moved to quarantine") + "\n");
        rows = recent_changes();
        // One change was reverted and two log entries were added.
        QCOMPARE(rows.size(), int(changes.size()) - 1 + 2);
        QCOMPARE(rows.first().desc, QString("Uninstalled: Foo Tool (2 leftover(s) moved to quarantine)"));
        QCOMPARE(rows.first().kind, QString("App"));
        QCOMPARE(rows.last().desc, QString("Removed (Store app): Old Tool"));
        QCOMPARE(recent_changes(5).size(), 5);
        // A limit cuts off old rows; the newest stays first.
        QCOMPARE(recent_changes(5).first().desc, rows.first().desc);

        // Undo everything: the marker goes, the backup file stays with nothing left in effect.
        EngineRun all = run_engine("revert");
        // Without a backup and a tweak the run undoes everything that is still recorded.
        QVERIFY(all.failures.isEmpty());
        QVERIFY(all.result().value("restored").toInt() > 0);
        QVERIFY(!zelto::boost_marker());
        // Without a marker there is no answer, so the value is missing and not false.
        QVERIFY(!zelto::restart_pending());
        QCOMPARE(zelto::list_backups().size(), 1);
        QCOMPARE(zelto::summary().changes, 0);
        QCOMPARE(zelto::summary().tweaks, 0);
        QCOMPARE(recent_changes().size(), 2); // the uninstaller's rows alone
    }

    // A null QByteArray() means the file is not written at all, while QByteArray("") writes an
    // empty file. The two give different results, so the rows have to keep them apart.
    void boost_marker_data() {
        QTest::addColumn<QByteArray>("data_dir");
        QTest::addColumn<QByteArray>("legacy_dir");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("when");
        QTest::addColumn<qint64>("verified");
        QTest::newRow("engine data folder wins")
            << QByteArray(R"({"When": "2026-09-10T12:00:00Z", "Verified": 12})")
            << QByteArray(R"({"When": "2026-01-01T00:00:00Z", "Verified": 3})") << true
            << "2026-09-10T12:00:00Z" << qint64(12);
        // The older folder is used when the engine's folder has no marker. The byte-order mark is
        // skipped and the missing number counts as 0.
        QTest::newRow("older folder alone")
            << QByteArray() << QByteArray("\xef\xbb\xbf{\"When\": \"2026-01-01T00:00:00Z\"}") << true
            << "2026-01-01T00:00:00Z" << qint64(0);
        // A marker without a time still counts as present; just its time is missing.
        QTest::newRow("no When") << QByteArray(R"({"Verified": 4})") << QByteArray() << true << ""
                                 << qint64(4);
        // The file in the engine's folder is chosen because it exists. If it is damaged there is
        // no marker, and the good one in the older folder does not step in; the empty file below
        // is treated alike.
        QTest::newRow("damaged") << QByteArray(R"({"When": )") << QByteArray(R"({"Verified": 3})") << false
                                 << "" << qint64(0);
        QTest::newRow("none") << QByteArray() << QByteArray() << false << "" << qint64(0);
        QTest::newRow("a list") << QByteArray(R"([{"When": "2026-09-10T12:00:00Z"}])") << QByteArray()
                                << false << "" << qint64(0);
        QTest::newRow("empty file") << QByteArray("") << QByteArray(R"({"Verified": 3})") << false << ""
                                    << qint64(0);
        QTest::newRow("UTF-16") << QByteArray("\xff\xfe{\0}\0", 6) << QByteArray() << false << ""
                                << qint64(0);
        // A number is no time, so `when` is missing. The count may be a text, and blanks around it
        // are ignored.
        QTest::newRow("When a number, Verified a text")
            << QByteArray(R"({"When": 1757505600, "Verified": " 7 "})") << QByteArray() << true << ""
            << qint64(7);
        // 12:00 at +02:00 is 10:00 UTC. A list is no number and counts as 0, without costing the
        // time.
        QTest::newRow("Verified of the wrong type")
            << QByteArray(R"({"When": "2026-09-10T12:00:00+02:00", "Verified": [5]})") << QByteArray() << true
            << "2026-09-10T10:00:00Z" << qint64(0);
        // Counts are whole numbers from 0 up, cut down to the largest exact one.
        QTest::newRow("Verified beyond 32 bits")
            << QByteArray(R"({"Verified": 5000000000})") << QByteArray() << true << "" << qint64(5000000000);
        QTest::newRow("Verified 1e300")
            << QByteArray(R"({"Verified": 1e300})") << QByteArray() << true << "" << MAX_COUNT;
        // A number in a text goes through the same limits as a plain one.
        QTest::newRow("Verified 1e300 as a text")
            << QByteArray(R"({"Verified": "1e300"})") << QByteArray() << true << "" << MAX_COUNT;
        // Negative numbers become 0, so no total can fall below zero.
        QTest::newRow("Verified below 0")
            << QByteArray(R"({"Verified": -1e300})") << QByteArray() << true << "" << qint64(0);
        // Decimals are cut off, not rounded: 7.9 gives 7.
        QTest::newRow("Verified with decimals")
            << QByteArray(R"({"Verified": 7.9})") << QByteArray() << true << "" << qint64(7);
    }
    void boost_marker() {
        QFETCH(QByteArray, data_dir);
        QFETCH(QByteArray, legacy_dir);
        QFETCH(bool, present);
        QFETCH(QString, when);
        QFETCH(qint64, verified);
        testing::TempMachine pc;
        // isNull() and not isEmpty(), so that the row with the empty file really writes one.
        if (!data_dir.isNull()) put(path_join(DATA_DIR(), "boost_applied.json"), data_dir);
        if (!legacy_dir.isNull()) put(path_join(LEGACY_DIR(), "boost_applied.json"), legacy_dir);
        auto m = zelto::boost_marker();
        QCOMPARE(m.has_value(), present);
        if (!present) return;
        QCOMPARE(m->verified, verified);
        // The time can be missing although the marker is there, so this is checked before it is
        // used.
        QCOMPARE(m->when.has_value(), !when.isEmpty());
        if (m->when) QCOMPARE(time_key(m->when), utc(when.toLatin1()).toMSecsSinceEpoch());
    }

    void restart_pending_data() {
        QTest::addColumn<QByteArray>("marker");
        QTest::addColumn<int>("answer"); // -1 nothing, 0 false, 1 true
        // The years 2999 and 2000 lie beyond and before any start of the system, so the answer
        // does not depend on when the test runs.
        QTest::newRow("Boost after the last start") << QByteArray(R"({"When": "2999-01-01T00:00:00Z"})") << 1;
        QTest::newRow("Boost before the last start")
            << QByteArray(R"({"When": "2000-01-01T00:00:00+05:00"})") << 0;
        QTest::newRow("no offset counts as UTC") << QByteArray(R"({"When": "2999-01-01T00:00:00"})") << 1;
        // A marker without a readable time cannot be compared with the last start. The result is
        // then no answer, just as without a marker.
        QTest::newRow("no When") << QByteArray(R"({"Verified": 1})") << -1;
        QTest::newRow("unreadable When") << QByteArray(R"({"When": "soon"})") << -1;
        QTest::newRow("no marker") << QByteArray() << -1;
    }
    void restart_pending() {
        QFETCH(QByteArray, marker);
        QFETCH(int, answer);
        testing::TempMachine pc;
        if (!marker.isNull()) put(path_join(DATA_DIR(), "boost_applied.json"), marker);
        auto pending = zelto::restart_pending();
        // First whether there is an answer, then which one; the value is read only when it exists.
        QCOMPARE(pending.has_value(), answer >= 0);
        if (pending) QCOMPARE(*pending, answer == 1);
    }

    void reading_changes_nothing() {
        testing::TempMachine pc;
        seed_backups();
        put(path_join(DATA_DIR(), "boost_applied.json"), R"({"When": "2026-09-10T12:00:00Z"})");
        // Records name, modification time and contents of every file in both folders. A new or
        // deleted file shows, and so does one rewritten with the same bytes, by its time.
        auto snapshot = [] {
            QStringList out;
            for (const auto& dir : DIRS())
                for (const auto& name : list_dir(dir))
                    out << name + "|" +
                               QString::number(modified_time(path_join(dir, name))->toMSecsSinceEpoch()) +
                               "|" + QString::fromLatin1(read_bytes(path_join(dir, name))->toBase64());
            return out;
        };
        auto before = snapshot();
        // The results are dropped on purpose: what matters is that reading leaves no trace on the
        // disk.
        zelto::list_backups();
        recent_changes();
        zelto::summary();
        zelto::restart_pending();
        QCOMPARE(snapshot(), before);
    }

    // The uninstall log.

    void read_log_takes_the_last_lines_newest_first() {
        testing::TempMachine pc;
        QByteArray log;
        // One entry per second in ascending order, as a log grows, with CR LF line ends.
        for (int i = 0; i < 300; ++i) {
            // Stands between App 249 and App 250 and makes 301 lines in all.
            if (i == 250) log += "this line is plain text\r\n";
            log +=
                log_line(utc("2026-09-01T00:00:00Z").addSecs(i).toString(Qt::ISODate).replace("Z", "+00:00"),
                         QString("App %1").arg(i), "uninstalled", "") +
                "\r\n";
        }
        put(uninstall_log_path(), log);
        auto entries = read_log(200);
        // The last 200 lines are App 101 to App 299, which are 199 entries, and the plain line.
        // The limit counts lines, so a bad line is not made up for by an older entry.
        QCOMPARE(entries.size(), 199); // the plain line counts towards the limit and is skipped
        QCOMPARE(entries.first().app, QString("App 299"));
        QCOMPARE(entries.last().app, QString("App 101"));
        QCOMPARE(entries.first().time.offsetFromUtc(), 0);
        // The time carries its own offset, so it is not mistaken for local time.
        QVERIFY(entries.first().time.timeSpec() != Qt::LocalTime);
        // The default gives the same 199 entries as the explicit limit of 200.
        QCOMPARE(read_log().size(), 199);
        QCOMPARE(read_log(1).size(), 1);
        // A limit of 0 gives nothing and does not mean "no limit".
        QVERIFY(read_log(0).isEmpty());
    }

    void read_log_skips_bad_lines_data() {
        QTest::addColumn<QByteArray>("line");
        // A valid line. Several rows damage a copy of it, so the damage alone is the reason for
        // skipping it.
        const QByteArray good = log_line("2026-09-01T00:00:00+00:00", "X", "store", "");
        QTest::newRow("empty") << QByteArray("");
        // The mark stands in the middle of the file here, at the start of a line, where it is not
        // skipped.
        QTest::newRow("byte-order mark at the start") << QByteArray("\xef\xbb\xbf") + good;
        QTest::newRow("not an object") << QByteArray(R"(["2026-09-01T00:00:00+00:00"])");
        QTest::newRow("no time") << QByteArray(R"({"app": "X", "what": "store"})");
        QTest::newRow("time not a text") << QByteArray(R"({"time": 12, "app": "X"})");
        QTest::newRow("time not ISO") << QByteArray(R"({"time": "last week", "app": "X"})");
        // A lone 0xE9 is é in Latin-1 but not valid UTF-8. The line is dropped and not repaired
        // with a replacement character.
        QTest::newRow("not UTF-8") << QByteArray(
            "{\"time\": \"2026-09-01T00:00:00+00:00\", \"app\": \"Caf\xe9\"}");
        // Cut just behind the opening quote of the app's name, followed by 0xC3, the first byte of
        // a character whose second byte is missing.
        QTest::newRow("torn inside a character") << good.left(good.indexOf("\"X\"") + 1) + "\xc3";
        QTest::newRow("overlong encoding")
            << QByteArray(R"({"time": "2026-09-01T00:00:00+00:00", "app": ")") + "\xc0\xaf\"}";
        // The length of 18 is given because every second byte is zero.
        QTest::newRow("UTF-16") << QByteArray("{\0\"\0t\0\"\0:\0\"\0x\0\"\0}\0", 18);
        QTest::newRow("half written") << good.left(good.size() / 2);
        // Each half would be valid on its own; together on one line they are not one JSON
        // document.
        QTest::newRow("two objects on one line") << good + good;
        QTest::newRow("NUL bytes") << QByteArray(8, '\0');
    }
    void read_log_skips_bad_lines() {
        // One bad line costs only itself: the lines before and after it still read.
        QFETCH(QByteArray, line);
        testing::TempMachine pc;
        // The bad line stands between two good ones. The last line has no line end and still has
        // to be read.
        put(uninstall_log_path(), log_line("2026-09-01T00:00:00+00:00", "Older", "uninstalled", "") + "\n" +
                                      line + "\n" +
                                      log_line("2026-09-02T00:00:00+00:00", "Good", "failed", "boom"));
        auto entries = read_log();
        QCOMPARE(entries.size(), 2);
        // The newest entry comes first, although it stands last in the file.
        QCOMPARE(entries[0].app, QString("Good"));
        QCOMPARE(entries[0].what, QString("failed"));
        QCOMPARE(entries[0].detail, QString("boom"));
        QCOMPARE(entries[1].app, QString("Older"));
        // The history leaves out the bad line as well and turns `what` into words: "failed"
        // becomes "Uninstall failed", with the detail in brackets.
        QCOMPARE(descs(recent_changes()),
                 QStringList({"Uninstall failed: Good (boom)", "Uninstalled: Older"}));
    }

    void read_log_reads_wrongly_typed_fields_as_text() {
        testing::TempMachine pc;
        // The time is valid, so the entry counts. Number and boolean are read as their text, null
        // as an empty text, and an unknown field is ignored.
        put(uninstall_log_path(),
            R"({"time": "2026-09-02T00:00:00+00:00", "app": 7, "what": null, "detail": true, "extra": [1]})");
        auto entries = read_log();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].app, QString("7"));
        QCOMPARE(entries[0].what, QString());
        QCOMPARE(entries[0].detail, QString("true"));
    }

    // As in boost_marker_data(), a null array stands for a missing file and an empty one for a
    // file without content.
    void read_log_gives_nothing_for_a_missing_or_empty_file_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("only line ends") << QByteArray("\r\n\n\r\n");
        // The byte 0xFF does not occur in UTF-8, and without a line end all 4096 bytes form a
        // single bad line.
        QTest::newRow("all noise") << QByteArray(4096, '\xff');
    }
    void read_log_gives_nothing_for_a_missing_or_empty_file() {
        QFETCH(QByteArray, bytes);
        testing::TempMachine pc;
        if (!bytes.isNull()) put(uninstall_log_path(), bytes);
        QVERIFY(read_log().isEmpty());
        // The history reads the same log, so it has to be empty too.
        QVERIFY(recent_changes().isEmpty());
    }

    void read_log_reads_times_without_offset_as_utc() {
        testing::TempMachine pc;
        put(uninstall_log_path(), log_line("2026-09-02T10:00:00", "Naive", "restored", "1 item(s) put back"));
        auto entries = read_log();
        QCOMPARE(entries.size(), 1);
        // With the local zone three hours east, a reading as local time would give 07:00 UTC.
        QCOMPARE(entries[0].time, utc("2026-09-02T10:00:00Z"));
        // The log reader returns a real UTC time here. parse_time() leaves such a time marked as
        // local, so the reader has to convert it.
        QCOMPARE(entries[0].time.offsetFromUtc(), 0);
    }
};

// Creates no GUI application: these tests use files, times and the engine runner, but no widgets.
QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
