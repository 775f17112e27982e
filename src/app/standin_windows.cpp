/*
 * Shows a single guest button and hands out a guest session on its click; closing the window
 * before that reports that nobody signed in.
 */
#include "app/standin_windows.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelto {

StandInLoginWindow::StandInLoginWindow() {
    setWindowTitle(QStringLiteral("Zelto"));
    setObjectName(QStringLiteral("LoginWindow"));
    auto* layout = new QVBoxLayout(this);
    auto* guest = new QPushButton(QStringLiteral("Look around as a guest"), this);
    layout->addWidget(guest);
    connect(guest, &QPushButton::clicked, this, [this] {
        // Set before the signal, so a handler that closes this window does not also set off
        // closed_without_login.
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
