// The Dashboard's live cards: the emblem's animation, the load graph and its figures, the live
// rings, and the Live Boost tile over a real game cache, settings and session history.
#include "app/config.h"
#include "app/games.h"
#include "app/icons.h"
#include "app/liveboost.h"
#include "app/main/context.h"
#include "app/pages/dashboard_cards.h"
#include "app/pages/liveboost_tile.h"
#include "app/shared.h"
#include "app/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/gauges.h"
#include "testlib/pictures.h"
#include "testlib/testlib.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace zelto;

namespace {

void save_png(QWidget* w, const QString& name) {
    w->setAutoFillBackground(true);
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, theme::BG);
    w->setPalette(palette);
    QCoreApplication::processEvents();
    QVERIFY_PICTURE(w, name);
}

QJsonObject cpu(double v) {
    return QJsonObject{{"cpu", v}};
}

QByteArray png(const QColor& colour, int w = 64, int h = 64) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(colour);
    QPainter p(&img);
    p.fillRect(0, h / 2, w, h / 2, colour.darker(160));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

QJsonObject game_row(const QString& name, const QString& exe, const QString& source,
                     const QString& cover = {}) {
    const QString path = "C:\\Games\\" + name + "\\" + exe;
    return QJsonObject{{"key", path.toLower()}, {"name", name},     {"exe", path},
                       {"exe_name", exe},       {"source", source}, {"root", ""},
                       {"app_id", ""},          {"cover", cover},   {"added", false}};
}

void write_cache(const QJsonArray& games) {
    QVERIFY(
        write_bytes(path_join(DIR(), "games.json"), QJsonDocument(QJsonObject{{"games", games}}).toJson()));
}

void write_history(const QList<QJsonObject>& rows) {
    QByteArray text;
    for (const QJsonObject& r : rows)
        text += QJsonDocument(r).toJson(QJsonDocument::Compact) + "\n";
    QVERIFY(write_bytes(HISTORY(), text));
}

struct Rig {
    testing::TempMachine pc;
    Settings settings;
    std::unique_ptr<Context> ctx;
    std::unique_ptr<LiveBoost> liveboost;
    std::unique_ptr<LiveBoostCard> tile;

    Rig() {
        ctx =
            std::make_unique<Context>(nullptr, settings, QJsonObject{{"id", "u1"}, {"name", "User"}}, nullptr,
                                      QJsonObject{{"cpu", "AMD Ryzen 7 7800X3D 8-Core Processor"},
                                                  {"gpu", "NVIDIA GeForce RTX 4070"},
                                                  {"ram_total", 34359738368.0}},
                                      QJsonObject{});
        liveboost = std::make_unique<LiveBoost>(settings);
        ctx->liveboost = liveboost.get();
    }
    void build() {
        tile = std::make_unique<LiveBoostCard>(ctx.get());
        tile->resize(520, 400);
    }
    // Sends the controller's signal as its threads would and lets the queued call arrive.
    void change(const QJsonObject& snapshot) {
        emit liveboost->changed(snapshot);
        QCoreApplication::processEvents();
    }
};

} // namespace

class TestDashboardCards : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qApp->setStyleSheet(theme::stylesheet()); }
    void cleanup() { theme::MOTION = true; }

    void clock_text_data();
    void clock_text();
    void emblem_ticks_data();
    void emblem_ticks();
    void emblem_runs_only_while_shown();
    void emblem_at_rest_with_motion_off();
    void emblem_and_rings_repaint_only_what_moves();
    void emblem_on_a_card_lights_its_ring_as_the_painter_does_data();
    void emblem_on_a_card_lights_its_ring_as_the_painter_does();
    void emblem_steps_wake_no_painting_threads();
    void graph_placeholder_data();
    void graph_placeholder();
    void graph_lays_out_from_the_right_data();
    void graph_lays_out_from_the_right();
    void graph_on_a_card_paints_on_one_pooled_thread();
    void graph_on_a_card_shows_what_the_painter_paints();
    void graph_clamps_but_value_now_is_the_sample();
    void perf_figures_and_tabs();
    void perf_details_data();
    void perf_details();
    void live_card();
    void tile_states_data();
    void tile_states();
    void tile_clock_renders_from_a_fresh_snapshot();
    void tile_game_choice_data();
    void tile_game_choice();
    void tile_facts_data();
    void tile_facts();
    void tile_without_game();
    void tile_button_and_set_games();
    void tile_shows_the_library_scanned_while_out_of_view();
    void banner_art();
    void renders();
};

void TestDashboardCards::clock_text_data() {
    QTest::addColumn<double>("mhz");
    QTest::addColumn<bool>("given");
    QTest::addColumn<QString>("text");
    QTest::newRow("3610 MHz") << 3610.0 << true << "3.61 GHz";
    QTest::newRow("4999 MHz") << 4999.0 << true << "5.00 GHz";
    QTest::newRow("zero") << 0.0 << true << "";
    QTest::newRow("no reading") << 0.0 << false << "";
}

void TestDashboardCards::clock_text() {
    QFETCH(double, mhz);
    QFETCH(bool, given);
    QFETCH(QString, text);
    QCOMPARE(zelto::clock_text(given ? std::optional(mhz) : std::nullopt), text);
    // The live reading of this PC: a clock text or nothing, never anything else.
    const QString live = _cpu_freq();
    QVERIFY2(live.isEmpty() || QRegularExpression(R"(^\d+\.\d\d GHz$)").match(live).hasMatch(),
             qPrintable(live));
}

void TestDashboardCards::emblem_ticks_data() {
    QTest::addColumn<double>("now");
    QTest::addColumn<bool>("motion");
    QTest::addColumn<bool>("ripple");
    QTest::addColumn<double>("phase");
    QTest::addColumn<int>("crest_bar"); // the bar that stands tallest, -1 without a ripple
    QTest::newRow("mid sweep") << 0.55 << true << true << 0.55 / 6.25 << 4;
    QTest::newRow("early sweep, second ripple") << 3.0 + 0.1375 << true << true << 3.1375 / 6.25 << 0;
    QTest::newRow("resting between ripples") << 2.0 << true << false << 2.0 / 6.25 << -1;
    QTest::newRow("second ring turn") << 6.25 + 0.55 << true << true << 0.55 / 6.25 << 7;
    QTest::newRow("motion off keeps the start") << 0.55 << false << false << 0.0 << -1;
}

void TestDashboardCards::emblem_ticks() {
    QFETCH(double, now);
    QFETCH(bool, motion);
    QFETCH(bool, ripple);
    QFETCH(double, phase);
    QFETCH(int, crest_bar);
    theme::MOTION = motion;
    Emblem e;
    QCOMPARE(e.size(), QSize(156, 156));
    e.show();
    e.now = [now] { return now; };
    QVERIFY(QMetaObject::invokeMethod(e.timer(), "timeout",
                                      Qt::DirectConnection)); // one step, as the timer runs it
    QCOMPARE(e.lengths().has_value(), ripple);
    QCOMPARE(e.glow().has_value(), ripple);
    QVERIFY(qAbs(e.ring_phase() - phase) < 1e-9);
    if (!ripple) return;
    const auto& len = *e.lengths();
    const auto& glow = *e.glow();
    QCOMPARE(len.size(), std::size_t(10));
    const auto top = std::max_element(glow.begin(), glow.end()) - glow.begin();
    QCOMPARE(int(top), crest_bar);
    for (std::size_t i = 0; i < 10; ++i) {
        const double h = icons::MARK_RECTS[i].h;
        QVERIFY(len[i] >= h && len[i] <= icons::MARK_MAX);
        QVERIFY(qAbs(len[i] - (h + (icons::MARK_MAX - h) * 0.82 * glow[i])) < 1e-9);
    }
    // Motion switched off: the next step puts the bars back at rest and the ring stands still.
    theme::MOTION = false;
    e.now = [] { return 5.0; };
    e._tick();
    QVERIFY(!e.lengths() && !e.glow());
    QVERIFY(qAbs(e.ring_phase() - phase) < 1e-9);
    // And on again: the ring jumps to where it would have been.
    theme::MOTION = true;
    e._tick();
    QVERIFY(qAbs(e.ring_phase() - 5.0 / 6.25) < 1e-9);
}

void TestDashboardCards::emblem_runs_only_while_shown() {
    QWidget host;
    auto* e = new Emblem(156, &host);
    QVERIFY(!e->timer()->isActive());
    host.show();
    QVERIFY(e->timer()->isActive());
    QCOMPARE(e->timer()->interval(), 33);
    e->now = [] { return 0.55; };
    e->_tick();
    QVERIFY(e->lengths());
    host.hide(); // the window hidden, or another page shown
    QVERIFY(!e->timer()->isActive());
    e->_tick(); // a late step while hidden only lets the mark rest
    QVERIFY(!e->lengths());
    host.show();
    QVERIFY(e->timer()->isActive());
    e->hide(); // the Advanced view replacing the EZ view
    QVERIFY(!e->timer()->isActive());
}

void TestDashboardCards::emblem_at_rest_with_motion_off() {
    theme::MOTION = false;
    Emblem e;
    e.show();
    for (int i = 0; i < 3; ++i)
        e._tick();
    QCOMPARE(e.ring_phase(), 0.0);
    QVERIFY(!e.lengths());
    // The halo: at the emblem's edge (outside the ring) the accent shows at the gradient's
    // alpha for that radius, starting from 80 at its centre.
    QImage img(e.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    e.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    const QColor inside = img.pixelColor(78, 12); // radius 66 of 78: between 0.6 and 1
    QVERIFY2(inside.alpha() > 0 && inside.alpha() <= 16, qPrintable(inside.name(QColor::HexArgb)));
    const QColor ring_top = img.pixelColor(78, 21); // the ring's bright point at twelve o'clock
    const QColor ring_bottom = img.pixelColor(78, 134);
    QVERIFY2(ring_top.lightness() > ring_bottom.lightness(),
             qPrintable(
                 QString("%1 vs %2").arg(ring_top.name(QColor::HexArgb), ring_bottom.name(QColor::HexArgb))));
}

namespace {

// Counts the paints a widget gets and keeps the region of the last one.
struct PaintSpy : QObject {
    int paints = 0;
    QRegion last;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            last = static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
};

// What the window shows on screen now, and what a whole repaint of it would show.
QImage on_screen(QWidget& window) {
    return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}
QImage repainted(QWidget& window) {
    return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}
// A card filling `window` but for a 10 px margin.
Card* card_in(QWidget& window, QSize size) {
    window.resize(size);
    auto* card = new Card(&window, {.radius = 6});
    card->setGeometry(10, 10, size.width() - 20, size.height() - 20);
    return card;
}

int worst_difference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

} // namespace

// On a card, a step of the emblem repaints the band of its ring light (and its disc while a ripple
// runs) and nothing under it; a moving ring arc its own band. What is on screen afterwards is what
// a whole repaint shows.
void TestDashboardCards::emblem_and_rings_repaint_only_what_moves() {
    QWidget window;
    window.resize(520, 420);
    auto* card = new Card(&window, {.radius = 6, .glow = theme::accent(), .glow_alpha = 60});
    card->setGeometry(10, 10, 500, 400);
    auto* emblem = new Emblem(156, card);
    emblem->move(40, 30);
    auto* ring = new Ring("CPU", card);
    ring->move(260, 30);
    double t = 2.0; // between two ripples
    emblem->now = [&t] { return t; };
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    emblem->timer()->stop(); // stepped by hand
    QVERIFY(emblem->testAttribute(Qt::WA_OpaquePaintEvent));
    QVERIFY(ring->testAttribute(Qt::WA_OpaquePaintEvent));
    QCoreApplication::processEvents();

    PaintSpy under, on_emblem, on_ring;
    card->installEventFilter(&under);
    window.installEventFilter(&under);
    emblem->installEventFilter(&on_emblem);
    ring->installEventFilter(&on_ring);
    int steps = 0;
    for (double at : {2.0, 2.04, 2.3, 0.5, 0.54, 1.5}) { // at rest, then in a ripple and out of it
        t = at;
        emblem->_tick();
        QTRY_VERIFY(on_emblem.paints > 0);
        // Painted straight into the window's picture, with no picture of its own copied over.
        QCOMPARE(emblem->window_steps(), ++steps);
        const bool ripple = at < Emblem::SWEEP || at == 1.5;
        QVERIFY(on_emblem.last.boundingRect().width() < emblem->width());
        QCOMPARE(under.paints, 0); // neither the card nor the window painted under it
        QCOMPARE(on_emblem.last.intersects(emblem->disc_rect().adjusted(20, 20, -20, -20)), ripple);
        QVERIFY(worst_difference(on_screen(window), repainted(window)) <= 4); // rounding only
        // A whole repaint into a picture paints everything once more: not counted.
        on_emblem.paints = 0;
        under.paints = 0;
    }
    // Partly covered, a step paints only what shows, through a painter as any paint.
    auto* cover = new QWidget(card);
    cover->setAutoFillBackground(true);
    cover->setGeometry(emblem->x() + 10, emblem->y() + 10, 30, 30);
    cover->show();
    QCoreApplication::processEvents();
    for (double at : {2.5, 0.6}) {
        t = at;
        emblem->_tick();
        QTRY_VERIFY(on_emblem.paints > 0);
        on_emblem.paints = 0;
        QVERIFY(worst_difference(on_screen(window), repainted(window)) <= 4);
    }
    QCOMPARE(emblem->window_steps(), steps);
    delete cover;
    QCoreApplication::processEvents();
    under.paints = 0;
    ring->set(64, "4.20 GHz");
    QTRY_COMPARE(ring->shown(), 0.64);
    QTRY_VERIFY(on_ring.paints > 3);
    QCOMPARE(on_ring.last, ring->arc_band().intersected(ring->rect()));
    QCOMPARE(under.paints, 0); // neither the card nor the window painted under them
    QVERIFY(worst_difference(on_screen(window), repainted(window)) <= 4); // rounding only
}

// On a card the emblem lights its ring and paints its mark pixel by pixel over a picture of what
// holds still; at any moment that looks as the painter's own fills would.
void TestDashboardCards::emblem_on_a_card_lights_its_ring_as_the_painter_does_data() {
    QTest::addColumn<double>("t");
    QTest::newRow("a ripple begins") << 0.0;
    QTest::newRow("the crest on the first bars") << 0.3;
    QTest::newRow("the crest in the middle") << 0.55;
    QTest::newRow("the crest on the last bars") << 0.85;
    QTest::newRow("at rest") << 1.7;
    QTest::newRow("at rest, later") << 2.9;
    QTest::newRow("the next ripple") << 3.6;
    QTest::newRow("at rest, ring further on") << 4.4;
}

void TestDashboardCards::emblem_on_a_card_lights_its_ring_as_the_painter_does() {
    QFETCH(double, t);
    QWidget window;
    Card* card = card_in(window, QSize(300, 240));
    auto* on_card = new Emblem(156, card);
    on_card->move(40, 30);
    Emblem alone; // off any card: painted by the painter alone
    alone.show();
    // The picture shown is kept between steps: the step before this one was painted first.
    for (double at : {t - 0.033, t}) {
        on_card->now = [at] { return at; };
        alone.now = [at] { return at; };
        window.show();
        on_card->_tick();
        alone._tick();
        const QImage shown = on_card->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // The painter's version: the card's own surface there, the lone emblem over it.
        on_card->hide();
        QImage want = card->grab(QRect(on_card->pos(), on_card->size()))
                          .toImage()
                          .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        on_card->show();
        alone.render(&want, QPoint(), QRegion(), QWidget::DrawChildren);
        // The painter lays the glows' round ends out as short straight pieces, so a pixel at their
        // rim may come out a few levels apart; anything more is a wrong colour or shape.
        QVERIFY2(worst_difference(shown, want) <= 6, qPrintable(QString("at %1 s").arg(at)));
    }
}

namespace {

// How often Qt's painting threads (its pool of "Thread (pooled)" workers) have been switched to so
// far: every fill the painter splits over them wakes them. Nothing when /proc cannot tell.
std::optional<qint64> pooled_wakes() {
    QDir tasks("/proc/self/task");
    if (!tasks.exists()) return std::nullopt;
    qint64 wakes = 0;
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + "/comm"));
        if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith("Thread (pooled)")) continue;
        QFile status(tasks.filePath(tid + "/status"));
        if (!status.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:")) wakes += line.mid(24).trimmed().toLongLong();
    }
    return wakes;
}

// The count once the threads have gone back to waiting: it holds still (one that is late to do
// so may still count once after this).
qint64 settled_pooled_wakes() {
    qint64 before = -1;
    for (QDeadlineTimer limit(5000); !limit.hasExpired(); QTest::qWait(20)) {
        const qint64 now = *pooled_wakes();
        if (now == before) break;
        before = now;
    }
    return before;
}

QList<QJsonObject> wave(int count, int from = 0) {
    QList<QJsonObject> out;
    for (int i = from; i < from + count; ++i)
        out << QJsonObject{{"cpu", 45 + 35 * std::sin(i / 2.7)}};
    return out;
}

} // namespace

// A step of the emblem on a card paints without handing fills to Qt's painting threads: its ring
// and its mark are small, and waking threads for them costs more than painting them.
void TestDashboardCards::emblem_steps_wake_no_painting_threads() {
    if (!pooled_wakes()) QSKIP("needs /proc to see the painting threads");
    QWidget window;
    Card* card = card_in(window, QSize(300, 240));
    auto* emblem = new Emblem(156, card);
    emblem->move(40, 30);
    double t = 0.0;
    emblem->now = [&t] { return t; };
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    emblem->timer()->stop(); // stepped by hand
    // The first paints make the card and the still picture below the emblem (once per size and
    // colour); they may use them.
    window.repaint();
    emblem->_tick();
    QCoreApplication::processEvents();
    // A fill of this size does wake them, so the count can tell.
    const qint64 start = *pooled_wakes();
    {
        QImage big(800, 800, QImage::Format_ARGB32_Premultiplied);
        QPainter q(&big);
        q.setRenderHint(QPainter::Antialiasing);
        q.setPen(Qt::NoPen);
        q.setBrush(QColor(10, 200, 90, 120));
        q.drawRoundedRect(QRectF(10.3, 10.3, 700, 700), 30, 30);
    }
    QTRY_VERIFY(*pooled_wakes() > start);
    const qint64 before = settled_pooled_wakes();
    int frames = 0;
    for (t = 0.1; t < 2.5; t += 0.033, ++frames) { // a whole ripple, and the ring at rest after it
        emblem->_tick();
        QCoreApplication::processEvents();
    }
    // Handed to the threads, every frame of the ripple would wake them several times over.
    QVERIFY2(*pooled_wakes() - before < frames / 8,
             qPrintable(QString("%1 wakes in %2 frames").arg(*pooled_wakes() - before).arg(frames)));
}

// On a card, the graph's repaint each second wakes one of Qt's painting threads for the line and
// the area below it, not several for each of their fills.
void TestDashboardCards::graph_on_a_card_paints_on_one_pooled_thread() {
    if (!pooled_wakes()) QSKIP("needs /proc to see the painting threads");
    QWidget window;
    Card* card = card_in(window, QSize(720, 300));
    auto* graph = new PerfGraph(card);
    graph->setGeometry(20, 20, 660, 240);
    for (const QJsonObject& s : wave(40))
        graph->push(s);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.repaint(); // the card and the picture below the line are made
    const qint64 before = settled_pooled_wakes();
    const int paints = 10;
    for (const QJsonObject& s : wave(paints, 40)) {
        graph->push(s);
        graph->repaint(graph->plot().adjusted(-19, -19, 19, 19).toAlignedRect());
    }
    // Split fill by fill it was some seventy a paint; one thread for each paint, with room for a
    // busy machine's extra switches.
    const qint64 wakes = settled_pooled_wakes() - before;
    QVERIFY2(wakes <= 5 * paints, qPrintable(QString("%1 wakes in %2 paints").arg(wakes).arg(paints)));
}

// What the graph shows on a card is what the painter paints of it over the card's surface.
void TestDashboardCards::graph_on_a_card_shows_what_the_painter_paints() {
    QWidget window;
    Card* card = card_in(window, QSize(720, 300));
    auto* on_card = new PerfGraph(card);
    on_card->setGeometry(20, 20, 660, 240);
    PerfGraph alone; // off any card: painted by the painter alone
    alone.resize(on_card->size());
    for (const QJsonObject& s : wave(45)) {
        on_card->push(s);
        alone.push(s);
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage shown = on_card->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    on_card->hide();
    QImage want =
        card->grab(on_card->geometry()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    on_card->show();
    alone.render(&want, QPoint(), QRegion(), QWidget::DrawChildren);
    QCOMPARE(shown.size(), want.size());
    QVERIFY2(worst_difference(shown, want) <= 2, qPrintable(QString::number(worst_difference(shown, want))));
    // And it is the line, not the card alone.
    const QPoint ring = (on_card->points().last() + QPointF(3, 0)).toPoint(); // the head's white ring
    QVERIFY(qGray(shown.pixel(ring)) > 200);
}

void TestDashboardCards::graph_placeholder_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QList<QJsonObject>>("samples");
    QTest::addColumn<QString>("text");
    const QJsonObject none;
    QTest::newRow("cpu, none") << "cpu" << QList<QJsonObject>{} << "Collecting…";
    QTest::newRow("cpu, one") << "cpu" << QList<QJsonObject>{cpu(5)} << "Collecting…";
    QTest::newRow("cpu, two") << "cpu" << QList<QJsonObject>{cpu(5), cpu(6)} << "";
    QTest::newRow("gpu, three without") << "gpu" << QList<QJsonObject>(3, cpu(5)) << "Collecting…";
    QTest::newRow("gpu, four without")
        << "gpu" << QList<QJsonObject>(4, cpu(5)) << "Load isn't reported for this graphics card";
    QTest::newRow("gpu, one value in five")
        << "gpu" << QList<QJsonObject>{none, QJsonObject{{"gpu", 40}}, none, none, none}
        << "Load isn't reported for this graphics card";
    QTest::newRow("ram, many without") << "ram" << QList<QJsonObject>(8, cpu(5)) << "Collecting…";
}

void TestDashboardCards::graph_placeholder() {
    QFETCH(QString, key);
    QFETCH(QList<QJsonObject>, samples);
    QFETCH(QString, text);
    PerfGraph g;
    g.resize(600, 200);
    g.show_key(key);
    for (const QJsonObject& s : samples)
        g.push(s);
    QCOMPARE(g.placeholder(), text);
    QImage img(g.size(), QImage::Format_ARGB32_Premultiplied);
    g.render(&img); // paints without fault either way
}

void TestDashboardCards::graph_lays_out_from_the_right_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("points");
    QTest::addColumn<double>("first_value");
    QTest::newRow("30 samples") << 30 << 30 << 0.0;
    QTest::newRow("60 samples") << 60 << 60 << 0.0;
    QTest::newRow("61 samples drop the oldest") << 61 << 60 << 1.0;
    QTest::newRow("75 samples") << 75 << 60 << 15.0;
}

void TestDashboardCards::graph_lays_out_from_the_right() {
    QFETCH(int, count);
    QFETCH(int, points);
    QFETCH(double, first_value);
    PerfGraph g;
    g.resize(640, 220);
    for (int i = 0; i < count; ++i)
        g.push(QJsonObject{{"cpu", double(i)}, {"ram", 50}});
    const QRectF plot = g.plot();
    QCOMPARE(plot, QRectF(40, 10, 590, 186));
    const QList<QPointF> pts = g.points();
    QCOMPARE(pts.size(), points);
    QCOMPARE(g.values().first(), first_value);
    QCOMPARE(g.series("gpu").size(), points); // every series keeps its slots, empty or not
    const double step = plot.width() / 59;
    QVERIFY(qAbs(pts.last().x() - plot.right()) < 1e-9);
    QVERIFY(qAbs(pts.first().x() - (plot.right() - step * (points - 1))) < 1e-9);
    QVERIFY(qAbs(pts.first().y() - (plot.bottom() - plot.height() * first_value / 100)) < 1e-9);
    g.show_key("ram");
    QVERIFY(qAbs(g.points().first().y() - (plot.bottom() - plot.height() / 2)) < 1e-9);
}

void TestDashboardCards::graph_clamps_but_value_now_is_the_sample() {
    Rig rig;
    PerfCard card(rig.ctx.get());
    card.sample(cpu(120));
    QCOMPARE(card.graph->values(), QList<double>{100});
    QCOMPARE(card.now->text(), QString("120%"));
    QCOMPARE(card.peak->text(), QString("100%"));
    card.sample(cpu(-5));
    QCOMPARE(card.graph->values(), (QList<double>{100, 0}));
    QCOMPARE(card.now->text(), QString("-5%"));
    QCOMPARE(card.lowest->text(), QString("0%"));
    QCOMPARE(card.average->text(), QString("50%"));
}

void TestDashboardCards::perf_figures_and_tabs() {
    Rig rig;
    PerfCard card(rig.ctx.get());
    QCOMPARE(card.tabs->items(), (QStringList{"CPU", "GPU", "RAM"}));
    QCOMPARE(card.name->text(), QString("AMD Ryzen 7 7800X3D 8-Core Processor"));
    for (QLabel* l : {card.now, card.average, card.peak, card.lowest})
        QCOMPARE(l->text(), QString("--"));
    for (double v : {10.0, 20.0, 60.0})
        card.sample(QJsonObject{{"cpu", v}, {"ram", 40.4}}, "3.61 GHz");
    QCOMPARE(card.now->text(), QString("60%"));
    QCOMPARE(card.average->text(), QString("30%"));
    QCOMPARE(card.peak->text(), QString("60%"));
    QCOMPARE(card.lowest->text(), QString("10%"));
    QCOMPARE(card.detail->text(), QString("3.61 GHz"));
    card.tabs->set_index(1, true); // GPU: no reader, nothing to show
    QCOMPARE(card.graph->key(), QString("gpu"));
    QCOMPARE(card.name->text(), QString("NVIDIA GeForce RTX 4070"));
    for (QLabel* l : {card.now, card.average, card.peak, card.lowest})
        QCOMPARE(l->text(), QString("--"));
    QCOMPARE(card.detail->text(), QString());
    card.tabs->set_index(2, true);
    QCOMPARE(card.name->text(), QString("32.0 GB memory"));
    QCOMPARE(card.now->text(), QString("40%"));
    QCOMPARE(card.average->text(), QString("40%"));
}

void TestDashboardCards::perf_details_data() {
    QTest::addColumn<int>("tab");
    QTest::addColumn<QJsonObject>("sample");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("ring");
    QTest::newRow("gpu temperature and power")
        << 1 << QJsonObject{{"gpu", 50}, {"gpu_temp", 65}, {"gpu_power", 212.4}} << "65°C · 212 W"
        << "65°C · 212 W";
    QTest::newRow("gpu power 0") << 1 << QJsonObject{{"gpu_temp", 65}, {"gpu_power", 0}} << "65°C"
                                 << "65°C";
    QTest::newRow("gpu no temperature") << 1 << QJsonObject{{"gpu", 50}, {"gpu_power", 90}} << ""
                                        << "";
    QTest::newRow("ram in use") << 2 << QJsonObject{{"ram_used", 8589934592.0}, {"ram_total", 17179869184.0}}
                                << "8.0 GB in use"
                                << "8.0 GB / 16.0 GB";
    QTest::newRow("ram used 0") << 2 << QJsonObject{{"ram_used", 0}, {"ram_total", 17179869184.0}} << ""
                                << "0 B / 16.0 GB";
    QTest::newRow("ram no total") << 2 << QJsonObject{{"ram_used", 8589934592.0}} << "8.0 GB in use"
                                  << "";
}

void TestDashboardCards::perf_details() {
    QFETCH(int, tab);
    QFETCH(QJsonObject, sample);
    QFETCH(QString, detail);
    QFETCH(QString, ring);
    Rig rig;
    PerfCard card(rig.ctx.get());
    card._tab(tab);
    card.sample(sample, "4.10 GHz");
    QCOMPARE(card.detail->text(), detail);
    LiveCard live;
    live.sample(sample, "4.10 GHz");
    QCOMPARE((tab == 1 ? live.gpu : live.memory)->detail(), ring);
}

void TestDashboardCards::live_card() {
    LiveCard card;
    QCOMPARE(card.stamp->text(), QString("sampling…"));
    QCOMPARE(card.peak->text(), QString());
    QCOMPARE(card.spark->capacity(), 120);
    QCOMPARE(card.spark->height(), 78);
    card.sample(
        QJsonObject{{"cpu", 90}, {"ram", 55}, {"ram_used", 1073741824.0}, {"ram_total", 2147483648.0}},
        "3.61 GHz");
    QCOMPARE(card.cpu->value(), std::optional<double>(90));
    QCOMPARE(card.cpu->detail(), QString("3.61 GHz"));
    QCOMPARE(card.gpu->value(), std::nullopt); // a PC without a GPU reader shows "--"
    QCOMPARE(card.memory->detail(), QString("1.0 GB / 2.0 GB"));
    card.sample(cpu(40), "");
    card.sample(QJsonObject{{"ram", 50}}, "");
    const QTime before = QTime::currentTime();
    card.sample(QJsonObject{{"ram", 50}}, "");
    QCOMPARE(card.peak->text(), QString("peak 90%"));
    QCOMPARE(card.peak_value(), 90.0);
    QCOMPARE(card.cpu->detail(), QString());
    QCOMPARE(card.spark->values(), (QList<double>{90, 40, 0, 0}));
    const QTime stamp = QTime::fromString(card.stamp->text(), "HH:mm:ss");
    QVERIFY(stamp.isValid());
    QVERIFY(qAbs(stamp.secsTo(before)) <= 1 || qAbs(stamp.secsTo(before)) >= 86399);
}

void TestDashboardCards::tile_states_data() {
    QTest::addColumn<QJsonObject>("snapshot");
    QTest::addColumn<bool>("with_game");
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("blurb");
    QTest::addColumn<bool>("clock");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString off_blurb =
        "Your game gets the whole PC while it runs. Everything goes back when you close it.";
    const QString active_blurb =
        "Your game has the whole PC right now. Everything goes back when you close it.";
    QTest::newRow("off with a game") << QJsonObject{{"state", "off"}} << true << "Off"
                                     << "Ready to arm" << off_blurb << false;
    QTest::newRow("off without a game") << QJsonObject{{"state", "off"}} << false << "Off"
                                        << "No game found yet" << off_blurb << false;
    QTest::newRow("no state") << QJsonObject{} << true << "Off"
                              << "Ready to arm" << off_blurb << false;
    QTest::newRow("armed") << QJsonObject{{"state", "armed"}} << true << "Armed"
                           << "Waiting for the game to start"
                           << "Zelto is watching from the tray. You can close this window." << false;
    QTest::newRow("active 150 s") << QJsonObject{{"state", "active"}, {"since", double(now - 150)}} << true
                                  << "Active"
                                  << "Playing for 2 min" << active_blurb << true;
    QTest::newRow("active 30 s") << QJsonObject{{"state", "active"}, {"since", double(now - 30)}} << true
                                 << "Active"
                                 << "Just started" << active_blurb << true;
    QTest::newRow("active no since") << QJsonObject{{"state", "active"}} << false << "Active"
                                     << "Just started" << active_blurb << true;
    QTest::newRow("active since ahead of the clock")
        << QJsonObject{{"state", "active"}, {"since", double(now + 600)}} << true << "Active"
        << "Just started" << active_blurb << true;
}

void TestDashboardCards::tile_states() {
    QFETCH(QJsonObject, snapshot);
    QFETCH(bool, with_game);
    QFETCH(QString, chip);
    QFETCH(QString, status);
    QFETCH(QString, blurb);
    QFETCH(bool, clock);
    Rig rig;
    if (with_game) write_cache({game_row("Valorant", "VALORANT-Win64-Shipping.exe", "riot")});
    rig.build();
    QCOMPARE(rig.tile->chip->text(), QString("Off"));
    QVERIFY(!rig.tile->clock->isActive());
    rig.change(snapshot);
    QCOMPARE(rig.tile->chip->text(), chip);
    QCOMPARE(rig.tile->banner->status(), status);
    QCOMPARE(rig.tile->banner->state(), snapshot.value("state").toString("off"));
    QCOMPARE(rig.tile->blurb->text(), blurb);
    QCOMPARE(rig.tile->clock->isActive(), clock);
    QCOMPARE(rig.tile->clock->interval(), 30000);
    QCOMPARE(rig.tile->banner->game().has_value(), with_game);
    // Back to off stops the clock.
    rig.change(QJsonObject{{"state", "off"}});
    QVERIFY(!rig.tile->clock->isActive());
}

void TestDashboardCards::tile_clock_renders_from_a_fresh_snapshot() {
    Rig rig;
    rig.build();
    rig.tile->_render(
        QJsonObject{{"state", "active"}, {"since", double(QDateTime::currentSecsSinceEpoch())}});
    QCOMPARE(rig.tile->chip->text(), QString("Active"));
    QVERIFY(rig.tile->clock->isActive());
    QVERIFY(QMetaObject::invokeMethod(rig.tile->clock, "timeout",
                                      Qt::DirectConnection)); // the controller itself now says off
    QCOMPARE(rig.tile->chip->text(), QString("Off"));
    QVERIFY(!rig.tile->clock->isActive());
}

void TestDashboardCards::tile_game_choice_data() {
    QTest::addColumn<QJsonArray>("cache");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("name");
    const QJsonArray mixed{game_row("Indie Thing", "indie.exe", "steam"),
                           game_row("Fortnite", "FortniteClient-Win64-Shipping.exe", "epic"),
                           game_row("Counter-Strike 2", "cs2.exe", "steam")};
    QTest::newRow("first well-known in table order") << mixed << ""
                                                     << "Fortnite";
    QTest::newRow("stored exe name, any case") << mixed << "CS2.EXE"
                                               << "Counter-Strike 2";
    QTest::newRow("stored key") << mixed << "c:\\games\\indie thing\\indie.exe"
                                << "Indie Thing";
    QTest::newRow("stored matches nothing") << mixed << "gone.exe"
                                            << "Fortnite";
    QTest::newRow("no well-known game")
        << QJsonArray{game_row("Zeta", "zeta.exe", "steam"), game_row("Alpha", "alpha.exe", "steam")} << ""
        << "Zeta";
    QTest::newRow("empty cache") << QJsonArray{} << ""
                                 << "";
}

void TestDashboardCards::tile_game_choice() {
    QFETCH(QJsonArray, cache);
    QFETCH(QString, stored);
    QFETCH(QString, name);
    Rig rig;
    write_cache(cache);
    rig.settings.set("liveboost_game", stored);
    rig.build();
    const auto g = rig.tile->_chosen();
    QCOMPARE(g ? display_name(*g) : QString(), name);
    QCOMPARE(rig.tile->banner->game() ? display_name(*rig.tile->banner->game()) : QString(), name);
}

void TestDashboardCards::tile_facts_data() {
    QTest::addColumn<QJsonObject>("choices");
    QTest::addColumn<QList<QJsonObject>>("history");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("last");
    const QString exe = "VALORANT-Win64-Shipping.exe";
    QTest::newRow("defaults, no history") << QJsonObject{} << QList<QJsonObject>{} << "Balanced"
                                          << "mode, 11 of 14 on"
                                          << "--";
    QTest::newRow("cpu_sets on, 3725 s") << QJsonObject{{"global", QJsonObject{{"cpu_sets", true}}}}
                                         << QList<QJsonObject>{{{"exe", exe}, {"seconds", 3725}}} << "Custom"
                                         << "mode, 12 of 14 on"
                                         << "1h 02m";
    QTest::newRow("newest of this game, 187 s")
        << QJsonObject{}
        << QList<QJsonObject>{{{"exe", exe.toLower()}, {"seconds", 40}},
                              {{"exe", exe}, {"seconds", 187}},
                              {{"exe", "other.exe"}, {"seconds", 9}}}
        << "Balanced"
        << "mode, 11 of 14 on"
        << "3m 07s";
    QTest::newRow("report without seconds")
        << QJsonObject{} << QList<QJsonObject>{{{"exe", exe}}} << "Balanced"
        << "mode, 11 of 14 on"
        << "0s";
    QTest::newRow("max for this game")
        << QJsonObject{{"games",
                        QJsonObject{
                            {"c:\\games\\valorant\\" + exe.toLower(),
                             QJsonObject{{"cpu_sets", true}, {"timer", true}, {"sys_standby", true}}}}}}
        << QList<QJsonObject>{} << "Max"
        << "mode, 14 of 14 on"
        << "--";
}

void TestDashboardCards::tile_facts() {
    QFETCH(QJsonObject, choices);
    QFETCH(QList<QJsonObject>, history);
    QFETCH(QString, mode);
    QFETCH(QString, caption);
    QFETCH(QString, last);
    Rig rig;
    write_cache({game_row("Valorant", "VALORANT-Win64-Shipping.exe", "riot")});
    rig.settings.set("liveboost", choices);
    if (!history.isEmpty()) write_history(history);
    rig.build();
    const GameBanner::Facts facts = rig.tile->banner->facts();
    QCOMPARE(facts.size(), 2);
    QCOMPARE(facts[0], (QPair<QString, QString>{mode, caption}));
    QCOMPARE(facts[1], (QPair<QString, QString>{last, "last session"}));
}

void TestDashboardCards::tile_without_game() {
    // Each of these leaves the tile without a game, or without a last session.
    const QList<QByteArray> caches{"", "not json", "[1, 2]",
                                   R"({"games": [{"exe_name": "x.exe", "extra": 1}]})", R"({"games": []})"};
    for (const QByteArray& cache : caches) {
        Rig rig;
        QVERIFY(write_bytes(path_join(DIR(), "games.json"), cache));
        rig.build();
        QVERIFY(!rig.tile->banner->game());
        QCOMPARE(rig.tile->banner->status(), QString("No game found yet"));
        QCOMPARE(rig.tile->banner->facts(),
                 (GameBanner::Facts{{"Balanced", "mode, 11 of 14 on"}, {"--", "last session"}}));
    }
    Rig rig;
    write_cache({game_row("Valorant", "VALORANT-Win64-Shipping.exe", "riot")});
    QVERIFY(write_bytes(HISTORY(), "[1]\n{\"exe\": \"VALORANT-Win64-Shipping.exe\", \"seconds\": 60}\n"));
    rig.build(); // a history line that is no object is passed over; the next one counts
    QCOMPARE(rig.tile->banner->facts().value(1).first, QString("1m 00s"));
    QImage img(rig.tile->size(), QImage::Format_ARGB32_Premultiplied);
    rig.tile->render(&img);
}

void TestDashboardCards::tile_button_and_set_games() {
    Rig rig;
    rig.build();
    QCOMPARE(rig.tile->button->text(), QString("Open Live Boost"));
    QCOMPARE(rig.tile->button->height(), 42);
    rig.tile->button->click(); // no window: nothing to switch, and no account asked for
    QVERIFY(!rig.tile->banner->game());
    write_cache({game_row("Rust", "RustClient.exe", "steam")});
    rig.tile->set_games(QJsonArray{QJsonObject{{"name", "ignored"}}});
    QCOMPARE(display_name(*rig.tile->banner->game()), QString("Rust"));
}

void TestDashboardCards::tile_shows_the_library_scanned_while_out_of_view() {
    Rig rig;
    rig.build();
    rig.tile->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.tile.get()));
    QVERIFY(!rig.tile->banner->game());
    rig.tile->hide();
    // The Live Boost page's scan writes the cache while the Dashboard is not in view.
    write_cache({game_row("Rust", "RustClient.exe", "steam")});
    rig.tile->show();
    QVERIFY(rig.tile->banner->game());
    QCOMPARE(display_name(*rig.tile->banner->game()), QString("Rust"));
    QCOMPARE(rig.tile->banner->status(), QString("Ready to arm"));
}

void TestDashboardCards::banner_art() {
    testing::TempMachine pc;
    const QString launcher = "C:\\Games\\Art\\library_600x900.png";
    const QString icon = path_join(COVERS(), "0123456789abcdef.png");
    QVERIFY(write_bytes(launcher, png(QColor(200, 40, 40))));
    QVERIFY(write_bytes(icon, png(QColor(40, 160, 60))));
    Game art = *Game::from_json(game_row("Art", "art.exe", "steam", launcher));
    Game ico = *Game::from_json(game_row("Ico", "ico.exe", "windows", icon.toUpper().replace('\\', '/')));
    Game gone = *Game::from_json(game_row("Gone", "gone.exe", "steam", "C:\\Games\\Gone\\missing.png"));

    GameBanner b;
    b.resize(520, 190);
    b.set(art, "Ready to arm", "off", {{"Balanced", "mode, 11 of 14 on"}, {"--", "last session"}});
    QCOMPARE(b.background().size(), QSize(40, 26));
    QVERIFY(b.tint());
    QCOMPARE(b.shown_facts(), 2);

    b.set(ico, "Ready to arm", "off", b.facts());
    QVERIFY(b.background().isNull()); // an icon is never blurred up to a backdrop
    QVERIFY(b.tint());
    QVERIFY(b.tint()->green() > b.tint()->red()); // but its colour lights the banner

    b.set(gone, "Ready to arm", "off", b.facts());
    QVERIFY(b.background().isNull());
    QVERIFY(!b.tint());

    const int before = b.preparations();
    b.set(std::nullopt, "No game found yet", "off", b.facts());
    b.set(std::nullopt, "No game found yet", "off", b.facts());
    QCOMPARE(b.preparations(), before + 1);

    b.resize(330, 190); // room for one fact box only
    QCOMPARE(b.shown_facts(), 1);
    b.resize(200, 150);
    QCOMPARE(b.shown_facts(), 1); // the first is always drawn
    QImage img(b.size(), QImage::Format_ARGB32_Premultiplied);
    b.render(&img);
}

void TestDashboardCards::renders() {
    Rig rig;
    QVERIFY(write_bytes("C:\\Games\\Art\\cover.png", png(QColor(70, 110, 220), 300, 450)));
    write_cache({game_row("Valorant", "VALORANT-Win64-Shipping.exe", "riot", "C:\\Games\\Art\\cover.png")});
    write_history({QJsonObject{{"exe", "VALORANT-Win64-Shipping.exe"}, {"seconds", 3725}}});
    rig.build();
    rig.change(QJsonObject{{"state", "active"}, {"since", double(QDateTime::currentSecsSinceEpoch() - 150)}});
    rig.tile->resize(560, 380);
    rig.tile->show();
    save_png(rig.tile.get(), "dashboard_liveboost_tile.png");

    Rig empty;
    empty.build();
    empty.tile->resize(560, 380);
    empty.tile->show();
    save_png(empty.tile.get(), "dashboard_liveboost_tile_empty.png");

    const QString icon = path_join(COVERS(), "00000000000000ab.png");
    QVERIFY(write_bytes(icon, png(QColor(40, 170, 80), 256, 256)));
    GameBanner icon_banner;
    icon_banner.resize(520, 200);
    icon_banner.set(Game::from_json(game_row("Indie Thing", "indie.exe", "windows", icon)),
                    "Waiting for the game to start", "armed",
                    {{"Max", "mode, 14 of 14 on"}, {"3m 07s", "last session"}});
    icon_banner.show();
    save_png(&icon_banner, "dashboard_banner_icon.png");

    Emblem emblem;
    emblem.show();
    emblem.now = [] { return 0.6; };
    emblem._tick();
    save_png(&emblem, "dashboard_emblem.png");

    PerfCard perf(rig.ctx.get());
    perf.resize(640, 360);
    perf.show();
    for (int i = 0; i < 45; ++i)
        perf.sample(QJsonObject{{"cpu", 30 + 25 * std::sin(i / 5.0) + (i % 7)}, {"ram", 48}}, "3.61 GHz");
    save_png(&perf, "dashboard_perf.png");
    perf.tabs->set_index(1, true);
    save_png(&perf, "dashboard_perf_gpu.png");

    LiveCard live;
    live.resize(520, 380);
    live.show();
    for (int i = 0; i < 80; ++i)
        live.sample(QJsonObject{{"cpu", 35 + 20 * std::sin(i / 6.0)},
                                {"ram", 61},
                                {"ram_used", 10737418240.0},
                                {"ram_total", 17179869184.0}},
                    "3.61 GHz");
    QTest::qWait(500); // the rings' arcs settle
    save_png(&live, "dashboard_live.png");
}

QTEST_MAIN(TestDashboardCards)
#include "tst_dashboard_cards.moc"
