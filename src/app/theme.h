#pragma once
// The shared look: named colours, the accent and surface tables, the motion flag, the font
// families, the font and colour helpers and the application stylesheet.
//
// Every colour that can change at run time (the accent and the surface) is a process-wide value
// here that painting code reads at the moment it paints and never keeps; apply_accent and
// apply_surface change them in place. All of it belongs to the UI thread: no locks.
#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QList>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace zelto::theme {

// Fixed colours: they mean something and never follow the user's choice.
inline const QColor TEXT{0xF2, 0xF3, 0xF5};
inline const QColor TEXT_2{0x9A, 0xA0, 0xAA};
inline const QColor TEXT_3{0x6B, 0x72, 0x7E};
inline const QColor TEXT_4{0x4A, 0x50, 0x5A};
inline const QColor GREEN{0x2F, 0xBF, 0x7E};
inline const QColor ALARM{0xE5, 0x57, 0x4B};
inline const QColor RED{0xE5, 0x57, 0x4B};
inline const QColor AMBER{0xC9, 0x96, 0x3F};

// Surface colours, all set together from one row of SURFACES (ink at load).
inline QColor BG{0x0C, 0x0D, 0x10};
inline QColor SIDEBAR{0x0A, 0x0B, 0x0E};
inline QColor CARD{0x13, 0x15, 0x19};
inline QColor CARD_2{0x18, 0x1A, 0x1F};
inline QColor TRACK{0x20, 0x23, 0x2A};
inline QColor LINE{0x23, 0x26, 0x2C};
inline QColor LINE_STRONG{0x2E, 0x32, 0x3A};

// The accent and its further names, always equal to it. Qt defines a function-like macro
// SIGNAL(...): the variable works as long as its name is never directly followed by '('.
inline QColor SIGNAL{0x4F, 0x6B, 0xFF};
inline QColor BLUE{0x4F, 0x6B, 0xFF};
inline QColor PERI{0x4F, 0x6B, 0xFF};
inline QColor VIOLET{0x4F, 0x6B, 0xFF};
inline QColor MAGENTA{0x4F, 0x6B, 0xFF};
// The accent mixed 30 % toward white.
inline QColor SIGNAL_LIGHT{0x83, 0x97, 0xFF};
// The stops of every accent gradient: (SIGNAL, SIGNAL_LIGHT).
inline std::pair<QColor, QColor> GRADIENT{QColor(0x4F, 0x6B, 0xFF), QColor(0x83, 0x97, 0xFF)};

// True while animations run.
inline bool MOTION = true;

// Font families: interface text, headings and numbers, monospaced text.
inline QString UI = QStringLiteral("Segoe UI");
inline QString DISPLAY = QStringLiteral("Segoe UI");
inline QString MONO = QStringLiteral("Consolas");

struct Accent {
    QString key;
    QString label;
    QColor color;
};

struct Surface {
    QString key;
    QString label;
    QColor BG, SIDEBAR, CARD, CARD_2, TRACK, LINE, LINE_STRONG;
};

// In the order the Settings page shows the swatches.
extern const std::vector<Accent> ACCENTS;
extern const std::vector<Surface> SURFACES;

// The row of a key, or nullptr when the table has none.
const Accent* find_accent(const QString& key);
const Surface* find_surface(const QString& key);

// A colour given either as a colour object or as a "#RRGGBB" text.
struct Color {
    QColor value;
    Color(const QColor& c) : value(c) {}
    Color(Qt::GlobalColor c) : value(c) {}
    Color(const QString& text) : value(QColor::fromString(text)) {}
    Color(const char* text) : value(QColor::fromString(text)) {}
    operator QColor() const { return value; }
};

// The current accent and accent pair; call at paint time, never store.
QColor accent();
std::pair<QColor, QColor> grad();

// Each returns true when something changed.
bool apply_accent(const std::optional<QString>& key);
bool apply_surface(const QString& key);
bool apply_motion(bool on);

// Picks DISPLAY, UI and MONO from the installed families; needs the GUI application.
void init_fonts();

struct FontOptions {
    bool display = false;
    bool mono = false;             // wins over display
    std::optional<double> spacing; // absolute letter spacing in pixels
};
// px and weight are rounded half to even (see font()); e.g. font(12.5, 600, {.display = true}).
QFont font(double px, double weight = 400, const FontOptions& options = {});
// The display face with tabular figures.
QFont num_font(double px, double weight = 500);

// A colour object; a given alpha (0 to 255, cut to a whole number) replaces the colour's own.
QColor qcolor(const Color& colour, std::optional<double> alpha = std::nullopt);
// Stops spread evenly from 0 to 1 (a single one at 0); none or an empty list means grad().
QLinearGradient linear(double x1, double y1, double x2, double y2, const QList<Color>& stops = {},
                       std::optional<double> alpha = std::nullopt);
// Per channel (alpha included) a + (b - a) * t, cut toward zero.
QColor mix(const Color& a, const Color& b, double t);
// The colour that shows a load percentage.
QColor load_color(std::optional<double> pct);
// "#RRGGBB" in capitals.
QString hex(const Color& colour);

// The application-wide stylesheet from the current values.
QString stylesheet();

// Labels take their text colour from the application stylesheet: a label carries the name of its
// colour in this property and one rule per name colours every label that has it, so no label
// needs a stylesheet of its own (each of which Qt would parse, match and keep per widget).
inline constexpr const char* TONE_PROPERTY = "zeTone";
// The tone name of a label colour ("accent" for nothing, which follows the accent); empty for
// TEXT (every widget's colour already) and for a colour that has no rule.
QString tone_of(const std::optional<QColor>& colour);
// The same property names the look of two more kinds of widget: a flat text button in the accent
// (TEXT while hovered) carries LINK_TONE, a hairline rule RULE_TONE. One property name for all of
// them, since Qt looks each name up once per widget it styles.
inline const QString LINK_TONE = QStringLiteral("link");
inline const QString RULE_TONE = QStringLiteral("rule");

} // namespace zelto::theme
