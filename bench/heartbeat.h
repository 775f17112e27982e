#pragma once
// What the in-process probes of the real start-up share: a beat on the UI thread every 10 ms from
// the moment the application object exists, a monotonic clock, and a call once the first
// top-level window has painted its first frame (from the next turn of the loop, when the frame is
// out). A probe derives from it, handles each beat and the first frame, and is made by a
// Q_COREAPP_STARTUP_FUNCTION before the program's own start-up runs.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace bench {

class Heartbeat : public QObject {
public:
    static constexpr int BEAT_MS = 10;

    Heartbeat() : QObject(QCoreApplication::instance()) {
        m_clock.start();
        m_beat.setTimerType(Qt::PreciseTimer);
        m_beat.setInterval(BEAT_MS);
        connect(&m_beat, &QTimer::timeout, this, [this] { beat(now_ms()); });
        m_beat.start();
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    double now_ms() const { return m_clock.nsecsElapsed() / 1e6; }
    // Each beat, with the time it came.
    virtual void beat(double now) = 0;
    // Once, after the first frame of the first top-level window is out.
    virtual void first_frame() = 0;
    QTimer& beats() { return m_beat; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen_frame) {
            auto* w = qobject_cast<QWidget*>(watched);
            if (w && w->isWindow()) {
                m_seen_frame = true;
                QCoreApplication::instance()->removeEventFilter(this);
                QTimer::singleShot(0, this, [this] { first_frame(); });
            }
        }
        return false;
    }

private:
    QElapsedTimer m_clock;
    QTimer m_beat;
    bool m_seen_frame = false;
};

} // namespace bench
