// The UI thread while the main window starts on a fresh simulated PC: how long building it
// takes, then the longest stall of the event loop while the catalogue loads and the window is
// shown, hidden and shown again. Run by hand: build/bench/bench_mainwindow_stalls
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "app/config.h"
#include "app/main/context.h"
#include "app/main/window.h"
#include "app/theme.h"
#include "platform/machine.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    zelto::platform::fresh_machine((dir.path() + "/pc").toStdString());
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    app.setStyleSheet(zelto::theme::stylesheet());
    zelto::Settings settings;

    QElapsedTimer clock;
    clock.start();
    auto* w = new zelto::MainWindow(settings, {{"name", "Developer"}, {"id", "dev"}});
    w->relaunch = [] {};
    std::printf("construction: %lld ms\n", static_cast<long long>(clock.elapsed()));
    clock.restart();
    w->show();
    app.processEvents();
    std::printf("first show and paint: %lld ms\n", static_cast<long long>(clock.elapsed()));

    // A 5 ms ticker: the longest gap between two ticks is the longest stall of the loop.
    qint64 last = 0, worst = 0, worst_at = 0;
    QElapsedTimer ticks;
    ticks.start();
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = ticks.elapsed();
        if (now - last > worst) {
            worst = now - last;
            worst_at = now;
        }
        last = now;
    });
    ticker.start();
    QTimer::singleShot(2500, w, [w] { w->hide(); });
    QTimer::singleShot(3000, w, [w] { w->show(); });
    QTimer::singleShot(3500, w, [w] { w->resize(1400, 900); });
    QTimer::singleShot(6000, &app, &QCoreApplication::quit);
    app.exec();
    std::printf("catalogue: %lld entries, engine %s\n", static_cast<long long>(w->ctx->catalog.size()),
                qPrintable(w->ctx->engine_version));
    std::printf("longest stall over 6 s: %lld ms (at %lld ms)\n", static_cast<long long>(worst),
                static_cast<long long>(worst_at));
    w->_shutdown();
    return 0;
}
