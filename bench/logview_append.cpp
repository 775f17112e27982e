// Appending 100,000 mixed-kind lines to the engine log view (it keeps the newest 6,000).
// Run by hand: build/bench/bench_logview_append
#include <QApplication>
#include <QElapsedTimer>
#include <QTextDocument>
#include <cstdio>
#include <cstdlib>

#include "app/widgets/gauges.h"

// Times the same run of lines twice, each into a fresh LogView: first hidden, then shown, with the
// event loop turned every 200 lines so that painting is part of the cost. Each pass prints its
// total, the time per line and the blocks left in the document.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    app.setStyleSheet(zelto::theme::stylesheet());

    const char* kinds[] = {"changed", "ok",   "failed", "skipped", "would", "note",
                           "cost",    "head", "text",   "section", "dim",   "Step 4 OK"};
    const char* colours[] = {"Cyan", "Yellow", "Gray", "DarkGreen"};
    const int LINES = argc > 1 ? std::atoi(argv[1]) : 100000;

    for (bool shown : {false, true}) {
        zelto::LogView log;
        log.resize(900, 500);
        if (shown) log.show();
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < LINES; ++i) {
            // Since 4 divides 12, each kind keeps one colour throughout: failed, at index 2, comes
            // with Gray every time.
            const char* kind = kinds[i % 12];
            log.add(kind, QStringLiteral("  Line %1 of the run <tag> & more text to wrap").arg(i),
                    i % 5 == 0 ? QStringLiteral("detail %1").arg(i) : QString(), colours[i % 4]);
            if (shown && i % 200 == 0) app.processEvents();
        }
        // Events still queued by the appends are handled before the clock is read, so their cost
        // counts in the figure.
        app.processEvents();
        const qint64 ms = timer.elapsed();
        std::printf("%s: %d lines in %lld ms (%.1f us/line), %d blocks kept\n", shown ? "shown" : "hidden",
                    LINES, static_cast<long long>(ms), ms * 1000.0 / LINES, log.document()->blockCount());
    }
    return 0;
}
