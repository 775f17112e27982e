// What being armed costs: the Live Boost controller armed for a game that never starts, with
// nothing else to do, on a temporary simulated PC. The processor time of this process (the
// controller's watcher and the event loop) over a window of seconds, in poll mode (the
// subscription refused: no administrator rights) and in events mode (the process-start subscriber
// answering). The subscriber runs as a process of its own; its time is printed apart (on the
// simulated PC it is the stand-in, which looks at /proc ten times a second; on Windows it is
// PowerShell waiting on WMI).
// Budget: under 0.1 % of one core for the controller in either mode.
// Run by hand: build/bench/bench_liveboost_armed [seconds per mode, default 60]
#include "app/config.h"
#include "app/games.h"
#include "app/liveboost.h"
#include "app/shared.h"
#include "platform/machine.h"
#include "platform/process.h"
#include "platform/procstat.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace zelto;

namespace {

double own_cpu() {
    const auto u = platform::process_usage(platform::current_pid());
    return u ? u->cpu_seconds : 0;
}

// The subscriber this process started (its only child), when there is one.
std::optional<platform::Pid> subscriber() {
    for (const auto& p : platform::list_processes())
        if (p.parent_pid == platform::current_pid()) return p.pid;
    return std::nullopt;
}

// The last process id handed out on this machine (Linux's /proc/loadavg), when it can be read:
// how many processes and threads were started over a window, which is what a look at the
// process list costs most for (a young process is looked at again until it has its own image).
std::optional<long> last_pid() {
    QFile f("/proc/loadavg");
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    bool ok = false;
    const long pid = QString::fromLatin1(f.readAll()).split(' ').value(4).trimmed().toLong(&ok);
    return ok ? std::optional<long>(pid) : std::nullopt;
}

void set_admin(const QString& machine, bool admin) {
    QFile f(machine + "/machine.json");
    f.open(QIODevice::ReadOnly);
    QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
    f.close();
    doc["admin"] = admin;
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(QJsonDocument(doc).toJson());
}

void measure(const QString& machine, bool events, int seconds) {
    set_admin(machine, events);
    Settings settings;
    const QList<Action*> none;
    LiveBoost lb(settings, nullptr, &none);
    Game game = manual_game("D:\\Games\\NeverStarts\\never_starts.exe");
    lb.arm(game);
    // Let the watcher settle before the window opens.
    QElapsedTimer settle;
    settle.start();
    while (lb.snapshot().value("watch").toString() == "starting" && settle.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    const auto sub = subscriber();
    const double sub0 = sub ? platform::process_usage(*sub)->cpu_seconds : 0;
    const double cpu0 = own_cpu();
    const auto pid0 = last_pid();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double elapsed = wall.nsecsElapsed() / 1e9;
    const double cpu = own_cpu() - cpu0;
    double sub_cpu = 0;
    if (sub)
        if (auto u = platform::process_usage(*sub)) sub_cpu = u->cpu_seconds - sub0;
    const auto pid1 = last_pid();
    const QString mode = lb.snapshot().value("watch").toString();
    std::printf("%-7s watch=%-6s seconds=%.1f controller_cpu_s=%.3f controller_core_pct=%.4f %s",
                events ? "events" : "poll", qPrintable(mode), elapsed, cpu, 100.0 * cpu / elapsed,
                100.0 * cpu / elapsed < 0.1 ? "PASS" : "FAIL");
    if (events)
        std::printf(" subscriber_cpu_s=%.3f subscriber_core_pct=%.4f", sub_cpu, 100.0 * sub_cpu / elapsed);
    if (pid0 && pid1) std::printf(" ids_handed_out=%ld", *pid1 - *pid0);
    std::printf("\n");
    lb.disarm();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    QTemporaryDir tmp;
    const QString machine =
        QString::fromStdString(platform::fresh_machine((tmp.path() + "/pc").toStdString()));
    std::printf("armed, no game, %d s per mode; processes on this machine: %zu\n", seconds,
                platform::list_processes().size());
    measure(machine, false, seconds);
    measure(machine, true, seconds);
    return 0;
}
