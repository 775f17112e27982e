// Tool runs from the application: Windows' programs by their full path from the system folder,
// one time-out for the whole run, PowerShell's arguments, and a run on a worker thread that its
// owner can stop.
#include "app/programs.h"
#include "app/shared.h"
#include "platform/env.h"
#include "platform/process.h"
#include "testlib/testlib.h"

#include <QSignalSpy>
#include <QtTest>

using namespace zelto;

namespace {

// The path is turned into Windows form because run_tool, like the system folder functions, works
// with Windows paths.
QString child_echo() {
    return win_path(testing::bin_dir() + "/tests/child_echo");
}

} // namespace

class TstPrograms : public QObject {
    Q_OBJECT

private slots:
    void system_folders_ignore_the_environment() {
        testing::TempMachine pc;
        QVERIFY(pc.edit([](QJsonObject& d) {
            // Both variables would mislead code that trusted them: one names another drive, the
            // other is empty. The comparisons below hold only if neither is used.
            d["env"] = QJsonObject{{"SystemRoot", "D:\\Planted"}, {"ProgramData", ""}};
        }));
        QCOMPARE(windows_dir(), QString("C:\\Windows"));
        QCOMPARE(system_dir(), QString("C:\\Windows\\System32"));
        QCOMPARE(program_data_dir(), QString("C:\\ProgramData"));
        QCOMPARE(system_program("schtasks.exe"), QString("C:\\Windows\\System32\\schtasks.exe"));
        QCOMPARE(powershell_exe(), QString("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"));
    }

    void results_and_their_failures() {
        testing::TempMachine pc;
        // The helper sends its second argument to standard output and its third to standard error,
        // so a mix-up of the two streams would show.
        ToolResult ok =
            run_tool({.program = child_echo(), .args = {"out-err", "out", "err"}, .timeout_ms = 30000});
        QVERIFY(ok.ok());
        QCOMPARE(ok.out, QByteArray("out"));
        QCOMPARE(ok.err, QByteArray("err"));
        QCOMPARE(ok.failure(child_echo(), 30000), QString());

        // The helper is asked to sleep for 60 s under a limit of 300 ms, so the time-out must end
        // it. The limit goes to failure() again because the text quotes it: 300 becomes "0.3
        // seconds".
        ToolResult slow = run_tool({.program = child_echo(), .args = {"sleep", "60000"}, .timeout_ms = 300});
        QVERIFY(slow.timed_out);
        QVERIFY(!slow.ok());
        QCOMPARE(slow.failure(child_echo(), 300),
                 path_name(child_echo()) + " did not finish within 0.3 seconds");

        ToolResult missing = run_tool({.program = "C:\\Windows\\System32\\no_such_tool.exe"});
        QVERIFY(!missing.started);
        QVERIFY2(
            missing.failure("C:\\Windows\\System32\\no_such_tool.exe", 30000).contains("no_such_tool.exe"),
            qPrintable(missing.error));
    }

    void powershell_arguments() {
        // With no data and UTF-8 output off, the script must pass through with nothing put before
        // it.
        const QStringList plain = ps_arguments({.script = "Get-Date", .utf8_output = false});
        QCOMPARE(plain, (QStringList{"-NoProfile", "-Command", "Get-Date"}));
        const QStringList all = ps_arguments({.script = "$ZeData.Count",
                                              .data = QJsonArray{1},
                                              .bypass = true,
                                              .non_interactive = true,
                                              .encoded = true});
        QCOMPARE(all.mid(0, 5), (QStringList{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                             "-EncodedCommand"}));
        // PowerShell takes -EncodedCommand as Base64 of UTF-16 text. Halving the byte count gives
        // the number of code units.
        const QByteArray utf16 = QByteArray::fromBase64(all.at(5).toLatin1());
        const QString script =
            QString::fromUtf16(reinterpret_cast<const char16_t*>(utf16.constData()), utf16.size() / 2);
        // The order matters: the encoding is set first, then standard input is read into $ZeData,
        // and the script that uses it comes last.
        QCOMPARE(script, "[Console]::OutputEncoding = New-Object System.Text.UTF8Encoding($false)\n"
                         "$ZeData = [Console]::In.ReadToEnd() | ConvertFrom-Json\n"
                         "$ZeData.Count");
    }

    // The owner stops a job; the job ends with everything it started, and the destructor waits.
    void a_job_stops_with_its_tree() {
        testing::TempMachine pc;
        const QString pid_file = win_path(pc.dir() + "/tree.pid");
        auto* job = new ToolJob(
            {.program = child_echo(), .args = {"tree", host_path(pid_file)}, .timeout_ms = 120000});
        // The spy is connected before start(), so the finished signal cannot be missed.
        QSignalSpy finished(job, &QThread::finished);
        job->start();
        // Stopping sooner could end the job before the grandchild exists, and the test would prove
        // nothing. A file that is not there yet reads as 0 and is polled again.
        QTRY_VERIFY_WITH_TIMEOUT(read_bytes(pid_file).value_or("").toUInt() > 0, 20000);
        const auto grandchild = read_bytes(pid_file)->toUInt();
        job->stop();
        QVERIFY(finished.wait(20000));
        QVERIFY(job->result().stopped);
        QVERIFY(!job->result().ok());
        // The end of the thread alone does not show that the tree is gone, so the grandchild's own
        // process is waited for.
        QVERIFY(platform::wait_exit(grandchild, 10000));
        delete job;
    }
};

// A core application without a GUI is enough: the tests need its event loop for the spy and the
// polling, but no widgets.
QTEST_GUILESS_MAIN(TstPrograms)
#include "tst_programs.moc"
