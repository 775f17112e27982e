// The Debloat page's Apps tab in the real main window with 2,000 desktop apps whose Uninstall keys
// give no size, so each install folder (a few files) is measured in the background: the longest
// stall of the UI thread from the tab's first read until the last size is in the table, and how
// long the list and the sizes took. Run by hand: build/bench/bench_apps_tab [apps] [files per app]
#include <QApplication>
#include <QElapsedTimer>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/config.h"
#include "app/debloat_view.h"
#include "app/debloat_view/apps.h"
#include "app/main/context.h"
#include "app/main/window.h"
#include "app/shared.h"
#include "app/theme.h"
#include "fixture_apps.h"
#include "platform/machine.h"

using namespace zelto;

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int files = argc > 2 ? std::atoi(argv[2]) : 1;
    QTemporaryDir dir;
    platform::fresh_machine((dir.path() + "/pc").toStdString());
    bench::make_apps(count, false);
    for (int i = 0; i < count; ++i) {
        const QString folder = QStringLiteral("C:\\Program Files\\Fixture\\App%1").arg(i);
        write_bytes(path_join(folder, "app.exe"), QByteArray(4096 + i, 'x'), false);
        for (int f = 0; f < files; ++f)
            write_bytes(path_join(folder, QStringLiteral("data\\%1.dat").arg(f)), QByteArray(1000, 'y'),
                        false);
    }
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    app.setStyleSheet(theme::stylesheet());
    Settings settings;
    auto* w = new MainWindow(settings, {{"name", "Developer"}, {"id", "dev"}});
    w->relaunch = [] {};
    w->resize(1280, 860);
    w->show();
    w->navigate("debloat");
    app.processEvents();
    auto* page = qobject_cast<DebloatPage*>(w->pages.value("debloat"));
    page->ensure_built();

    qint64 last = 0, worst = 0, worst_at = 0, listed_at = -1, sized_at = -1, worst_sizing = 0;
    QElapsedTimer clock;
    QTimer ticker;
    ticker.setInterval(5);
    ticker.setTimerType(Qt::PreciseTimer);
    auto* apps = qobject_cast<AppsView*>(page->view("apps"));
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (now - last > worst) {
            worst = now - last;
            worst_at = now;
        }
        if (listed_at >= 0 && sized_at < 0) worst_sizing = std::max(worst_sizing, now - last);
        last = now;
        if (listed_at < 0 && apps->reads() > 0) listed_at = now;
        if (listed_at >= 0 && sized_at < 0 && !apps->jobs_running()) {
            sized_at = now;
            QTimer::singleShot(200, &app, &QCoreApplication::quit);
        }
    });
    clock.start();
    ticker.start();
    page->show_tab(QStringLiteral("apps"));
    QTimer::singleShot(600000, &app, &QCoreApplication::quit);
    app.exec();
    int sized = 0;
    for (const App& a : apps->apps)
        if (a.size > 0) ++sized;
    std::printf("apps listed: %lld, sized in the background: %d\n", static_cast<long long>(apps->apps.size()),
                sized);
    std::printf("list in the table after %lld ms, every size in after %lld ms\n",
                static_cast<long long>(listed_at), static_cast<long long>(sized_at));
    std::printf("longest UI stall while the sizes came in: %lld ms\n", static_cast<long long>(worst_sizing));
    std::printf("longest UI stall overall (the table filled once): %lld ms (at %lld ms)\n",
                static_cast<long long>(worst), static_cast<long long>(worst_at));
    w->_shutdown();
    return 0;
}
