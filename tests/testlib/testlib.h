#pragma once
// Shared fixtures of the application tests.
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace zelto::testing {

// A fresh simulated PC in a temporary folder, selected for this process and its children for as
// long as the object lives.
class TempMachine {
public:
    TempMachine();
    QString dir() const { return m_dir; }
    // A file of the machine's folder (machine.json, registry.json ...), as a host path.
    QString file(const QString& name) const;
    // Changes machine.json through fn; false when it could not be read or written.
    bool edit(const std::function<void(QJsonObject&)>& fn) const;
    // Sets the stand-in engine's test knobs (machine.json's "engine").
    bool set_knobs(const QJsonObject& knobs) const;

private:
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_dir;
};

// Folder of the build tree's binaries (zelto, zelto-installed, the sim tools).
QString bin_dir();

} // namespace zelto::testing
