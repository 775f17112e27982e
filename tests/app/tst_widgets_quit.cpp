// A dialog that waits while the program quits: the wait ends with no answer and the program
// leaves its main loop. A file of its own, since quitting ends the application's loop for good.
#include "app/widgets/widgets.h"

#include <QApplication>
#include <QTimer>
#include <QtTest>

using namespace zelto;

class TstWidgetsQuit : public QObject {
    Q_OBJECT

private slots:
    void quit_ends_the_wait() {
        QWidget window;
        window.resize(800, 600);
        window.show();
        bool asked = false;
        std::optional<int> answer = 7;
        bool dialog_stood = false;
        QTimer::singleShot(0, &window, [&] {
            QTimer::singleShot(20, qApp, [&] {
                dialog_stood = window.findChild<Modal*>() != nullptr;
                QCoreApplication::quit();
            });
            asked = true;
            answer = Modal::ask(&window, "Leave?", {});
        });
        const int code = QCoreApplication::exec();
        QCOMPARE(code, 0);
        QVERIFY(asked);
        QVERIFY(dialog_stood);
        QCOMPARE(answer, std::optional<int>());
    }
};

QTEST_MAIN(TstWidgetsQuit)
#include "tst_widgets_quit.moc"
