#include "testlib/dialogs.h"

#include "app/widgets/basics.h"
#include "app/widgets/modal.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <QTimer>

namespace zelto::testing {

std::shared_ptr<SeenDialog> answer_next_dialog(QWidget* window, const QString& press) {
    auto seen = std::make_shared<SeenDialog>();
    auto* poll = new QTimer(window);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, window, [=] {
        for (Modal* m : window->findChildren<Modal*>()) {
            if (!m->isVisible() || m->property("answered").toBool()) continue;
            m->setProperty("answered", true);
            poll->deleteLater();
            for (QLabel* l : m->card()->findChildren<QLabel*>())
                if (!l->text().isEmpty()) seen->texts << l->text();
            seen->seen = true;
            if (press.isEmpty()) {
                QTest::keyClick(m, Qt::Key_Escape);
                return;
            }
            for (QAbstractButton* b : m->buttons())
                if (b->text() == press) QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
    });
    poll->start();
    return seen;
}

QStringList toast_texts(const QWidget* window) {
    QStringList out;
    for (Toast* t : Toast::standing(window))
        out << t->text();
    return out;
}

} // namespace zelto::testing
