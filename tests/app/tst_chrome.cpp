// The frame's hit test, the title bar's drag area, the icon rail and its avatar.
#include "app/config.h"
#include "app/main/chrome.h"
#include "app/main/context.h"
#include "app/main/window.h"
#include "app/startup.h"
#include "app/theme.h"
#include "app/widgets/basics.h"
#include "app/widgets/gauges.h"
#include "testlib/testlib.h"

#include <QApplication>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTextDocumentFragment>
#include <QVariantAnimation>

using namespace zelto;

Q_DECLARE_METATYPE(zelto::HitCode)

class TestChrome : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::TempMachine> m_pc;
    std::unique_ptr<Settings> m_settings;

    std::unique_ptr<MainWindow> window(const QJsonObject& session = {{"name", "Developer"}, {"id", "dev"}}) {
        return std::make_unique<MainWindow>(*m_settings, session);
    }

private slots:
    void init() {
        m_pc = std::make_unique<testing::TempMachine>();
        m_settings = std::make_unique<Settings>();
        theme::apply_motion(false);
    }
    void cleanup() {
        m_settings.reset();
        m_pc.reset();
    }

    void resize_border_follows_the_pixel_ratio_data() {
        QTest::addColumn<double>("dpr");
        QTest::addColumn<int>("border");
        QTest::newRow("1") << 1.0 << 6;
        QTest::newRow("1.25: 7.5 goes to the even 8") << 1.25 << 8;
        QTest::newRow("1.5") << 1.5 << 9;
        QTest::newRow("1.75: 10.5 goes to the even 10") << 1.75 << 10;
        QTest::newRow("2") << 2.0 << 12;
        QTest::newRow("0.5 is held at 4") << 0.5 << 4;
        QTest::newRow("0.25 is held at 4") << 0.25 << 4;
    }
    void resize_border_follows_the_pixel_ratio() {
        QFETCH(double, dpr);
        QFETCH(int, border);
        QCOMPARE(resize_border(dpr), border);
    }

    // The window spans 100..1100 by 200..900 on the screen (right and bottom just outside).
    void hit_test_table_data() {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<double>("dpr");
        QTest::addColumn<bool>("maximised");
        QTest::addColumn<bool>("caption");
        QTest::addColumn<HitCode>("expected");
        QTest::newRow("top-left corner") << 100 << 200 << 1.0 << false << false << HTTOPLEFT;
        QTest::newRow("top-right corner") << 1099 << 205 << 1.0 << false << false << HTTOPRIGHT;
        QTest::newRow("bottom-left corner") << 105 << 899 << 1.0 << false << false << HTBOTTOMLEFT;
        QTest::newRow("bottom-right corner") << 1095 << 895 << 1.0 << false << false << HTBOTTOMRIGHT;
        QTest::newRow("left edge") << 105 << 500 << 1.0 << false << false << HTLEFT;
        QTest::newRow("just inside the left border") << 106 << 500 << 1.0 << false << false << HT_DEFAULT;
        QTest::newRow("right edge") << 1094 << 500 << 1.0 << false << false << HTRIGHT;
        QTest::newRow("just inside the right border") << 1093 << 500 << 1.0 << false << false << HT_DEFAULT;
        QTest::newRow("top edge beats the caption") << 600 << 203 << 1.0 << false << true << HTTOP;
        QTest::newRow("bottom edge") << 600 << 894 << 1.0 << false << false << HTBOTTOM;
        QTest::newRow("wider border at 1.75") << 109 << 500 << 1.75 << false << false << HTLEFT;
        QTest::newRow("past the wider border") << 110 << 500 << 1.75 << false << false << HT_DEFAULT;
        QTest::newRow("caption") << 600 << 220 << 1.0 << false << true << HTCAPTION;
        QTest::newRow("over a window button") << 1060 << 220 << 1.0 << false << false << HT_DEFAULT;
        QTest::newRow("maximised: no edges") << 100 << 200 << 1.0 << true << false << HT_DEFAULT;
        QTest::newRow("maximised: caption still moves") << 101 << 201 << 1.0 << true << true << HTCAPTION;
        QTest::newRow("inside") << 600 << 500 << 1.0 << false << false << HT_DEFAULT;
    }
    void hit_test_table() {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(double, dpr);
        QFETCH(bool, maximised);
        QFETCH(bool, caption);
        QFETCH(HitCode, expected);
        QCOMPARE(hit_test(FrameRect{100, 200, 1100, 900}, x, y, dpr, maximised, caption), expected);
    }

    // A 1920 by 1080 monitor whose work area ends above a 40-pixel taskbar; the frame is 8 pixels.
    void maximised_client_ends_at_the_work_area_data() {
        QTest::addColumn<QRect>("proposed");
        QTest::addColumn<bool>("known");
        QTest::addColumn<QRect>("work");
        QTest::addColumn<QRect>("client");
        const QRect work(0, 0, 1920, 1040);
        QTest::newRow("placed by Windows: the frame beyond every edge is cut")
            << QRect(-8, -8, 1936, 1056) << true << work << work;
        QTest::newRow("fitted to the work area already: nothing is cut") << work << true << work << work;
        QTest::newRow("taskbar on the left")
            << QRect(52, -8, 1876, 1096) << true << QRect(60, 0, 1860, 1080) << QRect(60, 0, 1860, 1080);
        QTest::newRow("second monitor to the right")
            << QRect(1912, -8, 2576, 1456) << true << QRect(1920, 0, 2560, 1440)
            << QRect(1920, 0, 2560, 1440);
        QTest::newRow("no monitor known: the frame is cut")
            << QRect(-8, -8, 1936, 1056) << false << QRect() << QRect(0, 0, 1920, 1040);
        QTest::newRow("work area elsewhere: the frame is cut")
            << QRect(-8, -8, 1936, 1056) << true << QRect(5000, 0, 100, 100) << QRect(0, 0, 1920, 1040);
    }
    void maximised_client_ends_at_the_work_area() {
        QFETCH(QRect, proposed);
        QFETCH(bool, known);
        QFETCH(QRect, work);
        QFETCH(QRect, client);
        const auto frame = [](const QRect& r) {
            return FrameRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
        };
        const FrameRect got = maximised_client(
            frame(proposed), known ? std::optional<FrameRect>(frame(work)) : std::nullopt, 8, 8);
        QCOMPARE(QRect(got.left, got.top, got.right - got.left, got.bottom - got.top), client);
    }

    // A maximised window that covers the whole screen (no taskbar, or one that hides itself) is
    // full screen to Qt: the button still offers to restore it, and does.
    void max_button_restores_a_window_covering_the_screen() {
        auto win = window();
        win->show();
        QVERIFY(QTest::qWaitForWindowExposed(win.get()));
        win->showFullScreen();
        QTRY_VERIFY(win->isFullScreen());
        QTRY_COMPARE(win->title->max_btn->icon_name(), QStringLiteral("restore"));
        win->title->max_btn->click();
        QTRY_VERIFY(!win->isFullScreen());
        QVERIFY(!win->isMaximized());
        QCOMPARE(win->title->max_btn->icon_name(), QStringLiteral("max"));
        win->title->max_btn->click();
        QTRY_VERIFY(win->isMaximized());
        QCOMPARE(win->title->max_btn->icon_name(), QStringLiteral("restore"));
    }

    void hit_edges_of_every_answer() {
        QCOMPARE(hit_edges(HTTOPLEFT), Qt::TopEdge | Qt::LeftEdge);
        QCOMPARE(hit_edges(HTBOTTOMRIGHT), Qt::BottomEdge | Qt::RightEdge);
        QCOMPARE(hit_edges(HTRIGHT), Qt::Edges(Qt::RightEdge));
        QCOMPARE(hit_edges(HTCAPTION), Qt::Edges());
        QCOMPARE(hit_edges(HT_DEFAULT), Qt::Edges());
    }

    // The window buttons are no drag area; the wordmark and the empty bar are.
    void drag_area_leaves_the_window_buttons_out() {
        auto w = window();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        TitleBar* bar = w->title;
        const QPoint on_button = bar->close_btn->geometry().center();
        const QPoint on_wordmark = bar->wordmark->geometry().center();
        const QPoint empty(bar->width() / 2, bar->height() / 2);
        QVERIFY(!bar->is_drag_area(on_button));
        QVERIFY(!bar->is_drag_area(bar->min_btn->geometry().center()));
        QVERIFY(bar->is_drag_area(on_wordmark));
        QVERIFY(bar->is_drag_area(empty));
        QVERIFY(!bar->is_drag_area(QPoint(-1, 5)));
        // The window's own coordinates: the bar sits inside the 1-pixel margin.
        QVERIFY(w->_is_caption(bar->mapTo(w.get(), empty)));
        QVERIFY(!w->_is_caption(bar->mapTo(w.get(), on_button)));
        QVERIFY(!w->_is_caption(QPoint(w->width() / 2, w->height() / 2)));
    }

    // A press on the drag area becomes a move only once the left button, still held, has taken the
    // pointer the platform's drag distance away; a click that did not move is no move at all.
    void a_press_becomes_a_drag_only_after_real_motion_data() {
        QTest::addColumn<QPoint>("now");
        QTest::addColumn<Qt::MouseButtons>("buttons");
        QTest::addColumn<bool>("drag");
        const Qt::MouseButtons left = Qt::LeftButton;
        QTest::newRow("not moved") << QPoint(100, 20) << left << false;
        QTest::newRow("a pixel of jitter") << QPoint(101, 20) << left << false;
        QTest::newRow("just short of the distance") << QPoint(103, 21) << left << false;
        QTest::newRow("the distance, across") << QPoint(110, 20) << left << true;
        QTest::newRow("the distance, diagonally") << QPoint(105, 25) << left << true;
        QTest::newRow("the distance, backwards") << QPoint(90, 20) << left << true;
        QTest::newRow("moved with the button already up") << QPoint(160, 60) << Qt::MouseButtons() << false;
        QTest::newRow("moved with another button")
            << QPoint(160, 60) << Qt::MouseButtons(Qt::RightButton) << false;
        QTest::newRow("moved with left and another") << QPoint(160, 60) << (left | Qt::RightButton) << true;
    }
    void a_press_becomes_a_drag_only_after_real_motion() {
        QFETCH(QPoint, now);
        QFETCH(Qt::MouseButtons, buttons);
        QFETCH(bool, drag);
        QCOMPARE(press_became_drag(QPoint(100, 20), now, buttons, 10), drag);
    }

    // Through the real title bar: a click, a double-click and a press with a pixel of jitter start no
    // move (the window never sticks to the pointer); the double-click maximises and restores; a
    // real drag hands one move to the system.
    void the_title_bar_moves_only_on_a_real_drag() {
        auto w = window();
        w->resize(1240, 800);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        TitleBar* bar = w->title;
        QSignalSpy moves(bar, &TitleBar::move_started);
        const QPoint at(bar->width() / 2, bar->height() / 2);
        const auto drag_to = [bar](const QPoint& pos, Qt::MouseButtons buttons) {
            QMouseEvent e(QEvent::MouseMove, QPointF(pos), bar->mapToGlobal(QPointF(pos)), Qt::NoButton,
                          buttons, Qt::NoModifier);
            QApplication::sendEvent(bar, &e);
        };
        QTest::mouseClick(bar, Qt::LeftButton, {}, at);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->wordmark->geometry().center());
        QCOMPARE(moves.count(), 0);
        QVERIFY(!w->isMaximized());

        QTest::mouseDClick(bar, Qt::LeftButton, {}, at);
        QTRY_VERIFY(w->isMaximized());
        QCOMPARE(moves.count(), 0);
        QTest::mouseDClick(bar, Qt::LeftButton, {}, at);
        QTRY_VERIFY(!w->isMaximized());
        QCOMPARE(moves.count(), 0);

        // After a double-click the window still takes the mouse: a rail entry answers a press.
        QTest::mousePress(w->rail->button("debloat"), Qt::LeftButton);
        QCOMPARE(w->current_page(), QStringLiteral("debloat"));

        QTest::mousePress(bar, Qt::LeftButton, {}, at);
        drag_to(at + QPoint(1, 0), Qt::LeftButton);
        QCOMPARE(moves.count(), 0);
        drag_to(at + QPoint(QApplication::startDragDistance() + 1, 0), Qt::LeftButton);
        QCOMPARE(moves.count(), 1);
        drag_to(at + QPoint(3 * QApplication::startDragDistance() + 4, 6), Qt::LeftButton);
        QCOMPARE(moves.count(), 1);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, at + QPoint(40, 6));

        // A press on a window button is no drag, however far the pointer goes.
        const QPoint on_button = bar->min_btn->geometry().center();
        QTest::mousePress(bar->min_btn, Qt::LeftButton);
        drag_to(on_button + QPoint(-60, 0), Qt::LeftButton);
        QCOMPARE(moves.count(), 1);
        QTest::mouseRelease(bar->min_btn, Qt::LeftButton, {}, QPoint(-60, 10));
        QVERIFY(!w->isMinimized());
    }

    // One font for everything: menus (the tray's too), tables, their headers and tooltips take the
    // kit's font once the program's look is in place, whatever fonts the platform names for them.
    void every_widget_class_takes_the_application_font_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("a menu") << "menu";
        QTest::newRow("the tray menu") << "tray";
        QTest::newRow("a table's cells") << "table";
        QTest::newRow("a table's header") << "header";
        QTest::newRow("a tooltip") << "tip";
    }
    void every_widget_class_takes_the_application_font() {
        QFETCH(QString, what);
        _apply_app_style(*qApp, *m_settings);
        const QFont app = QApplication::font();
        QCOMPARE(app.family(), theme::UI);
        QCOMPARE(app.pixelSize(), 13);
        auto w = window();
        QMenu menu;
        menu.addAction("Copy");
        QTableWidget* table = data_table({"Name", "Size"});
        table->setParent(w.get());
        QWidget* subject = nullptr;
        if (what == "menu") subject = &menu;
        if (what == "tray") subject = w->tray_menu;
        if (what == "table") subject = table;
        if (what == "header") subject = table->horizontalHeader();
        std::unique_ptr<QWidget> tip;
        if (what == "tip") {
            // Qt's tooltip label is a QLabel of the class QTipLabel.
            tip = std::make_unique<QLabel>();
            subject = tip.get();
            QCOMPARE(QApplication::font("QTipLabel").family(), app.family());
        }
        QVERIFY(subject);
        subject->ensurePolished();
        QCOMPARE(subject->font().family(), app.family());
        QCOMPARE(QFontInfo(subject->font()).family(), QFontInfo(app).family());
        // (the header's sections take their size and weight from the table's stylesheet, in this face)
        QCOMPARE(subject->font().pixelSize(), 13);
        for (const char* cls : {"QMenu", "QMenuBar", "QAbstractItemView", "QHeaderView", "QTipLabel",
                                "QMessageBox", "QPushButton", "QLabel"})
            QVERIFY2(QApplication::font(cls) == app, cls);
    }

    void rail_entries_in_order_without_health_and_recovery() {
        auto w = window();
        QCOMPARE(w->rail->keys(),
                 (QStringList{"dashboard", "optimize", "liveboost", "debloat", "toolbox", "tweaks", "settings"}));
        QCOMPARE(w->rail->captions().size(), 2);
        QCOMPARE(w->rail->captions().at(0)->text(), QStringLiteral("GENERAL"));
        QCOMPARE(w->rail->captions().at(1)->text(), QStringLiteral("TOOLS"));
        QVERIFY(w->rail->button("dashboard")->active());
        w->navigate("health");
        for (const QString& key : w->rail->keys()) QVERIFY2(!w->rail->button(key)->active(), qPrintable(key));
        w->navigate("tweaks");
        QVERIFY(w->rail->button("tweaks")->active());
        QVERIFY(!w->rail->button("dashboard")->active());
    }

    void rail_entry_press_navigates() {
        auto w = window();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QTest::mousePress(w->rail->button("debloat"), Qt::LeftButton);
        QCOMPARE(w->current_page(), QStringLiteral("debloat"));
        QTest::mousePress(w->rail->avatar(), Qt::LeftButton);
        QCOMPARE(w->current_page(), QStringLiteral("settings"));
        QTest::mousePress(w->rail->button("toolbox"), Qt::RightButton);
        QCOMPARE(w->current_page(), QStringLiteral("settings"));
    }

    void rail_opens_at_once_without_motion() {
        auto w = window();
        NavRail* rail = w->rail;
        QCOMPARE(rail->width(), NavRail::NARROW);
        QVERIFY(rail->captions().at(0)->isHidden());
        QCOMPARE(rail->button("optimize")->toolTip(), QStringLiteral("Optimize"));
        QCOMPARE(rail->toggle()->toolTip(), QStringLiteral("Show page names"));
        rail->toggle_expanded();
        QCOMPARE(rail->width(), NavRail::WIDE);
        QVERIFY(!rail->captions().at(0)->isHidden());
        QVERIFY(rail->button("optimize")->toolTip().isEmpty());
        QVERIFY(rail->toggle()->toolTip().isEmpty());
        QCOMPARE(m_settings->flag("sidebar_expanded"), true);
        // A new window is built open.
        auto again = window();
        QCOMPARE(again->rail->width(), NavRail::WIDE);
        QVERIFY(again->rail->expanded());
    }

    // Closing before the opening animation ends starts from the current width; the opening's
    // end step never runs and the collapsed state is applied when the closing ends.
    void rail_reversed_mid_animation() {
        theme::apply_motion(true);
        auto w = window();
        NavRail* rail = w->rail;
        rail->toggle_expanded();
        QVERIFY(rail->animation());
        QVERIFY(!rail->captions().at(0)->isHidden()); // opening shows the captions at once
        QTRY_VERIFY(rail->width() > NavRail::NARROW + 10 && rail->width() < NavRail::WIDE);
        const int midway = rail->width();
        rail->toggle_expanded();
        QVERIFY(rail->animation());
        QCOMPARE(rail->animation()->startValue().toInt(), midway);
        QCOMPARE(rail->animation()->endValue().toInt(), NavRail::NARROW);
        QVERIFY(!rail->captions().at(0)->isHidden()); // hidden only once the rail has shrunk
        QTRY_COMPARE(rail->width(), NavRail::NARROW);
        QTRY_VERIFY(rail->captions().at(0)->isHidden());
        QCOMPARE(rail->button("optimize")->toolTip(), QStringLiteral("Optimize"));
        QCOMPARE(m_settings->flag("sidebar_expanded"), false);
        theme::apply_motion(false);
    }

    void openness_of_entry_widths_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("open");
        QTest::newRow("collapsed entry") << 56 << 0.0;
        QTest::newRow("threshold") << 90 << 0.0;
        QTest::newRow("half") << 135 << 0.5;
        QTest::newRow("open entry") << 196 << 1.0;
    }
    void openness_of_entry_widths() {
        QFETCH(int, width);
        QFETCH(double, open);
        QCOMPARE(openness(width), open);
    }

    void avatar_names_and_letters_data() {
        QTest::addColumn<QJsonObject>("session");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("letters");
        QTest::newRow("guest") << QJsonObject{{"guest", true}, {"name", "Guest"}} << "Guest" << "G";
        QTest::newRow("guest without a name") << QJsonObject{{"guest", true}} << "Guest" << "G";
        QTest::newRow("account") << QJsonObject{{"id", "7"}, {"name", "Ada Lovelace"}} << "Ada Lovelace" << "AL";
        QTest::newRow("account without a name") << QJsonObject{{"id", "7"}} << "Account" << "A";
        // The provider's name for the account is text, whatever it looks like.
        QTest::newRow("name with markup")
            << QJsonObject{{"id", "7"}, {"name", "<b>Eve</b> <img src='x'>"}} << "<b>Eve</b> <img src='x'>"
            << "BI";
        QTest::newRow("name with an entity")
            << QJsonObject{{"id", "7"}, {"name", "Tom &amp;  Jerry"}} << "Tom &amp;  Jerry"
            << "TA";
    }
    void avatar_names_and_letters() {
        QFETCH(QJsonObject, session);
        QFETCH(QString, name);
        QFETCH(QString, letters);
        auto w = window(session);
        _RailAvatar* avatar = w->rail->avatar();
        QCOMPARE(avatar->name(), name);
        QCOMPARE(avatar->letters(), letters);
        QVERIFY(!avatar->has_picture());
        // What the tooltip shows: Qt reads a tip that looks like markup as rich text.
        const QString tip = avatar->toolTip();
        QCOMPARE(Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip, name);
        QCOMPARE(avatar->size(), QSize(56, 40));
        w->rail->toggle_expanded();
        QCOMPARE(avatar->size(), QSize(180, 40));
        QVERIFY(avatar->toolTip().isEmpty());
    }

    // The backdrop is painted once per size and look, then only copied.
    void backdrop_follows_the_accent() {
        const QColor surface = theme::BG;
        const QImage first = paint_backdrop(QSize(200, 100), 1.0, surface, QColor(0x3D, 0x5A, 0xFE));
        const QImage second = paint_backdrop(QSize(200, 100), 1.0, surface, QColor(0xF3, 0x4B, 0x4B));
        QCOMPARE(first.size(), QSize(200, 100));
        QVERIFY(!first.hasAlphaChannel());
        // Under the top right light the accent shows.
        QVERIFY(second.pixelColor(195, 2) != first.pixelColor(195, 2));
    }

    // The grid's lines are lighter than the surface between them and fade away from the top right;
    // where two lines cross the pixel is as light as on either line, not twice as light.
    void backdrop_grid_lines() {
        const QColor surface(0x10, 0x10, 0x10);
        const QColor black(0, 0, 0);
        const QImage img = paint_backdrop(QSize(440, 440), 1.0, surface, black);
        auto lum = [&](int x, int y) { return img.pixelColor(x, y).red(); };
        // Line pixels: columns and rows at 0, 44, 88 ...; 20 is between lines.
        QVERIFY(lum(352, 20) > lum(350, 20));
        QVERIFY(lum(352, 20) - lum(350, 20) > lum(88, 20) - lum(90, 20));
        QVERIFY(std::abs(lum(352, 44) - lum(352, 45)) <= 1);
        QVERIFY(std::abs(lum(352, 44) - lum(353, 44)) <= 1);
    }
};

QTEST_MAIN(TestChrome)
#include "tst_chrome.moc"
