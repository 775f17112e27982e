#pragma once
// Answering the in-window dialogs and reading the toasts of a window, as a user sees them.
#include <QString>
#include <QStringList>
#include <memory>

class QWidget;

namespace zelto::testing {

// What the answered dialog showed: every text of its labels (title, body, bullets), in order.
struct SeenDialog {
    bool seen = false;
    QStringList texts;
};

// Presses the button with this text in the next dialog over `window` once it shows; an empty
// text presses Escape. What the dialog said is in the result once it has been answered.
std::shared_ptr<SeenDialog> answer_next_dialog(QWidget* window, const QString& press);

// The texts of the toasts standing over `window`, oldest first.
QStringList toast_texts(const QWidget* window);

} // namespace zelto::testing
