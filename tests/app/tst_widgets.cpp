// The kit's basics and small controls: animations and the motion rule, the restyle hook, the
// helpers, and a change of look at run time reaching every painted widget.
#include "app/widgets/widgets.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTableWidget>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtTest>
#include <cmath>
#include <functional>
#include <memory>

#include "testlib/pictures.h"

using namespace zelto;

namespace {

// What the widget paints by itself, over a transparent picture.
QImage shot(QWidget* w) {
    QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

void set_look(const QString& accent, const QString& surface, QWidget* root) {
    theme::apply_accent(accent);
    theme::apply_surface(surface);
    qApp->setStyleSheet(theme::stylesheet());
    restyle(root);
    root->update();
}

int colour_distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// Whether any opaque-enough pixel of the picture is (nearly) the colour.
bool holds_colour(const QImage& img, const QColor& c, int tolerance = 12) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor p = img.pixelColor(x, y);
            if (p.alpha() > 240 && colour_distance(p, c) <= tolerance) return true;
        }
    return false;
}

void enter(QWidget* w) {
    QEnterEvent e(QPointF(2, 2), QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(w, &e);
}

void leave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

double hover_of(QWidget* w) {
    if (auto* b = qobject_cast<GradientButton*>(w)) return b->hover_level();
    if (auto* b = qobject_cast<GhostButton*>(w)) return b->hover_level();
    if (auto* b = qobject_cast<WindowButton*>(w)) return b->hover_level();
    if (auto* c = qobject_cast<Card*>(w)) return c->hover_level();
    return -1;
}

using Factory = std::function<QWidget*()>;

} // namespace

Q_DECLARE_METATYPE(Factory)

class TstWidgets : public QObject {
    Q_OBJECT

private slots:
    void init() {
        theme::apply_accent("signal");
        theme::apply_surface("ink");
        theme::apply_motion(false);
        qApp->setStyleSheet(theme::stylesheet());
    }

    // ---- animations -----------------------------------------------------------------------------

    void motion_off_makes_hover_immediate_data() {
        QTest::addColumn<Factory>("make");
        QTest::addColumn<int>("ms");
        QTest::newRow("GradientButton") << Factory([] { return new GradientButton("Go"); }) << 120;
        QTest::newRow("GhostButton") << Factory([] { return new GhostButton("Back"); }) << 150;
        QTest::newRow("WindowButton") << Factory([] { return new WindowButton("close", true); }) << 120;
        QTest::newRow("Card with hover") << Factory([] { return new Card(nullptr, {.hover = true}); }) << 160;
    }
    void motion_off_makes_hover_immediate() {
        QFETCH(Factory, make);
        QFETCH(int, ms);
        std::unique_ptr<QWidget> w(make());
        auto level = [&] { return hover_of(w.get()); };
        enter(w.get());
        QCOMPARE(level(), 1.0); // 0 ms while motion is off: the end value at once
        leave(w.get());
        QCOMPARE(level(), 0.0);

        // Motion back on: after retime the same widget animates over its own duration.
        theme::apply_motion(true);
        retime(w.get());
        auto* a = w->findChild<QVariantAnimation*>();
        QVERIFY(a);
        QCOMPARE(a->duration(), ms);
        QCOMPARE(level(), 0.0);
        enter(w.get());
        QCOMPARE(a->state(), QAbstractAnimation::Running);
        QVERIFY(level() < 1.0);
        QTRY_COMPARE(level(), 1.0);
        // Leaving half way reverses from where the level stands. A loaded machine may let the
        // whole animation pass before the level is read, so the leave is tried again until it is
        // caught on its way.
        double mid = 0.0;
        for (int i = 0; i < 20 && !(mid > 0.0 && mid < 1.0); ++i) {
            enter(w.get());
            QTRY_COMPARE(level(), 1.0);
            leave(w.get());
            QTRY_VERIFY(level() < 1.0);
            mid = level();
        }
        QVERIFY(mid > 0.0 && mid < 1.0);
        enter(w.get());
        QVERIFY(level() >= mid - 0.05);
        QTRY_COMPARE(level(), 1.0);
    }

    void retime_restores_durations() {
        QWidget root;
        auto* remembered = anim(
            &root, [](const QVariant&) {}, 250);
        auto* plain = new QVariantAnimation(&root); // made outside anim(): remembers no duration
        plain->setDuration(999);
        QCOMPARE(remembered->duration(), 0);
        theme::apply_motion(true);
        retime(&root);
        QCOMPARE(remembered->duration(), 250);
        QCOMPARE(plain->duration(), 180);
        theme::apply_motion(false);
        retime(&root);
        QCOMPARE(remembered->duration(), 0);
        QCOMPARE(plain->duration(), 0);
    }

    // ---- restyle --------------------------------------------------------------------------------

    // Label colours come from the application stylesheet through each label's tone: an accent label
    // follows the accent once the stylesheet is set again; a fixed one keeps its colour; neither
    // has a stylesheet of its own. A colour no rule names gets one.
    void label_colours_come_from_the_application_stylesheet() {
        QWidget root;
        QLabel* follows = label("Live", 13, std::nullopt);
        QLabel* fixed = label("Quiet", 13, theme::TEXT_2);
        QLabel* plain = label("Plain");
        QLabel* odd = label("Odd", 13, QColor(0x12, 0x34, 0x56));
        for (QLabel* l : {follows, fixed, plain, odd})
            l->setParent(&root);
        QCOMPARE(label_color(follows), QColor("#4F6BFF"));
        QCOMPARE(label_color(fixed), theme::TEXT_2);
        QCOMPARE(label_color(plain), theme::TEXT);
        QCOMPARE(label_color(odd), QColor(0x12, 0x34, 0x56));
        for (QLabel* l : {follows, fixed, plain})
            QVERIFY(l->styleSheet().isEmpty());
        theme::apply_accent("rose");
        qApp->setStyleSheet(theme::stylesheet());
        QCOMPARE(label_color(follows), QColor("#E5487F"));
        QCOMPARE(label_color(fixed), theme::TEXT_2);
        // Another colour later, as a card marks its name.
        set_label_color(fixed, theme::TEXT_3);
        QCOMPARE(label_color(fixed), theme::TEXT_3);
        set_label_color(fixed, std::nullopt);
        QCOMPARE(label_color(fixed), QColor("#E5487F"));
        set_label_color(odd, theme::GREEN);
        QCOMPARE(label_color(odd), theme::GREEN);
        QVERIFY(odd->styleSheet().isEmpty());
    }

    void restyle_skips_gone_and_failing_hooks() {
        QWidget root;
        QStringList ran;
        auto* a = new QWidget(&root);
        auto* b = new QWidget(&root);
        auto* c = new QWidget(a); // deeper in the tree
        auto* d = new QWidget(&root);
        set_restyle_hook(&root, [&] { ran << "root"; }); // the root itself is not visited
        set_restyle_hook(a, [&, b] {
            ran << "a";
            delete b; // a hook that takes another widget with it
        });
        set_restyle_hook(b, [&] { ran << "b"; });
        set_restyle_hook(c, [&] {
            ran << "c";
            throw std::runtime_error("being destroyed");
        });
        set_restyle_hook(d, [&] { ran << "d"; });
        restyle(&root);
        QCOMPARE(ran, QStringList({"a", "c", "d"}));
    }

    void hook_can_be_read_and_chained() {
        QWidget root;
        auto* l = new QLabel("x", &root);
        set_restyle_hook(l,
                         [l] { l->setStyleSheet(QString("color: %1;").arg(theme::hex(theme::accent()))); });
        RestyleHook previous = restyle_hook(l);
        QVERIFY(previous);
        set_restyle_hook(l, [l, previous] {
            previous();
            l->setStyleSheet(l->styleSheet() + " font-style: italic;");
        });
        theme::apply_accent("cyan");
        restyle(&root);
        QCOMPARE(l->styleSheet(), QString("color: #22B8CF; font-style: italic;"));
    }

    // ---- helpers --------------------------------------------------------------------------------

    void initials_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two words") << "Jane Doe"
                                   << "A"
                                   << "JD";
        QTest::newRow("one word") << "alex"
                                  << "A"
                                  << "A";
        QTest::newRow("punctuation first") << "(sam) rivers"
                                           << "A"
                                           << "SR";
        QTest::newRow("dash word passed over") << "--- lee"
                                               << "A"
                                               << "L";
        QTest::newRow("three words") << "ana maria lopez"
                                     << "A"
                                     << "AM";
        QTest::newRow("empty") << ""
                               << "A"
                               << "A";
        QTest::newRow("empty, guest") << ""
                                      << "G"
                                      << "G";
        QTest::newRow("emoji only") << QString::fromUtf8("\xF0\x9F\x8E\xAE \xF0\x9F\x94\xA5 !!") << "A"
                                    << "A";
        QTest::newRow("other script") << QString::fromUtf8("\xD0\xB8\xD0\xB2\xD0\xB0\xD0\xBD \xD0\xBF") << "A"
                                      << QString::fromUtf8("\xD0\x98\xD0\x9F");
        QTest::newRow("digits count") << "7th son"
                                      << "A"
                                      << "7S";
    }
    void initials() {
        QFETCH(QString, name);
        QFETCH(QString, fallback);
        QFETCH(QString, expected);
        QCOMPARE(zelto::initials(name, fallback), expected);
    }

    void round_picture_cuts_centre_at_density() {
        // A wide picture: red, green, blue thirds. The circle shows only the green middle.
        QImage wide(300, 100, QImage::Format_ARGB32);
        QPainter wp(&wide);
        wp.fillRect(0, 0, 100, 100, Qt::red);
        wp.fillRect(100, 0, 100, 100, Qt::green);
        wp.fillRect(200, 0, 100, 100, Qt::blue);
        wp.end();
        QImage out(60, 60, QImage::Format_ARGB32_Premultiplied); // a 40 px circle at 150 %
        out.setDevicePixelRatio(1.5);
        out.fill(Qt::transparent);
        QPainter p(&out);
        draw_round_picture(p, QPixmap::fromImage(wide), QRectF(0, 0, 40, 40));
        p.end();
        QCOMPARE(out.pixelColor(30, 30), QColor(Qt::green));
        QCOMPARE(out.pixelColor(3, 30).green(), 255); // the left edge of the circle is still the middle third
        QCOMPARE(out.pixelColor(57, 30).green(), 255);
        QCOMPARE(out.pixelColor(1, 1).alpha(), 0); // outside the circle
    }

    // A wrapping label's height follows its width, and it lays its text out once for each width a
    // layout asks about, anew when its text or font changes.
    void wrapping_label_measures_once_per_width() {
        std::unique_ptr<QLabel> l(
            label("A sentence long enough to wrap at a narrow width, and then some more words", 12,
                  theme::TEXT_2, 400, {.wrap = true}));
        QVERIFY(l->wordWrap());
        QVERIFY(l->hasHeightForWidth());
        QCOMPARE(l->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
        auto* wrap = qobject_cast<WrapLabel*>(l.get());
        QVERIFY(wrap);
        const int narrow = l->heightForWidth(120);
        const int wide = l->heightForWidth(600);
        QVERIFY(narrow > wide);
        QCOMPARE(l->heightForWidth(120), narrow);
        QCOMPARE(l->heightForWidth(600), wide);
        QCOMPARE(wrap->layouts(), 2);
        l->setText("Short");
        QVERIFY(l->heightForWidth(120) < narrow);
        QCOMPARE(wrap->layouts(), 3);
        l->setFont(theme::font(24));
        QVERIFY(l->heightForWidth(120) > theme::font(12).pixelSize() * 1.5);
        QCOMPARE(wrap->layouts(), 4);
    }

    void hline_is_one_pixel_rule() {
        std::unique_ptr<QFrame> f(hline());
        QCOMPARE(f->maximumHeight(), 1);
        f->resize(20, 1);
        // White at 6 % over nothing, from the application stylesheet's rule.
        const QColor px = shot(f.get()).pixelColor(10, 0);
        QVERIFY2(std::abs(px.alpha() - 15) <= 1, qPrintable(QString::number(px.alpha())));
        QCOMPARE(px.red(), 255);
    }

    void plain_label_keeps_markup() {
        std::unique_ptr<QLabel> l(label("<b>Game</b>", 13, theme::TEXT, 400, {.format = Qt::PlainText}));
        QCOMPARE(l->textFormat(), Qt::PlainText);
    }

    // ---- Card -----------------------------------------------------------------------------------

    void card_paints_small_corners_and_caches() {
        Card card;
        card.resize(200, 100);
        const QImage img = shot(&card);
        QCOMPARE(img.pixelColor(0, 0).alpha(), 0);  // rounded corner
        QVERIFY(img.pixelColor(3, 3).alpha() > 0);  // 6 px corners, not 18
        const QColor mid = img.pixelColor(100, 60); // fill at 0.6 is CARD
        QVERIFY(colour_distance(mid, theme::CARD) <= 3);
        // At rest the surface is painted straight away and no picture is kept.
        QCOMPARE(card.surface_renders(), 0);
        QVERIFY(!card.holds_surface_picture());
        QCOMPARE(shot(&card), img);
        theme::apply_surface("carbon");
        QVERIFY(shot(&card) != img); // a new surface shows at once
        QCOMPARE(card.surface_renders(), 0);
    }

    // While the hover level moves, each step's surface is painted once into a picture that the
    // next paints of that step reuse; the picture goes when the level has arrived.
    void card_caches_its_surface_only_while_it_moves() {
        theme::apply_motion(true);
        Card card(nullptr, {.hover = true});
        card.resize(200, 100);
        const QImage rest = shot(&card);
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QCoreApplication::sendEvent(&card, &enter);
        int shots = 0;
        while (card.hover_level() < 1.0 && shots < 10000) {
            shot(&card);
            shot(&card);
            ++shots;
            QVERIFY(card.surface_renders() <= 11);
            QCoreApplication::processEvents();
        }
        QVERIFY(card.surface_renders() >= 1);
        QTRY_VERIFY(!card.holds_surface_picture());
        QVERIFY(shot(&card) != rest); // hovered: a stronger edge
        theme::apply_motion(false);
    }

    void card_accent_edge_and_glow() {
        Card plain;
        Card chosen(nullptr, {.accent = true});
        plain.resize(300, 160);
        chosen.resize(300, 160);
        const QImage a = shot(&plain);
        const QImage b = shot(&chosen);
        // The glow tints the top-right corner toward the accent.
        QVERIFY(b.pixelColor(280, 20).blue() > a.pixelColor(280, 20).blue() + 5);
        // The top edge is the accent.
        QVERIFY(colour_distance(b.pixelColor(150, 0), theme::accent()) < 60);
        chosen.set_accent(true); // same state: nothing to do
        QCOMPARE(shot(&chosen), b);
        chosen.set_accent(false);
        const QImage c = shot(&chosen);
        QCOMPARE(c.pixelColor(150, 0), a.pixelColor(150, 0));
    }

    // A picture painted through a pooled thread comes out as it does painted here, and is painted
    // here when every pooled thread is taken, not waited for or left blank.
    void paint_pooled_paints_there_or_here_data() {
        QTest::addColumn<bool>("pool_busy");
        QTest::newRow("a pooled thread free") << false;
        QTest::newRow("every pooled thread taken") << true;
    }
    void paint_pooled_paints_there_or_here() {
        QFETCH(bool, pool_busy);
        const QThread* here = QThread::currentThread();
        const QThread* painted_on = nullptr;
        auto paint = [&painted_on, pool_busy](QPainter& q) {
            painted_on = QThread::currentThread();
            if (pool_busy) {
                // Small enough that the painter does not hand it to the (taken) pool itself.
                q.fillRect(QRect(4, 4, 20, 20), QColor(230, 90, 40));
                return;
            }
            q.setRenderHint(QPainter::Antialiasing);
            q.setPen(QPen(QColor(230, 90, 40), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            QPainterPath path(QPointF(4, 150));
            for (int x = 8; x < 396; x += 7)
                path.lineTo(x, 80 + 60 * std::sin(x / 23.0));
            q.fillPath(path, QColor(40, 120, 230, 90));
            q.drawPath(path);
        };
        QImage want = pool_busy ? QImage(32, 32, QImage::Format_ARGB32_Premultiplied)
                                : QImage(400, 200, QImage::Format_ARGB32_Premultiplied);
        want.fill(QColor(20, 22, 30));
        QImage got = want.copy();
        {
            QPainter q(&want);
            paint(q);
        }
        QVERIFY(got != want);
        QThreadPool* pool = QThreadPool::globalInstance();
        QSemaphore hold, held;
        const int threads = pool->maxThreadCount();
        auto let_go = qScopeGuard([&] {
            hold.release(threads);
            pool->waitForDone();
        });
        if (pool_busy) {
            for (int i = 0; i < threads; ++i)
                pool->start([&hold, &held] {
                    held.release();
                    hold.acquire();
                });
            QVERIFY(held.tryAcquire(threads, 10000));
        }
        const bool pooled = paint_pooled(got, paint);
        QCOMPARE(pooled, !pool_busy);
        QCOMPARE(painted_on == here, pool_busy);
        QCOMPARE(got, want);
    }

    // ---- buttons --------------------------------------------------------------------------------

    void gradient_button_shadow_follows_enabled() {
        GradientButton b("Apply");
        QVERIFY(b.shadow());
        QVERIFY(b.shadow()->isEnabled());
        QCOMPARE(b.shadow()->color(), theme::qcolor(theme::accent(), 110));
        b.setEnabled(false);
        QVERIFY(!b.shadow()->isEnabled());
        b.resize(140, 42);
        QVERIFY(holds_colour(shot(&b), theme::CARD_2, 2)); // the grey disabled face
        b.setEnabled(true);
        QVERIFY(b.shadow()->isEnabled());
        GradientButton flat("Flat", {}, nullptr, {.glow = false});
        QVERIFY(!flat.shadow());
    }

    void button_size_hints() {
        GradientButton text_only("Apply");
        GradientButton with_icon("Apply", "zap");
        QCOMPARE(with_icon.sizeHint().width() - text_only.sizeHint().width(), 26);
        QCOMPARE(text_only.sizeHint().height(), 42);
        GhostButton icon_only("", "cog");
        QCOMPARE(icon_only.sizeHint().width(), 36 + 26);
        with_icon.set_icon_name("");
        QCOMPARE(with_icon.sizeHint(), text_only.sizeHint());
    }

    void ghost_without_fill_is_transparent_at_rest() {
        GhostButton b("Skip", {}, nullptr, {.fill = false});
        b.resize(120, 42);
        QCOMPARE(shot(&b).pixelColor(8, 21).alpha(), 0);
        GhostButton filled("Skip");
        filled.resize(120, 42);
        QVERIFY(shot(&filled).pixelColor(8, 21).alpha() > 0);
    }

    // ---- small controls -------------------------------------------------------------------------

    void chip_width_and_set() {
        Chip plain("Verified", theme::GREEN);
        Chip dotted("Verified", theme::GREEN, nullptr, {.dot = true});
        QCOMPARE(dotted.width() - plain.width(), 12);
        const int w = plain.width();
        plain.set(QString("Verified after restart"));
        QVERIFY(plain.width() > w);
        plain.set(std::nullopt, theme::AMBER);
        QCOMPARE(plain.text(), QString("Verified after restart"));
    }

    void toggle_slides_and_mirrors() {
        theme::apply_motion(true);
        Toggle t(true);
        QCOMPARE(t.pos(), 1.0);
        QSignalSpy spy(&t, &QAbstractButton::toggled);
        QTest::mouseClick(&t, Qt::LeftButton);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.first().first().toBool(), false);
        QCOMPARE(t.knob_animation()->duration(), 170);
        QCOMPARE(t.knob_animation()->state(), QAbstractAnimation::Running);
        QTRY_COMPARE(t.pos(), 0.0);

        // A view mirrors a stored state: signals blocked, knob set directly. No slide, no signal.
        spy.clear();
        {
            QSignalBlocker block(&t);
            t.setChecked(true);
        }
        t.set_pos(1.0);
        QCOMPARE(t.knob_animation()->state(), QAbstractAnimation::Stopped);
        QCOMPARE(spy.size(), 0);
        QCOMPARE(t.pos(), 1.0);
    }

    void disabled_toggle_is_grey() {
        QWidget root;
        auto* on = new Toggle(true, &root);
        auto* off = new Toggle(true, &root);
        off->setEnabled(false);
        const QImage a = shot(on);
        const QImage b = shot(off);
        QVERIFY(holds_colour(a, Qt::white, 3));
        QVERIFY(holds_colour(b, QColor(0x8A, 0x90, 0xA0), 3));
        // The accent track shows at 40 % of its opacity.
        QVERIFY(a.pixelColor(10, 12).blue() > b.pixelColor(10, 12).blue());
    }

    void segmented_set_index_data() {
        QTest::addColumn<QList<int>>("calls"); // index, emit (0/1) pairs
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("sent");
        QTest::newRow("starts on the first") << QList<int>{} << 0 << 0;
        QTest::newRow("quiet move") << QList<int>{1, 0} << 1 << 0;
        QTest::newRow("move with signal") << QList<int>{2, 1} << 2 << 1;
        QTest::newRow("already selected") << QList<int>{1, 0, 1, 1} << 1 << 0;
        QTest::newRow("outside the list") << QList<int>{5, 1, -1, 1} << 0 << 0;
    }
    void segmented_set_index() {
        QFETCH(QList<int>, calls);
        QFETCH(int, index);
        QFETCH(int, sent);
        Segmented s({"CPU", "GPU", "RAM"});
        QSignalSpy spy(&s, &Segmented::changed);
        for (int i = 0; i + 1 < calls.size(); i += 2)
            s.set_index(calls[i], calls[i + 1] != 0);
        QCOMPARE(s.index(), index);
        QCOMPARE(int(spy.size()), sent);
    }

    void segmented_press() {
        Segmented s({"CPU", "GPU", "RAM"});
        s.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s));
        QSignalSpy spy(&s, &Segmented::changed);
        QTest::mouseClick(&s, Qt::LeftButton, {}, QPoint(s.width() - 10, 15)); // on RAM
        QCOMPARE(s.index(), 2);
        QCOMPARE(spy.size(), 1);
        QTest::mouseClick(&s, Qt::LeftButton, {}, QPoint(s.width() - 10, 15)); // again: nothing
        QCOMPARE(spy.size(), 1);
        QTest::mouseClick(&s, Qt::LeftButton, {}, QPoint(1, 15)); // between segments: nothing
        QCOMPARE(spy.size(), 1);
        QCOMPARE(s.index(), 2);
    }

    void icon_badge_set_keeps_or_resets_stops() {
        IconBadge b("cpu", 40, {theme::GREEN});
        auto fill = [&] { return shot(&b).pixelColor(4, 20); };
        QVERIFY(colour_distance(fill(), theme::GREEN) < 10);
        b.set("info"); // name alone: stops stay
        QCOMPARE(b.name(), QString("info"));
        QVERIFY(colour_distance(fill(), theme::GREEN) < 10);
        b.set("info", std::nullopt); // nothing: back on the accent
        QVERIFY(colour_distance(fill(), theme::accent()) < 10);
        b.set("", QList<QColor>{theme::AMBER}); // empty name keeps the icon
        QCOMPARE(b.name(), QString("info"));
        QVERIFY(colour_distance(fill(), theme::AMBER) < 10);
    }

    void gradient_text_is_flat_accent() {
        GradientText t("Boost");
        t.resize(t.minimumWidth(), t.height());
        const QImage img = shot(&t);
        QVERIFY(holds_colour(img, theme::accent(), 0));
        QVERIFY(!holds_colour(img, theme::SIGNAL_LIGHT, 20));
    }

    // ---- a change of look at run time -----------------------------------------------------------

    void change_of_look_repaints_data() {
        QTest::addColumn<Factory>("make");
        QTest::newRow("Card") << Factory([] { return new Card; });
        QTest::newRow("Card with accent") << Factory([] { return new Card(nullptr, {.accent = true}); });
        QTest::newRow("GradientButton") << Factory([] { return new GradientButton("Apply", "zap"); });
        QTest::newRow("GhostButton") << Factory([] { return new GhostButton("Back"); });
        QTest::newRow("GhostButton without fill")
            << Factory([] { return new GhostButton("Open", {}, nullptr, {.fill = false}); });
        QTest::newRow("GhostButton toned") << Factory([] {
            auto* b = new GhostButton("Open", {}, nullptr, {.tone = theme::GREEN});
            return b;
        });
        QTest::newRow("Toggle on") << Factory([] { return new Toggle(true); });
        QTest::newRow("Toggle off") << Factory([] { return new Toggle(false); });
        QTest::newRow("CheckBox ticked") << Factory([] { return new CheckBox(true); });
        QTest::newRow("CheckBox unticked") << Factory([] { return new CheckBox(false); });
        QTest::newRow("Chip") << Factory([] { return new Chip("Live"); });
        QTest::newRow("Chip solid") << Factory(
            [] { return new Chip("Live", theme::GREEN, nullptr, {.solid = true}); });
        QTest::newRow("GradientText") << Factory([] { return new GradientText("Boost"); });
        QTest::newRow("Segmented") << Factory([] { return new Segmented({"Light", "Max"}); });
        QTest::newRow("Combo") << Factory([] {
            auto* c = new Combo;
            c->addItems({"14 days", "30 days"});
            return c;
        });
        QTest::newRow("IconBadge") << Factory([] { return new IconBadge("cpu"); });
        QTest::newRow("accent label") << Factory([] { return label("Signal", 16, std::nullopt, 700); });
        QTest::newRow("GradientBar") << Factory([] {
            auto* b = new GradientBar;
            b->set_value(0.6, false);
            return b;
        });
        QTest::newRow("GradientBar empty") << Factory([] { return new GradientBar; });
        QTest::newRow("Spinner") << Factory([] { return new Spinner; });
        QTest::newRow("Sparkline") << Factory([] {
            auto* s = new Sparkline(10, nullptr, {.fill = true});
            for (double v : {10, 60, 30, 80})
                s->push(v);
            return s;
        });
        QTest::newRow("Ring") << Factory([] {
            auto* r = new Ring("CPU");
            r->set(40);
            return r;
        });
        QTest::newRow("data_table") << Factory([] {
            QTableWidget* t = data_table({"When", "What"}, {90, 0}, 1);
            t->setRowCount(1);
            t->setItem(0, 0, new QTableWidgetItem("13 Sep"));
            t->setItem(0, 1, new QTableWidgetItem("Power plan"));
            return t;
        });
        QTest::newRow("StatTile") << Factory([] { return new StatTile("gauge", "Tweaks applied", "of 40"); });
        QTest::newRow("MetricRow") << Factory([] {
            auto* m = new MetricRow("CPU");
            m->set(30);
            m->set(50);
            return m;
        });
    }
    void change_of_look_repaints() {
        QFETCH(Factory, make);
        QWidget root;
        auto* layout = new QVBoxLayout(&root);
        QWidget* w = make();
        layout->addWidget(w);
        root.resize(std::max(w->sizeHint().width(), 200) + 20, std::max(w->sizeHint().height(), 24) + 20);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        // Through the parent, as the window paints it (a drop shadow is drawn by the parent).
        auto look = [&] { return shot(&root).copy(w->geometry()); };
        const QImage before = look();
        set_look("rose", "midnight", &root);
        const QImage after = look();
        QCOMPARE(after.size(), before.size());
        QVERIFY2(after != before, "the new accent and surface must show without a restart");
        // And back: the same pixels as at first, so nothing kept a stale copy.
        set_look("signal", "ink", &root);
        QCOMPARE(look(), before);
    }

    // ---- focus and Qt's own parts -----------------------------------------------------------------

    // A control that got the focus from the keyboard shows it; one clicked into focus does not.
    void focus_ring_shows_for_the_keyboard_data() {
        QTest::addColumn<Factory>("make");
        QTest::newRow("GradientButton") << Factory([] { return new GradientButton("Go", "zap"); });
        QTest::newRow("GhostButton") << Factory([] { return new GhostButton("Back", "chevleft"); });
        QTest::newRow("Toggle, off") << Factory([] { return new Toggle(false); });
        QTest::newRow("Toggle, on") << Factory([] { return new Toggle(true); });
        QTest::newRow("CheckBox") << Factory([] { return new CheckBox(false); });
    }
    void focus_ring_shows_for_the_keyboard() {
        QFETCH(Factory, make);
        QWidget root;
        auto* layout = new QHBoxLayout(&root);
        auto* first = new QLineEdit;
        layout->addWidget(first);
        QWidget* w = make();
        layout->addWidget(w);
        root.resize(320, 80);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        // Through the parent, as the window paints it (a drop shadow is drawn by the parent).
        auto look = [&] {
            QCoreApplication::processEvents();
            return shot(&root).copy(w->geometry());
        };
        first->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(first->hasFocus());
        const QImage plain = look();
        QTest::keyClick(first, Qt::Key_Tab);
        QTRY_VERIFY(w->hasFocus());
        QVERIFY(keyboard_focus(w));
        const QImage ring = look();
        QVERIFY2(ring != plain, "the keyboard focus must show");
        first->setFocus(Qt::OtherFocusReason);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() - 3, w->height() / 2));
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isCheckable()) b->toggle(); // back as it was
        QTRY_VERIFY(w->hasFocus());
        QVERIFY(!keyboard_focus(w));
        QCOMPARE(look(), plain);
    }

    // The drop-down list is the theme's from edge to edge: no bar of the platform's light colour
    // above or below it, and the chosen entry marked in the accent.
    void drop_down_list_on_the_theme() {
        QWidget root;
        auto* layout = new QVBoxLayout(&root);
        auto* combo = new Combo;
        combo->addItems({"All categories", "Performance", "Network", "Security trade-offs"});
        combo->setCurrentIndex(1);
        layout->addWidget(combo);
        layout->addStretch();
        root.resize(300, 300);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        combo->showPopup();
        QWidget* popup = combo->view()->window();
        QTRY_VERIFY(popup->isVisible());
        const QImage list = popup->grab().toImage();
        list.save(QStringLiteral(ZELTO_TEST_BIN_DIR "/drop_down_list.png"));
        QVERIFY(list.width() > 20 && list.height() > 20);
        // Above the first entry and below the last, inside the border: the raised fill only.
        int light = 0, marked = 0;
        for (int x = 2; x < list.width() - 2; ++x)
            for (int y : {2, 3, list.height() - 4, list.height() - 3})
                light += list.pixelColor(x, y).lightness() > 80;
        for (int y = 0; y < list.height(); ++y)
            for (int x = 0; x < list.width(); ++x)
                marked += colour_distance(list.pixelColor(x, y), theme::accent()) < 30;
        QCOMPARE(light, 0);
        QVERIFY2(marked > 20, "the chosen entry carries the accent mark");
        combo->hidePopup();
    }

    // Qt's own file dialog (used where no native one is there) reads light on dark, like the rest.
    void file_dialog_on_the_theme() {
        QFileDialog dialog(nullptr, "Export profile");
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.resize(760, 480);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY_PICTURE(&dialog, "file_dialog.png");
        const QColor back = dialog.grab().toImage().pixelColor(4, dialog.height() / 2);
        QVERIFY2(back.lightness() < 60, qPrintable(back.name()));
        dialog.close();
    }

    // The menu of a text field is the theme's too.
    void menus_on_the_theme() {
        QLineEdit edit("some text");
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        menu->popup(QPoint(10, 10));
        QTRY_VERIFY(menu->isVisible());
        const QImage img = menu->grab().toImage();
        const QColor back = img.pixelColor(img.width() / 2, img.height() - 3);
        QVERIFY2(colour_distance(back, theme::CARD_2) < 12, qPrintable(back.name()));
        menu->close();
    }
};

QTEST_MAIN(TstWidgets)
#include "tst_widgets.moc"
