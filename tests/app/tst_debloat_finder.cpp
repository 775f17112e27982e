// The background-program finder on a simulated PC: the vendor table and the never-touch list,
// the Run keys with their approval flags, a scan over real processes named like vendor programs,
// and closing them.
#include "app/debloat.h"
#include "app/shared.h"
#include "platform/env.h"
#include "platform/procstat.h"
#include "platform/registry.h"
#include "testlib/named_process.h"
#include "testlib/testlib.h"

#include <QTest>
#include <memory>

using namespace zelto;
using platform::RegHive;
using platform::RegValue;
using testing::NamedProcess;

namespace {

// The key texts carry no hive: it is passed apart, so the StartupApproved paths below serve both
// the current user and the machine.
const char* const HKCU_RUN = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char* const HKLM_RUN = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
// On 64-bit Windows this is where the machine-wide Run key of 32-bit programs lives. Its flags sit
// in StartupApproved\Run32, not in StartupApproved\Run, so the two constants ending in 32 belong
// together.
const char* const HKLM_RUN32 = "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
const char* const APPROVED = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
const char* const APPROVED32 =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run32";

// A failing QVERIFY in a helper marks the test as failed but returns from the helper alone. The
// calling test runs on, so a later mismatch may only be the result of a write that failed here.
void run_value(RegHive hive, const char* key, const QString& name, const QString& command) {
    QVERIFY(platform::reg_write(hive, key, name.toStdString(), RegValue::sz(command.toStdString())));
}

// Writes the raw flag of one autostart. The first byte decides: {2, 0} leaves the entry on, {3, 0}
// switches it off.
void approval(RegHive hive, const char* key, const QString& name, std::vector<unsigned char> bytes) {
    QVERIFY(platform::reg_write(hive, key, name.toStdString(), RegValue::binary(std::move(bytes))));
}

// A fresh simulated PC comes with autostarts of its own: the tests start from empty Run keys.
void clear_run_keys() {
    // The result is not checked, so a key that is already absent does not fail the test. The
    // approval flags are kept under other keys and are not cleared here.
    for (const auto& rk : RUN_KEYS)
        platform::reg_delete_tree(rk.hive, rk.key.toStdString());
}

// The pointer leads into the caller's list, so that list must outlive it. The tests either keep
// the scan result in a local or use the pointer within the same expression.
const Finding* find(const QList<Finding>& findings, const QString& what) {
    for (const auto& f : findings)
        if (f.vendor.what == what) return &f;
    return nullptr;
}

// A null finding counts as not having the process. QVERIFY(has_pid(f, pid)) therefore also proves
// that the vendor was found, and since a failure leaves the test, the lines after it may
// dereference f.
bool has_pid(const Finding* f, qint64 pid) {
    if (!f) return false;
    for (const auto& p : f->procs)
        if (p.pid == pid) return true;
    return false;
}

// A missing finding and one without autostarts both give an empty list. A check for emptiness
// cannot tell them apart.
QStringList startup_names(const Finding* f) {
    QStringList out;
    if (f)
        for (const auto& s : f->startup)
            out << s.name;
    return out;
}

// Gives -1 when the vendor is absent, which would pass a "comes before" check. Make sure that the
// vendor was found before comparing positions.
int index_of(const QList<Finding>& findings, const QString& what) {
    for (int i = 0; i < findings.size(); ++i)
        if (findings[i].vendor.what == what) return i;
    return -1;
}

} // namespace

// QtTest runs a slot once for each row of the slot with the same name plus "_data". A TempMachine
// made inside the test body is thus new for each row, and nothing written for one row reaches the
// next. The tests go from the tables and text parsing through reading the registry and scanning to
// closing, and the later ones hand findings from scan() to close_programs().
class TestDebloatFinder : public QObject {
    Q_OBJECT

private slots:
    // The sizes are pinned, so adding or removing a row in one of these tables means changing the
    // number here too.
    void tables() {
        QCOMPARE(VENDORS.size(), 28);
        int heavy = 0;
        // The counter equals the row index only while no light row has been passed. With heavy,
        // light, heavy, the third row would compare 1 with 2 and fail.
        for (int i = 0; i < VENDORS.size(); ++i) {
            // The heavy rows come first.
            if (VENDORS[i].heavy) QCOMPARE(heavy++, i);
        }
        QCOMPARE(heavy, 18);
        QCOMPARE(NEVER_PREFIXES.size(), 48);
        QCOMPARE(PROTECTED_LABELS.size(), 9);
        QCOMPARE(RUN_KEYS.size(), 3);
    }

    void claims_data() {
        QTest::addColumn<QString>("process");
        QTest::addColumn<QString>("vendor"); // empty: claimed by none
        QTest::addColumn<bool>("never");
        // The extension is removed whatever its case, leaving "iCUE" for the vendor patterns.
        QTest::newRow("exe cut off, any case") << "iCUE.EXE"
                                               << "iCUE (Corsair)" << false;
        QTest::newRow("second alternative") << "CorsairService.exe"
                                            << "iCUE (Corsair)" << false;
        QTest::newRow("pattern is case-insensitive") << "LGHUB_agent.exe"
                                                     << "Logitech G HUB" << false;
        // A vendor name further inside the process name is not enough, so unrelated programs that
        // merely contain it stay unclaimed.
        QTest::newRow("matched at the start only") << "MyiCUE.exe"
                                                   << "" << false;
        // Some vendor names must match as a whole. Otherwise "Teams" would also claim TeamsHelper,
        // "OneDrive" its updater and the short "GCC" a name such as GCCX.
        QTest::newRow("exact name: Teams") << "Teams.exe"
                                           << "Microsoft Teams" << false;
        QTest::newRow("exact name: longer Teams") << "TeamsHelper.exe"
                                                  << "" << false;
        QTest::newRow("exact name: OneDrive") << "OneDrive.exe"
                                              << "OneDrive" << false;
        QTest::newRow("exact name: OneDrive setup") << "OneDriveStandaloneUpdater.exe"
                                                    << "" << false;
        QTest::newRow("GCC alone") << "GCC.exe"
                                   << "Gigabyte RGB Fusion" << false;
        QTest::newRow("GCC with more") << "GCCX.exe"
                                       << "" << false;
        QTest::newRow("optional blank") << "TT RGB Plus.exe"
                                        << "Thermaltake TT RGB Plus" << false;
        QTest::newRow("blank in name") << "NVIDIA Share.exe"
                                       << "NVIDIA overlay (ShadowPlay UI)" << false;
        QTest::newRow("first row wins") << "ArmouryCrate.Service.exe"
                                        << "Armoury Crate (ASUS)" << false;
        QTest::newRow("not an exe") << "Spotify"
                                    << "Spotify" << false;
        QTest::newRow("never: shell") << "explorer.exe"
                                      << "" << true;
        // The never-touch entries are prefixes: one that matches the start of "cmdagent" protects
        // the whole name. A new short entry can therefore shield more programs than the one it was
        // added for.
        QTest::newRow("never: prefix goes on") << "cmdagent.exe"
                                               << "" << true;
        QTest::newRow("never: any case") << "SVCHOST.EXE"
                                         << "" << true;
        QTest::newRow("never: anti-cheat") << "EasyAntiCheat_EOS.exe"
                                           << "" << true;
        QTest::newRow("never: own program") << "zelto.exe"
                                            << "" << true;
        QTest::newRow("never: script host") << "pythonw.exe"
                                            << "" << true;
        // Neither list knows this name. Being unclaimed by a vendor is not the same as being
        // protected.
        QTest::newRow("unrelated") << "notepad.exe"
                                   << "" << false;
    }
    void claims() {
        QFETCH(QString, process);
        QFETCH(QString, vendor);
        QFETCH(bool, never);
        // Both lookups take the name without its extension, so base_name() has to come first.
        const QString base = base_name(process);
        QCOMPARE(never_touch(base), never);
        // A negative row means that no vendor claims the name. It is turned into an empty QString,
        // which compares equal to the "" in the data rows.
        int row = vendor_of_process(base);
        QCOMPARE(row < 0 ? QString() : VENDORS[row].what, vendor);
    }

    void exe_of_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("exe");
        QTest::newRow("empty") << "   "
                               << "";
        QTest::newRow("quoted with argument") << "\"C:\\Program Files\\X\\x.exe\" --min"
                                              << "C:\\Program Files\\X\\x.exe";
        // Without quotes the program ends at ".exe", not at the first blank. Cutting at the blank
        // would leave "C:\Program".
        QTest::newRow("unquoted with blanks") << "C:\\Program Files\\X\\x.exe --min"
                                              << "C:\\Program Files\\X\\x.exe";
        QTest::newRow("shortest .exe part") << "C:\\a.exe b.exe"
                                            << "C:\\a.exe";
        QTest::newRow("exe any case, at the end") << "  C:\\A\\B.EXE  "
                                                  << "C:\\A\\B.EXE";
        // A comma after ".exe" ends the program as a blank does.
        QTest::newRow("exe then punctuation") << "C:\\a.exe,b"
                                              << "C:\\a.exe";
        // Here a letter follows ".exe", so that is not the end of the program. The first word is
        // taken instead, which gives "C:\a.exec".
        QTest::newRow("no boundary after exe") << "C:\\a.exec b"
                                               << "C:\\a.exec";
        QTest::newRow("no exe: first word") << "rundll32 shell32.dll,Control"
                                            << "rundll32";
        // With no closing quote there is no quoted part to take. The text comes back whole, with
        // its quote and argument, and is not searched for ".exe".
        QTest::newRow("lone quote: whole") << "\"C:\\x.exe -a"
                                           << "\"C:\\x.exe -a";
        QTest::newRow("empty quotes: whole") << "\"\" C:\\x.exe"
                                             << "\"\" C:\\x.exe";
        QTest::newRow("known variable") << "%ZELTO_TEST_DIR%\\x.exe /s"
                                        << "C:\\Tools\\x.exe";
        // A variable that is not set keeps its percent signs rather than turning into empty text,
        // which would leave a wrong path, "\x.exe".
        QTest::newRow("unknown variable stays") << "%ZELTO_NO_SUCH_VAR%\\x.exe"
                                                << "%ZELTO_NO_SUCH_VAR%\\x.exe";
    }
    void exe_of() {
        QFETCH(QString, command);
        QFETCH(QString, exe);
        platform::set_env("ZELTO_TEST_DIR", std::string("C:\\Tools"));
        // The variable is removed so that a value from the surrounding environment cannot turn the
        // "unknown variable" row into a known one.
        platform::set_env("ZELTO_NO_SUCH_VAR", std::nullopt);
        QCOMPARE(_exe_of(command), exe);
    }

    void approval_flag_data() {
        QTest::addColumn<int>("kind"); // 0 none, 1 binary, 2 dword
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("missing") << 0 << QByteArray() << true;
        // The length is given because the data holds zero bytes. Without it QByteArray would stop
        // at the first zero and keep one byte.
        QTest::newRow("even first byte") << 1 << QByteArray("\x02\0\0\0", 4) << true;
        QTest::newRow("odd first byte") << 1 << QByteArray("\x03\0\0\0", 4) << false;
        // The first byte, 6, is even, so the entry is on although the odd 1 follows.
        QTest::newRow("only the first byte counts") << 1 << QByteArray("\x06\x01", 2) << true;
        QTest::newRow("empty data") << 1 << QByteArray() << true;
        // The DWORD written for this row is 3, which is odd. The entry still counts as on because
        // only binary data is read as a flag.
        QTest::newRow("another type") << 2 << QByteArray() << true;
    }
    void approval_flag() {
        QFETCH(int, kind);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, enabled);
        testing::TempMachine pc;
        // The braces hold two iterators, so the vector is filled from the range between them. Kind
        // 0 writes nothing and leaves the value missing.
        if (kind == 1) approval(RegHive::CurrentUser, APPROVED, "App", {bytes.begin(), bytes.end()});
        if (kind == 2)
            QVERIFY(platform::reg_write(RegHive::CurrentUser, APPROVED, "App", RegValue::dword(3)));
        QCOMPARE(_approved_enabled(RegHive::CurrentUser, APPROVED, "App"), enabled);
    }

    void run_keys_in_order() {
        testing::TempMachine pc;
        clear_run_keys();
        // The values are written in the reverse of the expected order, so the result can only come
        // from the order in which the keys are read: user, machine, then 32-bit machine.
        run_value(RegHive::LocalMachine, HKLM_RUN32, "Old", "C:\\Old\\old.exe");
        run_value(RegHive::LocalMachine, HKLM_RUN, "Machine", "\"C:\\M\\m.exe\" /x");
        run_value(RegHive::CurrentUser, HKCU_RUN, "Mine", "C:\\U\\u.exe");
        // An empty name addresses the default value of the key. It is not an autostart, which is
        // why three entries are expected below and not four.
        QVERIFY(platform::reg_write(RegHive::CurrentUser, HKCU_RUN, "", RegValue::sz("C:\\default.exe")));
        // Both flags carry the name "Old", but its Run value is in the 32-bit key. The odd 3 must
        // win over the even 2, so the entry is expected to be off.
        approval(RegHive::LocalMachine, APPROVED32, "Old", {3, 0});
        approval(RegHive::LocalMachine, APPROVED, "Old", {2, 0}); // another key's flag does not apply
        const auto entries = read_startup();
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[0].name, QString("Mine"));
        QCOMPARE(entries[0].run_path, QString("HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"));
        QCOMPARE(
            entries[0].approved_path,
            QString("HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run"));
        QCOMPARE(entries[1].name, QString("Machine"));
        // The command keeps its quotes and argument, while exe holds the bare path taken out of
        // it.
        QCOMPARE(entries[1].command, QString("\"C:\\M\\m.exe\" /x"));
        QCOMPARE(entries[1].exe, QString("C:\\M\\m.exe"));
        // No flag was written for this entry, and a missing flag means on.
        QVERIFY(entries[1].enabled);
        QCOMPARE(entries[2].name, QString("Old"));
        QCOMPARE(
            entries[2].approved_path,
            QString("HKLM:\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run32"));
        QVERIFY(!entries[2].enabled);
    }

    void scan_finds_running_suites() {
        testing::TempMachine pc;
        clear_run_keys();
        const QString icue_exe = "C:\\Program Files\\Corsair\\iCUE.exe";
        NamedProcess icue(icue_exe);
        NamedProcess phone("C:\\Apps\\Phone\\PhoneExperienceHost.exe");
        NamedProcess spotify("C:\\Apps\\Spotify\\Spotify.exe");
        // A pid of zero would mean that the process did not start, and the checks on the scan
        // would then fail for the wrong reason.
        QVERIFY(icue.pid() && phone.pid() && spotify.pid());
        run_value(RegHive::CurrentUser, HKCU_RUN, "CorsairLauncher", "\"" + icue_exe + "\" --autorun");
        // The keep list wins even over a found suite's own program.
        run_value(RegHive::CurrentUser, HKCU_RUN, "Overlay", "\"" + icue_exe + "\" --nvidia");
        // OneDrive is not running in this test, and this autostart alone must not produce a
        // finding for it.
        run_value(RegHive::CurrentUser, HKCU_RUN, "OneDriveSetup", "C:\\Apps\\OneDrive\\OneDrive.exe /setup");
        // Rows that no autostart text ever matches still get one through their running program.
        run_value(RegHive::CurrentUser, HKCU_RUN, "PhoneHelper", "C:\\Apps\\Phone\\PhoneExperienceHost.exe");
        // The file name is the same as that of the running program, but the folder differs. An
        // autostart is tied to a process by its full path, so this one must not appear under Phone
        // Link.
        run_value(RegHive::CurrentUser, HKCU_RUN, "PhoneOther", "C:\\Other\\PhoneExperienceHost.exe");
        // A suite with one switched-on autostart and nothing running.
        run_value(RegHive::CurrentUser, HKCU_RUN, "SteelSeriesGG",
                  "C:\\SteelSeries\\GG\\SteelSeriesGG.exe -silent");
        // A suite with only a switched-off autostart is dropped.
        run_value(RegHive::CurrentUser, HKCU_RUN, "Overwolf", "C:\\Overwolf\\OverwolfLauncher.exe");
        // The first byte is odd, which switches the entry off. Nothing of this suite runs either,
        // so no reason to list it remains.
        approval(RegHive::CurrentUser, APPROVED, "Overwolf", {3, 0, 0, 0});

        const auto found = scan();
        const Finding* c = find(found, "iCUE (Corsair)");
        QVERIFY(c);
        QVERIFY(has_pid(c, icue.pid()));
        const Proc& p = c->procs.first();
        QCOMPARE(p.name, QString("iCUE"));
        // Windows paths ignore case, and the process may report its path in another case than the
        // one it was started with.
        QCOMPARE(p.exe.toLower(), icue_exe.toLower());
        QVERIFY(p.rss > 0);
        // The start time matters beyond display: close_programs() compares it with the running
        // process and does not use force when it is zero.
        QVERIFY(p.create_time > 0);
        // Zero is allowed, as an idle process may have used no measurable processor time.
        QVERIFY(p.cpu >= 0);
        QCOMPARE(c->ram(), p.rss);
        QVERIFY(c->running());
        QCOMPARE(startup_names(c), QStringList{"CorsairLauncher"});
        QCOMPARE(c->startup.first().exe, icue_exe);

        const Finding* ph = find(found, "Phone Link");
        QVERIFY(has_pid(ph, phone.pid()));
        QCOMPARE(startup_names(ph), QStringList{"PhoneHelper"});
        QVERIFY(!find(found, "OneDrive"));
        QVERIFY(!find(found, "Overwolf"));

        const Finding* ss = find(found, "SteelSeries GG");
        QVERIFY(ss);
        // One switched-on autostart is enough for a finding, even with no process.
        QVERIFY(!ss->running());
        QCOMPARE(ss->startup_enabled().size(), 1);
        QVERIFY(has_pid(find(found, "Spotify"), spotify.pid()));

        // Heavy first, running before not running within a group.
        const int i_icue = index_of(found, "iCUE (Corsair)"), i_ss = index_of(found, "SteelSeries GG"),
                  i_spot = index_of(found, "Spotify"), i_phone = index_of(found, "Phone Link");
        // Expected order: iCUE (heavy, running), SteelSeries GG (heavy, not running), then Spotify
        // and Phone Link in either order. Both of the last two run, so being heavy outranks
        // running. All four were shown to be present above, so none of these positions is -1.
        QVERIFY(i_icue < i_ss);
        QVERIFY(i_ss < i_spot);
        QVERIFY(i_ss < i_phone);
    }

    // Two vendor rows can claim the same autostart. By its text it goes to the earlier row,
    // Armoury Crate, but when its program runs, the vendor of that process gets it.
    void autostart_owner_data() {
        QTest::addColumn<bool>("tweak_runs");
        QTest::addColumn<QString>("owner");
        QTest::newRow("text match: first row") << false << "Armoury Crate (ASUS)";
        QTest::newRow("running program wins") << true << "ASUS GPU Tweak";
    }
    void autostart_owner() {
        QFETCH(bool, tweak_runs);
        QFETCH(QString, owner);
        testing::TempMachine pc;
        clear_run_keys();
        const QString exe = "C:\\Program Files\\ASUS\\GPUTweak\\GPUTweak.exe";
        run_value(RegHive::LocalMachine, HKLM_RUN, "TweakAuto", "\"" + exe + "\" -tray");
        // Held outside the if so that the process is still running when scan() looks for it.
        std::unique_ptr<NamedProcess> tweak;
        if (tweak_runs) tweak = std::make_unique<NamedProcess>(exe);
        const auto found = scan();
        QCOMPARE(startup_names(find(found, owner)), QStringList{"TweakAuto"});
        const QString other = owner == "ASUS GPU Tweak" ? "Armoury Crate (ASUS)" : "ASUS GPU Tweak";
        // An autostart belongs to one vendor only. This also passes when the other vendor has no
        // finding at all.
        QVERIFY(startup_names(find(found, other)).isEmpty());
    }

    void exclusion_data() {
        QTest::addColumn<QStringList>("exclude");
        QTest::addColumn<bool>("found");
        QTest::newRow("nothing excluded") << QStringList{} << true;
        // The empty entry must match nothing, or it could hide programs at random. The other is
        // compared without regard to case or extension, so "OBS64.EXE" and "obs64" both exclude
        // obs64.exe.
        QTest::newRow("capitals with extension") << QStringList{"", "OBS64.EXE"} << false;
        QTest::newRow("without extension") << QStringList{"obs64"} << false;
        QTest::newRow("another game") << QStringList{"game.exe"} << true;
    }
    void exclusion() {
        QFETCH(QStringList, exclude);
        QFETCH(bool, found);
        testing::TempMachine pc;
        NamedProcess obs("C:\\Program Files\\obs-studio\\bin\\64bit\\obs64.exe");
        QVERIFY(obs.pid());
        // The list from scan() is a temporary. It lives until the end of this expression, which is
        // as long as the pointer from find() is used.
        QCOMPARE(has_pid(find(scan(exclude), "OBS / Streamlabs"), obs.pid()), found);
    }

    void close_asks_then_forces() {
        testing::TempMachine pc;
        NamedProcess willing("C:\\Apps\\Wallpaper\\wallpaper64.exe");
        // Started with true, this process does not go when asked to close, so it has to be ended
        // by force.
        NamedProcess stubborn("C:\\Apps\\Overwolf\\Overwolf.exe", true);
        QVERIFY(willing.pid() && stubborn.pid());
        QList<Finding> targets;
        // Targets are picked by pid, so nothing but the two processes started here is handed over
        // for closing. The findings are copied because the scanned list is gone after the loop.
        for (const auto& f : scan())
            if (has_pid(&f, willing.pid()) || has_pid(&f, stubborn.pid())) targets << f;
        QCOMPARE(targets.size(), 2);
        const CloseSummary s = close_programs(targets, 1);
        QCOMPARE(s.total, 2);
        // A process is counted by how it ended: one went after being asked, one had to be forced.
        // Together they make up the total.
        QCOMPARE(s.asked, 1);
        QCOMPARE(s.forced, 1);
        QVERIFY(s.failed.isEmpty());
        QVERIFY(s.left.isEmpty());
        QVERIFY(!willing.running());
        QVERIFY(!stubborn.running());
    }

    // A record without a start time cannot be checked against what runs under its id now: it is
    // asked to close, never ended by force.
    void close_never_forces_what_it_could_not_check() {
        testing::TempMachine pc;
        NamedProcess stubborn("C:\\Apps\\Overwolf\\Overwolf.exe", true);
        QVERIFY(stubborn.pid());
        const auto found = scan();
        const Finding* f = find(found, "Overwolf");
        QVERIFY(has_pid(f, stubborn.pid()));
        // Works on a copy, since the scan result is const. Apart from the start time the record
        // stays as scanned, so a difference in the outcome can only come from that.
        Finding unknown = *f;
        for (auto& p : unknown.procs)
            p.create_time = 0;
        const CloseSummary s = close_programs({unknown}, 0.3);
        // The process still counts as a target. It was asked, but "asked" counts those that closed
        // on request, so it stays 0 and the name turns up in "left".
        QCOMPARE(s.total, 1);
        QCOMPARE(s.asked, 0);
        QCOMPARE(s.forced, 0);
        QVERIFY(s.failed.isEmpty());
        QCOMPARE(s.left, QStringList{"Overwolf"});
        QVERIFY(stubborn.running());
    }

    void close_all_willing_forces_none() {
        testing::TempMachine pc;
        NamedProcess a("C:\\Apps\\MasterPlus\\MasterPlus.exe");
        QVERIFY(a.pid());
        const Finding* f = nullptr;
        const auto found = scan();
        f = find(found, "Cooler Master MasterPlus");
        QVERIFY(has_pid(f, a.pid()));
        // Uses the default for the second argument, so this also covers a call with the list
        // alone.
        const CloseSummary s = close_programs({*f});
        QCOMPARE(s.total, 1);
        QCOMPARE(s.asked, 1);
        QCOMPARE(s.forced, 0);
        QVERIFY(s.left.isEmpty());
    }

    void close_leaves_a_reused_id_alone() {
        testing::TempMachine pc;
        NamedProcess a("C:\\Apps\\NZXT\\NZXT CAM.exe");
        QVERIFY(a.pid());
        const auto found = scan();
        const Finding* f = find(found, "NZXT CAM");
        QVERIFY(has_pid(f, a.pid()));
        Finding changed = *f;
        // Process ids are reused, so the id and start time together identify a process. A start
        // time that differs, unlike one of zero, proves that this is another process: it is
        // neither asked nor counted.
        for (auto& p : changed.procs)
            p.create_time += 1; // as if the id now named a later process
        const CloseSummary s = close_programs({changed});
        QCOMPARE(s.total, 0);
        QCOMPARE(s.asked, 0);
        QVERIFY(a.running());
    }

    // The name is checked again when closing: a record whose process now runs under another name,
    // or one that names a never-touch program, closes nothing.
    void close_checks_the_name_again_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("recorded"); // the name the record gives; empty: the real one
        QTest::newRow("another name under the id") << "C:\\Apps\\NZXT\\NZXT CAM.exe"
                                                   << "Spotify";
        // The recorded name is the real one here, so the record itself is in order and only the
        // never-touch list can stop the closing.
        QTest::newRow("never touched") << "C:\\Apps\\Tools\\cmdhelper.exe"
                                       << "";
        QTest::newRow("own program") << "C:\\Apps\\Zelto\\ZeltoAgent.exe"
                                     << "";
    }
    void close_checks_the_name_again() {
        QFETCH(QString, program);
        QFETCH(QString, recorded);
        testing::TempMachine pc;
        NamedProcess a(program);
        QVERIFY(a.pid());
        // The record gets the true start time of the process. With a wrong one the start time
        // check would already turn it away, and the test would pass without reaching the name
        // check.
        auto usage = platform::process_usage(platform::Pid(a.pid()));
        QVERIFY(usage && usage->start_time > 0);
        Proc p;
        p.pid = a.pid();
        // path_name() gives the file name and base_name() drops the extension, so
        // "C:\Apps\Tools\cmdhelper.exe" becomes "cmdhelper", the form that scan() records.
        p.name = recorded.isEmpty() ? base_name(path_name(program)) : recorded;
        p.create_time = usage->start_time;
        // The vendor row is arbitrary: what may be closed depends on the process records, not on
        // the vendor they are filed under.
        const CloseSummary s = close_programs({Finding{VENDORS[5], {p}, {}}}, 0.2);
        QCOMPARE(s.total, 0);
        QCOMPARE(s.asked + s.forced, 0);
        QVERIFY(a.running());
    }

    void close_reports_what_runs_again() {
        testing::TempMachine pc;
        NamedProcess first("C:\\Apps\\Spotify\\Spotify.exe");
        QVERIFY(first.pid());
        QList<Finding> found = scan();
        const Finding* f = find(found, "Spotify");
        QVERIFY(has_pid(f, first.pid()));
        // This record must come from a scan made before the second copy starts. Otherwise both
        // processes would be targets and both would be closed.
        Finding only = *f;
        // A copy of the same program that was not among the targets, as one that started again.
        NamedProcess again("C:\\Apps\\Spotify\\Spotify.exe");
        const CloseSummary s = close_programs({only});
        QCOMPARE(s.total, 1);
        // What is left is found by name, not by the pids handed in. The first process is gone, yet
        // "Spotify" is reported because the second one carries that name.
        QCOMPARE(s.left, QStringList{"Spotify"});
        QVERIFY(again.running());
    }

    void close_without_processes() {
        testing::TempMachine pc;
        // Closing acts on processes alone. A finding that has just an autostart gives an empty
        // summary.
        Finding f{VENDORS[0], {}, {StartupEntry{"a", "b", "b", "", "", true}}};
        const CloseSummary s = close_programs({f});
        QCOMPARE(s.total, 0);
        QCOMPARE(s.asked, 0);
        QCOMPARE(s.forced, 0);
        QVERIFY(s.failed.isEmpty() && s.left.isEmpty());
        // A process that has gone before closing is skipped.
        Proc gone;
        // The id has to be one that no process holds, so that looking it up finds nothing.
        gone.pid = 0x7ffffff0;
        gone.name = "iCUE";
        // The total counts the processes that were still there to be closed, not the records
        // handed in, and a vanished one is not reported as a failure.
        QCOMPARE(close_programs({Finding{VENDORS[1], {gone}, {}}}).total, 0);
    }
};

// Supplies main() with a QCoreApplication, so no display is needed. The moc file included after it
// is required because a Q_OBJECT class is defined in this source file: it holds the meta-object
// through which QtTest finds the slots.
QTEST_GUILESS_MAIN(TestDebloatFinder)
#include "tst_debloat_finder.moc"
