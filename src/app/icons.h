#pragma once
// Every picture the application draws: the line icons, the sign-in provider logos, the ten-bar
// product mark, the wordmark and the application icon. All of them are SVG text held in the
// program and rendered with Qt's SVG renderer at paint time; no image file is shipped or loaded.
//
// Parsed renderers are cached (least recently used goes first), so painting an icon many times
// a second only renders. Everything here belongs to the UI thread.
#include "app/theme.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

class QPainter;

namespace zelto::icons {

// A colour as it goes into the SVG text: a colour object becomes "#AARRGGBB", colour text is
// kept as it is. The two are different cache entries even when they mean the same colour.
struct IconColor {
    QString text;
    IconColor(const QColor& c) : text(c.name(QColor::HexArgb).toUpper()) {}
    IconColor(Qt::GlobalColor c) : IconColor(QColor(c)) {}
    IconColor(const QString& t) : text(t) {}
    IconColor(const char* t) : text(QString::fromUtf8(t)) {}
};

struct IconRow {
    std::string_view name;
    std::string_view body; // the path, rect and circle elements inside _SVG
};

struct BrandRow {
    std::string_view name;
    std::string_view svg; // a whole document; %1 and %2 stand for the tint and its opacity if tinted
};

// The document of one line icon: %1 colour, %2 its opacity, %3 stroke width, %4 body. Strokes
// only, 24-unit box.
extern const std::string_view _SVG;
// The line icons, in the order the kit lists them.
inline constexpr std::size_t ICON_COUNT = 67;
extern const std::array<IconRow, ICON_COUNT> ICONS;
// discord (one filled shape, tinted) and google (fixed four colours, 48-unit box).
extern const std::array<BrandRow, 2> _BRANDS;
// The wordmark: view box "337 0 657 100", one even-odd group filled with %1 at opacity %2.
extern const std::string_view _WORDMARK;

// The product mark in mark units (x to the right, y downwards).
struct MarkRect {
    double x, y, w, h;
};
inline constexpr std::array<MarkRect, 10> MARK_RECTS{{{0, 54.2, 18, 12},
                                                      {23.9, 54.2, 18, 21},
                                                      {47.9, 54.2, 18, 38.9},
                                                      {71.8, 54.2, 18, 64.3},
                                                      {95.8, 54.2, 18, 103.3},
                                                      {119.7, -53.5, 18, 103.3},
                                                      {143.7, -14.6, 18, 64.3},
                                                      {167.6, 10.8, 18, 38.9},
                                                      {191.6, 28.8, 18, 21},
                                                      {215.5, 37.8, 18, 12}}};
inline constexpr MarkRect MARK_BOUNDS{0, -53.5, 233.5, 211};
// The line bars 0 to 4 hang from and the line bars 5 to 9 stand on.
inline constexpr std::pair<double, double> MARK_AXIS{54.2, 49.8};
inline constexpr double MARK_MAX = 103.3;

// Sizes of the renderer caches.
inline constexpr std::size_t ICON_CACHE_LIMIT = 512;
inline constexpr std::size_t BRAND_CACHE_LIMIT = 16;
inline constexpr std::size_t WORDMARK_CACHE_LIMIT = 8;

// What the caches hold and how many documents were parsed since the last reset_caches().
struct CacheStats {
    int parses = 0;
    std::size_t icons = 0, brands = 0, wordmarks = 0;
};
CacheStats cache_stats();
void reset_caches();

// Paints the named icon into rect; a name not in ICONS paints "app".
void draw(QPainter& p, const QString& name, const QRectF& rect, const IconColor& color, double stroke = 1.9);
// A transparent pixmap of size * dpr pixels square (truncated) with that device pixel ratio.
QPixmap pixmap(const QString& name, const IconColor& color = theme::TEXT, int size = 18, double dpr = 2.0,
               double stroke = 1.9);
QIcon icon(const QString& name, const IconColor& color = theme::TEXT, int size = 18);

// One icon over the whole of a fixed-size widget that lets every mouse event through. Without a
// colour it paints in the accent current at each paint.
class Icon : public QWidget {
    Q_OBJECT

public:
    explicit Icon(const QString& name, std::optional<IconColor> color = std::nullopt, int size = 18,
                  double stroke = 1.9, QWidget* parent = nullptr);
    // Replaces what is given (an empty name or no colour keeps the current one) and repaints.
    void set(const QString& name = {}, std::optional<IconColor> color = std::nullopt);
    QString name() const { return m_name; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    std::optional<IconColor> m_color;
    double m_stroke;
};

// "discord" (tinted with color) or "google" (its own colours); any other name paints nothing.
void draw_brand(QPainter& p, const QString& name, const QRectF& rect, const IconColor& color = "#FFFFFF");

// One filled shape of the product mark letterboxed into a target, in the order the mark is
// painted: the glows round the bars a ripple lifts, the ten bars, the light over the lifted bars.
struct MarkShape {
    QRectF rect;
    double radius;                // of its corners, at most half a side (as the painter takes it)
    std::optional<QColor> colour; // nothing: the mark's gradient (mark_gradient)
};
std::vector<MarkShape> mark_shapes(const QRectF& target,
                                   const std::optional<QList<theme::Color>>& stops = std::nullopt,
                                   const std::optional<std::vector<double>>& lengths = std::nullopt,
                                   const std::optional<std::vector<double>>& glow = std::nullopt);
// The gradient the bars are filled with: stops (default theme::grad()) from the target's bottom
// left to its top right.
QLinearGradient mark_gradient(const QRectF& target,
                              const std::optional<QList<theme::Color>>& stops = std::nullopt);

// The product mark, letterboxed into target. stops default to theme::grad(); lengths (bar heights
// in mark units, clamped to 0 .. MARK_MAX) and glow (0 .. 1 per bar) animate it.
void draw_mark(QPainter& p, const QRectF& target,
               const std::optional<QList<theme::Color>>& stops = std::nullopt,
               const std::optional<std::vector<double>>& lengths = std::nullopt,
               const std::optional<std::vector<double>>& glow = std::nullopt);

// The wordmark as large as fits target at 6.57 : 1, at its left edge and centred vertically.
void draw_wordmark(QPainter& p, const QRectF& target, const IconColor& color = "#FFFFFF");

// The application icon at size x size pixels, and as one icon of nine sizes from 16 to 256.
// prepare_app_icon() starts painting the nine on a worker thread, so that the first app_icon()
// finds them ready (or waits for the rest).
QImage app_icon_image(int size);
void prepare_app_icon();
QIcon app_icon();

} // namespace zelto::icons
