/*
 * Turns SVG text and colour text into painted icons, logos and the product mark. A drawing call
 * builds a key from name, colour and stroke; on a miss the matching cache fills the document's
 * markers and parses it, and the renderer then paints into the caller's rectangle. The mark takes
 * another way: its shapes are computed from the bar table and drawn directly with the painter. The
 * caches and the parse counter are shared state without a lock, so they belong to one thread. The
 * application icon may be painted on a worker, and its colours are therefore read from the theme
 * before the worker starts.
 */
#include "app/icons.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <algorithm>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <thread>
#include <tuple>

namespace zelto::icons {

namespace {

// The length is passed along because a string_view need not end in a zero byte.
QString text_of(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Counts cache misses over all three caches together; only RendererCache::get raises it and
// reset_caches() clears it.
int g_parses = 0;

// Qt's SVG reader takes no alpha in a hex colour, so "#AARRGGBB" goes into the document as
// "#RRGGBB" with an opacity; any other colour text goes in as it is.
std::pair<QString, QString> svg_paint(const QString& text) {
    // Exactly eight hex digits count as a colour with alpha, so "#FF0000" passes through with
    // opacity 1.
    static const QRegularExpression argb(QStringLiteral("^#[0-9A-Fa-f]{8}$"));
    if (!argb.match(text).hasMatch()) return {text, QStringLiteral("1")};
    const int alpha = text.mid(1, 2).toInt(nullptr, 16);
    // "#80FF0000" gives alpha 0x80 = 128, so the result is "#FF0000" with the opacity 128 / 255,
    // written "0.501961".
    return {u'#' + text.mid(3), QString::number(alpha / 255.0)};
}

// Fills the colour and opacity into a document that takes a tint (%1 and %2).
QString tinted(std::string_view svg, const QString& color) {
    const QString text = text_of(svg);
    // A document without %1 has fixed colours and is returned untouched, since arg() expects
    // markers to replace.
    if (!text.contains(QStringLiteral("%1"))) return text;
    const auto [c, opacity] = svg_paint(color);
    // Both values go in with one arg() call, so a percent sign inside the colour text is not taken
    // for a marker.
    return text.arg(c, opacity);
}

// Parsed renderers by key; the least recently used one goes when the cache is full.
template <typename Key> class RendererCache {
public:
    // The limit must be at least 1: get() hands out the front entry after trimming, and that entry
    // has to survive.
    explicit RendererCache(std::size_t limit) : m_limit(limit) {}

    // Returns the renderer for key and calls make_svg only when there is none yet. The cache keeps
    // ownership, so the pointer holds only until the entry is evicted or the cache is cleared; use
    // it at once and don't store it.
    template <typename Make> QSvgRenderer* get(const Key& key, Make&& make_svg) {
        if (auto it = m_index.find(key); it != m_index.end()) {
            // Splicing moves the node to the front without copying it, and list iterators stay
            // valid, so the index needs no update.
            m_order.splice(m_order.begin(), m_order, it->second);
            return it->second->second.get();
        }
        ++g_parses;
        auto renderer = std::make_unique<QSvgRenderer>(make_svg().toUtf8());
        m_order.emplace_front(key, std::move(renderer));
        m_index[key] = m_order.begin();
        // With a limit of 8, a ninth key brings the size to 9 and the entry at the back, the one
        // unused for longest, goes.
        if (m_order.size() > m_limit) {
            // The index entry goes first because its key is read from the list node that
            // pop_back() destroys.
            m_index.erase(m_order.back().first);
            m_order.pop_back();
        }
        return m_order.front().second.get();
    }
    std::size_t size() const { return m_order.size(); }
    void clear() {
        m_index.clear();
        m_order.clear();
    }

private:
    using Entry = std::pair<Key, std::unique_ptr<QSvgRenderer>>;
    std::size_t m_limit;
    std::list<Entry> m_order; // most recently used first
    // Points into m_order; each key stands in both containers or in neither.
    std::map<Key, typename std::list<Entry>::iterator> m_index;
};

using IconKey = std::tuple<QString, QString, double>;
using BrandKey = std::pair<QString, QString>;

// Built on first use, like the two caches below, so no cache depends on the order in which globals
// are initialised.
RendererCache<IconKey>& icon_cache() {
    static RendererCache<IconKey> cache(ICON_CACHE_LIMIT);
    return cache;
}
RendererCache<BrandKey>& brand_cache() {
    static RendererCache<BrandKey> cache(BRAND_CACHE_LIMIT);
    return cache;
}
RendererCache<QString>& wordmark_cache() {
    static RendererCache<QString> cache(WORDMARK_CACHE_LIMIT);
    return cache;
}

// Looks a name up in an index built on the first call. The pointers lead into ICONS, which lives
// as long as the program. The match is exact, including case, and an unknown name gives null.
const IconRow* find_icon(const QString& name) {
    static const std::map<QString, const IconRow*> index = [] {
        std::map<QString, const IconRow*> m;
        for (const auto& row : ICONS)
            m[text_of(row.name)] = &row;
        return m;
    }();
    auto it = index.find(name);
    return it == index.end() ? nullptr : it->second;
}

// Dereferences the lookup without a check, so ICONS must keep a row named "app".
const IconRow& fallback_icon() {
    static const IconRow* app = find_icon(QStringLiteral("app"));
    return *app;
}

QSvgRenderer* icon_renderer(const QString& name, const QString& color, double stroke) {
    const IconRow* row = find_icon(name);
    if (!row) row = &fallback_icon();
    // The key takes the name of the row found, not the name asked for, so all unknown names share
    // the entry of "app" instead of filling the cache. Colour and stroke belong to the key because
    // both are written into the document.
    return icon_cache().get(IconKey{text_of(row->name), color, stroke}, [&] {
        const auto [c, opacity] = svg_paint(color);
        // All four values are put in by one arg() call, so nothing inside an inserted value is
        // read as another marker.
        return text_of(_SVG).arg(c, opacity, QString::number(stroke), text_of(row->body));
    });
}

// Gives null for a name that has no row; draw_brand() relies on this to paint nothing.
QSvgRenderer* brand_renderer(const QString& name, const QString& color) {
    auto row = std::find_if(_BRANDS.begin(), _BRANDS.end(),
                            [&](const BrandRow& b) { return text_of(b.name) == name; });
    if (row == _BRANDS.end()) return nullptr;
    return brand_cache().get(BrandKey{name, color}, [&] { return tinted(row->svg, color); });
}

QSvgRenderer* wordmark_renderer(const QString& color) {
    return wordmark_cache().get(color, [&] { return tinted(_WORDMARK, color); });
}

// A rectangle in mark units, scaled by s and placed with the mark's origin at (ox, oy).
QRectF place(const MarkRect& r, double s, double ox, double oy) {
    // Subtracting the bounds' origin moves the mark's top left to (ox, oy). With s = 1, a bar at y
    // = 54.2 lands at oy + 107.7, because the bounds start at -53.5.
    return {ox + (r.x - MARK_BOUNDS.x) * s, oy + (r.y - MARK_BOUNDS.y) * s, r.w * s, r.h * s};
}

// Cuts off the fraction, then limits the result to what a colour channel can hold: 38.5 becomes
// 38.
int alpha_of(double a) {
    return std::clamp(int(a), 0, 255);
}

} // namespace

CacheStats cache_stats() {
    return {g_parses, icon_cache().size(), brand_cache().size(), wordmark_cache().size()};
}

// Destroys the parsed renderers, so pointers got from the caches earlier are no longer valid. The
// counter restarts with them, so the next parse of any document counts as 1.
void reset_caches() {
    icon_cache().clear();
    brand_cache().clear();
    wordmark_cache().clear();
    g_parses = 0;
}

void draw(QPainter& p, const QString& name, const QRectF& rect, const IconColor& color, double stroke) {
    // Needs no null check, because an unknown name has already been replaced by the fallback icon.
    icon_renderer(name, color.text, stroke)->render(&p, rect);
}

QPixmap pixmap(const QString& name, const IconColor& color, int size, double dpr, double stroke) {
    // Size 18 at a ratio of 1.25 gives 22.5, cut to 22 pixels.
    const int px = int(size * dpr);
    QPixmap pm(px, px);
    // Set before the painter opens, so that drawing uses logical units: the rectangle of size by
    // size below then covers the pixmap at its full pixel resolution.
    pm.setDevicePixelRatio(dpr);
    // A new pixmap has undefined contents, so it must be cleared before anything is painted over
    // it.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    draw(p, name, QRectF(0, 0, size, size), color, stroke);
    return pm;
}

QIcon icon(const QString& name, const IconColor& color, int size) {
    return QIcon(pixmap(name, color, size, 2.0));
}

Icon::Icon(const QString& name, std::optional<IconColor> color, int size, double stroke, QWidget* parent)
    : QWidget(parent), m_name(name), m_color(std::move(color)), m_stroke(stroke) {
    setFixedSize(size, size);
    // Clicks and hovering reach the widget underneath, so an icon can lie on a button without
    // blocking it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Since no colour means "keep", a widget that was once given a colour can't go back to following
// the accent through this call.
void Icon::set(const QString& name, std::optional<IconColor> color) {
    if (!name.isEmpty()) m_name = name;
    if (color) m_color = std::move(color);
    update();
}

void Icon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The accent is read here and not stored, so an icon without its own colour picks up a changed
    // accent at its next repaint.
    draw(p, m_name, QRectF(rect()), m_color ? *m_color : IconColor(theme::accent()), m_stroke);
}

void draw_brand(QPainter& p, const QString& name, const QRectF& rect, const IconColor& color) {
    if (QSvgRenderer* r = brand_renderer(name, color.text)) r->render(&p, rect);
}

namespace {

// An empty list counts as no list. The result therefore holds at least one colour, which
// mark_shapes() needs when it picks the halo colour.
QList<theme::Color> mark_colours(const std::optional<QList<theme::Color>>& stops) {
    if (stops && !stops->isEmpty()) return *stops;
    const auto [a, b] = theme::grad();
    return {a, b};
}

} // namespace

QLinearGradient mark_gradient(const QRectF& target, const std::optional<QList<theme::Color>>& stops) {
    // Spans the whole target, not just the letterboxed mark, so bars in a wide target may not
    // reach the end colours.
    return theme::linear(target.left(), target.bottom(), target.right(), target.top(), mark_colours(stops));
}

std::vector<MarkShape> mark_shapes(const QRectF& target, const std::optional<QList<theme::Color>>& stops,
                                   const std::optional<std::vector<double>>& lengths,
                                   const std::optional<std::vector<double>>& glow) {
    const QList<theme::Color> colours = mark_colours(stops);
    // The smaller ratio wins so that the mark fits both ways. A target of 467 x 500 allows 2
    // across and about 2.37 down, so s = 2; the mark is 422 high and oy leaves 39 above it.
    const double s = std::min(target.width() / MARK_BOUNDS.w, target.height() / MARK_BOUNDS.h);
    const double ox = target.x() + (target.width() - MARK_BOUNDS.w * s) / 2;
    const double oy = target.y() + (target.height() - MARK_BOUNDS.h * s) / 2;

    std::array<QRectF, 10> bars;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        MarkRect r = MARK_RECTS[i];
        // A missing length keeps the bar at rest.
        if (lengths && i < lengths->size()) {
            // The clamp keeps a moving bar inside MARK_BOUNDS: at 103.3 a lower bar ends at 157.5
            // and an upper bar starts at -53.5, exactly the bounds' edges.
            r.h = std::clamp((*lengths)[i], 0.0, MARK_MAX);
            // Bars 0 to 4 keep their top and grow downwards; bars 5 to 9 keep their bottom, so a
            // height of 50 puts the top at 49.8 - 50 = -0.2.
            r.y = i < 5 ? MARK_AXIS.first : MARK_AXIS.second - r.h;
        }
        bars[i] = place(r, s, ox, oy);
    }
    auto glow_of = [&](std::size_t i) { return glow && i < glow->size() ? (*glow)[i] : 0.0; };

    std::vector<MarkShape> shapes;
    // Halos come first in the list because shapes are painted in order and the bars must cover
    // their middle.
    if (glow) {
        const QColor halo = colours.size() > 1 ? QColor(colours[1]) : QColor(colours[0]);
        for (std::size_t i = 0; i < bars.size(); ++i) {
            const double g = glow_of(i);
            if (g <= 0.02) continue;
            // The wide faint halo goes under the narrow stronger one. At g = 0.5 their alphas are
            // 13 and 29. The growth is in target units and does not scale with the mark.
            for (const auto [grow, alpha] : {std::pair{7.0, 26.0}, std::pair{3.5, 58.0}}) {
                QColor c = halo;
                c.setAlpha(alpha_of(alpha * g));
                shapes.push_back({bars[i].adjusted(-0.6 * grow, -grow, 0.6 * grow, grow), grow, c});
            }
        }
    }
    const double radius = 2.4 * s;
    for (const QRectF& bar : bars)
        shapes.push_back({bar, radius, std::nullopt});
    if (glow) {
        for (std::size_t i = 0; i < bars.size(); ++i) {
            const double g = glow_of(i);
            // Uses the same threshold as the halos, so a bar gets both halo and light or neither.
            if (g <= 0.02) continue;
            shapes.push_back({bars[i], radius, QColor(255, 255, 255, alpha_of(70 * g))});
        }
    }
    return shapes;
}

void draw_mark(QPainter& p, const QRectF& target, const std::optional<QList<theme::Color>>& stops,
               const std::optional<std::vector<double>>& lengths,
               const std::optional<std::vector<double>>& glow) {
    // One gradient in target coordinates serves all bars, so each shows its own slice of a single
    // sweep.
    const QLinearGradient fill = mark_gradient(target, stops);
    // The caller gets its pen and brush back after restore(). Antialiasing is left to the caller.
    p.save();
    p.setPen(Qt::NoPen);
    for (const MarkShape& shape : mark_shapes(target, stops, lengths, glow)) {
        if (shape.colour)
            p.setBrush(*shape.colour);
        else
            p.setBrush(fill);
        p.drawRoundedRect(shape.rect, shape.radius, shape.radius);
    }
    p.restore();
}

void draw_wordmark(QPainter& p, const QRectF& target, const IconColor& color) {
    // The proportion of the wordmark's view box, 657 to 100, so rendering doesn't distort it. A
    // target of 1000 x 100 gives 657 x 100.
    constexpr double ratio = 6.57;
    const double h = std::min(target.height(), target.width() / ratio);
    const QRectF rect(target.left(), target.center().y() - h / 2, ratio * h, h);
    wordmark_renderer(color.text)->render(&p, rect);
}

namespace {

// Reads only its arguments (no theme state), so it may paint on a worker thread.
QImage paint_app_icon(int size, const QList<theme::Color>& stops) {
    // An image and not a pixmap, because Qt lets a QImage be painted outside the GUI thread.
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    QPainterPath square;
    square.addRoundedRect(QRectF(0, 0, size, size), 0.22 * size, 0.22 * size);
    QLinearGradient base(0, 0, 0, size);
    base.setColorAt(0, QColor(0x16, 0x1A, 0x26));
    base.setColorAt(1, QColor(0x0B, 0x0D, 0x12));
    p.fillPath(square, base);
    // Alpha 40 of 255 only colours the opaque dark base, from the bottom left to the top right.
    QLinearGradient tint(0, size, size, 0);
    tint.setColorAt(0, QColor(0x3D, 0x5A, 0xFE, 40));
    tint.setColorAt(1, QColor(0xB2, 0x4B, 0xF3, 40));
    p.fillPath(square, tint);

    const double inset = 0.2 * size;
    // The stops are passed on, and must not be empty, or mark_colours() would read the theme from
    // the worker thread. At size 256 the inset is 51.2 and the mark gets a square of 153.6.
    draw_mark(p, QRectF(0, 0, size, size).adjusted(inset, inset, -inset, -inset), stops);
    return img;
}

QList<theme::Color> mark_stops() {
    const auto [a, b] = theme::grad();
    return {a, b};
}

constexpr int APP_ICON_SIZES[] = {16, 20, 24, 32, 40, 48, 64, 128, 256};

// Not valid until prepare_app_icon() stores a future in it, which is how a started job is
// recognised.
std::shared_future<QList<QImage>>& app_icon_images() {
    static std::shared_future<QList<QImage>> images;
    return images;
}

} // namespace

QImage app_icon_image(int size) {
    return paint_app_icon(size, mark_stops());
}

// Later calls return at once, so the nine images are painted only once, in the theme colours of
// the first call.
void prepare_app_icon() {
    if (app_icon_images().valid()) return;
    // The stops are read on the calling thread and copied into the task.
    std::packaged_task<QList<QImage>()> task([stops = mark_stops()] {
        QList<QImage> images;
        for (int size : APP_ICON_SIZES)
            images << paint_app_icon(size, stops);
        return images;
    });
    // The future must be taken before the task is moved into the thread. The thread can then be
    // detached, as the result is reached through the future.
    app_icon_images() = task.get_future().share();
    std::thread(std::move(task)).detach();
}

QIcon app_icon() {
    // Painted once per run: the window, the tray and every tray message share it.
    static const QIcon icon = [] {
        // Makes app_icon() work without an earlier prepare call; get() below then waits for the
        // worker. Pixmaps are made here because they belong to the GUI thread.
        prepare_app_icon();
        QIcon result;
        for (const QImage& image : app_icon_images().get())
            result.addPixmap(QPixmap::fromImage(image));
        return result;
    }();
    return icon;
}

} // namespace zelto::icons
