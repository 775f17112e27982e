#pragma once
// The smallest windows that let the start-up run until the real sign-in and main windows exist:
// a main window that shows, hides and can be restored, and a sign-in window with a guest entry.
#include <QJsonObject>
#include <QWidget>

namespace zelto {

class Settings;

class StandInMainWindow : public QWidget {
    Q_OBJECT
public:
    StandInMainWindow(Settings& settings, const QJsonObject& session);
    // Shows the window normal, raised and active (also from the tray).
    void _restore();
    // The one-time tray hint has nothing to show here.
    void _notify_tray_once() {}

private:
    Settings& m_settings;
};

class StandInLoginWindow : public QWidget {
    Q_OBJECT
public:
    StandInLoginWindow();
    // True once a sign-in (or the guest entry) completed.
    bool signed_in() const { return m_signed_in; }

signals:
    void authenticated(const QJsonObject& session);
    void closed_without_login();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_signed_in = false;
};

} // namespace zelto
