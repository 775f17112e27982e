// The UI thread's stall at a pick, a mode change or a switch flip on the Live Boost page with its
// action list open: each runs the detect round of every action on the UI thread. The real main window on a
// fresh simulated PC (the offscreen platform unless one is given), its Live Boost page built and its library
// scanned; then the given number of rounds (default 20) of the page's sync, each timed whole, and each
// action's detect timed on its own. Prints the longest and the median stall and the slowest action with its
// longest detect. Run by hand: build/bench/bench_liveboost_detect [rounds]
#include "app/config.h"
#include "app/liveboost.h"
#include "app/liveboost_actions.h"
#include "app/main/context.h"
#include "app/main/window.h"
#include "app/pages/liveboost/page.h"
#include "app/theme.h"
#include "platform/machine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

using namespace zelto;
using namespace zelto::live;

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    QTemporaryDir tmp;
    platform::fresh_machine((tmp.path() + "/pc").toStdString());
    theme::init_fonts();
    Settings settings;
    // The rows show what each action detects while the list is open; closed, a sync detects nothing.
    settings.set(QStringLiteral("liveboost_custom_open"), true);
    MainWindow window(settings, QJsonObject{{"name", "Developer"}, {"id", "dev"}});
    window.relaunch = [] {};
    window.resize(1280, 900);
    window.show();
    window.navigate(QStringLiteral("liveboost"));
    auto* page = qobject_cast<LiveBoostPage*>(window.pages.value(QStringLiteral("liveboost")));
    if (!page) return 1;
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 120000 && (!page->worker() || page->worker()->isRunning() || !page->game))
        QTest::qWait(20);
    if (!page->game) {
        std::printf("liveboost_detect no game was picked\n");
        return 1;
    }
    std::vector<double> stalls;
    std::map<QString, double> slowest;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer clock;
        clock.start();
        page->_sync_actions();
        stalls.push_back(clock.nsecsElapsed() / 1e6);
        for (Action* a : ACTIONS()) {
            QElapsedTimer one;
            one.start();
            (void)page->_detect(a);
            slowest[a->id] = std::max(slowest[a->id], one.nsecsElapsed() / 1e6);
        }
        QCoreApplication::processEvents();
    }
    std::vector<double> sorted = stalls;
    std::sort(sorted.begin(), sorted.end());
    const auto worst = std::max_element(slowest.begin(), slowest.end(),
                                        [](const auto& a, const auto& b) { return a.second < b.second; });
    std::printf("liveboost_detect rounds=%d game=%s actions=%d longest_stall_ms=%.1f median_stall_ms=%.1f "
                "slowest_action=%s slowest_detect_ms=%.1f\n",
                rounds, qPrintable(page->game->exe_name), static_cast<int>(ACTIONS().size()), sorted.back(),
                sorted[sorted.size() / 2], qPrintable(worst->first), worst->second);
    window._shutdown();
    return 0;
}
