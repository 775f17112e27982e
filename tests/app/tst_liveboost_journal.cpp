// Live Boost's files: the session journal (its names, its format, a record that reaches the disk or
// is refused), the reader of unfinished journals, the history and the put-back that keeps what it
// could not put back.
#include "app/config.h"
#include "app/liveboost.h"
#include "app/liveboost_journal.h"
#include "app/shared.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "testlib/testlib.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

using namespace zelto;

namespace {

QJsonObject on_disk(const Journal& j) {
    return testing::read_obj(j.path());
}

void write_history(const QByteArray& text) {
    QVERIFY(make_dirs(ROOT()));
    QVERIFY(write_bytes(HISTORY(), text));
}

} // namespace

class TestLiveBoostJournal : public QObject {
    Q_OBJECT

private slots:
    void init() { m_pc = std::make_unique<testing::TempMachine>(); }
    void cleanup() { m_pc.reset(); }
    void journal_file();
    void names_never_shared();
    void record_after_the_end_began_is_refused();
    void a_write_that_fails_keeps_the_last_version();
    void settle_finish_keep_remove();
    void unfinished_sessions_list();
    void history_append();
    void history_read_data();
    void history_read();
    void put_back_keeps_what_it_could_not();
    void tried_journals_wait_for_a_retry();
    void a_journal_of_another_owner_is_passed_over();

private:
    std::unique_ptr<testing::TempMachine> m_pc;
};

void TestLiveBoostJournal::journal_file() {
    Journal j(QString::fromUtf8("Ōkami HD"), "okami.exe", "D:\\Games\\Okami\\okami.exe");
    QVERIFY(
        path_name(j.path()).contains(QRegularExpression(R"(^session_\d{4}-\d\d-\d\d_\d{6}_\d+_\d+\.json$)")));
    QVERIFY(j.record("sys_dnd", QJsonObject{{"before", 1}, {"name", QString::fromUtf8("é")}}));
    const QByteArray text = *read_bytes(j.path());
    // One-space indent, CRLF line ends, every non-ASCII character escaped, the fields in order.
    QVERIFY(text.startsWith("{\r\n \"started\": "));
    QVERIFY(text.contains("\r\n \"game\": \"\\u014ckami HD\",\r\n \"exe\": \"okami.exe\",\r\n \"pid\": "));
    QVERIFY(text.contains("\\u00e9"));
    for (char c : text)
        QVERIFY(static_cast<unsigned char>(c) < 0x80);
    QVERIFY(!text.contains("\n\n") && text.count('\n') == text.count("\r\n"));
    const QJsonObject data = on_disk(j);
    for (const QByteArray& k :
         {"\"started\"", "\"game\"", "\"exe\"", "\"pid\"", "\"sid\"", "\"changes\"", "\"ended\""})
        QVERIFY2(text.indexOf(k) > 0, k.constData());
    QVERIFY(text.indexOf("\"started\"") < text.indexOf("\"changes\"") &&
            text.indexOf("\"changes\"") < text.indexOf("\"ended\""));
    QVERIFY(data.value("ended").isNull());
    QCOMPARE(data.value("pid").toInteger(), qint64(QCoreApplication::applicationPid()));
    QCOMPARE(data.value("sid").toString(), user_sid());
    // The game's full path, which the game's own changes are tied to when they are put back.
    QCOMPARE(data.value("path").toString(), QString("D:\\Games\\Okami\\okami.exe"));
    const QJsonObject entry = data.value("changes").toArray().first().toObject();
    QCOMPARE(entry.value("action").toString(), QString("sys_dnd"));
    QCOMPARE(entry.value("record").toObject().value("before").toInt(), 1);
    QVERIFY(std::abs(entry.value("at").toDouble() - data.value("started").toDouble()) < 5);
    QCOMPARE(j.data(), data);
}

void TestLiveBoostJournal::names_never_shared() {
    // Many sessions in one second: each its own file, created exclusively.
    QSet<QString> paths;
    std::vector<std::unique_ptr<Journal>> journals;
    for (int i = 0; i < 20; ++i) {
        journals.push_back(std::make_unique<Journal>("Game", "game.exe"));
        paths.insert(journals.back()->path());
    }
    QCOMPARE(paths.size(), 20);
    QCOMPARE(unfinished_sessions().size(), 20);
}

void TestLiveBoostJournal::record_after_the_end_began_is_refused() {
    Journal j("Game", "game.exe");
    QVERIFY(j.record("a", {}));
    j.close();
    QVERIFY(j.closed());
    QVERIFY(!j.record("b", {}));
    QCOMPARE(on_disk(j).value("changes").toArray().size(), 1);
    QCOMPARE(j.entries().size(), 1);
}

void TestLiveBoostJournal::a_write_that_fails_keeps_the_last_version() {
    Journal j("Game", "game.exe");
    QVERIFY(j.record("a", {{"n", 1}}));
    const QByteArray before = *read_bytes(j.path());
    // The journal cannot be replaced any more (a folder where its temporary file would go is not
    // possible to make here, so its own place is taken).
    QVERIFY(remove_path(j.path()));
    QVERIFY(make_dirs(j.path()));
    QVERIFY(!j.record("b", {{"n", 2}}));
    QCOMPARE(j.entries().size(), 1); // the entry that is not on disk is not in memory either
    QVERIFY(remove_path(j.path()));
    QVERIFY(write_bytes(j.path(), before));
    QVERIFY(j.record("c", {{"n", 3}}));
    QStringList ids;
    for (const QJsonValue& e : on_disk(j).value("changes").toArray())
        ids << e.toObject().value("action").toString();
    QCOMPARE(ids, (QStringList{"a", "c"}));
}

void TestLiveBoostJournal::settle_finish_keep_remove() {
    Journal j("Game", "game.exe");
    QVERIFY(j.record("a", {}));
    QVERIFY(j.record("b", {}));
    QVERIFY(j.record("c", {}));
    QVERIFY(j.settle(2));
    QVERIFY(j.settle(0));
    QVERIFY(!j.settle(5));
    QCOMPARE(on_disk(j).value("changes").toArray().first().toObject().value("action").toString(),
             QString("b"));
    QVERIFY(j.keep_tried(QJsonObject{{"seconds", 3}}));
    QVERIFY(is_tried(on_disk(j)));
    QVERIFY(on_disk(j).value("ended").isNull());
    QCOMPARE(unfinished_sessions().size(), 1);
    QVERIFY(j.finish(QJsonObject{{"seconds", 3}}));
    QVERIFY(on_disk(j).value("ended").isDouble());
    QCOMPARE(on_disk(j).value("report").toObject().value("seconds").toInt(), 3);
    QVERIFY(unfinished_sessions().isEmpty()); // ended: never taken for an unfinished one
    QVERIFY(j.remove());
    QVERIFY(!exists(j.path()));
}

void TestLiveBoostJournal::unfinished_sessions_list() {
    QVERIFY(make_dirs(ROOT()));
    const QJsonObject open{
        {"started", 100.0}, {"game", "Open"}, {"changes", QJsonArray()}, {"ended", QJsonValue()}};
    // Names that say the opposite of their start times: the start times decide.
    QJsonObject second = open;
    second.insert("started", 300.0);
    second.insert("game", "Newest");
    QVERIFY(write_bytes(path_join(ROOT(), "session_2026-01-01_000000.json"),
                        "\xEF\xBB\xBF" + journal_bytes(second)));
    QVERIFY(write_bytes(path_join(ROOT(), "session_2026-12-31_000000.json"), journal_bytes(open)));
    QVERIFY(write_bytes(path_join(ROOT(), "session_2026-06-01_000000.json.tmp"), journal_bytes(open)));
    QVERIFY(write_bytes(path_join(ROOT(), "session_2026-06-02_000000.json"), "{\"game\": \"torn"));
    QVERIFY(write_bytes(path_join(ROOT(), "session_2026-06-03_000000.json"),
                        journal_bytes(QJsonObject{{"game", "Ended"}, {"ended", 5.0}})));
    QVERIFY(write_bytes(path_join(ROOT(), "session_2026-06-04_000000.json"), "[1, 2]"));
    QVERIFY(write_bytes(path_join(ROOT(), "history.jsonl"), "{}\n"));
    QStringList games;
    for (const UnfinishedSession& s : unfinished_sessions())
        games << s.journal.value("game").toString();
    QCOMPARE(games, (QStringList{"Newest", "Open"}));
    QVERIFY(remove_path(ROOT()));
    QVERIFY(unfinished_sessions().isEmpty()); // no folder: nothing, no failure
}

void TestLiveBoostJournal::history_append() {
    QJsonObject report{{"game", QString::fromUtf8("Ōkami HD")}, {"exe", "okami.exe"}, {"seconds", 61}};
    QVERIFY(append_history(report));
    QVERIFY(!append_history(QJsonObject{{"game", "Short"}, {"seconds", 0}}));
    QVERIFY(!append_history(QJsonObject{{"game", "No time"}}));
    QCOMPARE(*read_bytes(HISTORY()),
             QByteArray("{\"game\":\"\\u014ckami HD\",\"exe\":\"okami.exe\",\"seconds\":61}\r\n"));
    // A line torn by a crash: the next one starts on a line of its own and both read back.
    QVERIFY(append_bytes(HISTORY(), "{\"game\":\"Torn\",\"sec"));
    QVERIFY(append_history(QJsonObject{{"game", "After"}, {"exe", "after.exe"}, {"seconds", 5}}));
    QStringList games;
    for (const QJsonObject& row : read_history())
        games << row.value("game").toString();
    QCOMPARE(games, (QStringList{"After", QString::fromUtf8("Ōkami HD")}));
}

void TestLiveBoostJournal::history_read_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QStringList>("games");
    const QByteArray lines = "{\"game\":\"A\",\"exe\":\"A.exe\",\"seconds\":1}\r\n"
                             "\r\n"
                             "not json\r\n"
                             "[1,2]\r\n"
                             "{\"game\":\"B\",\"exe\":\"b.EXE\",\"seconds\":2}\r\n"
                             "{\"game\":\"C\",\"exe\":\"a.exe\",\"seconds\":3}\r\n";
    QTest::newRow("newest first, broken lines passed over")
        << lines << 50 << "" << QStringList{"C", "B", "A"};
    QTest::newRow("by executable, any case") << lines << 50 << "A.EXE" << QStringList{"C", "A"};
    QTest::newRow("at most the limit") << lines << 2 << "" << QStringList{"C", "B"};
    QTest::newRow("a byte-order mark") << "\xEF\xBB\xBF" + lines << 1 << "" << QStringList{"C"};
    QTest::newRow("no file") << QByteArray() << 50 << "" << QStringList();
    QByteArray many;
    for (int i = 0; i < 60; ++i)
        many += "{\"game\":\"G" + QByteArray::number(i) + "\",\"exe\":\"g.exe\",\"seconds\":1}\n";
    QStringList fifty;
    for (int i = 59; i >= 10; --i)
        fifty << "G" + QString::number(i);
    QTest::newRow("fifty by default") << many << 50 << "g.exe" << fifty;
}

void TestLiveBoostJournal::history_read() {
    QFETCH(QByteArray, file);
    QFETCH(int, limit);
    QFETCH(QString, exe);
    QFETCH(QStringList, games);
    if (!file.isNull()) write_history(file);
    QStringList got;
    for (const QJsonObject& row : read_history(limit, exe))
        got << row.value("game").toString();
    QCOMPARE(got, games);
}

void TestLiveBoostJournal::put_back_keeps_what_it_could_not() {
    const std::string dnd = "Software\\Microsoft\\Windows\\CurrentVersion\\PushNotifications";
    QVERIFY(platform::reg_write(platform::RegHive::CurrentUser, dnd, "ToastEnabled",
                                platform::RegValue::dword(0)));
    // Entries that name a user apart from their journal's go nowhere, even with that user's hive
    // loaded: a journal's changes go back into its own user's hive only.
    const QString other = "S-1-5-21-1-2-3-1002";
    QVERIFY(platform::reg_create_key(platform::RegHive::Users, other.toStdString()));
    Journal j("Game", "game.exe");
    QVERIFY(j.record("sys_dnd", QJsonObject{{"before", 1}}));
    QVERIFY(j.record("later_kind", QJsonObject{{"pid", 7}})); // a kind of a later build
    QJsonObject planted = j.data();
    QJsonArray changes = planted.value("changes").toArray();
    changes.append(
        QJsonObject{{"action", "sys_dnd"}, {"record", QJsonObject{{"before", 1}}}, {"sid", other}});
    changes.append(QJsonObject{
        {"action", "sys_dnd"}, {"record", QJsonObject{{"before", 1}}}, {"sid", "S-1-5-21-9-9-9-1003"}});
    changes.append("not an object");
    planted.insert("changes", changes);
    QVERIFY(write_journal(j.path(), planted));
    const auto counts = put_back_sessions(unfinished_sessions(), ACTIONS());
    QCOMPARE(counts.first, 1);  // this user's
    QCOMPARE(counts.second, 2); // the two entries naming other users
    QCOMPARE(platform::reg_read(platform::RegHive::CurrentUser, dnd, "ToastEnabled")->number, 1u);
    QVERIFY(!platform::reg_read(platform::RegHive::Users, other.toStdString() + "\\" + dnd, "ToastEnabled"));
    // Kept, tried: the change of a kind this build cannot put back and the one that failed.
    const QList<UnfinishedSession> left = unfinished_sessions();
    QCOMPARE(left.size(), 1);
    QVERIFY(is_tried(left.first().journal));
    QStringList kept;
    for (const QJsonValue& e : left.first().journal.value("changes").toArray())
        kept << e.toObject().value("action").toString() + "|" + e.toObject().value("sid").toString();
    QCOMPARE(kept, (QStringList{"later_kind|", "sys_dnd|" + other, "sys_dnd|S-1-5-21-9-9-9-1003"}));
    QVERIFY(remove_path(left.first().path));

    // A journal an elevated run wrote for another user (its file owned by Administrators) goes
    // back into that user's hive; the same journal owned by this user names this user only.
    for (const bool elevated : {true, false}) {
        Journal theirs("Game", "game.exe");
        QVERIFY(theirs.record("sys_dnd", QJsonObject{{"before", 1}}));
        QJsonObject doc = theirs.data();
        doc.insert("sid", other);
        QVERIFY(write_journal(theirs.path(), doc));
        QVERIFY(platform::set_file_owner(theirs.path().toStdString(), elevated
                                                                          ? platform::ADMINISTRATORS_SID
                                                                          : platform::current_user_sid()));
        const auto put = put_back_sessions(unfinished_sessions(), ACTIONS());
        QCOMPARE(put, elevated ? qMakePair(1, 0) : qMakePair(0, 1));
        const auto value =
            platform::reg_read(platform::RegHive::Users, other.toStdString() + "\\" + dnd, "ToastEnabled");
        QCOMPARE(value.has_value(), elevated);
        platform::reg_delete_value(platform::RegHive::Users, other.toStdString() + "\\" + dnd,
                                   "ToastEnabled");
        (void)remove_path(theirs.path());
    }
}

void TestLiveBoostJournal::tried_journals_wait_for_a_retry() {
    const std::string dnd = "Software\\Microsoft\\Windows\\CurrentVersion\\PushNotifications";
    QVERIFY(platform::reg_write(platform::RegHive::CurrentUser, dnd, "ToastEnabled",
                                platform::RegValue::dword(0)));
    QString path;
    {
        Journal j("Game", "game.exe");
        QVERIFY(j.record("sys_dnd", QJsonObject{{"before", 1}}));
        QVERIFY(j.keep_tried());
        path = j.path();
    }
    Settings settings;
    {
        LiveBoost lb(settings); // the next start: a tried journal is not put back by itself
        QVERIFY(lb.recovered.isEmpty());
        QCOMPARE(platform::reg_read(platform::RegHive::CurrentUser, dnd, "ToastEnabled")->number, 0u);
        QCOMPARE(unfinished_sessions().size(), 1);
        // The Recovery page's retry puts it back.
        QCOMPARE(lb.recover_sessions({path}),
                 QString("Put back 1 change(s) from a session that didn't end cleanly"));
    }
    QCOMPARE(platform::reg_read(platform::RegHive::CurrentUser, dnd, "ToastEnabled")->number, 1u);
    QVERIFY(!exists(path));
}

void TestLiveBoostJournal::a_journal_of_another_owner_is_passed_over() {
    const std::string dnd = "Software\\Microsoft\\Windows\\CurrentVersion\\PushNotifications";
    QVERIFY(platform::reg_write(platform::RegHive::CurrentUser, dnd, "ToastEnabled",
                                platform::RegValue::dword(0)));
    // Anyone may create files in ProgramData's folders: a journal planted by another user would
    // choose what is written into this user's settings.
    const QString planted = path_join(ROOT(), "session_2026-01-01_000000_1_1.json");
    QVERIFY(make_dirs(ROOT()));
    QVERIFY(write_journal(
        planted, QJsonObject{{"started", 1.0},
                             {"game", "Planted"},
                             {"changes", QJsonArray{QJsonObject{{"action", "sys_dnd"},
                                                                {"record", QJsonObject{{"before", 1}}}}}},
                             {"ended", QJsonValue()}}));
    QVERIFY(platform::set_file_owner(planted.toStdString(), "S-1-5-21-1-2-3-1009"));
    QVERIFY(unfinished_sessions().isEmpty());
    Settings settings;
    LiveBoost lb(settings);
    QVERIFY(lb.recovered.isEmpty());
    QCOMPARE(lb.recover_sessions({planted}), QString());
    QCOMPARE(platform::reg_read(platform::RegHive::CurrentUser, dnd, "ToastEnabled")->number, 0u);
    QVERIFY(exists(planted)); // passed over, never deleted
    // Its owner the user itself (a journal written unelevated): used.
    QVERIFY(platform::set_file_owner(planted.toStdString(), platform::current_user_sid()));
    QCOMPARE(unfinished_sessions().size(), 1);
}

QTEST_GUILESS_MAIN(TestLiveBoostJournal)
#include "tst_liveboost_journal.moc"
