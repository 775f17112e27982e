/*
 * Lets a test answer dialogs that appear later and read what labels and toasts say. A dialog is
 * met by a timer set up before the action that opens it, so the answer comes from the event loop,
 * even while the opening call is still waiting. Toasts are read either as they stand now or
 * through ToastLog, which watches the window for new children.
 */
#include "testlib/dialogs.h"

#include "app/icons.h"
#include "app/widgets/basics.h"
#include "app/widgets/modal.h"

#include <QAbstractButton>
#include <QChildEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace zelto::testing {

void on_next_dialog(QWidget* window, std::function<void(Modal*)> fn) {
    // The window owns the timer, so the polling ends with the window if no dialog ever shows.
    auto* poll = new QTimer(window);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, window, [=] {
        for (Modal* m : window->findChildren<Modal*>()) {
            if (!m->isVisible() || m->property("answered").toBool()) continue;
            // Marked before fn runs, so that another waiting poll skips this dialog while it is
            // still closing and takes the next one.
            m->setProperty("answered", true);
            // Deleted later, as the timer is still inside its own signal here.
            poll->deleteLater();
            fn(m);
            return;
        }
    });
    poll->start();
}

void press_button(Modal* m, const QString& text) {
    if (!text.isEmpty())
        for (QAbstractButton* b : m->buttons())
            if (b->text() == text) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
    // Reached with an empty text and also when no button carries the text.
    QTest::keyClick(m, Qt::Key_Escape);
}

QStringList visible_texts(QWidget* w) {
    QStringList out;
    for (QLabel* l : w->findChildren<QLabel*>())
        if (!l->text().isEmpty() && l->isVisibleTo(w)) out << l->text();
    return out;
}

QAbstractButton* visible_button(QWidget* w, const QString& text) {
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
        if (b->text() == text && b->isVisibleTo(w)) return b;
    return nullptr;
}

std::shared_ptr<SeenDialog> answer_next_dialog(QWidget* window, const QString& press) {
    // Returned at once and filled in later; the callback shares ownership, so the result may be
    // dropped early.
    auto seen = std::make_shared<SeenDialog>();
    on_next_dialog(window, [=](Modal* m) {
        // The texts are copied before the press, which may close the dialog. Hidden labels count
        // too, unlike in visible_texts.
        for (QLabel* l : m->card()->findChildren<QLabel*>())
            if (!l->text().isEmpty()) seen->texts << l->text();
        seen->seen = true;
        if (press.isEmpty()) {
            QTest::keyClick(m, Qt::Key_Escape);
            return;
        }
        for (QAbstractButton* b : m->buttons())
            if (b->text() == press) QTest::mouseClick(b, Qt::LeftButton);
    });
    return seen;
}

QStringList toast_texts(const QWidget* window) {
    QStringList out;
    for (Toast* t : Toast::standing(window))
        out << t->text();
    return out;
}

QStringList toasts(const QWidget* window) {
    QStringList out;
    for (Toast* t : Toast::standing(window))
        out << t->kind() + ": " + t->text();
    return out;
}

// A QObject, so that it can filter events and receive the queued call, which Qt drops if this
// object is gone by then.
struct ToastLog::State : QObject {
    QPointer<QWidget> window;
    QStringList seen;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window && event->type() == QEvent::ChildAdded) {
            // The toast is still being built when it joins its window; it is read once the event
            // loop runs again, and it stands for seconds.
            QPointer<QObject> child = static_cast<QChildEvent*>(event)->child();
            QMetaObject::invokeMethod(
                this,
                [this, child] {
                    // A child deleted in the meantime leaves the pointer null, and the cast then
                    // skips it like a child of another type.
                    if (auto* t = qobject_cast<Toast*>(child.data())) seen << t->kind() + ": " + t->text();
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};

ToastLog::ToastLog(QWidget* window) : m_state(std::make_shared<State>()) {
    m_state->window = window;
    if (window) window->installEventFilter(m_state.get());
}

ToastLog::~ToastLog() {
    // The pointer is null when the window went first.
    if (m_state->window) m_state->window->removeEventFilter(m_state.get());
}

QStringList ToastLog::seen() const {
    // Runs the queued reads, so that a toast added just now is in the list.
    QCoreApplication::processEvents();
    return m_state->seen;
}

void ToastLog::clear() {
    // Pending reads run first, or an earlier toast would turn up after the clearing.
    QCoreApplication::processEvents();
    m_state->seen.clear();
}

QString toast_icon(const QWidget* window, const QString& text) {
    for (Toast* t : Toast::standing(window))
        if (t->text() == text)
            if (auto* icon = t->findChild<icons::Icon*>()) return icon->name();
    return {};
}

} // namespace zelto::testing
