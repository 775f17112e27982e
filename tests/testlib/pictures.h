#pragma once
// Pictures of the program's screens, checked the way a person looks at them: the picture is not
// blank, no text is cut off, and text stands out from what is behind it.
#include <QImage>
#include <QString>
#include <QStringList>

class QWidget;

namespace zelto::testing {

// A label that elides its text on purpose (and shows the whole text as its tooltip) carries this
// property set to true; the clipping check leaves it alone.
inline constexpr const char* ELIDES = "elides";

// What is wrong with the picture of `root` (as rendered into `image`, which shows root's whole
// rectangle): an empty list when nothing is.
// - blank: the picture has next to no distinct colours;
// - clipped: a visible label (one whose rectangle shows in the picture) whose text is wider than
//   its room, or, wrapped, taller than its height, unless it elides on purpose;
// - contrast: a label's text colour against the colour behind it in the picture, below 4.5:1
//   (3:1 for large text); for the colours the design fixes (the greys for captions and faint
//   text, the accents and the meaning colours) below what they have on the design's own panel;
// - off the edge: a control (a button, a chip, a label: a widget without children of its own)
//   that lies partly or wholly beside the window or the view it sits in, where no sideways
//   scrolling brings it in.
QStringList picture_problems(QWidget* root, const QImage& image);

// Renders `root` as it stands into `name` (a PNG in the build folder) and checks it; the
// problems, empty when there are none (a picture that cannot be saved is a problem too).
QStringList save_picture(QWidget* root, const QString& name);

} // namespace zelto::testing

// Saves the picture and fails the test with every problem it has.
#define QVERIFY_PICTURE(widget, name)                                                                        \
    do {                                                                                                     \
        const QStringList zelto_problems_ = zelto::testing::save_picture((widget), (name));                  \
        QVERIFY2(zelto_problems_.isEmpty(), qPrintable(QString(name) + ":\n" + zelto_problems_.join("\n"))); \
    } while (false)
