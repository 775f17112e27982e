// A full scan of the game library off the UI thread: 200 Steam games in two libraries on two
// drives (100 on C:, 100 on D:, each with its executable a few folders down beside tools,
// redistributables and an anti-cheat build, every fourth with Steam's library art), plus the
// launchers of the simulated PC's own fixture. The scan runs on a worker thread while the UI
// thread beats every 10 ms; the scan's time and the longest gap between two beats are printed.
// Run by hand: build/bench/bench_library_scan [rounds, default 5]
#include "app/config.h"
#include "app/games.h"
#include "app/shared.h"
#include "platform/machine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace zelto;

namespace {

void touch(const QString& path, const QByteArray& bytes = "MZ") {
    write_bytes(path, bytes, false);
}

void make_games() {
    const QString c = "C:\\Program Files (x86)\\Steam";
    const QString d = "D:\\SteamLibrary";
    for (int i = 0; i < 200; ++i) {
        const QString lib = i < 100 ? c : d;
        const QString id = QString::number(900000 + i);
        const QString dir = "Bench Game " + QString::number(i);
        touch(path_join(lib, "steamapps", "appmanifest_" + id + ".acf"),
              ("\"AppState\"\n{\n\t\"appid\"\t\t\"" + id + "\"\n\t\"name\"\t\t\"Bench Game " +
               QString::number(i) + "\"\n\t\"installdir\"\t\t\"" + dir + "\"\n}\n")
                  .toUtf8());
        const QString root = path_join(lib, "steamapps", "common", dir);
        for (int k = 0; k < 5; ++k)
            touch(path_join(root, "Data", "pak" + QString::number(k) + ".bin"), "x");
        touch(path_join(root, "Engine", "Binaries", "Win64", "CrashReportClient.exe"));
        touch(path_join(root, "_CommonRedist", "vcredist", "VC_redist.x64.exe"));
        touch(path_join(root, "Launcher.exe"));
        touch(path_join(root, "Game", "Binaries", "Win64", "Game_BE.exe"));
        touch(path_join(root, "Game", "Binaries", "Win64", "BenchGame" + QString::number(i) + ".exe"));
        if (i % 4 == 0)
            touch(path_join(c, "appcache", "librarycache", id, "library_600x900.jpg"),
                  QByteArray(40000, 'j'));
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    QTemporaryDir tmp;
    platform::fresh_machine((tmp.path() + "/pc").toStdString());
    make_games();
    std::vector<double> times, gaps;
    int games = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer beat, clock;
        double worst = 0;
        QTimer heart;
        heart.setInterval(10);
        beat.start();
        QObject::connect(&heart, &QTimer::timeout, [&] {
            worst = std::max(worst, beat.nsecsElapsed() / 1e6);
            beat.restart();
        });
        heart.start();
        QList<Game> found;
        QThread* worker = QThread::create([&] { found = scan(); });
        QEventLoop loop;
        QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
        clock.start();
        worker->start();
        loop.exec();
        times.push_back(clock.nsecsElapsed() / 1e6);
        heart.stop();
        gaps.push_back(worst);
        games = static_cast<int>(found.size());
        delete worker;
    }
    std::sort(times.begin(), times.end());
    std::printf("library_scan games=%d rounds=%d first_or_best_ms=%.1f median_ms=%.1f worst_ms=%.1f "
                "ui_longest_gap_ms=%.1f\n",
                games, rounds, times.front(), times[times.size() / 2], times.back(),
                *std::max_element(gaps.begin(), gaps.end()));
    return 0;
}
