#include "testlib/dialogs.h"

#include "app/widgets/basics.h"
#include "app/widgets/modal.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <QTimer>

namespace zelto::testing {

void on_next_dialog(QWidget* window, std::function<void(Modal*)> fn) {
    auto* poll = new QTimer(window);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, window, [=] {
        for (Modal* m : window->findChildren<Modal*>()) {
            if (!m->isVisible() || m->property("answered").toBool()) continue;
            m->setProperty("answered", true);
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
    auto seen = std::make_shared<SeenDialog>();
    on_next_dialog(window, [=](Modal* m) {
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

} // namespace zelto::testing
