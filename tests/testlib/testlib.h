#pragma once
// Shared fixtures of the application tests.
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry.h"

namespace zelto::testing {

// A fresh simulated PC in a temporary folder, selected for this process and its children for as
// long as the object lives. It has only the processes started under it (machine.json's
// "processes": "own"), so tests running side by side never find, count or end each other's
// programs; a test that must see the host's real processes asks for them.
class TempMachine {
public:
    enum class Processes { Own, Host };
    explicit TempMachine(Processes processes = Processes::Own);
    ~TempMachine();
    QString dir() const { return m_dir; }
    // A file of the machine's folder (machine.json, registry.json ...), as a host path.
    QString file(const QString& name) const;
    // Changes machine.json through fn; false when it could not be read or written.
    bool edit(const std::function<void(QJsonObject&)>& fn) const;
    // Sets the stand-in engine's test knobs (machine.json's "engine").
    bool set_knobs(const QJsonObject& knobs) const;
    // Makes the stand-in engine print these lines (each "@@ZE " and the event, ended by a line
    // break) and exit with exit_code, for the engine actions named (every action when none is).
    bool replay(const QList<QJsonObject>& events, int exit_code = 0, const QStringList& actions = {}) const;
    // Makes the simulated PC's PowerShell record every command it runs (and answer those it does
    // not know with reply's stdout, stderr and code, when given).
    bool record_powershell(const QJsonObject& reply = {}) const;
    // The commands recorded so far: {"args", "script", "env" (the ZE_ variables), "stdin"} each.
    QList<QJsonObject> powershell_calls() const;
    // The bytes of the simulated PC's state files, joined: equal before and after means nothing
    // changed in them.
    QByteArray state(const QStringList& files = {"registry.json", "services.json", "tasks.json"}) const;

private:
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_dir;
    // On a real Windows PC: the application folders' variables as they were before.
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved_env;
};

// Every entry on the simulated PC's drives, links not followed: its path (lower case, relative to
// the drives' folder, "c/users/...") and what it is: a folder, a link with its target, or a file
// with its content. Entries under a folder of leave_out (Windows paths) are left out.
QMap<QString, QString> drive_tree(const QStringList& leave_out = {});
// What differs between two such trees, one line per path, for a failure's message.
QString tree_changes(const QMap<QString, QString>& before, const QMap<QString, QString>& after);

// A JSON file (Windows path, byte-order mark allowed) as an object; empty when it is none.
QJsonObject read_obj(const QString& windows_path);

// The registry value a backup change names (its Path and Name), as the simulated PC holds it now.
std::optional<platform::RegValue> reg_now(const QJsonObject& change);

// Folder of the build tree's binaries (zelto, zelto-installed, the sim tools).
QString bin_dir();

} // namespace zelto::testing
