#pragma once
// Progress, live figures, the engine's running commentary and tables: the thin progress bar,
// the spinner, the colour-coded log view, the sparkline, the ring gauge, the dense record table,
// and two composites (a stat tile and a metric row).
#include <QList>
#include <QRegion>
#include <QStringList>
#include <QTextEdit>
#include <QWidget>
#include <optional>

#include "app/theme.h"
#include "app/widgets/basics.h"

class QLabel;
class QTableWidget;
class QTimer;
class QVariantAnimation;

namespace zelto {

class Chip;
class IconBadge;

// A thin bar: a value from 0 to 1, or a busy shimmer.
class GradientBar : public QWidget {
    Q_OBJECT
public:
    explicit GradientBar(QWidget* parent = nullptr, int height = 8, const QList<QColor>& stops = {});

    // Clamped to 0..1; moves there over 450 ms, or at once.
    void set_value(double v, bool animate = true);
    void busy(bool on);

    double value() const { return m_target; }
    double shown() const { return m_shown; }
    bool is_busy() const { return m_busy; }
    double phase() const { return m_phase; }
    QTimer* shimmer_timer() const { return m_timer; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void tick();

    double m_target = 0.0;
    double m_shown = 0.0;
    bool m_busy = false;
    double m_phase = 0.0;
    QList<QColor> m_stops;
    QVariantAnimation* m_anim;
    QTimer* m_timer;
};

class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int size = 22, QWidget* parent = nullptr, double thickness = 3.0);

    // Starts turning and shows the spinner; stop() stops and hides it.
    void start();
    void stop();
    bool spinning() const;
    double angle() const { return m_angle; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_angle = 0.0;
    double m_thickness;
    QTimer* m_timer;
};

// The engine log: one coloured line per add(), never more than BLOCK_LIMIT lines (the oldest go
// first). Lines are inserted as text, never read as markup, so whatever a line holds shows literally.
class LogView : public QTextEdit {
    Q_OBJECT
public:
    static constexpr int BLOCK_LIMIT = 6000;
    // Removing lines at the top makes the text view lay out the whole document again, so at the
    // limit the oldest lines go TRIM_CHUNK at a time rather than one per new line.
    static constexpr int TRIM_CHUNK = 600;

    explicit LogView(QWidget* parent = nullptr);

    // kind: changed, ok, failed, skipped, would, note, cost (a tag before the text), head, text
    // (coloured by the console colour name `color`), section, dim. A detail shows under tag lines.
    void add(const QString& kind, const QString& text, const QString& detail = {}, const QString& color = {});
    void clear_log();

    // The kind a line is shown as (exact names, else a tag kind named by the last word).
    static QString resolve_kind(const QString& kind);
    // The colour of a console colour name (exact case), TEXT_2 when unknown.
    static QColor console_color(const QString& name);

private:
    void trim();

    bool m_empty = true;
};

struct SparklineOptions {
    std::optional<QColor> color; // nothing: the accent
    int height = 26;
    bool fill = false;
};

// The recent history of a percentage, newest at the right.
class Sparkline : public QWidget {
    Q_OBJECT
public:
    explicit Sparkline(int capacity = 60, QWidget* parent = nullptr, const SparklineOptions& options = {});

    // Nothing counts as 0; values are clamped to 0..100.
    void push(std::optional<double> v);
    void clear();
    QList<double> values() const { return m_values; }
    int capacity() const { return m_capacity; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_capacity;
    QList<double> m_values;
    SparklineOptions m_options;
};

// A ring gauge of one percentage with its name and a detail below.
class Ring : public QWidget {
    Q_OBJECT
public:
    explicit Ring(const QString& name, QWidget* parent = nullptr, int size = 126, double thickness = 9);

    // Nothing means no reading; the arc moves there over 420 ms.
    void set(std::optional<double> value, const QString& detail = {});
    // The arc where it is moving to, at once.
    void settle();
    std::optional<double> value() const { return m_value; }
    double shown() const { return m_shown; }
    QString detail() const { return m_detail; }
    // What a step of the arc's movement repaints: the band the arc and its halo are drawn in (the
    // figure in the middle and the texts below stay as they are).
    QRegion arc_band() const;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF square() const;

    CardUnderlay m_under;
    mutable QRegion m_band;
    mutable QSize m_band_for;
    QString m_name;
    int m_size;
    double m_thickness;
    std::optional<double> m_value;
    QString m_detail;
    double m_shown = 0.0;
    QVariantAnimation* m_anim;
};

// A dense table of records: fixed column widths (a 0 leaves a width as it is) but `stretch_col`,
// which takes the rest. Its stylesheet follows the theme through the restyle hook.
QTableWidget* data_table(const QStringList& headers, const QList<int>& widths = {}, int stretch_col = 0);
// Widens every column of a data_table but the stretching one to what it holds, measured in the
// fonts and the style in use: its header always, and each cell that may not be cut (one whose
// tooltip does not hold its whole text). A column never gets narrower than it was built.
void fit_columns(QTableWidget* table);
// What a table says while it has no rows: `text` centred in its body, under the header (an empty
// text says nothing). Shown and hidden by the table's rows coming and going; gives the label.
QLabel* set_empty_text(QTableWidget* table, const QString& text);

class StatTile : public Card {
    Q_OBJECT
public:
    StatTile(const QString& icon_name, const QString& caption, const QString& sub = {},
             const QList<QColor>& stops = {}, QWidget* parent = nullptr);

    // Writes the big value; a sub replaces the small line below the caption.
    void set(const QString& value, std::optional<QString> sub = std::nullopt);
    Chip* delta() const { return m_delta; }
    QLabel* value_label() const { return m_value; }

private:
    IconBadge* m_badge;
    Chip* m_delta;
    QLabel* m_value;
    QLabel* m_sub;
};

// A row of a name, a value in percent, a sparkline and a detail.
class MetricRow : public QWidget {
    Q_OBJECT
public:
    explicit MetricRow(const QString& name, QWidget* parent = nullptr);

    void set(std::optional<double> value, const QString& detail = {});
    QLabel* value_label() const { return m_value; }
    Sparkline* sparkline() const { return m_spark; }

private:
    QLabel* m_value;
    Sparkline* m_spark;
    QLabel* m_detail;
};

} // namespace zelto
