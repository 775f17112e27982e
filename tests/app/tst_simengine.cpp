// The simulated PC's stand-in engine, run as a real child process over a fresh simulated PC.
#include "app/shared.h"
#include "testlib/testlib.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using namespace zelto;

namespace {

// One finished run of the stand-in: its event objects, every output line and its exit code.
struct Run {
    QList<QJsonObject> events;
    QStringList lines;
    int code = -1;

    QList<QJsonObject> of(const QString& type) const {
        QList<QJsonObject> out;
        for (auto& e : events)
            if (e.value("t").toString() == type) out << e;
        return out;
    }
    QJsonObject result() const {
        auto r = of("result");
        return r.isEmpty() ? QJsonObject() : r.last();
    }
};

QString powershell() {
    return host_path(path_join(env("SystemRoot"), "System32", "WindowsPowerShell", "v1.0", "powershell.exe"));
}

QStringList bridge_args(const QString& action, const QStringList& more = {}) {
    return QStringList{"-NoProfile", "-ExecutionPolicy",
                       "Bypass",     "-NonInteractive",
                       "-File",      "C:\\Program Files\\Zelto\\engine\\zelto_bridge.ps1",
                       "-ZeEngine",  "C:\\Program Files\\Zelto\\engine\\Zelto.bat",
                       "-ZeAction",  action} +
           more;
}

QList<QJsonObject> parse_events(const QStringList& lines) {
    QList<QJsonObject> out;
    for (auto& l : lines) {
        QString t = l.trimmed();
        if (!t.startsWith("@@ZE ")) continue;
        auto doc = QJsonDocument::fromJson(t.mid(5).toUtf8());
        if (doc.isObject()) out << doc.object();
    }
    return out;
}

Run run_engine(const QString& action, const QStringList& more = {}) {
    QProcess p;
    p.setProgram(powershell());
    p.setArguments(bridge_args(action, more));
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start();
    Run r;
    if (!p.waitForFinished(60000)) return r;
    r.lines = QString::fromUtf8(p.readAll()).split(QRegularExpression("\r\n|\n|\r"));
    r.events = parse_events(r.lines);
    r.code = p.exitCode();
    return r;
}

// Sets machine.json's "engine" knobs of the simulated PC.
void set_knobs(const testing::TempMachine& m, const QJsonObject& knobs) {
    QFile f(m.file("machine.json"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    auto doc = QJsonDocument::fromJson(f.readAll()).object();
    f.close();
    doc["engine"] = knobs;
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(doc).toJson());
}

} // namespace

class TestSimEngine : public QObject {
    Q_OBJECT

private slots:
    void echo_args_comes_first_with_every_argument();
    void transcript_is_replayed_to_stdout_and_event_file();
    void unknown_role_fails_clearly();
};

void TestSimEngine::echo_args_comes_first_with_every_argument() {
    testing::TempMachine m;
    set_knobs(m, {{"echo_args", true}});
    QStringList more{"-ZeCategories", "", "-ZeSkip", "a,b", "-ZeAudit"};
    Run r = run_engine("info", more);
    QCOMPARE(r.code, 0);
    QVERIFY(!r.events.isEmpty());
    QCOMPARE(r.events.first().value("t").toString(), QString("args"));
    QStringList argv;
    for (auto v : r.events.first().value("argv").toArray())
        argv << v.toString();
    QCOMPARE(argv, bridge_args("info", more));
    QCOMPARE(r.events.last().value("t").toString(), QString("done"));
}

void TestSimEngine::transcript_is_replayed_to_stdout_and_event_file() {
    testing::TempMachine m;
    QString transcript = m.file("transcript.json");
    QJsonArray lines{QJsonObject{{"text", "@@ZE {\"t\":\"log\",\"k\":\"ok\",\"m\":\"x\"}"}},
                     QJsonObject{{"text", "noise"}, {"delay_ms", 10}},
                     QJsonObject{{"text", "@@ZE {\"t\":\"done\"}"}, {"newline", false}}};
    QFile f(transcript);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(QJsonObject{{"lines", lines}, {"exit_code", 3}}).toJson());
    f.close();
    set_knobs(m, {{"transcript", transcript}});
    QString out = path_join(env("TEMP"), "zelto_out_t.ndjson");
    QVERIFY(write_bytes(out, QByteArray()));
    Run r = run_engine("boost", {"-ZeOut", out});
    QCOMPARE(r.code, 3);
    QCOMPARE(r.lines, QStringList({"@@ZE {\"t\":\"log\",\"k\":\"ok\",\"m\":\"x\"}", "noise",
                                   "@@ZE {\"t\":\"done\"}"}));
    QCOMPARE(*read_bytes(out),
             QByteArray("@@ZE {\"t\":\"log\",\"k\":\"ok\",\"m\":\"x\"}\nnoise\n@@ZE {\"t\":\"done\"}"));
}

void TestSimEngine::unknown_role_fails_clearly() {
    testing::TempMachine m;
    QString tool = host_path(path_join(env("SystemRoot"), "System32", "msiexec.exe"));
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(tool, {"/x", "{GUID}"});
    QVERIFY(p.waitForFinished(30000));
    QVERIFY(p.exitCode() != 0);
    QVERIFY(QString::fromUtf8(p.readAll()).contains("not available"));
}

QTEST_GUILESS_MAIN(TestSimEngine)
#include "tst_simengine.moc"
