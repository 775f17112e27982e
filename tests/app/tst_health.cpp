// The memory of the health check: health.json as written and read, the comparison with a new run,
// the test for a restart of Windows since, and the restart into the firmware setup screen through
// the simulated PC's shutdown.
#include "app/health.h"
#include "app/shared.h"
#include "testlib/testlib.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QtTest>
#include <memory>

using namespace zelto;

namespace {

// A finding with only the two keys the comparison cases need: the title identifies it and the
// severity says whether it counts.
QJsonObject f(const QString& title, const QString& severity) {
    return QJsonObject{{"title", title}, {"severity", severity}};
}

// Keeps the order of the list, so a comparison with an expected QStringList checks order as well
// as content. An entry without a title becomes an empty string instead of being skipped.
QStringList titles(const QJsonArray& list) {
    QStringList out;
    for (const QJsonValue& v : list)
        out << v.toObject().value("title").toString();
    return out;
}

// The default time has a fraction that a double holds exactly, and compare() below expects it back
// as 1000.5. Passing std::nullopt for boot leaves the key out, which is a different case from
// storing 0.
QJsonObject stored(const QJsonArray& findings, std::optional<qint64> boot, double at = 1000.5) {
    QJsonObject o{{"at", at}, {"findings", findings}};
    if (boot) o["boot"] = double(*boot);
    return o;
}

// What the simulated shutdown has recorded. A missing or unparsable file gives an empty object,
// the same as nothing scheduled.
QJsonObject scheduled(const testing::TempMachine& pc) {
    QFile file(pc.file("shutdown.json"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object().value("scheduled").toObject();
}

} // namespace

// Qt Test runs each private slot as a test and pairs a slot with the one of the same name ending
// in _data, whose rows are run one at a time. The machine is replaced around every row, so a
// health.json or a scheduled restart left by one cannot reach the next. The _data slots run before
// init(), so they must not use m_pc.
class TestHealth : public QObject {
    Q_OBJECT
    std::unique_ptr<testing::TempMachine> m_pc;

private slots:
    void init() { m_pc = std::make_unique<testing::TempMachine>(); }
    void cleanup() { m_pc.reset(); }

    // One space of indentation, every character outside ASCII escaped, keys at, boot, findings.
    void save_writes_the_stored_form() {
        // A boot time of 0 counts as unknown further down, so the round trip below needs a real
        // one.
        QVERIFY(boot_time() > 0);
        const double before = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        save(QJsonArray{QJsonObject{{"title", "Mémoire à 2400 MHz"}, {"severity", "High"}}});
        // The raw bytes are checked because load() would decode the escapes and hide the layout.
        const auto bytes = read_bytes(STORE());
        QVERIFY(bytes);
        const QString text = QString::fromUtf8(*bytes);
        QVERIFY2(text.startsWith("{\n \"at\": "), qPrintable(text));
        // A missing key fails here too: indexOf gives -1 for it, and "at" stands at position 3, so
        // 3 < -1 is false.
        QVERIFY(text.indexOf("\"at\"") < text.indexOf("\"boot\""));
        QVERIFY(text.indexOf("\"boot\"") < text.indexOf("\"findings\""));
        QVERIFY(text.contains("M\\u00e9moire \\u00e0 2400 MHz"));
        // The cast matters where char is signed: the byte 0xC3 would read as -61 and pass as less
        // than 0x80.
        for (char c : *bytes)
            QVERIFY(static_cast<unsigned char>(c) < 0x80);
        const auto data = load();
        QVERIFY(data);
        QVERIFY(data->value("at").toDouble() >= before - 1);
        QCOMPARE(qint64(data->value("boot").toDouble()), boot_time());
        QCOMPARE(titles(data->value("findings").toArray()), QStringList{"Mémoire à 2400 MHz"});
        // Each save replaces the file; an empty run stores an empty list.
        save({});
        // An empty list still loads as a stored run, although compare() treats it as nothing to
        // compare with.
        QCOMPARE(load()->value("findings").toArray().size(), 0);
    }

    void load_reads_or_gives_nothing_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("found");
        QTest::newRow("byte-order mark")
            << QByteArray("\xEF\xBB\xBF{\"at\": 5, \"boot\": 1, \"findings\": []}") << true;
        // A time and a boot are not enough: without a findings array the file counts as nothing
        // stored.
        QTest::newRow("no findings") << QByteArray("{\"at\": 5, \"boot\": 1}") << false;
        QTest::newRow("findings not a list") << QByteArray("{\"findings\": {}}") << false;
        QTest::newRow("a list at the top") << QByteArray("[]") << false;
        QTest::newRow("torn") << QByteArray("{\"at\": 5, \"findings\": [{\"tit") << false;
        QTest::newRow("empty file") << QByteArray() << false;
    }
    void load_reads_or_gives_nothing() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, found);
        // The write is verified because a failed one would leave no file, and the rows expecting
        // nothing would then pass for the wrong reason.
        QVERIFY(write_bytes(STORE(), bytes));
        QCOMPARE(load().has_value(), found);
    }

    void missing_file_and_unwritable_folder() {
        QVERIFY(!load());
        // The file's place is taken by a folder: the save fails quietly and nothing reads as stored.
        QVERIFY(make_dirs(path_join(STORE(), "x")));
        save(QJsonArray{f("a", "High")});
        QVERIFY(!load());
    }

    void compare_data() {
        QTest::addColumn<QJsonObject>("before"); // empty: nothing stored
        QTest::addColumn<QJsonArray>("after");
        QTest::addColumn<QStringList>("fixed");
        QTest::addColumn<QStringList>("arrived");
        QTest::addColumn<bool>("since");
        const QJsonArray now{f("DDR4 running at 3200 MHz", "Info"), f("Secure Boot off", "High"),
                             f("Display running at 60 Hz", "Critical")};
        // With no earlier run, the High and Critical findings in the list are not reported as
        // arrived.
        QTest::newRow("nothing stored") << QJsonObject() << now << QStringList{} << QStringList{} << false;
        QTest::newRow("stored list empty")
            << stored({}, boot_time()) << now << QStringList{} << QStringList{} << false;
        // The title is still in the new run, but an Info finding does not count as a problem, so
        // the Medium one is gone.
        QTest::newRow("a Medium that came back as Info is fixed")
            << stored({f("Graphics card on PCIe x8", "Medium")}, boot_time())
            << QJsonArray{f("Graphics card on PCIe x8", "Info")} << QStringList{"Graphics card on PCIe x8"}
            << QStringList{} << true;
        // Findings are matched by title, so 2400 and 2800 MHz are two different ones. "Secure Boot
        // off" is in both runs and appears in neither result, and the Info entries that left or
        // came are ignored.
        QTest::newRow("a changed value: old fixed, new arrived")
            << stored({f("DDR4 running at 2400 MHz", "High"), f("Secure Boot off", "High"), f("Old", "Info")},
                      boot_time())
            << QJsonArray{f("DDR4 running at 2800 MHz", "High"), f("Secure Boot off", "High"),
                          f("New info", "Info")}
            << QStringList{"DDR4 running at 2400 MHz"} << QStringList{"DDR4 running at 2800 MHz"} << true;
        // Fixed follows the stored order and arrived the order of the new run; sorting by title or
        // by severity would break this row.
        QTest::newRow("orders kept") << stored({f("b", "Medium"), f("a", "Critical"), f("c", "High")},
                                               boot_time())
                                     << QJsonArray{f("z", "High"), f("y", "Critical")}
                                     << QStringList{"b", "a", "c"} << QStringList{"z", "y"} << true;
    }
    void compare() {
        QFETCH(QJsonObject, before);
        QFETCH(QJsonArray, after);
        QFETCH(QStringList, fixed);
        QFETCH(QStringList, arrived);
        QFETCH(bool, since);
        const HealthDiff d =
            zelto::compare(before.isEmpty() ? std::nullopt : std::optional<QJsonObject>(before), after);
        QCOMPARE(titles(d.fixed), fixed);
        QCOMPARE(titles(d.arrived), arrived);
        QCOMPARE(d.since.has_value(), since);
        if (since) QCOMPARE(*d.since, 1000.5);
        QVERIFY(!d.across_restart); // the same boot, or nothing to compare with
    }

    void restart_since_data() {
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<bool>("nothing");
        QTest::addColumn<bool>("rebooted");
        const qint64 boot = boot_time();
        QTest::newRow("nothing stored") << QJsonObject() << true << false;
        // Differs from the row without a boot below: with no content at all there is no run to
        // date, so no restart is reported.
        QTest::newRow("empty object") << QJsonObject() << false << false;
        QTest::newRow("this boot") << stored({f("a", "High")}, boot) << false << false;
        // Windows gives its start as now less the time since, so a reading of the same boot moves by
        // a second or so; that is no restart.
        QTest::newRow("this boot, read a second off") << stored({f("a", "High")}, boot + 1) << false << false;
        // One day earlier, in seconds. Together with the row above, this places the tolerance
        // somewhere from 1 second to under 86400, without fixing it.
        QTest::newRow("an earlier boot") << stored({f("a", "High")}, boot - 86400) << false << true;
        QTest::newRow("no boot stored") << stored({f("a", "High")}, std::nullopt) << false << true;
        // An unknown boot is treated like a missing one: a restart is assumed.
        QTest::newRow("boot stored as unknown") << stored({f("a", "High")}, 0) << false << true;
    }
    void restart_since() {
        QFETCH(QJsonObject, data);
        QFETCH(bool, nothing);
        QFETCH(bool, rebooted);
        const std::optional<QJsonObject> d = nothing ? std::nullopt : std::optional<QJsonObject>(data);
        QCOMPARE(rebooted_since(d), rebooted);
        // compare() must reach the same verdict as rebooted_since() whenever a run with findings
        // is stored.
        if (!data.isEmpty()) {
            QCOMPARE(zelto::compare(d, QJsonArray{f("b", "High")}).across_restart, rebooted);
        }
    }

    void firmware_restart_is_asked_of_shutdown() {
        const auto [ok, reason] = restart_into_firmware();
        QVERIFY2(ok, qPrintable(reason));
        QCOMPARE(reason, QString());
        const QJsonObject s = scheduled(*m_pc);
        QCOMPARE(s.value("restart").toBool(), true);
        QCOMPARE(s.value("firmware").toBool(), true);
        // The default of -1 makes a missing key fail, where plain toInt() would give 0 and pass.
        QCOMPARE(s.value("seconds").toInt(-1), 0);
    }

    void firmware_restart_refused_data() {
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::addColumn<QString>("reason");
        QTest::newRow("its own words, trimmed")
            << ""
            << "  Boot to firmware UI is not supported on this system.(50)\r\n"
            << "Boot to firmware UI is not supported on this system.(50)";
        // The two outputs are joined as they are, with no separator added; the space here comes
        // from the first one.
        QTest::newRow("output then error output") << "Partly said. "
                                                  << "Then refused.\n"
                                                  << "Partly said. Then refused.";
        // Of 300 characters the first 200 stay: all 150 of the output, then 50 of the error
        // output.
        QTest::newRow("cut to 200 characters")
            << QString(150, 'a') << QString(150, 'b') << QString(150, 'a') + QString(50, 'b');
    }
    void firmware_restart_refused() {
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(QString, reason);
        // The refusal must be in place before the call, since the simulated shutdown answers with
        // this text and exit code.
        QVERIFY(m_pc->edit([&](QJsonObject& m) {
            m["shutdown"] =
                QJsonObject{{"fw_refuse", QJsonObject{{"stdout", out}, {"stderr", err}, {"code", 50}}}};
        }));
        const auto [ok, why] = restart_into_firmware();
        QVERIFY(!ok);
        QCOMPARE(why, reason);
        // A refusal must not fall back to an ordinary restart.
        QVERIFY(scheduled(*m_pc).isEmpty());
    }

    void firmware_restart_without_shutdown() {
        // Verified, because with the program still there the call below would test something else.
        QVERIFY(QFile::remove(host_path(path_join(env("SystemRoot"), "System32", "shutdown.exe"))));
        const auto [ok, why] = restart_into_firmware();
        QVERIFY(!ok);
        // There is no program output to quote here, so only the presence of a reason is required,
        // not its wording.
        QVERIFY(!why.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHealth)
#include "tst_health.moc"
