// The uninstaller's two big reads off the UI thread, on a temporary simulated PC:
//   list_apps:      the inventory of N desktop apps (spread over the three Uninstall keys, each with
//                   the values real installers write) and 50 Store packages
//   scan_leftovers: the advanced scan of an app whose install folder holds a tree of F files, with
//                   data folders, settings keys, services and tasks around it
// Each runs on a worker thread while the UI thread beats every 10 ms; the longest gap between
// beats shows the UI thread was never held.
// Run by hand: build/bench/bench_uninstaller [apps] [files] [rounds]
#include "app/shared.h"
#include "app/uninstaller/inventory.h"
#include "app/uninstaller/leftovers.h"
#include "fixture_apps.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/sim/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace zelto;
using platform::RegHive;
using platform::RegValue;
using platform::RegView;

namespace {

// An install folder of `files` files in folders of 100, and what an app leaves around it.
App make_tree(int files) {
    const QString root = "C:\\Program Files\\Foo Software\\Foo Studio";
    const QByteArray bytes(512, 'x');
    for (int d = 0; d * 100 < files; ++d) {
        const QString dir = host_path(root) + QStringLiteral("/data%1/sub").arg(d);
        QDir().mkpath(dir);
        for (int f = 0; f < 100 && d * 100 + f < files; ++f) {
            QFile out(dir + QStringLiteral("/file%1.bin").arg(f));
            out.open(QIODevice::WriteOnly);
            out.write(bytes);
        }
    }
    for (const char* data :
         {"C:\\ProgramData\\Foo Software\\Foo Studio", "C:\\Users\\Player\\AppData\\Local\\FooStudio",
          "C:\\Users\\Player\\AppData\\Roaming\\Foo Software\\Foo Studio"})
        write_bytes(path_join(data, "settings.json"), "{}", false);
    for (int i = 0; i < 200; ++i)
        write_bytes(QStringLiteral("C:\\Users\\Player\\AppData\\Local\\Other%1\\x.txt").arg(i), "x", false);
    platform::reg_write(RegHive::CurrentUser, "Software\\Foo Software\\Foo Studio", "x", RegValue::dword(1));
    for (int i = 0; i < 200; ++i)
        platform::reg_write(RegHive::LocalMachine,
                            "SYSTEM\\CurrentControlSet\\Services\\Svc" + std::to_string(i), "ImagePath",
                            RegValue::expand_sz("C:\\Gone\\svc" + std::to_string(i) + ".exe"));
    App a;
    a.key = "HKLM:FooStudio";
    a.name = "Foo Studio Pro 2.1 (x64)";
    a.publisher = "Foo Software GmbH";
    a.location = root;
    a.uninstall = '"' + root + "\\FooStudio.exe\" /uninstall";
    return a;
}

struct Run {
    double ms = 0;
    double longest_beat_gap_ms = 0;
};

// fn on a worker thread; the UI thread beats meanwhile.
Run off_ui_thread(const std::function<void()>& fn) {
    Run r;
    QElapsedTimer clock, beat;
    clock.start();
    beat.start();
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        r.longest_beat_gap_ms = std::max(r.longest_beat_gap_ms, beat.nsecsElapsed() / 1e6);
        beat.restart();
    });
    heartbeat.start(10);
    QThread* worker = QThread::create(fn);
    QObject::connect(worker, &QThread::finished, qApp, &QCoreApplication::quit);
    worker->start();
    QCoreApplication::exec();
    r.ms = clock.nsecsElapsed() / 1e6;
    worker->wait();
    delete worker;
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int apps = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int files = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    QTemporaryDir tmp;
    platform::fresh_machine((tmp.path() + "/pc").toStdString());
    bench::make_apps(apps);
    const App foo = make_tree(files);

    std::vector<double> list_ms, scan_ms;
    double gap = 0;
    int listed = 0;
    qint64 counted = 0;
    for (int i = 0; i < rounds; ++i) {
        Run r = off_ui_thread([&] { listed = int(list_apps().size()); });
        list_ms.push_back(r.ms);
        gap = std::max(gap, r.longest_beat_gap_ms);
        r = off_ui_thread([&] {
            const auto items = scan_leftovers(foo, "advanced");
            counted = items.isEmpty() ? 0 : items.first().size;
        });
        scan_ms.push_back(r.ms);
        gap = std::max(gap, r.longest_beat_gap_ms);
    }
    std::printf("list_apps: %d apps listed, median %.0f ms, first %.0f ms\n", listed, median(list_ms),
                list_ms.front());
    std::printf("scan_leftovers (advanced): install folder of %d files, %lld bytes counted, median %.0f ms, "
                "first %.0f ms\n",
                files, static_cast<long long>(counted), median(scan_ms), scan_ms.front());
    std::printf("longest gap between UI-thread beats (10 ms apart): %.1f ms\n", gap);
    return 0;
}
