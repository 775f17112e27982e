// The UI-thread cost of one statistics sample: SystemMonitor::take_sample, the work its sample
// timer does on the GUI thread (CPU times, memory status, the GPU reader, the `sample` signal to
// one connected receiver), on a temporary simulated PC with this machine's real figures.
//   no GPU reader:   the simulated PC without a GPU counter or NVIDIA library
//   GPU counter:     the "GPU Engine" counter with 16 engine instances
// Run by hand: build/bench/bench_stats_sample [samples]
#include "app/stats.h"
#include "platform/machine.h"
#include "platform/sim/store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace zelto;

namespace {

void run(const char* what, int samples) {
    SystemMonitor monitor;
    double sink = 0;
    QObject::connect(&monitor, &SystemMonitor::sample, &monitor,
                     [&](const QJsonObject& s) { sink += s.value("cpu").toDouble() + s.size(); });
    for (int i = 0; i < 20; ++i)
        monitor.take_sample(); // warm up
    std::vector<double> us;
    us.reserve(samples);
    for (int i = 0; i < samples; ++i) {
        QElapsedTimer t;
        t.start();
        monitor.take_sample();
        us.push_back(t.nsecsElapsed() / 1e3);
    }
    std::sort(us.begin(), us.end());
    double total = 0;
    for (double v : us)
        total += v;
    std::printf("%-14s %d samples: mean %7.1f us   median %7.1f us   p99 %7.1f us   max %7.1f us  (%s)\n",
                what, samples, total / samples, us[us.size() / 2], us[us.size() * 99 / 100], us.back(),
                monitor.gpu() ? "GPU reader open" : "no GPU reader");
    (void)sink;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int SAMPLES = argc > 1 ? std::atoi(argv[1]) : 2000;
    QTemporaryDir tmp;
    platform::fresh_machine((tmp.path() + "/pc").toStdString());
    run("no GPU reader", SAMPLES);

    nlohmann::json instances = nlohmann::json::array();
    for (int i = 0; i < 16; ++i)
        instances.push_back({{"instance", "pid_" + std::to_string(1000 + i) + "_luid_0x0_0x1_phys_0_eng_" +
                                              std::to_string(i % 4) + "_engtype_3D"},
                             {"value", 1.5 * i}});
    platform::sim::update_doc("machine.json", [&](nlohmann::json& doc) {
        doc["pdh"]["\\GPU Engine(*)\\Utilization Percentage"] = instances;
        return nlohmann::json();
    });
    run("GPU counter", SAMPLES);
    std::printf("one sample per %d ms at the fast pace, per %d ms at the idle pace\n", FAST_MS, IDLE_MS);
    return 0;
}
