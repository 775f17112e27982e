/*
 * Drives the settings store and the engine cache through their public functions, then checks both
 * the values they return and the exact bytes they leave on disk. Tests that touch those files
 * first build a TempMachine, then plant raw bytes or call set(), and often build a second Settings
 * to see what a fresh load makes of the file. The startup task hook is shared by the whole
 * process, so tests that install one clear it again before they end.
 */
#include "app/config.h"
#include "app/tweaks/catalog.h"
#include "platform/env.h"
#include "testlib/testlib.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>
#include <atomic>

using namespace zelto;

namespace {

// QVERIFY returns only from this helper, so after a failed write the calling test is marked failed
// but keeps running.
void write_settings(const QByteArray& bytes) {
    QVERIFY(write_bytes(SETTINGS_FILE(), bytes, false));
}

// JSON text written with single quotes, for readable test data.
QByteArray j(const char* text) {
    // Every apostrophe becomes a double quote, so a value in the test text cannot hold one itself.
    return QByteArray(text).replace('\'', '"');
}

// A file that cannot be read gives empty bytes, so a positive contains() check fails on it, while
// a negated one would pass.
QByteArray saved() {
    return read_bytes(SETTINGS_FILE()).value_or(QByteArray());
}

// Keeps the order of DEFAULTS, because the results are compared with the order of keys in the
// written file.
QStringList default_keys() {
    QStringList keys;
    for (const auto& [k, v] : DEFAULTS)
        keys << k;
    return keys;
}

// The top-level keys of settings.json in the order they are written.
QStringList saved_keys() {
    QStringList keys;
    // Exactly two spaces before the quote mark the top level. A nested line such as four spaces
    // and "global" has a space where the quote must be, so it does not match. The multiline option
    // lets ^ match at every line start.
    QRegularExpression top("^  \"([^\"]+)\": ", QRegularExpression::MultilineOption);
    for (auto it = top.globalMatch(QString::fromUtf8(saved())); it.hasNext();)
        keys << it.next().captured(1);
    return keys;
}

void write_cache(const QJsonObject& o) {
    QVERIFY(write_bytes(CACHE_FILE(), QJsonDocument(o).toJson(QJsonDocument::Compact), false));
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills a table first,
// and the slot of the same name then runs once per row, each time with its own TempMachine.
class TstConfig : public QObject {
    Q_OBJECT

private slots:
    void places() {
        testing::TempMachine pc;
        const QString appdata = env("APPDATA");
        // Where the folder is can be asked without making it.
        QCOMPARE(DIR_PATH(), path_join(appdata, "Zelto"));
        QVERIFY(!exists(DIR_PATH()));
        // DIR() gives the same path but also creates the folder, so the check that it does not
        // exist has to come before this call.
        QCOMPARE(DIR(), path_join(appdata, "Zelto"));
        QVERIFY(is_dir(DIR()));
        QCOMPARE(SETTINGS_FILE(), path_join(appdata, "Zelto", "settings.json"));
        QCOMPARE(CACHE_FILE(), path_join(appdata, "Zelto", "engine_cache.json"));

        // Without APPDATA the folder goes under the user's home folder.
        platform::set_env("APPDATA", std::string());
        // The same call gave the APPDATA path above, so the environment has to be read again on
        // each call rather than remembered.
        QCOMPARE(DIR_PATH(), path_join(env("USERPROFILE"), "Zelto"));
        QCOMPARE(DIR(), path_join(env("USERPROFILE"), "Zelto"));
        QVERIFY(is_dir(DIR()));
        platform::set_env("APPDATA", appdata.toStdString());
    }

    void program_paths() {
        // The tests are developer builds: resources come from the source tree.
        QVERIFY(!frozen());
        const QString root = win_path(QStringLiteral(ZELTO_SOURCE_DIR));
        QCOMPARE(app_dir(), root);
        QVERIFY(is_dir(path_join(app_dir(), "src", "app")));
        QCOMPARE(engine_path(), path_join(root, "engine", "Zelto.bat"));
        QCOMPARE(bridge_path(), path_join(root, "engine", "zelto_bridge.ps1"));
        QCOMPARE(resource("data", QString("sim-machine")), path_join(root, "data", "sim-machine"));
        // With no parts given, resource() is the root itself.
        QCOMPARE(resource(), root);
        // (Qt names files with forward slashes on every system)
        QCOMPARE(QDir::fromNativeSeparators(host_path(exe_path())), QCoreApplication::applicationFilePath());
    }

    void defaults_without_file() {
        testing::TempMachine pc;
        Settings s;
        // The loop below only compares DEFAULTS with what Settings returns, so it would not notice
        // a key that vanished from the table. This count does, and has to change whenever a
        // default is added or removed.
        QCOMPARE(default_keys().size(), 29);
        for (const auto& [k, v] : DEFAULTS)
            QCOMPARE(s.get(k), v);
        QCOMPARE(s["quarantine_days"], QJsonValue(14));
        QCOMPARE(s.number("liveboost_standby_mb"), 2048.0);
        QCOMPARE(s.text("dash_mode"), QString("ez"));
        QVERIFY(s.flag("close_to_tray"));
        QVERIFY(s.list("skip_tweaks").isEmpty());
    }

    void unreadable_files_give_defaults_data() {
        QTest::addColumn<QByteArray>("content");
        // The text after the mark is valid JSON with values that differ from the defaults, so a
        // loader that skipped the mark would return rose and fail the test.
        QTest::newRow("byte-order mark")
            << QByteArray("\xEF\xBB\xBF{\"accent\": \"rose\", \"motion\": false}");
        QTest::newRow("not JSON") << QByteArray("{\"accent\": \"rose\", ");
        QTest::newRow("a list") << QByteArray("[{\"accent\": \"rose\"}]");
        QTest::newRow("a text") << QByteArray("\"rose\"");
        QTest::newRow("empty") << QByteArray();
    }
    // The expected values are the defaults. Where a row names an accent it is rose, so any partial
    // use of the content would show.
    void unreadable_files_give_defaults() {
        QFETCH(QByteArray, content);
        testing::TempMachine pc;
        write_settings(content);
        Settings s;
        QCOMPARE(s.text("accent"), QString("signal"));
        QVERIFY(s.flag("motion"));
    }

    void load_over_defaults_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("accent");
        QTest::addColumn<QString>("surface");
        // Accent and surface are checked separately: teal is refused and becomes signal, while
        // midnight in the same file is kept.
        QTest::newRow("unknown accent, midnight, extra key")
            << j("{'accent': 'teal', 'surface': 'midnight', 'target_games': ['x'], 'motion': false}")
            << "signal"
            << "midnight";
        QTest::newRow("known accent, unknown surface")
            << j("{'accent': 'rose', 'surface': 'paper', 'target_games': 1}") << "rose"
            << "ink";
        QTest::newRow("accent of another type")
            << j("{'accent': 3, 'surface': null, 'auto_refresh': false}") << "signal"
            << "ink";
    }
    void load_over_defaults() {
        QFETCH(QByteArray, content);
        QFETCH(QString, accent);
        QFETCH(QString, surface);
        testing::TempMachine pc;
        write_settings(content);
        Settings s;
        QCOMPARE(s.get("accent"), QJsonValue(accent));
        QCOMPARE(s.get("surface"), QJsonValue(surface));
        // target_games has no default, so loading drops it and get() returns the fallback passed
        // in, whether the file held a list or a number.
        QCOMPARE(s.get("target_games", "none"), QJsonValue("none"));

        // One set() rewrites the whole file from the values in memory, which is how keys dropped
        // at load disappear from disk.
        s.set("onboarded", true);
        const QByteArray out = saved();
        QVERIFY(!out.contains("\"target_games\""));
        QVERIFY(!out.contains("auto_refresh"));
        QCOMPARE(saved_keys(), default_keys());
        // The accepted accent is written, not the one read: the teal row ends with signal in the
        // file.
        QVERIFY(out.contains("\"accent\": \"" + accent.toUtf8() + "\""));
    }

    // A stored value is taken as it is; typed reads fall back to the default for another type.
    void typed_reads_of_wrong_types() {
        testing::TempMachine pc;
        write_settings(j("{'motion': 'false', 'close_to_tray': 0, 'quarantine_days': '30', "
                         "'skip_tweaks': ['a', 2], 'include_tweaks': 'b', 'dash_mode': false, "
                         "'liveboost': [1], 'preset_categories': ['Network', 'Input']}"));
        Settings s;
        QCOMPARE(s.get("motion"), QJsonValue("false"));
        // The text 'false' and the number 0 are not converted. Both are the wrong type for a flag,
        // so the default, true, is returned.
        QVERIFY(s.flag("motion"));
        QVERIFY(s.flag("close_to_tray"));
        // The text '30' is not parsed as a number, so the default of 14 stands.
        QCOMPARE(s.number("quarantine_days"), 14.0);
        // One element of the wrong type rejects the whole list: ['a', 2] reads as empty, not as a
        // list holding only a.
        QCOMPARE(s.list("skip_tweaks"), QStringList());
        QCOMPARE(s.list("include_tweaks"), QStringList());
        QCOMPARE(s.text("dash_mode"), QString("ez"));
        QVERIFY(s.object("liveboost").isEmpty());
        QCOMPARE(s.list("preset_categories"), QStringList({"Network", "Input"}));
        // Keys without a default read as the empty value of the type.
        QVERIFY(!s.flag("no_such_key"));
        QCOMPARE(s.text("no_such_key"), QString());
    }

    void get_and_always_on() {
        testing::TempMachine pc;
        Settings s;
        for (const QString& key : ALWAYS_ON) {
            s.set(key, false);
            // Storing false has no effect on what these keys read as, through get() as well as
            // flag().
            QCOMPARE(s.get(key), QJsonValue(true));
            QVERIFY(s.flag(key));
        }
        QCOMPARE(s.get("never_heard_of", 7), QJsonValue(7));
        // With neither a default nor a fallback, the result is a JSON null.
        QCOMPARE(s.get("never_heard_of"), QJsonValue());
        // A key set at run time is stored and saved, but dropped at the next load.
        s.set("scratch", "x");
        QCOMPARE(s.get("scratch"), QJsonValue("x"));
        QVERIFY(saved().contains("\"scratch\": \"x\""));
        Settings again;
        QCOMPARE(again.get("scratch", "gone"), QJsonValue("gone"));
        QCOMPARE(again.get("auto_refresh"), QJsonValue(true));
    }

    void save_format() {
        testing::TempMachine pc;
        Settings s;
        // Mixes what the writer must escape: a quote, a backslash, a newline, and characters
        // inside and beyond the 16-bit range.
        s.set("notes_seen", QString::fromUtf8("1.12 \"é\" \\ ☃ 😀\n"));
        s.set("skip_tweaks", QJsonArray{"b_tweak", "c_tweak"});
        s.set("liveboost", QJsonObject{{"global", QJsonObject{{"timer", true}}}, {"games", QJsonObject()}});
        s.set("quarantine_days", 30);
        s.set("liveboost_standby_mb", 1536.5);

        const QByteArray out = saved();
        QVERIFY(!out.startsWith("\xEF\xBB\xBF"));
        // Top-level keys follow the order of DEFAULTS, not the alphabet: close_to_tray comes
        // before minimize_to_tray and preset_categories is last.
        QVERIFY(out.startsWith("{\n  \"close_to_tray\": true,\n  \"minimize_to_tray\": true,\n"));
        QVERIFY(out.endsWith("\n  \"preset_categories\": []\n}"));
        QCOMPARE(saved_keys(), default_keys());
        // The cast matters where char is signed: a byte such as 0xC3 would be negative there and
        // pass the comparison.
        for (char c : out)
            QVERIFY2(uchar(c) < 0x80, "non-ASCII byte written");
        // The emoji is U+1F600, which needs two escapes. Less 0x10000 it is 0xF600; the upper ten
        // bits, 0x3D, give d83d and the lower ten, 0x200, give de00.
        QVERIFY(out.contains("\"notes_seen\": \"1.12 \\\"\\u00e9\\\" \\\\ \\u2603 \\ud83d\\ude00\\n\""));
        QVERIFY(out.contains("  \"skip_tweaks\": [\n    \"b_tweak\",\n    \"c_tweak\"\n  ],\n"));
        // Inside a value the keys come out sorted, since QJsonObject keeps them that way: games is
        // written before global although global was set first.
        QVERIFY(
            out.contains("  \"liveboost\": {\n    \"games\": {},\n    \"global\": {\n      \"timer\": true\n"
                         "    }\n  },\n"));
        // A whole number is written without a decimal point, and a fraction such as 1536.5 keeps
        // its digits.
        QVERIFY(out.contains("\"quarantine_days\": 30,"));
        QVERIFY(out.contains("\"liveboost_standby_mb\": 1536.5,"));
        QVERIFY(out.contains("\"watchdog\": {},"));

        // What was written reads back the same.
        Settings again;
        for (const auto& [k, v] : DEFAULTS)
            QCOMPARE(again.get(k), s.get(k));
        // Nothing is left beside the file.
        QCOMPARE(list_dir(DIR()), QStringList({"settings.json"}));
    }

    void failed_save_keeps_values() {
        testing::TempMachine pc;
        Settings s;
        // A folder in the file's place makes every write fail.
        QVERIFY(make_dirs(SETTINGS_FILE()));
        s.set("accent", "rose");
        // The failed write does not undo the change in memory.
        QCOMPARE(s.text("accent"), QString("rose"));
        QVERIFY(remove_path(SETTINGS_FILE()));
        // This save writes all the values, so the accent that could not be saved before now
        // reaches the disk along with the surface.
        s.set("surface", "carbon");
        Settings again;
        QCOMPARE(again.text("accent"), QString("rose"));
        QCOMPARE(again.text("surface"), QString("carbon"));
    }

    void start_with_windows_hook_data() {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << QJsonValue(true) << true;
        QTest::newRow("false") << QJsonValue(false) << false;
        // The hook receives the value reduced to true or false: 1 counts as true and empty text as
        // false. This differs from flag(), which does not convert other types.
        QTest::newRow("one") << QJsonValue(1) << true;
        QTest::newRow("empty text") << QJsonValue("") << false;
    }
    void start_with_windows_hook() {
        QFETCH(QJsonValue, value);
        QFETCH(bool, expected);
        testing::TempMachine pc;
        Settings s;
        QList<bool> calls;
        QThread* thread = nullptr;
        bool saved_first = false;
        // The lambda holds references to locals of this test, so it must not stay installed after
        // the test returns.
        set_startup_task_hook([&](bool on) {
            calls << on;
            thread = QThread::currentThread();
            // A new Settings loads from disk, so equality here shows that the file was written
            // before the hook ran.
            saved_first = Settings().get("start_with_windows") == value;
            return false; // a failed task changes nothing here
        });
        s.set("start_with_windows", value);
        // Cleared before the comparisons, because a failing QCOMPARE returns at once and would
        // leave the hook installed with dangling references.
        set_startup_task_hook({});
        QCOMPARE(calls, QList<bool>{expected});
        // The hook ran on the thread that called set(), and the call count shows that it had
        // finished by the time set() returned.
        QCOMPARE(thread, QThread::currentThread());
        QVERIFY(saved_first);
        // The value is stored as given, so 1 stays 1 although the hook was told true, and the
        // hook's false result does not roll it back.
        QCOMPARE(s.get("start_with_windows"), value);
    }

    void quiet_and_other_keys_skip_hook() {
        testing::TempMachine pc;
        Settings s;
        int calls = 0;
        // The comma expression counts the call and then returns true.
        set_startup_task_hook([&](bool) { return ++calls, true; });
        // set_quiet() stores and saves like set() but leaves the hook alone; the new Settings
        // below confirms that the value reached the file.
        s.set_quiet("start_with_windows", true);
        s.set("launch_minimized", true);
        set_startup_task_hook({});
        QCOMPARE(calls, 0);
        QVERIFY(s.flag("start_with_windows"));
        QVERIFY(Settings().flag("start_with_windows"));
        // Without a hook set() still stores.
        s.set("start_with_windows", false);
        QVERIFY(!s.flag("start_with_windows"));
    }

    // Another thread reading while the GUI thread writes sees whole values only.
    void concurrent_reads() {
        testing::TempMachine pc;
        Settings s;
        // Includes signal, the default accent, because the reader may run before the first write.
        // The empty list is accepted below for the same reason.
        const QStringList picks = {"signal", "violet", "cyan", "rose"};
        std::atomic<bool> stop{false};
        std::atomic<int> bad{0};
        std::atomic<int> reads{0};
        QThread* reader = QThread::create([&] {
            while (!stop) {
                QString a = s.text("accent");
                QStringList l = s.list("skip_tweaks");
                // Both elements are always written equal, so a pair that differs would be a mix of
                // two writes. The accent and the list are not compared with each other, since a
                // write may fall between the two reads.
                if (!picks.contains(a) ||
                    (!l.isEmpty() && (l.size() != 2 || l[0] != l[1] || !picks.contains(l[0]))))
                    ++bad;
                ++reads;
            }
        });
        reader->start();
        for (int i = 0; i < 400; ++i) {
            // The index wraps around the four names, so i = 5 gives violet and successive writes
            // always differ.
            const QString a = picks[i % picks.size()];
            s.set("accent", a);
            s.set("skip_tweaks", QJsonArray{a, a});
        }
        // Waits for at least 100 reads, so the test cannot pass merely because the reader hardly
        // ran.
        while (reads < 100)
            QThread::yieldCurrentThread();
        stop = true;
        // The reader uses locals by reference, so it has to finish before it is deleted and before
        // this function returns.
        reader->wait();
        delete reader;
        QCOMPARE(bad.load(), 0);
    }

    void cache_load_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("hit");
        // A null array means that no file is written at all. The "empty file" row uses "" instead,
        // which is empty but not null, so a file of zero bytes is written.
        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("invalid") << QByteArray("{\"tweaks\": [") << false;
        QTest::newRow("byte-order mark")
            << QByteArray("\xEF\xBB\xBF{\"tweaks\": [{\"id\": \"a\"}]}") << false;
        QTest::newRow("not an object") << QByteArray("[{\"tweaks\": [1]}]") << false;
        QTest::newRow("no tweaks") << QByteArray("{\"version\": \"3\", \"games\": []}") << false;
        QTest::newRow("empty tweaks") << QByteArray("{\"version\": \"3\", \"tweaks\": []}") << false;
        QTest::newRow("tweaks not a list") << QByteArray("{\"tweaks\": \"a\"}") << false;
        QTest::newRow("tweaks") << QByteArray("{\"version\": \"3\", \"tweaks\": [{\"id\": \"a\"}]}") << true;
        QTest::newRow("empty file") << QByteArray("") << false;
        // The length is given because the text holds zero bytes, at which the constructor would
        // otherwise stop.
        QTest::newRow("UTF-16") << QByteArray("\xFF\xFE{\0}\0", 6) << false;
        // The JSON before the zeros is complete, so this row shows that a valid beginning is not
        // enough for a hit.
        QTest::newRow("zeros after a torn write")
            << QByteArray("{\"tweaks\": [{\"id\": \"a\"}]}") + QByteArray(32, '\0') << false;
        QTest::newRow("nested far too deep") << QByteArray("{\"tweaks\": ") + QByteArray(5000, '[') << false;
        QTest::newRow("tweaks null") << QByteArray("{\"tweaks\": null}") << false;
        // A hit needs only a non-empty list under tweaks. Neither the type of its entries nor that
        // of games is checked on loading.
        QTest::newRow("entries of the wrong type kept for the pages to pass over")
            << QByteArray("{\"tweaks\": [1, \"a\", null, {\"id\": 7}], \"games\": \"none\"}") << true;
    }
    void cache_load() {
        QFETCH(QByteArray, content);
        QFETCH(bool, hit);
        testing::TempMachine pc;
        if (!content.isNull()) QVERIFY(write_bytes(CACHE_FILE(), content, false));
        // The namespace is spelled out because the test slot of the same name hides the function
        // inside this class.
        auto info = zelto::cache_load();
        QCOMPARE(info.has_value(), hit);
        if (!info) return;
        // Whatever the entries are, annotating them and taking the Legacy skip list never fails.
        QJsonArray tweaks = info->value("tweaks").toArray();
        tweaks::annotate(tweaks);
        // info still holds the list as loaded, so equal sizes show that annotate() neither drops
        // nor adds entries, even ones that are not objects.
        QCOMPARE(tweaks.size(), info->value("tweaks").toArray().size());
        tweaks::legacy_skip(tweaks, {});
    }

    // A game saved as running must come back as not running, while its other fields are kept. Only
    // the result of the whole round trip is checked, not whether saving or loading clears the
    // flag.
    void cache_round_trip_clears_running() {
        testing::TempMachine pc;
        QJsonObject game{{"name", "Quake"},
                         {"exe", "quake.exe"},
                         {"path", "C:\\Games\\quake.exe"},
                         {"running", true},
                         {"verified", true}};
        QJsonObject info{{"t", "info"},
                         {"version", "2.4.1"},
                         {"tweaks", QJsonArray{QJsonObject{{"id", "net_nagle"}, {"name", "Nagle ✓"}}}},
                         {"games", QJsonArray{game, "not a game"}},
                         {"game", "Quake"}};
        cache_save(info);
        const QJsonObject written = QJsonDocument::fromJson(read_bytes(CACHE_FILE()).value()).object();
        // The "t" key of the engine's message is not stored. keys() returns sorted names, so this
        // says nothing about the order in the file.
        QCOMPARE(written.keys(), QStringList({"game", "games", "tweaks", "version"}));
        QVERIFY(!read_bytes(CACHE_FILE())->contains('\n'));

        auto back = zelto::cache_load();
        QVERIFY(back);
        QCOMPARE(back->value("version"), QJsonValue("2.4.1"));
        QCOMPARE(back->value("game"), QJsonValue("Quake"));
        QCOMPARE(back->value("tweaks"), info.value("tweaks"));
        const QJsonArray games = back->value("games").toArray();
        QCOMPARE(games.size(), 2);
        QCOMPARE(games[0].toObject().value("running"), QJsonValue(false));
        QCOMPARE(games[0].toObject().value("verified"), QJsonValue(true));
        // An entry that is not an object passes through unchanged, so clearing the flag must not
        // assume that every entry is a game.
        QCOMPARE(games[1], QJsonValue("not a game"));
    }

    void cache_save_fills_absent_keys() {
        testing::TempMachine pc;
        // Covers both an absent key and one that is present but null: version and game alike are
        // written as empty text, and games as an empty list.
        cache_save(QJsonObject{{"tweaks", QJsonArray{QJsonObject{{"id", "a"}}}}, {"game", QJsonValue()}});
        const QJsonObject written = QJsonDocument::fromJson(read_bytes(CACHE_FILE()).value()).object();
        QCOMPARE(written.value("version"), QJsonValue(""));
        QCOMPARE(written.value("game"), QJsonValue(""));
        QCOMPARE(written.value("games"), QJsonValue(QJsonArray()));
        // Written, but a miss when read back without tweaks.
        cache_save(QJsonObject{{"version", "1"}});
        QVERIFY(exists(CACHE_FILE()));
        QVERIFY(!zelto::cache_load());
    }
};

// Creates a QCoreApplication, which program_paths() needs for the program's own path, without
// needing a display. The moc include after it is required because a class with Q_OBJECT is defined
// in a .cpp file.
QTEST_GUILESS_MAIN(TstConfig)
#include "tst_config.moc"
