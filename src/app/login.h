#pragma once
// The sign-in window shown before the main window while nobody is signed in: Discord, Google
// or a guest look around.
#include <QJsonObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;

namespace zelto {

class GradientButton;
class GhostButton;
class OAuthWorker;
class Spinner;

class LoginWindow : public QWidget {
    Q_OBJECT
public:
    explicit LoginWindow(const QJsonObject& auth_cfg, QWidget* parent = nullptr);
    // An attempt still waiting for the browser is let go and ends on its own.
    ~LoginWindow() override;

    // Starts a sign-in with "discord" or "google"; ignored while an attempt runs.
    void start(const QString& provider);
    // True once a sign-in succeeded or the guest button was pressed.
    bool authed() const { return m_authed; }

    // The parts tests drive.
    QPushButton* discord_button() const;
    QPushButton* google_button() const;
    QPushButton* guest_button() const;
    QLabel* status_label() const { return m_status; }
    QLabel* hint_label() const { return m_hint; }
    Spinner* spinner() const { return m_spinner; }

signals:
    void authenticated(const QJsonObject& record);
    void closed_without_login();

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void set_idle();
    void set_status(const QString& text, const QColor& colour);
    void on_ok(const QJsonObject& record);
    void on_fail(const QString& message);
    void on_guest();

    QJsonObject m_cfg;
    QPointer<OAuthWorker> m_worker;
    bool m_authed = false;
    std::optional<QPoint> m_drag;
    QWidget* m_aurora = nullptr;
    Spinner* m_spinner = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_hint = nullptr;
    GradientButton* m_discord = nullptr;
    GhostButton* m_google = nullptr;
    QPushButton* m_guest = nullptr;
};

} // namespace zelto
