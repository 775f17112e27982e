#pragma once
// The smallest sign-in window that lets the start-up run until the real one exists: a guest
// entry and nothing else.
#include <QJsonObject>
#include <QWidget>

namespace zelto {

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
