#pragma once
// A simulated PC set up for the uninstaller's tests: installed programs with fake uninstallers,
// the leftovers they leave (files, keys, a task, a service, shortcuts), and the processes a test
// leaves running on purpose.
#include "platform/registry.h"
#include "testlib/testlib.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace zelto::testing {

// A fresh simulated PC without the template's installed programs and with an empty task store,
// so a test sees only its own.
class UninstallPc : public TempMachine {
public:
    UninstallPc();
    // Ends every process whose id a fake program wrote into pids/ (those left running on purpose).
    ~UninstallPc();

    // The folder fake programs write their process ids into (a host path), for the cleanup.
    QString pid_dir() const;
};

using RegValues = QList<QPair<QString, platform::RegValue>>;

// Writes a key with its values (made with its parents).
void put_key(platform::RegHive hive, const QString& key, const RegValues& values,
             platform::RegView view = platform::RegView::Native);

// An Uninstall subkey of the 64-bit view of HKLM (or HKCU) with its values.
QString put_uninstall(const QString& subkey, const RegValues& values,
                      platform::RegHive hive = platform::RegHive::LocalMachine);

// A fake program at a Windows path: a shell script running body. Its process id goes into the
// machine's pids/ folder first, so the test's PC ends it however it was left.
QString fake_program(const QString& windows_path, const QString& body);
// The shell word that starts one of the simulated PC's tools ("reg.exe", "sc.exe" ...).
QString sim_tool(const QString& name);
// Shell lines that end a fake program with a Windows exit code (wider than Linux's eight bits).
QString exit_with(quint32 code);
// A shell line that removes a registry key through the simulated reg.
QString remove_key_line(const QString& shown_key);

// A simulated shortcut (a .lnk whose text names its target).
QString make_shortcut(const QString& windows_path, const QString& target);
// A file of the simulated PC with some bytes.
QString make_file(const QString& windows_path, const QByteArray& bytes = "x");
// A scheduled task of the simulated PC with one program to run.
void put_task(const QString& task_path, const QString& command);
// A service: its key under HKLM\SYSTEM\CurrentControlSet\Services and its entry in the list.
void put_service(const QString& name, const QString& image_path, quint32 type = 0x10, quint32 start = 3);

// The simulated PC's Store packages (packages.json), and one package of Microsoft's as the
// listing gives it (version 1.0, x64).
void write_packages(const QJsonArray& packages);
QJsonObject store_package(const QString& name, const QString& display);

// The text of a UTF-16LE file with a byte-order mark (a .reg export, a task's XML).
QString utf16_file(const QString& windows_path);

} // namespace zelto::testing
