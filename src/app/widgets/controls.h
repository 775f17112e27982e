#pragma once
// The small painted controls: status pill, headline text, switch, check box, pill selector,
// drop-down, icon tile and bullet. Texts are painted as they are (never read as markup).
#include <QAbstractButton>
#include <QComboBox>
#include <QList>
#include <QRectF>
#include <QStringList>
#include <QWidget>
#include <optional>

#include "app/theme.h"

class QVariantAnimation;

namespace zelto {

struct ChipOptions {
    bool dot = false;
    double px = 11;
    bool solid = false;
    int height = 22;
};

// A status pill; a colour of nothing is the accent at paint time.
class Chip : public QWidget {
    Q_OBJECT
public:
    explicit Chip(const QString& text, std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr,
                  const ChipOptions& options = {});

    // Replaces what is given, fits the width again and repaints.
    void set(std::optional<QString> text = std::nullopt, std::optional<QColor> color = std::nullopt);
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fit();

    QString m_text;
    std::optional<QColor> m_color;
    bool m_dot;
    bool m_solid;
};

struct GradientTextOptions {
    QList<QColor> stops; // empty: the accent pair
    QString prefix;
    QColor prefix_color = theme::TEXT;
};

// A headline whose text is filled with the first stop (the accent unless stops are given).
class GradientText : public QWidget {
    Q_OBJECT
public:
    explicit GradientText(const QString& text, double px = 30, double weight = 700, QWidget* parent = nullptr,
                          const GradientTextOptions& options = {});

    void set_text(const QString& text);
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fit();

    QString m_text;
    GradientTextOptions m_options;
};

// The on/off switch. Its knob position (0.0 off to 1.0 on) is part of the interface: a view that
// sets the state with signals blocked also sets the knob with set_pos, so it stands there at once.
class Toggle : public QAbstractButton {
    Q_OBJECT
public:
    explicit Toggle(bool checked = false, QWidget* parent = nullptr);

    double pos() const { return m_pos; }
    void set_pos(double pos);
    QVariantAnimation* knob_animation() const { return m_anim; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_pos;
    QVariantAnimation* m_anim;
};

class CheckBox : public QAbstractButton {
    Q_OBJECT
public:
    explicit CheckBox(bool checked = false, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A pill selector of a few texts; the first is selected at first.
class Segmented : public QWidget {
    Q_OBJECT
public:
    explicit Segmented(const QStringList& items, QWidget* parent = nullptr);

    int index() const { return m_index; }
    // An index outside the list, or the one already selected, is ignored.
    void set_index(int i, bool emit_signal = false);
    QStringList items() const { return m_items; }

signals:
    void changed(int index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QList<double> segment_widths() const;

    QStringList m_items;
    int m_index = 0;
    QList<QRectF> m_rects;
};

// A combo box that looks as the application stylesheet says, with a painted chevron.
class Combo : public QComboBox {
    Q_OBJECT
public:
    explicit Combo(QWidget* parent = nullptr);
    // Fixes the width to `at_least`, or wider when the widest item needs more in the combo's font
    // (its text room is what the application style sheet leaves between its paddings).
    void fit(int at_least);

protected:
    void paintEvent(QPaintEvent* event) override;
};

struct IconBadgeOptions {
    double radius = 12;
    bool strong = false;
};

// An icon on a tinted tile.
class IconBadge : public QWidget {
    Q_OBJECT
public:
    explicit IconBadge(const QString& name, int size = 40, const QList<QColor>& stops = {},
                       QWidget* parent = nullptr, const IconBadgeOptions& options = {});

    // A non-empty name replaces the icon; the stops stay as they are.
    void set(const QString& name);
    // As above, and the stops are replaced; nothing puts the badge back on the accent.
    void set(const QString& name, const std::optional<QList<QColor>>& stops);
    QString name() const { return m_name; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    QList<QColor> m_stops;
    IconBadgeOptions m_options;
};

// A bullet that lines up with the first line of 12 to 13 px text beside it.
class Dot : public QWidget {
    Q_OBJECT
public:
    explicit Dot(const QColor& color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};

} // namespace zelto
