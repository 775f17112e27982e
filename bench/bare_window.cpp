// The reference for start-up time and memory: a bare QApplication with one plain QWidget shown,
// nothing else. It reports when its first frame has been painted and handed to the window
// system, then quits or idles as asked.
//   bench_bare_window [--quit] [--hidden] [--animate] [--size WxH]
//     --quit     exit once the first frame is out (start-up timing)
//     --hidden   create the window but never show it (idle CPU of a hidden Qt program)
//     --animate  repaint a 156 x 156 square in the window every 33 ms, filled with one colour: what
//                any animation of the Dashboard's emblem size and pace costs the toolkit and the
//                window system before it paints anything of its own
//     --size     window size, so memory compares like with like (default 960x640)
// The first-frame time is measured from BENCH_EXEC_NS (CLOCK_MONOTONIC nanoseconds, set by the
// launcher just before exec) when it is given, else from the start of main.
#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

long long monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

long long g_start_ns = 0;

class BareWindow : public QWidget {
public:
    explicit BareWindow(bool quit) : m_quit(quit) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        QWidget::paintEvent(event);
        if (m_painted) return;
        m_painted = true;
        // The frame reaches the window system when this paint returns; report on the next turn.
        QTimer::singleShot(0, this, [this] {
            std::printf("first_frame_ms=%.2f\n", (monotonic_ns() - g_start_ns) / 1e6);
            std::fflush(stdout);
            if (m_quit) QCoreApplication::quit();
        });
    }

private:
    bool m_quit;
    bool m_painted = false;
};

// An opaque square that repaints itself on a 33 ms timer.
class Beat : public QWidget {
public:
    explicit Beat(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(40, 40, 156, 156);
        auto* timer = new QTimer(this);
        timer->setInterval(33);
        connect(timer, &QTimer::timeout, this, [this] {
            ++m_step;
            update();
        });
        timer->start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromHsv(m_step % 360, 160, 200));
    }

private:
    int m_step = 0;
};

} // namespace

int main(int argc, char** argv) {
    g_start_ns = monotonic_ns();
    if (const char* t = std::getenv("BENCH_EXEC_NS"); t && *t) g_start_ns = std::atoll(t);
    bool quit = false, hidden = false, animate = false;
    int width = 960, height = 640;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--quit")) quit = true;
        else if (!std::strcmp(argv[i], "--hidden")) hidden = true;
        else if (!std::strcmp(argv[i], "--animate")) animate = true;
        else if (!std::strcmp(argv[i], "--size") && i + 1 < argc)
            std::sscanf(argv[++i], "%dx%d", &width, &height);
    }
    QApplication app(argc, argv);
    BareWindow window(quit);
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(width, height);
    if (animate) new Beat(&window);
    if (!hidden) window.show();
    return app.exec();
}
