#include "testlib/testlib.h"

#include "platform/machine.h"

#include <QFile>
#include <QJsonDocument>

namespace zelto::testing {

TempMachine::TempMachine() : m_tmp(std::make_unique<QTemporaryDir>()) {
    m_dir = QString::fromStdString(platform::fresh_machine((m_tmp->path() + "/pc").toStdString()));
}

QString TempMachine::file(const QString& name) const {
    return m_dir + "/" + name;
}

bool TempMachine::edit(const std::function<void(QJsonObject&)>& fn) const {
    QFile f(file("machine.json"));
    if (!f.open(QIODevice::ReadOnly)) return false;
    QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
    f.close();
    fn(doc);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(QJsonDocument(doc).toJson()) > 0;
}

bool TempMachine::set_knobs(const QJsonObject& knobs) const {
    return edit([&](QJsonObject& d) { d["engine"] = knobs; });
}

QString bin_dir() {
    return QStringLiteral(ZELTO_TEST_BIN_DIR);
}

} // namespace zelto::testing
