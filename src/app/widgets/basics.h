#pragma once
// What every painted widget of the kit shares: the animation function and its motion rule, the
// restyle hook for widgets whose own stylesheet holds a colour, the small layout helpers, the
// account-picture helpers, the panel Card and the three buttons.
//
// Colours are never kept: painting reads the theme's names at the moment it paints.
#include <QAbstractButton>
#include <QEasingCurve>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QMargins>
#include <QPixmap>
#include <QPushButton>
#include <QVariantAnimation>
#include <functional>
#include <optional>

#include "app/theme.h"

class QGraphicsDropShadowEffect;
class QPainter;
class QHBoxLayout;
class QVBoxLayout;

namespace zelto {

// ---- animations ---------------------------------------------------------------------------------

// The one place where the kit makes an animation: owned by `owner`, `ms` long while motion is on
// and 0 ms (it ends at once) while it is off, every value passed to `setter`. The nominal duration
// is remembered so that retime() can bring it back. The caller sets start and end and starts it.
QVariantAnimation* anim(QObject* owner, std::function<void(const QVariant&)> setter, int ms = 180,
                        QEasingCurve curve = QEasingCurve::OutCubic);

// Sets every animation below `widget` to its remembered duration (180 ms when it remembers none)
// with motion on, or to 0 with motion off.
void retime(QObject* widget);

// ---- restyle ------------------------------------------------------------------------------------

// A widget whose own stylesheet (or another snapshot Qt keeps) holds a colour registers a hook that
// sets it again from the current colour names. It is kept in the widget's dynamic property
// "_ze_restyle"; a view that adds rules of its own reads the previous hook, and installs one that
// calls it and then adds its rules.
using RestyleHook = std::function<void()>;
RestyleHook restyle_hook(const QObject* widget);
void set_restyle_hook(QObject* widget, RestyleHook hook);

// Runs the hook of every widget below `root` (not of the root itself). A hook whose widget went
// away meanwhile, or that fails, is skipped; the others still run.
void restyle(QWidget* root);

// ---- the focus ring -----------------------------------------------------------------------------

// Whether the widget holds the focus and got it from the keyboard (Tab, Backtab or a shortcut):
// the kit's painted controls then draw their focus ring; a click gives the focus without one.
// The first call starts watching where the focus goes in the application.
bool keyboard_focus(const QWidget* widget);

// Draws the focus ring of a painted control when it has the keyboard focus: a 2 px accent line
// just inside `r`, with the corner radius of the control's outline.
void paint_focus_ring(QPainter& painter, const QWidget* widget, const QRectF& r, double radius);

// ---- small helpers ------------------------------------------------------------------------------

struct LabelOptions {
    bool display = false;
    bool wrap = false;
    std::optional<double> spacing;
    bool mono = false;
    // Qt::PlainText for text from outside the program (names, log lines, values read from files),
    // so markup in it cannot restyle or rewrite the view; Qt::RichText for the program's own markup.
    Qt::TextFormat format = Qt::AutoText;
    // Made inside its final parent, it is never moved into a styled tree later: each such move
    // polishes the label and its own style sheet again.
    QWidget* parent = nullptr;
};

// A label that wraps its words: it lays its text out once for each width a layout asks about
// (Qt's own label lays it out anew at every question, and a grid of cards asks many times).
class WrapLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    int heightForWidth(int width) const override;
    // How many times a height was worked out rather than taken from what was worked out before.
    int layouts() const { return m_layouts; }

protected:
    void changeEvent(QEvent* event) override;

private:
    // What the heights below were worked out for; anything else makes them stale.
    struct Basis {
        QString text;
        QFont font;
        QMargins margins;
        int margin = 0;
        int indent = 0;
        Qt::Alignment alignment;
        Qt::TextFormat format = Qt::AutoText;
        bool operator==(const Basis&) const = default;
    };
    Basis basis() const;
    mutable Basis m_basis;
    mutable QList<QPair<int, int>> m_heights; // (width, height), newest last
    mutable int m_layouts = 0;
};

// A text label (a WrapLabel when it wraps). A colour of nothing means the accent, which it follows
// at every change. Its colour comes from the application stylesheet through its tone (see
// theme::tone_of); only a colour without a tone gets a stylesheet of its own.
QLabel* label(const QString& text = {}, double px = 13, std::optional<QColor> color = theme::TEXT,
              double weight = 400, const LabelOptions& options = {});

// Shows a label in another colour (nothing: the accent), as label() would have made it.
void set_label_color(QLabel* label, const std::optional<QColor>& color);
// The colour a label's text is drawn in.
QColor label_color(const QLabel* label);

// The heading row of a card: an accent icon when a name is given, the text, then a stretch. Its
// widgets are made on `parent` when one is given (the widget the row is laid out in).
QHBoxLayout* section_title(const QString& text, const QString& icon_name = {},
                           std::optional<QColor> color = theme::TEXT, QWidget* parent = nullptr);

// A 1 px rule that reads on every surface.
QFrame* hline();

// A tooltip that shows its text as it is: Qt reads a tip that looks like markup as rich text, so
// text from outside (an account name, a description from a file) goes in escaped, inside a
// paragraph that keeps its blanks. Empty text stays empty (no tooltip).
QString plain_tip(const QString& text);

// One or two capital letters for an account without a picture; never empty.
QString initials(const QString& name, const QString& fallback = QStringLiteral("A"));

// Paints `picture` cut to the circle in `rect`, scaled for the painter's pixel density.
void draw_round_picture(QPainter& painter, const QPixmap& picture, const QRectF& rect);

// ---- Card ---------------------------------------------------------------------------------------

struct CardOptions {
    double radius = 18;
    QMargins padding{20, 18, 20, 18};
    int spacing = 12;
    std::optional<QColor> glow;
    QString glow_at = QStringLiteral("tr");
    int glow_alpha = 38;
    bool accent = false;
    bool hover = false;
};

class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(QWidget* parent = nullptr, const CardOptions& options = {});

    // The panel's content goes here.
    QVBoxLayout* body() const { return m_body; }

    void set_accent(bool on);
    void set_glow(const QColor& colour, std::optional<int> alpha = std::nullopt);
    bool is_accent() const { return m_accent; }
    double hover_level() const { return m_hover; }
    // While the hover level moves, the surface is painted once per step into a picture that is
    // reused while its key holds; at rest it is painted straight onto the screen and no picture
    // is kept. How many pictures were painted, and whether one is kept now.
    int surface_renders() const { return m_renders; }
    bool holds_surface_picture() const { return !m_cache.isNull(); }
    // What the surface is painted from: equal keys paint equal surfaces.
    struct SurfaceKey {
        QSize size;
        double radius = 0;
        QRgb glow = 0;
        bool has_glow = false;
        QString glow_at;
        int glow_alpha = 0;
        bool accent = false;
        double hover = 0; // to one decimal
        QRgb card = 0;
        QRgb accent_colour = 0;
        double ratio = 1;
        bool operator==(const SurfaceKey&) const = default;
    };
    SurfaceKey surface_key() const;
    // Paints the surface (fill, glow, edge) as the card paints it.
    void draw_surface(QPainter& p) const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    double m_radius;
    std::optional<QColor> m_glow;
    QString m_glow_at;
    int m_glow_alpha;
    bool m_accent;
    bool m_hoverable;
    double m_hover = 0.0;
    QVariantAnimation* m_hover_anim = nullptr;
    QVBoxLayout* m_body;
    QPixmap m_cache;
    std::optional<SurfaceKey> m_cache_key;
    int m_renders = 0;
};

// The nearest Card that `widget` lies on, or nullptr.
Card* card_under(const QWidget* widget);

// What a Card paints under one of its widgets, with what the widget paints that does not move
// over it, kept as a picture of the widget's size while the widget animates. A widget that
// repaints often draws it first and declares itself opaque, so a repaint of it paints neither the
// window's backdrop nor the card below it, nor its own still parts. The widgets between it and the
// card must paint nothing, and it must lie inside the card's filled surface (not on its rounded
// corners).
class CardUnderlay {
public:
    // Draws it at (0, 0): the card's surface, then `still` (what the widget paints that `key`
    // describes); false when no Card is under the widget (nothing drawn). With a region, only
    // its rectangles are drawn (draw_parts).
    bool draw(QWidget* widget, QPainter& p, const QString& key = {},
              const std::function<void(QPainter&)>& still = {}, const QRegion& region = {});
    // The picture itself, made anew when what it shows changed; nullptr when no Card is under
    // the widget. It has the widget's size at the screen's pixel density.
    const QImage* picture(QWidget* widget, const QString& key = {},
                          const std::function<void(QPainter&)>& still = {});
    // Lets the picture go (the widget stopped moving).
    void clear();
    bool holds_picture() const { return !m_picture.isNull(); }
    // The picture made last, as it is; nullptr when none is kept.
    const QImage* kept() const { return m_picture.isNull() ? nullptr : &m_picture; }
    // How many times the picture was painted anew.
    int renders() const { return m_renders; }

private:
    struct Key {
        Card::SurfaceKey surface;
        QPoint at;
        QSize size;
        QString still;
        bool operator==(const Key&) const = default;
    };
    QImage m_picture;
    std::optional<Key> m_key;
    int m_renders = 0;
};

// Draws a picture of a widget's size at (0, 0), only the rectangles of `region` when it has any,
// each on its own (a whole picture's worth at once would be split over Qt's image threads,
// which costs more than it saves at a widget's size).
void draw_parts(QPainter& p, const QImage& image, const QRegion& region = {});

// Runs `paint` over `image` on one of Qt's pooled threads and waits for it; true when it ran
// there. Painted from this thread, every fill of more than a few dozen spans (a line across a
// graph, the area below it) is split over the whole pool and waited for, several threads woken
// for each fill; from a pooled thread the painter fills alone (a Qt that keeps a painting pool of
// its own still splits the fill there, and gains nothing from this). `paint` may use only what it
// is given (no fonts, no widgets). When no pooled thread is free it runs here.
bool paint_pooled(QImage& image, const std::function<void(QPainter&)>& paint);

// ---- buttons ------------------------------------------------------------------------------------

struct GradientButtonOptions {
    int height = 42;
    double radius = 12;
    double px = 14;
    QList<QColor> stops; // empty: the accent pair
    bool glow = true;
    QString brand;
};

// The primary action.
class GradientButton : public QPushButton {
    Q_OBJECT
public:
    explicit GradientButton(const QString& text, const QString& icon_name = {}, QWidget* parent = nullptr,
                            const GradientButtonOptions& options = {});
    ~GradientButton() override;

    void set_icon_name(const QString& name);
    QString icon_name() const { return m_icon; }
    void set_stops(const QList<QColor>& stops);
    double hover_level() const { return m_hover; }
    QGraphicsDropShadowEffect* shadow() const { return m_shadow; }
    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle_shadow();
    bool has_mark() const { return !m_icon.isEmpty() || !m_brand.isEmpty(); }

    QString m_icon;
    QString m_brand;
    double m_radius;
    QList<QColor> m_stops;
    double m_hover = 0.0;
    QVariantAnimation* m_hover_anim = nullptr;
    QGraphicsDropShadowEffect* m_shadow = nullptr;
};

struct GhostButtonOptions {
    int height = 42;
    double radius = 12;
    double px = 13;
    std::optional<QColor> tone; // nothing: the accent
    bool fill = true;
    QString brand;
};

// The secondary action.
class GhostButton : public QPushButton {
    Q_OBJECT
public:
    explicit GhostButton(const QString& text, const QString& icon_name = {}, QWidget* parent = nullptr,
                         const GhostButtonOptions& options = {});

    void set_icon_name(const QString& name);
    QString icon_name() const { return m_icon; }
    double hover_level() const { return m_hover; }
    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool has_mark() const { return !m_icon.isEmpty() || !m_brand.isEmpty(); }

    QString m_icon;
    QString m_brand;
    double m_radius;
    std::optional<QColor> m_tone;
    bool m_fill;
    double m_hover = 0.0;
    QVariantAnimation* m_hover_anim = nullptr;
};

// Minimise, maximise and close of the title bar.
class WindowButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit WindowButton(const QString& icon_name, bool danger = false, QWidget* parent = nullptr);

    void set_icon(const QString& name);
    QString icon_name() const { return m_icon; }
    double hover_level() const { return m_hover; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
    bool m_danger;
    double m_hover = 0.0;
    QVariantAnimation* m_hover_anim = nullptr;
};

// Runs `animation` again from `from` (where the level stands now) to `target`.
void animate_to(QVariantAnimation* animation, double from, double target);

} // namespace zelto
