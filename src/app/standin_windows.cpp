#include "app/standin_windows.h"

#include "app/config.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelto {

StandInMainWindow::StandInMainWindow(Settings& settings, const QJsonObject& session) : m_settings(settings) {
    setWindowTitle(QStringLiteral("Zelto"));
    setObjectName(QStringLiteral("MainWindow"));
    auto* layout = new QVBoxLayout(this);
    auto* hello = new QLabel(this);
    hello->setTextFormat(Qt::PlainText);
    hello->setText(QStringLiteral("Signed in as ") + session.value(QStringLiteral("name")).toString());
    layout->addWidget(hello);
    resize(960, 640);
}

void StandInMainWindow::_restore() {
    showNormal();
    raise();
    activateWindow();
}

StandInLoginWindow::StandInLoginWindow() {
    setWindowTitle(QStringLiteral("Zelto"));
    setObjectName(QStringLiteral("LoginWindow"));
    auto* layout = new QVBoxLayout(this);
    auto* guest = new QPushButton(QStringLiteral("Look around as a guest"), this);
    layout->addWidget(guest);
    connect(guest, &QPushButton::clicked, this, [this] {
        m_signed_in = true;
        emit authenticated(QJsonObject{{"guest", true}, {"name", "Guest"}});
    });
    resize(420, 520);
}

void StandInLoginWindow::closeEvent(QCloseEvent* event) {
    if (!m_signed_in) emit closed_without_login();
    event->accept();
}

} // namespace zelto
