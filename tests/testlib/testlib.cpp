#include "testlib/testlib.h"

#include "platform/machine.h"

namespace zelto::testing {

TempMachine::TempMachine() : m_tmp(std::make_unique<QTemporaryDir>()) {
    m_dir = QString::fromStdString(platform::fresh_machine((m_tmp->path() + "/pc").toStdString()));
}

QString TempMachine::file(const QString& name) const { return m_dir + "/" + name; }

QString bin_dir() { return QStringLiteral(ZELTO_TEST_BIN_DIR); }

} // namespace zelto::testing
