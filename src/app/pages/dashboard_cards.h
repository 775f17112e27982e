#pragma once
// The live parts of the Dashboard: the animated product mark of the hero card, the performance
// card with its one-minute load graph, the live card with three rings and a CPU line, and the text
// of the current CPU clock. The Dashboard hands the two cards every monitor sample; the emblem
// animates itself while it is shown.
#include "app/widgets/basics.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QLinearGradient>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QTimer;

namespace zelto {

class Context;
class Ring;
class Segmented;
class Sparkline;

// The clock in GHz with two decimals ("3.61 GHz"); empty for no reading or 0.
QString clock_text(std::optional<double> mhz);
// The current CPU clock as clock_text gives it.
QString _cpu_freq();

// The product mark on a lit ring: a ripple runs across its bars and a light turns round the ring
// while it is shown and motion is on.
class Emblem : public QWidget {
    Q_OBJECT
public:
    static constexpr double RING_PERIOD = 6.25; // seconds per turn of the ring light
    static constexpr double SWEEP = 1.1;        // seconds a ripple takes across the bars
    static constexpr double REST = 1.9;         // seconds between ripples
    static constexpr double WIDTH = 1.05;       // the ripple's spread, in bars
    static constexpr int TICK_MS = 33;

    explicit Emblem(int size = 156, QWidget* parent = nullptr);
    ~Emblem() override;

    // One animation step; the timer runs it every TICK_MS while the emblem is shown.
    void _tick();

    double ring_phase() const { return m_phase; }
    const std::optional<std::vector<double>>& lengths() const { return m_lengths; }
    const std::optional<std::vector<double>>& glow() const { return m_glow; }
    QTimer* timer() const { return m_timer; }
    // Seconds since the emblem was made, on a monotonic clock; replaceable so a test can drive it.
    std::function<double()> now;
    // What a step repaints: the band of the ring light, which moves at every step, and the disc
    // with the mark while a ripple runs (the halo that shows outside the disc does not pulse).
    QRegion ring_band() const;
    QRect disc_rect() const;
    CardUnderlay& underlay() { return m_under; }
    // How many steps lit the ring straight in the window's own picture.
    int window_steps() const { return m_window_steps; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void paint_halo(QPainter& p) const;
    void paint_disc(QPainter& p) const;
    void paint_ring(QPainter& p) const;
    // The mark's bars, with the reach of their glow while a ripple runs.
    QRect mark_rect(bool glowing) const;
    // Pixels the emblem paints into: where its top left pixel lies, and how many pixels a row
    // holds.
    struct Pixels {
        QRgb* origin;
        qsizetype stride;
    };
    // Lights the ring over the still picture (the underlay's render `still_of`) for the current
    // phase.
    void light_ring(const QImage& still, qint64 still_of, Pixels to);
    // Paints the mark with its current lengths and glow over the still picture.
    void paint_mark(const QImage& still, Pixels to);
    // The emblem's pixels in the window's own picture, when a step may paint there directly.
    std::optional<Pixels> window_pixels(const QRegion& region, const QImage& still);

    double m_phase = 0.0;
    QElapsedTimer m_born;
    std::optional<std::vector<double>> m_lengths;
    std::optional<std::vector<double>> m_glow;
    QTimer* m_timer;
    CardUnderlay m_under;
    mutable QRegion m_band;
    mutable QSize m_band_for;
    // On a card, each step lights the ring's pixels itself over the still picture: the same
    // colours as the conical gradient, without handing a fill to the painter (which would split
    // it over threads at every step). The ring's pixels with their coverage and angle, the
    // gradient's colours at 1024 places round the circle, and the picture shown.
    struct RingPixel {
        QRgb below;         // the still picture's pixel there
        qint16 x, y;        // in pixels from the emblem's top left
        std::uint16_t turn; // counter-clockwise from three o'clock, in 2^-16 turns
        std::uint8_t cover; // 0 to 255
    };
    std::vector<RingPixel> m_ring;
    QSize m_ring_for;
    qint64 m_ring_below_of = -1; // the still picture the ring's pixels took their colours from
    std::vector<QRgb> m_colours;
    QRgb m_colours_for = 0;
    // The mark's bars are filled from a picture of their gradient, made once per size and colour;
    // the mark in the picture shown is painted anew only when its bars moved.
    struct FillKey {
        QRgb from = 0, to = 0;
        double ratio = 0;
        bool operator==(const FillKey&) const = default;
    };
    QImage m_bar_fill;
    QPoint m_bar_fill_at; // where it lies in the picture shown
    std::optional<FillKey> m_bar_fill_for;
    // The columns of the mark's shapes, kept from one step to the next, and each column's place in
    // the bars' gradient picture.
    struct MarkColumns;
    std::unique_ptr<MarkColumns> m_columns;
    std::vector<int> m_fill_at;
    // What the steps since the last paint asked to repaint. A paint within it is one of the
    // emblem's own steps: nothing below it can have changed (a change there repaints the whole
    // emblem), so the still picture is used as it is.
    QRegion m_stepped;
    QRegion m_ripple_step; // a step's repaint in a ripple: the ring's band and the mark
    QSize m_ripple_step_for;
    bool m_step_marks = false; // the step repaints the mark
    bool m_in_step = false;    // the step's own repaint is running
    QRegion m_stepped_now;     // and asked for this
    bool m_still_opaque = false;
    int m_window_steps = 0;
    QImage m_frame;
    qint64 m_frame_of = -1; // the still picture it was made over
    double m_frame_phase = -1;
    bool m_frame_marked = false; // the mark in it shows the lengths and glow below
    std::optional<std::vector<double>> m_frame_lengths;
    std::optional<std::vector<double>> m_frame_glow;
};

// The last minute of CPU, GPU and memory load, one series shown at a time.
class PerfGraph : public QWidget {
    Q_OBJECT
public:
    static constexpr int SPAN = 60;

    explicit PerfGraph(QWidget* parent = nullptr);

    // One slot per series: the value clamped to 0..100, or an empty slot when the sample lacks it.
    void push(const QJsonObject& sample);
    void show_key(const QString& key);
    QString key() const { return m_key; }
    // The shown series without its empty slots, oldest first.
    QList<double> values() const;
    QList<std::optional<double>> series(const QString& key) const { return m_series.value(key); }

    // Where the plot sits in the widget.
    QRectF plot() const;
    // The points of the shown series in widget co-ordinates, oldest first.
    QList<QPointF> points() const;
    // The text shown in place of the line while there are fewer than two points; empty otherwise.
    QString placeholder() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // What the line is painted from: plain values, so it may be painted on another thread.
    struct Line {
        QList<QPointF> points;
        QRectF plot;
        QColor accent;
        QLinearGradient stroke;
    };
    Line line_of(const QList<QPointF>& pts) const;
    static void paint_line(QPainter& p, const Line& line);

    QHash<QString, QList<std::optional<double>>> m_series;
    QString m_key = QStringLiteral("cpu");
    CardUnderlay m_under;
};

// The performance card: a tab per load, the value now, the graph and its average, peak and lowest.
class PerfCard : public Card {
    Q_OBJECT
public:
    inline static const QStringList KEYS{QStringLiteral("cpu"), QStringLiteral("gpu"), QStringLiteral("ram")};

    explicit PerfCard(Context* ctx, QWidget* parent = nullptr);

    void sample(const QJsonObject& sample, const QString& freq = {});
    void _tab(int index);
    void _refresh();

    QHash<QString, QString> names;
    Segmented* tabs;
    QLabel* name;
    QLabel* now;
    PerfGraph* graph;
    QLabel* average;
    QLabel* peak;
    QLabel* lowest;
    QLabel* detail;

private:
    QJsonObject m_sample;
    QString m_freq;
};

// The Advanced view's live card: CPU, GPU and memory rings and two minutes of CPU load.
class LiveCard : public Card {
    Q_OBJECT
public:
    explicit LiveCard(QWidget* parent = nullptr);

    // `at` is the sample's local time for the stamp (the time now when not given).
    void sample(const QJsonObject& sample, const QString& freq = {}, const QTime& at = {});
    double peak_value() const { return m_peak; }
    // The peak becomes at least `cpu` (a card made late takes the peak since the start).
    void raise_peak(double cpu);
    // The rings jump to the figures they are moving to.
    void settle();

    Ring* cpu;
    Ring* gpu;
    Ring* memory;
    Sparkline* spark;
    QLabel* stamp;
    QLabel* peak;

private:
    double m_peak = 0.0;
};

// "{temp}°C", then " · {watts} W" when the power is given and not 0; empty without a temperature.
QString gpu_detail(const QJsonObject& sample);

} // namespace zelto
