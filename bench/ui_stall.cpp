// UI-thread stalls of the real program: the whole start-up of `zelto` runs here unchanged
// (zelto::run), and a 10 ms heartbeat timer on the UI thread, installed when the application
// object is made, logs the gaps between its beats. The main window makes its own catalogue load
// once its first frame is out; on top of that the probe starts a further catalogue load through
// the engine every --load-every ms (0: back to back) and handles each arriving catalogue on the
// UI thread as the main window does (annotated, built into tweak records, cached), for
// --seconds; then one line of figures is printed and the program ends.
//   bench_ui_stall [--seconds S] [--load-every MS] [--no-load] [zelto's own arguments...]
// Run it with ZELTO_DEV=1 on a fresh simulated PC (ZELTO_MACHINE) so the main window opens
// without sign-in. The gap before the first frame is start-up (reported, not judged here).
#include "app/config.h"
#include "app/engine.h"
#include "app/startup.h"
#include "app/tweaks/catalog.h"
#include "app/tweaks/model.h"
#include "heartbeat.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QJsonArray>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace zelto;

namespace {

constexpr double STALL_MS = 50.0;

double g_seconds = 20.0;
bool g_load = true;
int g_load_every_ms = 250;

class Probe : public bench::Heartbeat {
private:
    void beat(double now) override {
        if (m_last >= 0) {
            double gap = now - m_last;
            if (m_first_frame_ms < 0) {
                m_start_gap = std::max(m_start_gap, gap);
            } else {
                ++m_beats;
                if (gap > m_max_gap) {
                    m_max_gap = gap;
                    m_max_at = now - m_first_frame_ms;
                }
                if (gap > STALL_MS) m_stalls.push_back({now - m_first_frame_ms, gap});
            }
        }
        m_last = now;
    }

    void first_frame() override {
        m_first_frame_ms = now_ms();
        m_last = m_first_frame_ms;
        if (g_load) load();
        QTimer::singleShot(static_cast<int>(g_seconds * 1000), this, &Probe::report);
    }

    void load() {
        if (m_done) return;
        auto* runner = new EngineRunner(QStringLiteral("info"), EngineOptions{.parent = this});
        connect(runner, &EngineRunner::event, this, [this](const QJsonObject& e) {
            if (e.value(QStringLiteral("t")).toString() != QLatin1String("info")) return;
            QElapsedTimer handling;
            handling.start();
            QJsonArray catalog = e.value(QStringLiteral("tweaks")).toArray();
            tweaks::annotate(catalog);
            for (const auto& entry : catalog)
                m_entries += tweaks::build(entry.toObject()).id.isEmpty() ? 0 : 1;
            cache_save(e);
            ++m_loads;
            m_max_handling = std::max(m_max_handling, handling.nsecsElapsed() / 1e6);
        });
        connect(runner, &QThread::finished, this, [this, runner] {
            runner->deleteLater();
            QTimer::singleShot(g_load_every_ms, this, &Probe::load);
        });
        runner->start();
    }

    void report() {
        m_done = true;
        std::sort(m_stalls.begin(), m_stalls.end(), [](auto& a, auto& b) { return a.second > b.second; });
        std::printf("first_frame_ms=%.1f start_gap_ms=%.1f beats=%d max_gap_ms=%.1f max_gap_at_ms=%.0f "
                    "stalls_over_50ms=%zu catalog_loads=%d catalog_entries=%d catalog_handling_max_ms=%.1f\n",
                    m_first_frame_ms, m_start_gap, m_beats, m_max_gap, m_max_at, m_stalls.size(), m_loads,
                    m_loads ? m_entries / m_loads : 0, m_max_handling);
        for (size_t i = 0; i < m_stalls.size() && i < 10; ++i)
            std::printf("stall at %.0f ms: %.1f ms\n", m_stalls[i].first, m_stalls[i].second);
        std::fflush(stdout);
        std::_Exit(0);
    }

    double m_last = -1;
    double m_first_frame_ms = -1;
    double m_start_gap = 0;
    double m_max_gap = 0;
    double m_max_at = 0;
    double m_max_handling = 0; // the longest handling of one arriving catalogue
    int m_beats = 0;
    int m_loads = 0;
    int m_entries = 0;
    bool m_done = false;
    std::vector<std::pair<double, double>> m_stalls; // (time after the first frame, gap)
};

void install_probe() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) new Probe;
}
Q_COREAPP_STARTUP_FUNCTION(install_probe)

} // namespace

int main(int argc, char** argv) {
    // Take the probe's own options out; the rest goes to the program as it would.
    std::vector<char*> args{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            g_seconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--load-every") && i + 1 < argc)
            g_load_every_ms = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--no-load"))
            g_load = false;
        else
            args.push_back(argv[i]);
    }
    int n = static_cast<int>(args.size());
    args.push_back(nullptr);
    int code = run(n, args.data());
    std::fflush(nullptr);
    std::_Exit(code);
}
