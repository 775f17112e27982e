/*
 * Keeps the tables of accents and surfaces and copies the chosen row into the process-wide colours
 * that painting code and the stylesheet read. The accent and surface functions look a row up, fall
 * back to the first one, overwrite the globals in place and report whether anything changed. The
 * helpers build fonts, colours and gradients from the globals as they stand at the call. The
 * stylesheet is plain text made from the same values, so after a change it has to be built and set
 * again. init_fonts has to run first, or fonts and stylesheet carry the families set at load.
 */
#include "app/theme.h"

#include <QFontDatabase>
#include <QStringList>
#include <QtGlobal>
#include <algorithm>
#include <cmath>

namespace zelto::theme {

// The first row doubles as the fallback of apply_accent and has the accent colour set at load.
// Keys have to be unique, since the lookup stops at the first match, and so do colours, since
// apply_accent tells rows apart by colour alone.
const std::vector<Accent> ACCENTS = {
    {"signal", "Signal", QColor(0x4F, 0x6B, 0xFF)},
    {"violet", "Violet", QColor(0x8B, 0x5C, 0xF6)},
    {"cyan", "Cyan", QColor(0x22, 0xB8, 0xCF)},
    {"rose", "Rose", QColor(0xE5, 0x48, 0x7F)},
};

// After key and label the colours follow the member order of Surface: BG, SIDEBAR, CARD, CARD_2,
// TRACK, LINE, LINE_STRONG. They share one type, so two swapped values would still compile and
// only show on screen. The first row has to match the values set at load, and each row needs a BG
// of its own, because apply_surface compares nothing else.
const std::vector<Surface> SURFACES = {
    {"ink", "Ink", QColor(0x0C, 0x0D, 0x10), QColor(0x0A, 0x0B, 0x0E), QColor(0x13, 0x15, 0x19),
     QColor(0x18, 0x1A, 0x1F), QColor(0x20, 0x23, 0x2A), QColor(0x23, 0x26, 0x2C), QColor(0x2E, 0x32, 0x3A)},
    {"midnight", "Midnight", QColor(0x0A, 0x0D, 0x14), QColor(0x08, 0x0A, 0x11), QColor(0x11, 0x16, 0x22),
     QColor(0x17, 0x1D, 0x2B), QColor(0x1E, 0x25, 0x34), QColor(0x21, 0x28, 0x39), QColor(0x2B, 0x34, 0x48)},
    {"carbon", "Carbon", QColor(0x00, 0x00, 0x00), QColor(0x00, 0x00, 0x00), QColor(0x0E, 0x0F, 0x11),
     QColor(0x14, 0x16, 0x19), QColor(0x1B, 0x1D, 0x21), QColor(0x1D, 0x1F, 0x23), QColor(0x28, 0x2B, 0x31)},
};

namespace {

// Nearest whole number, halves to the even neighbour (12.5 -> 12, 13.5 -> 14).
double round_half_even(double x) {
    // std::round sends halves away from zero, so 12.5 gives 13 here. Only an exact half is
    // corrected below: 12.5 / 2 is 6.25, which rounds to 6 and doubles to 12.
    double r = std::round(x);
    if (std::abs(x - std::trunc(x)) == 0.5) r = 2.0 * std::round(x / 2.0);
    return r;
}

// The comparison is exact: 600 is found, 600.5 is not and goes on to the rounding in font_weight.
bool is_qt_weight(double w) {
    static const int known[] = {QFont::Thin,   QFont::ExtraLight, QFont::Light,
                                QFont::Normal, QFont::Medium,     QFont::DemiBold,
                                QFont::Bold,   QFont::ExtraBold,  QFont::Black};
    return std::any_of(std::begin(known), std::end(known), [w](int k) { return w == k; });
}

int font_weight(double weight) {
    if (is_qt_weight(weight)) return int(weight);
    // The fraction is cut first, then the rest goes to the nearest hundred, halves to the even
    // one: 650 gives 6.5, then 6 and 600, while 750 gives 7.5, then 8 and 800. The clamp lifts
    // what rounds to 0, such as 40, to 100 and holds large values at 900.
    double hundreds = round_half_even(std::trunc(weight) / 100.0);
    return std::clamp(int(hundreds) * 100, 100, 900);
}

// The first candidate the font database holds under its exact name, else the fallback.
QString pick_family(const QStringList& installed, const QStringList& candidates, const QString& fallback) {
    // The order of the candidates decides, not that of the installed list, so the preferred family
    // has to come first.
    for (const QString& name : candidates)
        if (installed.contains(name)) return name;
    return fallback;
}

// The fixed colours labels are shown in, under the names the stylesheet's rules use.
const QList<QPair<QString, QColor>>& TONES() {
    // tone_of and stylesheet both read this list, so a name handed to a label has its rule. A
    // colour is reported under the first name that fits; RED has the value of ALARM and therefore
    // comes back as alarm.
    static const QList<QPair<QString, QColor>> tones{
        {"text2", TEXT_2},
        {"text3", TEXT_3},
        {"text4", TEXT_4},
        {"green", GREEN},
        {"alarm", ALARM},
        {"amber", AMBER},
        // A dialog's body text.
        {"body", QColor(0xC9, 0xCE, 0xDA)},
    };
    return tones;
}

} // namespace

// Whole colours are compared, alpha included, so a translucent TEXT_2 finds no name. The accent's
// own colour is not in the list either: a caller gets the accent tone by passing nothing.
QString tone_of(const std::optional<QColor>& colour) {
    if (!colour) return QStringLiteral("accent");
    for (const auto& [name, value] : TONES())
        if (value == *colour) return name;
    return {};
}

// The pointer leads into a constant table that never changes, so it stays valid while the program
// runs. Keys are matched exactly, case included.
const Accent* find_accent(const QString& key) {
    for (const Accent& a : ACCENTS)
        if (a.key == key) return &a;
    return nullptr;
}

const Surface* find_surface(const QString& key) {
    for (const Surface& s : SURFACES)
        if (s.key == key) return &s;
    return nullptr;
}

QColor accent() {
    return SIGNAL;
}

std::pair<QColor, QColor> grad() {
    return GRADIENT;
}

bool apply_accent(const std::optional<QString>& key) {
    const Accent* row = key ? find_accent(*key) : nullptr;
    // No key and a key the table lacks both end at the first row, so row is not null from here on.
    if (!row) row = &ACCENTS.front();
    // Checked before anything is written, so choosing the same accent again leaves the globals
    // alone and tells the caller there is nothing to refresh.
    if (row->color == SIGNAL) return false;
    SIGNAL = BLUE = PERI = VIOLET = MAGENTA = row->color;
    // For the first row the red channel is 79 + (255 - 79) * 0.3 = 131.8, cut to 131 (0x83), the
    // same as the value set at load.
    SIGNAL_LIGHT = mix(row->color, QColor(0xFF, 0xFF, 0xFF), 0.3);
    // The pair holds copies, so it has to be refilled after both of its colours are set.
    GRADIENT = {SIGNAL, SIGNAL_LIGHT};
    return true;
}

bool apply_surface(const QString& key) {
    const Surface* row = find_surface(key);
    if (!row) row = &SURFACES.front();
    // The member BG of the row is compared with the global BG, which stands for the whole surface:
    // the seven colours change together below, so an equal BG means the row is already in force.
    if (row->BG == BG) return false;
    BG = row->BG;
    SIDEBAR = row->SIDEBAR;
    CARD = row->CARD;
    CARD_2 = row->CARD_2;
    TRACK = row->TRACK;
    LINE = row->LINE;
    LINE_STRONG = row->LINE_STRONG;
    return true;
}

bool apply_motion(bool on) {
    // The old value has to be compared before the next line overwrites it.
    bool changed = on != MOTION;
    MOTION = on;
    return changed;
}

void init_fonts() {
    // The Windows families come first. The later candidates are families of Linux systems, so
    // that a run on the simulated PC still resolves to a real sans and a real monospaced face;
    // on Windows the first ones are always installed and the later ones never matter.
    const QStringList installed = QFontDatabase::families();
    const QStringList linux_sans = {"DejaVu Sans", "Noto Sans", "Liberation Sans"};
    const QStringList linux_mono = {"DejaVu Sans Mono", "Noto Sans Mono", "Liberation Mono", "Noto Mono"};
    // Each of the three picks ends in a named fallback that is not checked against the installed
    // list, so no family name is ever left empty; if that family is missing too, Qt substitutes
    // one.
    DISPLAY = pick_family(installed,
                          QStringList{"Bahnschrift", "Segoe UI Variable Display", "Segoe UI"} + linux_sans,
                          "Segoe UI");
    UI = pick_family(installed, QStringList{"Segoe UI Variable Text", "Segoe UI"} + linux_sans, "Segoe UI");
    MONO = pick_family(installed, QStringList{"Cascadia Mono", "Cascadia Code", "Consolas"} + linux_mono,
                       "Consolas");
}

QFont font(double px, double weight, const FontOptions& options) {
    QFont f(options.mono ? MONO : options.display ? DISPLAY : UI);
    // Qt accepts no pixel size of 0 or below, hence the lower limit: 0.5 rounds to the even 0 and
    // is lifted to 1.
    f.setPixelSize(std::max(1, int(round_half_even(px))));
    f.setWeight(QFont::Weight(font_weight(weight)));
    // Tests whether a spacing was given, not whether it is non-zero, so an explicit 0 is set as
    // well.
    if (options.spacing) f.setLetterSpacing(QFont::AbsoluteSpacing, *options.spacing);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QFont num_font(double px, double weight) {
    QFont f = font(px, weight, {.display = true});
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    // Turns on the OpenType feature for digits of equal width, so a changing number does not shift
    // sideways. Qt has setFeature from 6.7 on; a build with an older Qt gets the plain display
    // face.
    f.setFeature(QFont::Tag("tnum"), 1);
#endif
    return f;
}

QColor qcolor(const Color& colour, std::optional<double> alpha) {
    QColor c = colour.value;
    // Cut first, then clamped: 127.9 gives 127, 300 gives 255 and -5 gives 0.
    if (alpha) c.setAlpha(std::clamp(int(std::trunc(*alpha)), 0, 255));
    return c;
}

QLinearGradient linear(double x1, double y1, double x2, double y2, const QList<Color>& stops,
                       std::optional<double> alpha) {
    QList<Color> list = stops;
    // The accent pair is fetched at the call, so a gradient built after apply_accent has the new
    // colours, while one built earlier keeps the old ones.
    if (list.isEmpty()) list = {grad().first, grad().second};
    QLinearGradient g(x1, y1, x2, y2);
    const qsizetype n = list.size();
    // Three stops land at 0, 0.5 and 1. A single stop is handled apart because n - 1 would make
    // the division 0 by 0. A given alpha is applied to each stop.
    for (qsizetype i = 0; i < n; ++i)
        g.setColorAt(n == 1 ? 0.0 : double(i) / double(n - 1), qcolor(list[i], alpha));
    return g;
}

QColor mix(const Color& a, const Color& b, double t) {
    const QColor& x = a.value;
    const QColor& y = b.value;
    // The whole sum is cut, not just the step. The clamp matters when t lies outside 0 to 1: the
    // channel then runs past the end colour and stops at 0 or 255.
    auto channel = [t](int p, int q) { return std::clamp(int(std::trunc(p + (q - p) * t)), 0, 255); };
    return QColor(channel(x.red(), y.red()), channel(x.green(), y.green()), channel(x.blue(), y.blue()),
                  channel(x.alpha(), y.alpha()));
}

QColor load_color(std::optional<double> pct) {
    // A missing reading differs from 0: it gets the muted TEXT_3, while 0 gets the accent.
    if (!pct) return TEXT_3;
    // The higher limit has to be tested first, since 95 passes both. Each limit belongs to the
    // stronger colour: 90 is ALARM, 75 is AMBER and 74.9 still the accent.
    if (*pct >= 90) return ALARM;
    if (*pct >= 75) return AMBER;
    return accent();
}

QString hex(const Color& colour) {
    // Alpha is dropped here, so a translucent colour comes out as its opaque form.
    return colour.value.name(QColor::HexRgb).toUpper();
}

QString stylesheet() {
    // Where two rules match equally closely, Qt lets the later one win, so the order of the lines
    // added below is part of the result.
    const QString text = hex(TEXT), card = hex(CARD), card2 = hex(CARD_2), line = hex(LINE),
                  strong = hex(LINE_STRONG), signal = hex(SIGNAL), text3 = hex(TEXT_3);
    // Halfway from the line colour to the accent: with the values set at load, 2E323A and 4F6BFF
    // give 3E4E9C.
    const QString handle_hover = hex(mix(LINE_STRONG, SIGNAL, 0.5));
    QStringList rules;
    rules << QString("QWidget { color: %1; }").arg(text);
    rules << QString("QToolTip { background: %1; color: %2; border: 1px solid %3; border-radius: 4px; "
                     "padding: 5px 8px; }")
                 .arg(card2, text, strong);
    rules << "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }";
    rules << "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }";
    rules << QString("QScrollBar::handle:vertical { background: %1; border-radius: 2px; min-height: 40px; }")
                 .arg(strong);
    rules << QString("QScrollBar::handle:vertical:hover { background: %1; }").arg(handle_hover);
    rules << "QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }";
    rules << QString("QScrollBar::handle:horizontal { background: %1; border-radius: 2px; min-width: 40px; }")
                 .arg(strong);
    // Zero size takes away the arrow buttons at both ends of the bar.
    rules << "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }";
    rules << "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }";
    // The 30 px of padding on the right keep the text clear of the 28 px drop-down area set below.
    rules << QString("QComboBox { background: %1; border: 1px solid %2; border-radius: 4px; "
                     "padding: 6px 30px 6px 10px; min-height: 18px; color: %3; }")
                 .arg(card2, strong, text);
    rules << QString("QComboBox:hover { border-color: %1; }").arg(signal);
    rules << QString("QComboBox:disabled { color: %1; }").arg(text3);
    rules << "QComboBox::drop-down { border: none; width: 28px; }";
    rules << "QComboBox::down-arrow { image: none; width: 0px; height: 0px; }";
    rules << QString(
                 "QComboBox QAbstractItemView { background: %1; border: 1px solid %2; border-radius: 4px; "
                 "padding: 2px; outline: none; color: %3; selection-background-color: %4; "
                 "selection-color: %3; }")
                 .arg(card2, strong, text, card);
    rules << QString(
                 "QLineEdit { background: %1; border: 1px solid %2; border-radius: 4px; padding: 6px 10px; "
                 "color: %3; selection-background-color: %4; }")
                 .arg(card2, strong, text, signal);
    rules << QString("QLineEdit:focus { border-color: %1; }").arg(signal);
    // The log view's own colours are fixed and do not follow the surface.
    rules << QString("QTextEdit#Log, QPlainTextEdit#Log { background: #0F1116; border: 1px solid %1; "
                     "border-radius: 8px; padding: 10px 12px; font-family: \"%2\"; font-size: 12px; "
                     "color: #C2C7CF; selection-background-color: %3; }")
                 .arg(line, MONO, signal);
    rules << "QLabel { background: transparent; }";
    // The label colours, by the tone each label carries; the accent's follows every change of it.
    for (const auto& [name, value] : TONES())
        rules << QString("QLabel[%1=\"%2\"] { color: %3; }").arg(TONE_PROPERTY, name, hex(value));
    // The accent stands apart from TONES, whose list is filled once and would keep the first
    // accent for good.
    rules << QString("QLabel[%1=\"accent\"] { color: %2; }").arg(TONE_PROPERTY, signal);
    rules << QString("QPushButton[%1=\"%2\"] { color: %3; border: none; background: transparent; "
                     "padding: 0 0 0 8px; }")
                 .arg(TONE_PROPERTY, LINK_TONE, signal);
    rules << QString("QPushButton[%1=\"%2\"]:hover { color: %3; }").arg(TONE_PROPERTY, LINK_TONE, text);
    rules << QString("QFrame[%1=\"%2\"] { background: rgba(255,255,255,0.06); border: none; }")
                 .arg(TONE_PROPERTY, RULE_TONE);

    // Beyond the look's own rules: what keeps the standard parts of Qt on the theme. The focus
    // is seen on every control that takes it from the keyboard.
    const QString bg = hex(BG), text2 = hex(TEXT_2), hover = hex(mix(CARD_2, SIGNAL, 0.22)),
                  picked = hex(mix(CARD_2, SIGNAL, 0.35));
    rules << QString("QComboBox:focus { border-color: %1; }").arg(signal);
    rules << QString("QPushButton[%1=\"%2\"]:focus { color: %3; text-decoration: underline; }")
                 .arg(TONE_PROPERTY, LINK_TONE, text);
    // A drop-down list opens below its box, on the raised fill from edge to edge (no bars of the
    // platform's colour above and below it), and the chosen entry carries an accent mark.
    rules << "QComboBox { combobox-popup: 0; }";
    // These are Qt's internal classes for the opened list, matched by class name. Should Qt rename
    // them, the rules would simply match nothing, without an error.
    rules << QString(
                 "QComboBoxPrivateContainer { background: %1; border: 1px solid %2; border-radius: 4px; }")
                 .arg(card2, strong);
    rules << QString("QComboBoxPrivateScroller { background: %1; border: none; }").arg(card2);
    // The transparent 3 px border reserves the room of the accent mark, so the text does not move
    // when an entry becomes selected.
    rules << "QComboBox QAbstractItemView::item { min-height: 26px; padding: 2px 8px; border-left: 3px solid "
             "transparent; }";
    rules << QString("QComboBox QAbstractItemView::item:hover { background: %1; }").arg(hover);
    // Comes after the hover rule so that it wins for an entry that is both selected and under the
    // pointer.
    rules << QString(
                 "QComboBox QAbstractItemView::item:selected { background: %1; color: %2; border-left: 3px "
                 "solid %3; }")
                 .arg(card, text, signal);
    // Menus: the text fields' own menu, the tray's.
    rules
        << QString(
               "QMenu { background: %1; border: 1px solid %2; border-radius: 4px; padding: 4px; color: %3; }")
               .arg(card2, strong, text);
    rules << "QMenu::item { padding: 6px 22px 6px 14px; border-radius: 3px; }";
    // The fill is CARD_2 with 35 % of the accent, 2B366D with the values set at load; hover fills
    // in the combo box list use 22 %.
    rules << QString("QMenu::item:selected { background: %1; color: %2; }").arg(picked, text);
    rules << QString("QMenu::item:disabled { color: %1; }").arg(text3);
    rules << QString("QMenu::separator { height: 1px; background: %1; margin: 4px 8px; }").arg(line);
    // Qt's own dialogs (the file dialog of profile export and import where no native one is there):
    // the window's colours, readable lists and buttons.
    rules << QString("QFileDialog, QMessageBox, QInputDialog { background: %1; color: %2; }").arg(bg, text);
    rules << QString("QFileDialog QTreeView, QFileDialog QListView, QFileDialog QSidebar { background: %1; "
                     "border: 1px solid %2; border-radius: 4px; color: %3; selection-background-color: %4; "
                     "selection-color: %3; outline: none; }")
                 .arg(card, strong, text, picked);
    rules << QString("QFileDialog QTreeView:focus, QFileDialog QListView:focus { border-color: %1; }")
                 .arg(signal);
    rules << QString("QFileDialog QHeaderView { background: %1; border: none; }").arg(card2);
    rules << QString("QFileDialog QHeaderView::section { background: %1; color: %2; border: none; "
                     "border-bottom: 1px solid %3; padding: 4px 8px; }")
                 .arg(card2, text2, strong);
    rules
        << QString(
               "QFileDialog QPushButton, QMessageBox QPushButton, QInputDialog QPushButton { background: %1; "
               "border: 1px solid %2; border-radius: 4px; padding: 6px 16px; color: %3; min-width: 64px; }")
               .arg(card2, strong, text);
    rules << QString("QFileDialog QPushButton:hover, QMessageBox QPushButton:hover, QInputDialog "
                     "QPushButton:hover, "
                     "QFileDialog QPushButton:focus, QMessageBox QPushButton:focus, QInputDialog "
                     "QPushButton:focus, "
                     "QFileDialog QPushButton:default { border-color: %1; }")
                 .arg(signal);
    rules << QString("QFileDialog QPushButton:disabled { color: %1; }").arg(text3);
    // As with the list entries, the transparent border holds the place of the one shown on hover
    // and focus, so the button keeps its size.
    rules << QString("QFileDialog QToolButton { background: transparent; border: 1px solid transparent; "
                     "border-radius: 4px; padding: 3px; }");
    rules << QString("QFileDialog QToolButton:hover, QFileDialog QToolButton:focus { border-color: %1; }")
                 .arg(strong);
    return rules.join('\n');
}

} // namespace zelto::theme
