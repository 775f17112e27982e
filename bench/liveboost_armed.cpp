// What being armed costs: the Live Boost controller armed for a game that never starts, with
// nothing else to do, on a temporary simulated PC. The processor time of this process (the
// controller's watcher and the event loop) over a window of seconds, in poll mode (the
// subscription refused: no administrator rights) and in events mode (the process-start subscriber
// answering). The subscriber runs as a process of its own; its time is printed apart (on the
// simulated PC it is the stand-in, which looks at /proc ten times a second; on Windows it is
// PowerShell waiting on WMI).
// Budget: under 0.05 % of one core for the controller in either mode, also while other processes
// come and go: --storm N starts N short-lived processes a second (each lives about a second) for
// the whole window, and --live N keeps N more processes running, started before the arming and
// old by then, as a busy desktop's are. --mode poll or events measures one mode alone.
// Run by hand: build/bench/bench_liveboost_armed [seconds per mode, default 60]
//              [--mode poll|events|both] [--storm N] [--live N]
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
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

extern char** environ;

using namespace zelto;

namespace {

// This process's processor time in seconds, to the microsecond (the process figures of the OS
// layer count in ticks of 10 ms, too coarse for a share this small).
double own_cpu() {
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return secs(self.ru_utime) + secs(self.ru_stime);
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

// The other processes of a busy machine, from a process of their own (so that starting them costs
// the measured process nothing): `live` sleepers that stay, then `storm` short ones a second.
// It never returns.
[[noreturn]] void spawner(int live, int storm) {
    ::signal(SIGCHLD, SIG_IGN); // the short ones reap themselves
    auto spawn = [](const char* seconds) {
        pid_t pid = 0;
        char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>(seconds), nullptr};
        ::posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, argv, environ);
    };
    for (int i = 0; i < live; ++i)
        spawn("100000");
    for (;;) {
        if (storm <= 0) {
            ::pause();
            continue;
        }
        spawn("1");
        const long gap_ns = 1000000000L / storm;
        timespec t{gap_ns / 1000000000L, gap_ns % 1000000000L};
        ::nanosleep(&t, nullptr);
    }
}

// What the walk of /proc alone costs at the watcher's pace over the same window, from a thread of
// this process: the least a look at the process list can cost on this machine at its load.
struct BareWalk {
    std::atomic<bool> stop{false};
    std::atomic<double> cpu{0};
    std::atomic<int> walks{0};
    std::thread thread;
    void start() {
        thread = std::thread([this] {
            while (!stop) {
                timespec t0{}, t1{};
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
                if (::DIR* d = ::opendir("/proc")) {
                    while (::readdir(d)) {
                    }
                    ::closedir(d);
                }
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
                cpu = cpu + (t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9;
                ++walks;
                for (int i = 0; i < 20 && !stop; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    void finish() {
        stop = true;
        thread.join();
    }
};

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
    // The reference walk runs after the window, so it is not counted in it.
    BareWalk walk;
    walk.start();
    QTimer::singleShot(std::min(seconds, 20) * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    walk.finish();
    double sub_cpu = 0;
    if (sub)
        if (auto u = platform::process_usage(*sub)) sub_cpu = u->cpu_seconds - sub0;
    const auto pid1 = last_pid();
    const QString mode = lb.snapshot().value("watch").toString();
    std::printf("%-7s watch=%-6s seconds=%.1f controller_cpu_s=%.4f controller_core_pct=%.4f %s",
                events ? "events" : "poll", qPrintable(mode), elapsed, cpu, 100.0 * cpu / elapsed,
                100.0 * cpu / elapsed < 0.05 ? "PASS" : "FAIL");
    if (events)
        std::printf(" subscriber_cpu_s=%.3f subscriber_core_pct=%.4f", sub_cpu, 100.0 * sub_cpu / elapsed);
    if (pid0 && pid1) std::printf(" ids_handed_out=%ld", *pid1 - *pid0);
    if (walk.walks > 0)
        std::printf(" bare_proc_walk_ms=%.3f bare_proc_walk_core_pct=%.4f", 1e3 * walk.cpu / walk.walks,
                    100.0 * walk.cpu / walk.walks / 2.0);
    std::printf("\n");
    lb.disarm();
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && !std::strcmp(argv[1], "--spawner")) spawner(std::atoi(argv[2]), std::atoi(argv[3]));
    int seconds = 60, storm = 0, live = 0;
    QString mode = QStringLiteral("both");
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--storm") && i + 1 < argc)
            storm = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--live") && i + 1 < argc)
            live = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--mode") && i + 1 < argc)
            mode = QString::fromLocal8Bit(argv[++i]);
        else
            seconds = std::atoi(argv[i]);
    }
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir tmp;
    const QString machine =
        QString::fromStdString(platform::fresh_machine((tmp.path() + "/pc").toStdString()));
    std::optional<platform::Pid> others;
    if (storm > 0 || live > 0) {
        const auto started =
            platform::start_detached(QCoreApplication::applicationFilePath().toStdString(),
                                     {"--spawner", std::to_string(live), std::to_string(storm)});
        others = started.pid;
        // The live ones are old by the time Live Boost is armed, as on a desktop in use.
        if (live > 0) std::this_thread::sleep_for(std::chrono::seconds(12));
    }
    std::printf("armed, no game, %d s per mode; %d more processes alive, %d short-lived ones a second; "
                "processes on this machine: %zu; this process: %u\n",
                seconds, live, storm, platform::list_processes().size(), unsigned(platform::current_pid()));
    if (mode != QLatin1String("events")) measure(machine, false, seconds);
    if (mode != QLatin1String("poll")) measure(machine, true, seconds);
    // The spawner leads a process group of its own (its sleepers are in it).
    if (others) ::kill(-static_cast<pid_t>(*others), SIGKILL);
    return 0;
}
