// What each page costs when it is first shown, on the UI thread, without a display: a main window
// on a fresh simulated PC with the program's own look, its catalogue loaded from the stand-in
// engine, then each page shown in turn (navigate, then the events that showing posts). Prints the
// milliseconds of each, and what the Tweaks page made. Steady enough to run under callgrind:
//   valgrind --tool=callgrind --toggle-collect='zelto::MainWindow::navigate*' bench_page_build
// Run by hand: build/bench/bench_page_build [page keys...] ("dashboard:view": the Dashboard's other
// view, through its switch)
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "app/config.h"
#include "app/engine.h"
#include "app/main/context.h"
#include "app/main/window.h"
#include "app/pages/frame.h"
#include "app/pages/tweaks.h"
#include "app/startup.h"
#include "platform/machine.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    zelto::platform::fresh_machine((dir.path() + "/pc").toStdString());
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    zelto::Settings settings;
    zelto::_apply_app_style(app, settings);
    QStringList keys = app.arguments().mid(1);
    if (keys.isEmpty()) keys = zelto::PAGE_KEYS().mid(1);

    QElapsedTimer clock;
    clock.start();
    auto* w = new zelto::MainWindow(settings, {{"name", "Developer"}, {"id", "dev"}});
    w->relaunch = [] {};
    w->show();
    QCoreApplication::processEvents();
    std::printf("window built and shown: %.1f ms\n", clock.nsecsElapsed() / 1e6);
    if (!QTest::qWaitFor([w] { return w->_info && w->_info->isFinished(); }, 20000))
        std::printf("no catalogue from the engine\n");
    QTest::qWait(400); // the cached catalogue's and the engine's hand-over settle
    std::printf("catalogue: %lld entries\n", static_cast<long long>(w->ctx->catalog.size()));

    for (const QString& key : keys) {
        clock.restart();
        if (key == QLatin1String("dashboard:view")) {
            // The Dashboard's other view, as its switch shows it.
            auto* sw = w->findChild<zelto::ModeSwitch*>();
            QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
            if (sw) QCoreApplication::sendEvent(sw, &right);
        } else {
            w->navigate(key);
        }
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        std::printf("first show of %s: %.1f ms\n", qPrintable(key), clock.nsecsElapsed() / 1e6);
    }
    if (auto* tweaks = qobject_cast<zelto::TweaksPage*>(w->pages.value("tweaks")); tweaks && tweaks->built())
        std::printf("tweaks page: %lld cards, card minimum %d, %d columns\n",
                    static_cast<long long>(tweaks->cards.size()), tweaks->min_card_width(),
                    tweaks->columns());
    w->_shutdown();
    return 0;
}
