/*
 * Checks the theme code by calling its functions and reading back the theme's colours, fonts,
 * gradients and stylesheet. The look is shared state in the theme namespace: the apply functions
 * change it and report whether anything really changed, and the other functions read it when
 * called. init() therefore resets accent, surface and motion before each case and each data row,
 * so a case may leave the look changed. Font families are not part of that reset, so what
 * init_fonts() picks stays for the cases that run after it.
 */
#include "app/theme.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QLineEdit>
#include <QtTest>

using namespace zelto;

namespace {

// Comparing colours as text makes a failed QCOMPARE print both hex codes. The text carries no
// alpha, so transparency has to be compared separately.
QString h(const QColor& c) {
    return theme::hex(c);
}

} // namespace

// Qt Test runs the private slots in the order they are declared and feeds a slot from the one of
// the same name ending in _data. The row builder runs once, before init() is called for its first
// row, so it still sees the look left by the previous case.
class TstTheme : public QObject {
    Q_OBJECT

private slots:
    // Every case starts from the look at load.
    void init() {
        // The results are ignored because they depend on what the previous case left: true after a
        // change, false if the default was still set.
        theme::apply_accent("signal");
        theme::apply_surface("ink");
        theme::apply_motion(true);
    }

    void accent_falls_back_to_signal_data() {
        // An optional key keeps "no key" apart from "empty key"; both must end at the default. The
        // type here must match the one in QFETCH exactly.
        QTest::addColumn<std::optional<QString>>("key");
        QTest::newRow("unknown key") << std::optional<QString>("teal");
        QTest::newRow("empty key") << std::optional<QString>("");
        QTest::newRow("no key") << std::optional<QString>();
    }
    void accent_falls_back_to_signal() {
        QFETCH(std::optional<QString>, key);
        // Already the default: nothing changes.
        QVERIFY(!theme::apply_accent(key));
        // Qt also has a SIGNAL macro, but it takes arguments, so the bare name with no opening
        // parenthesis after it is left alone.
        QCOMPARE(h(theme::SIGNAL), QString("#4F6BFF"));
        // From another accent the fallback is a change back to the default.
        QVERIFY(theme::apply_accent("cyan"));
        // Going through cyan first matters: with signal still set, this call would return false
        // and prove nothing about the fallback.
        QVERIFY(theme::apply_accent(key));
        QCOMPARE(h(theme::accent()), QString("#4F6BFF"));
        QCOMPARE(h(theme::SIGNAL_LIGHT), QString("#8397FF"));
    }

    // Each light value is the colour mixed 30 percent toward white and cut to whole numbers. For
    // violet, red is 0x8B = 139, and 139 + 116 * 0.3 = 173.8, cut to 173 = 0xAD.
    void accent_rows_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("light");
        QTest::newRow("violet") << "violet"
                                << "#8B5CF6"
                                << "#AD8CF8";
        QTest::newRow("cyan") << "cyan"
                              << "#22B8CF"
                              << "#64CDDD";
        QTest::newRow("rose") << "rose"
                              << "#E5487F"
                              << "#EC7EA5";
    }
    void accent_rows() {
        QFETCH(QString, key);
        QFETCH(QString, color);
        QFETCH(QString, light);
        QVERIFY(theme::apply_accent(key));
        // These five names all carry the one accent colour. Going through pointers reads the
        // theme's own variables after the change, so a name that apply_accent() forgot to update
        // fails here.
        for (const QColor* name :
             {&theme::SIGNAL, &theme::BLUE, &theme::PERI, &theme::VIOLET, &theme::MAGENTA})
            QCOMPARE(h(*name), color);
        QCOMPARE(h(theme::SIGNAL_LIGHT), light);
        QCOMPARE(h(theme::grad().first), color);
        QCOMPARE(h(theme::grad().second), light);
        // The same key again changes nothing.
        QVERIFY(!theme::apply_accent(key));
        QCOMPARE(h(theme::SIGNAL_LIGHT), light);
        // And back.
        QVERIFY(theme::apply_accent("signal"));
        QCOMPARE(h(theme::BLUE), QString("#4F6BFF"));
        QCOMPARE(h(theme::SIGNAL_LIGHT), QString("#8397FF"));
        QCOMPARE(h(theme::GRADIENT.second), QString("#8397FF"));
    }

    // The order is compared as well as the content, so adding, moving or renaming an entry in
    // either table means updating these lists.
    void accent_table_order() {
        QStringList keys;
        for (const auto& a : theme::ACCENTS)
            keys << a.key;
        QCOMPARE(keys, QStringList({"signal", "violet", "cyan", "rose"}));
        QStringList surfaces;
        for (const auto& s : theme::SURFACES)
            surfaces << s.key + ":" + s.label;
        QCOMPARE(surfaces, QStringList({"ink:Ink", "midnight:Midnight", "carbon:Carbon"}));
    }

    void surface_changes() {
        QVERIFY(theme::apply_surface("carbon"));
        QCOMPARE(h(theme::BG), QString("#000000"));
        QCOMPARE(h(theme::SIDEBAR), QString("#000000"));
        QCOMPARE(h(theme::LINE_STRONG), QString("#282B31"));
        QVERIFY(!theme::apply_surface("carbon"));
        QVERIFY(theme::apply_surface("midnight"));
        QCOMPARE(h(theme::CARD_2), QString("#171D2B"));
        // An unknown key is ink.
        QVERIFY(theme::apply_surface("paper"));
        QCOMPARE(h(theme::BG), QString("#0C0D10"));
        QCOMPARE(h(theme::TRACK), QString("#20232A"));
        QVERIFY(!theme::apply_surface("paper"));
    }

    void motion() {
        // init() has already switched motion on, so asking for it again is no change.
        QVERIFY(!theme::apply_motion(true));
        QVERIFY(theme::apply_motion(false));
        QVERIFY(!theme::MOTION);
        QVERIFY(!theme::apply_motion(false));
        QVERIFY(theme::apply_motion(true));
        QVERIFY(theme::MOTION);
    }

    // Sizes go to the nearest whole pixel and a half goes to the even neighbour: 12.5 gives 12,
    // while 11.5 gives 12 too. Plain rounding up would give 13 and 11 for 12.5 and 10.5. The
    // result never drops below 1, since 0.5 would otherwise round to 0.
    void font_size_data() {
        QTest::addColumn<double>("px");
        QTest::addColumn<int>("size");
        QTest::newRow("12.5") << 12.5 << 12;
        QTest::newRow("11.5") << 11.5 << 12;
        QTest::newRow("10.5") << 10.5 << 10;
        QTest::newRow("13.5") << 13.5 << 14;
        QTest::newRow("9.5") << 9.5 << 10;
        QTest::newRow("12.6") << 12.6 << 13;
        QTest::newRow("0.2") << 0.2 << 1;
        QTest::newRow("0.5 is at least 1") << 0.5 << 1;
    }
    void font_size() {
        QFETCH(double, px);
        QFETCH(int, size);
        QCOMPARE(theme::font(px).pixelSize(), size);
    }

    // Weights snap to the nearest hundred, with halves going to the even one, and stay within 100
    // to 900. So 650 is 6.5 hundreds and becomes 600, 750 is 7.5 and becomes 800, 40 is raised to
    // 100 and 1000 is lowered to 900.
    void font_weight_data() {
        QTest::addColumn<double>("weight");
        QTest::addColumn<int>("expected");
        QTest::newRow("400") << 400.0 << 400;
        QTest::newRow("650") << 650.0 << 600;
        QTest::newRow("750") << 750.0 << 800;
        QTest::newRow("40") << 40.0 << 100;
        QTest::newRow("1000") << 1000.0 << 900;
        QTest::newRow("649.9 is cut first") << 649.9 << 600;
        QTest::newRow("QFont::Bold") << double(QFont::Bold) << 700;
    }
    void font_weight() {
        QFETCH(double, weight);
        QFETCH(int, expected);
        QCOMPARE(int(theme::font(13, weight).weight()), expected);
    }

    void font_family_and_options() {
        QCOMPARE(theme::font(13).family(), theme::UI);
        QCOMPARE(theme::font(13, 400, {.display = true}).family(), theme::DISPLAY);
        // With both options set, mono wins over display.
        QCOMPARE(theme::font(11.5, 500, {.display = true, .mono = true}).family(), theme::MONO);
        QFont spaced = theme::font(11, 600, {.spacing = 1.5});
        QCOMPARE(spaced.letterSpacingType(), QFont::AbsoluteSpacing);
        QCOMPARE(spaced.letterSpacing(), 1.5);
        QCOMPARE(theme::font(13).hintingPreference(), QFont::PreferNoHinting);
        QFont num = theme::num_font(20);
        QCOMPARE(num.family(), theme::DISPLAY);
        QCOMPARE(int(num.weight()), 500);
        QCOMPARE(num.pixelSize(), 20);
    }

    // After init_fonts every family is one the system really has, and MONO is monospaced.
    void init_fonts_picks_installed_families() {
        theme::init_fonts();
        const QStringList installed = QFontDatabase::families();
        // The skip comes after init_fonts() has run, so the call itself is still exercised where
        // no fonts are installed.
        if (installed.isEmpty()) QSKIP("no font database on this platform");
        QVERIFY2(installed.contains(theme::UI), qPrintable(theme::UI));
        QVERIFY2(installed.contains(theme::DISPLAY), qPrintable(theme::DISPLAY));
        QVERIFY2(installed.contains(theme::MONO), qPrintable(theme::MONO));
        QVERIFY(QFontDatabase::isFixedPitch(theme::MONO));
        QVERIFY(!QFontDatabase::isFixedPitch(theme::UI));
    }

    void qcolor_alpha_data() {
        QTest::addColumn<std::optional<double>>("alpha");
        QTest::addColumn<int>("expected");
        QTest::newRow("none keeps the colour's own") << std::optional<double>() << 255;
        QTest::newRow("whole") << std::optional<double>(128) << 128;
        QTest::newRow("cut") << std::optional<double>(99.9) << 99;
        QTest::newRow("zero") << std::optional<double>(0) << 0;
    }
    void qcolor_alpha() {
        QFETCH(std::optional<double>, alpha);
        QFETCH(int, expected);
        QColor from_text = theme::qcolor(QString("#E5574B"), alpha);
        QColor from_object = theme::qcolor(theme::ALARM, alpha);
        // QColor equality includes alpha, so this shows that text and QColor input take the same
        // path, and that ALARM is #E5574B.
        QCOMPARE(from_text, from_object);
        QCOMPARE(from_text.alpha(), expected);
        // Alpha must leave the red, green and blue channels alone, even at 0, where the colour is
        // fully transparent.
        QCOMPARE(h(from_text), QString("#E5574B"));
    }

    void mix_channels() {
        // Channels are cut, not rounded: red is 79 + 176 * 0.3 = 131.8, which gives 131 = 0x83.
        // The ends of the range must return the first and the second colour exactly.
        QCOMPARE(h(theme::mix("#4F6BFF", "#FFFFFF", 0.3)), QString("#8397FF"));
        QCOMPARE(theme::mix(QColor(10, 20, 30), QColor("#FFFFFF"), 0.0), QColor(10, 20, 30));
        QCOMPARE(theme::mix(QColor(10, 20, 30), QColor("#FFFFFF"), 1.0), QColor(255, 255, 255));
        // Alpha blends too, cut toward zero.
        QCOMPARE(theme::mix(QColor(0, 0, 0, 0), QColor(0, 0, 0, 255), 0.5).alpha(), 127);
        QCOMPARE(h(theme::mix(theme::LINE_STRONG, theme::SIGNAL, 0.5)), QString("#3E4E9C"));
    }

    void linear_stops() {
        // With no colours given, the gradient runs from the accent to its light partner.
        QLinearGradient none = theme::linear(0, 0, 0, 10);
        QCOMPARE(none.stops().size(), 2);
        QCOMPARE(none.stops()[0], QGradientStop(0.0, theme::SIGNAL));
        QCOMPARE(none.stops()[1], QGradientStop(1.0, theme::SIGNAL_LIGHT));
        QCOMPARE(none.start(), QPointF(0, 0));
        QCOMPARE(none.finalStop(), QPointF(0, 10));

        // One stop paints a single colour.
        QLinearGradient one = theme::linear(0, 0, 10, 0, {"#2FBF7E"}, 40);
        QCOMPARE(one.stops().size(), 1);
        QCOMPARE(one.stops()[0].first, 0.0);
        QCOMPARE(one.stops()[0].second, QColor(0x2F, 0xBF, 0x7E, 40));

        // Stops are spread evenly from 0 to 1, so the middle one of three lands on 0.5. QColor and
        // text can be mixed in one list.
        QLinearGradient three = theme::linear(0, 0, 10, 0, {theme::GREEN, QString("#C9963F"), theme::ALARM});
        QCOMPARE(three.stops().size(), 3);
        QCOMPARE(three.stops()[1], QGradientStop(0.5, theme::AMBER));
        QCOMPARE(three.stops()[2], QGradientStop(1.0, theme::ALARM));

        // The accent pair is read when called, not when the look was first set.
        theme::apply_accent("rose");
        QCOMPARE(theme::linear(0, 0, 1, 1).stops()[0].second, QColor("#E5487F"));
    }

    void load_color_data() {
        QTest::addColumn<std::optional<double>>("pct");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no value") << std::optional<double>() << h(theme::TEXT_3);
        // The accent is written out because these rows are built before init() runs. In a full run
        // linear_stops has just left rose set, and reading SIGNAL here would give #E5487F, while
        // the case itself runs with signal.
        QTest::newRow("0") << std::optional<double>(0) << "#4F6BFF";
        QTest::newRow("74.9") << std::optional<double>(74.9) << "#4F6BFF";
        // Each limit belongs to the higher band: below 75 is the accent, from 75 up to but not
        // including 90 is AMBER, and from 90 on is ALARM.
        QTest::newRow("75") << std::optional<double>(75) << h(theme::AMBER);
        QTest::newRow("89.9") << std::optional<double>(89.9) << h(theme::AMBER);
        QTest::newRow("90") << std::optional<double>(90) << h(theme::ALARM);
        QTest::newRow("100") << std::optional<double>(100) << h(theme::ALARM);
    }
    void load_color() {
        QFETCH(std::optional<double>, pct);
        QFETCH(QString, expected);
        QCOMPARE(h(theme::load_color(pct)), expected);
    }

    void load_color_follows_accent() {
        theme::apply_accent("violet");
        QCOMPARE(h(theme::load_color(10)), QString("#8B5CF6"));
    }

    void stylesheet_follows_changes() {
        // stylesheet() returns finished text, so after a change of surface or accent it has to be
        // called again.
        QString ink = theme::stylesheet();
        QVERIFY(ink.contains("QScrollBar::handle:vertical:hover { background: #3E4E9C; }"));
        QVERIFY(ink.contains("QToolTip { background: #181A1F;"));

        theme::apply_surface("midnight");
        theme::apply_accent("rose");
        QString css = theme::stylesheet();
        // #181A1F is the ink card colour, so finding it here would mean some rule did not follow
        // the surface.
        QVERIFY(!css.contains("#181A1F"));
        QVERIFY(css.contains("QToolTip { background: #171D2B;"));
        QVERIFY(css.contains("QComboBox { background: #171D2B;"));
        QVERIFY(css.contains("QComboBox QAbstractItemView { background: #171D2B;"));
        QVERIFY(css.contains("QLineEdit { background: #171D2B;"));
        QVERIFY(css.contains("QLineEdit:focus { border-color: #E5487F; }"));
        // The hover colour is halfway between the strong line colour and the accent. Red is (43 +
        // 229) / 2 = 136 = 0x88, and the whole result is #883E63.
        QString hover = h(theme::mix("#2B3448", "#E5487F", 0.5));
        QVERIFY(css.contains("QScrollBar::handle:vertical:hover { background: " + hover + "; }"));
        // The log view keeps its own fixed colours and uses the monospaced family.
        QVERIFY(css.contains("background: #0F1116"));
        QVERIFY(css.contains("color: #C2C7CF"));
        QVERIFY(css.contains("font-family: \"" + theme::MONO + "\""));
    }

    // The stylesheet must parse: a widget styled with it takes the colours it names.
    void stylesheet_applies() {
        QLineEdit edit;
        edit.setStyleSheet(theme::stylesheet());
        // Qt applies a stylesheet when the widget is polished, normally just before it is first
        // shown. This forces it, so the palette can be read without opening a window.
        edit.ensurePolished();
        QCOMPARE(edit.palette().color(QPalette::Text), theme::TEXT);
        QCOMPARE(edit.palette().color(QPalette::Base), theme::CARD_2);
    }
};

// Supplies main() with an application object, which the QLineEdit case needs. The class is
// declared in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TstTheme)
#include "tst_theme.moc"
