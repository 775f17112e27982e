#pragma once
// Answering the in-window dialogs and reading the toasts of a window, as a user sees them.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QAbstractButton;
class QWidget;

namespace zelto {
class Modal;
}

namespace zelto::testing {

// What the answered dialog showed: every text of its labels (title, body, bullets), in order.
struct SeenDialog {
    bool seen = false;
    QStringList texts;
};

// Runs fn on the next dialog over `window` once it shows; fn answers it (press_button).
void on_next_dialog(QWidget* window, std::function<void(Modal*)> fn);
// Presses the dialog's button with this text (Escape when it has none).
void press_button(Modal* dialog, const QString& text);
// The texts of the labels shown inside w, in order; and its shown button with this text.
QStringList visible_texts(QWidget* w);
QAbstractButton* visible_button(QWidget* w, const QString& text);

// Presses the button with this text in the next dialog over `window` once it shows; an empty
// text presses Escape. What the dialog said is in the result once it has been answered.
std::shared_ptr<SeenDialog> answer_next_dialog(QWidget* window, const QString& press);

// The texts of the toasts standing over `window`, oldest first.
QStringList toast_texts(const QWidget* window);
// The same toasts as "<kind>: <text>", so a test checks what kind of news the user got.
QStringList toasts(const QWidget* window);

// Every toast shown over `window` while it lives, as "<kind>: <text>" in the order they came,
// also those that went away meanwhile: what one action told the user, counted.
class ToastLog {
public:
    explicit ToastLog(QWidget* window);
    ~ToastLog();
    QStringList seen() const;
    void clear();

private:
    struct State;
    std::shared_ptr<State> m_state;
};
// The icon of the standing toast with this text, which shows its kind: "checkcircle" for ok,
// "alert" for a warning or an error, "info" for information; empty when no such toast stands.
QString toast_icon(const QWidget* window, const QString& text);

} // namespace zelto::testing
