// The shown window's pages, from the inside: the whole start-up of `zelto` runs here unchanged
// (zelto::run) and a 10 ms heartbeat on the UI thread, installed when the application object is
// made, logs the gaps between its beats. The probe then goes through three phases and prints
// key=value lines:
//   1. from the first frame until --after-catalog seconds after the main window's own catalogue
//      arrived from the engine: the longest gap (catalog_gap_ms, with catalog_at_ms);
//   2. each page shown for the first time, in page-key order, then the Dashboard's other view:
//      the longest gap within a second of the switch (first_show_<page>_ms);
//   3. each page shown again and left idle: --settle seconds, then the process's CPU time (all
//      threads, and children that ended) over --cpu-seconds with the heartbeat stopped
//      (idle_<page>_pct, in % of one core).
//   bench_page_probe [--after-catalog S] [--settle S] [--cpu-seconds S] [--pages a,b,...]
//                    [zelto's own arguments...]
// Run it with ZELTO_DEV=1 on a fresh simulated PC (ZELTO_MACHINE) so the main window opens
// without sign-in. Nothing of the program is changed: the pages are shown through the main
// window's navigate(), as the rail does, and the Dashboard's view through its switch's keys.
#include "app/engine.h"
#include "app/main/window.h"
#include "app/pages/frame.h"
#include "app/startup.h"
#include "heartbeat.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <vector>

using namespace zelto;

namespace {

constexpr double STALL_MS = 50.0;
constexpr int FIRST_SHOW_WATCH_MS = 1000;

double g_after_catalog = 10.0;
double g_settle = 3.0;
double g_cpu_seconds = 10.0;
QStringList g_pages;
// The catalogue never came (no engine): phase 1 ends this long after the first frame.
constexpr int CATALOG_TIMEOUT_MS = 60000;

double cpu_seconds_used() {
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return secs(self.ru_utime) + secs(self.ru_stime) + secs(children.ru_utime) + secs(children.ru_stime);
}

class Probe : public bench::Heartbeat {
private:
    void beat(double now) override {
        if (m_last >= 0 && m_first_frame_ms >= 0) {
            const double gap = now - m_last;
            if (gap > m_window_gap) {
                m_window_gap = gap;
                m_window_gap_at = now - m_first_frame_ms;
            }
            if (gap > STALL_MS) m_stalls.push_back({now - m_first_frame_ms, gap});
        }
        m_last = now;
        // The catalogue run is made a little after the window; listen to it once it exists.
        if (m_window && !m_listening && m_window->_info) {
            m_listening = true;
            connect(m_window->_info.data(), &EngineRunner::event, this, [this](const QJsonObject& e) {
                if (m_catalog_ms >= 0 || e.value(QStringLiteral("t")).toString() != QLatin1String("info"))
                    return;
                m_catalog_ms = now_ms() - m_first_frame_ms;
                QTimer::singleShot(int(g_after_catalog * 1000), this, &Probe::catalog_phase_done);
            });
        }
    }

    void first_frame() override {
        m_first_frame_ms = now_ms();
        m_last = m_first_frame_ms;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* mw = qobject_cast<MainWindow*>(w)) m_window = mw;
        if (!m_window) {
            std::printf("error=no main window\n");
            finish();
        }
        QTimer::singleShot(CATALOG_TIMEOUT_MS, this, [this] {
            if (m_catalog_ms < 0) catalog_phase_done();
        });
        std::printf("first_frame_ms=%.1f\n", m_first_frame_ms);
    }

    void catalog_phase_done() {
        if (m_phase != 0) return;
        m_phase = 1;
        std::printf("catalog_at_ms=%.0f\ncatalog_gap_ms=%.1f\ncatalog_gap_at_ms=%.0f\n", m_catalog_ms,
                    m_window_gap, m_window_gap_at);
        std::sort(m_stalls.begin(), m_stalls.end(), [](auto& a, auto& b) { return a.second > b.second; });
        for (size_t i = 0; i < m_stalls.size() && i < 10; ++i)
            std::printf("stall at %.0f ms: %.1f ms\n", m_stalls[i].first, m_stalls[i].second);
        std::fflush(stdout);
        m_queue = g_pages;
        m_queue.removeAll(QStringLiteral("dashboard"));
        m_queue << QStringLiteral("dashboard:view");
        next_first_show();
    }

    // Phase 2: one page after the other, each watched for a second after it came into view.
    void next_first_show() {
        if (m_queue.isEmpty()) {
            std::fflush(stdout);
            m_queue = g_pages;
            next_idle();
            return;
        }
        const QString key = m_queue.takeFirst();
        m_window_gap = 0;
        m_last = now_ms();
        const double t0 = now_ms();
        if (key == QLatin1String("dashboard:view")) {
            m_window->navigate(QStringLiteral("dashboard"));
            flip_view();
        } else {
            m_window->navigate(key);
        }
        const double call = now_ms() - t0;
        QTimer::singleShot(FIRST_SHOW_WATCH_MS, this, [this, key, call] {
            QString name = key;
            name.replace(QLatin1Char(':'), QLatin1Char('_'));
            std::printf("first_show_%s_ms=%.1f\nfirst_show_%s_call_ms=%.1f\n", qPrintable(name),
                        std::max(m_window_gap, call), qPrintable(name), call);
            // The Dashboard goes back to the view it started on for the idle phase.
            if (key == QLatin1String("dashboard:view")) flip_view();
            next_first_show();
        });
    }

    // The view switch answers the arrow keys: Right picks the item after the chosen one, Left the
    // one before; one of the two moves it, whichever view it is on.
    void flip_view() {
        auto* sw = m_window->findChild<ModeSwitch*>();
        if (!sw) return;
        const QString before = sw->mode();
        for (int k : {int(Qt::Key_Right), int(Qt::Key_Left)}) {
            QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
            QCoreApplication::sendEvent(sw, &press);
            if (sw->mode() != before) break;
        }
    }

    // Phase 3: each page idle, the heartbeat stopped so that it costs nothing itself.
    void next_idle() {
        beats().stop();
        if (m_queue.isEmpty()) {
            finish();
            return;
        }
        const QString key = m_queue.takeFirst();
        m_window->navigate(key);
        QTimer::singleShot(int(g_settle * 1000), this, [this, key] {
            const double cpu0 = cpu_seconds_used();
            const double t0 = now_ms();
            QTimer::singleShot(int(g_cpu_seconds * 1000), this, [this, key, cpu0, t0] {
                const double used = cpu_seconds_used() - cpu0;
                const double wall = (now_ms() - t0) / 1000.0;
                std::printf("idle_%s_pct=%.3f\n", qPrintable(key), wall > 0 ? 100.0 * used / wall : 0.0);
                std::fflush(stdout);
                next_idle();
            });
        });
    }

    void finish() {
        std::fflush(stdout);
        std::_Exit(0);
    }

    QPointer<MainWindow> m_window;
    bool m_listening = false;
    int m_phase = 0;
    double m_last = -1;
    double m_first_frame_ms = -1;
    double m_catalog_ms = -1;
    double m_window_gap = 0;
    double m_window_gap_at = 0;
    QStringList m_queue;
    std::vector<std::pair<double, double>> m_stalls;
};

void install_probe() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) new Probe;
}
Q_COREAPP_STARTUP_FUNCTION(install_probe)

} // namespace

int main(int argc, char** argv) {
    g_pages = PAGE_KEYS();
    std::vector<char*> args{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--after-catalog") && i + 1 < argc)
            g_after_catalog = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--settle") && i + 1 < argc)
            g_settle = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--cpu-seconds") && i + 1 < argc)
            g_cpu_seconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--pages") && i + 1 < argc)
            g_pages = QString::fromLocal8Bit(argv[++i]).split(QLatin1Char(','), Qt::SkipEmptyParts);
        else
            args.push_back(argv[i]);
    }
    int n = static_cast<int>(args.size());
    args.push_back(nullptr);
    int code = run(n, args.data());
    std::fflush(nullptr);
    std::_Exit(code);
}
