/*
 * Turns the JSON record of a finished session into texts, an on-screen card with a bar chart, and
 * a 1000 by 560 picture. The helpers at the top read loosely typed fields, so a missing or wrongly
 * typed value becomes a default instead of an error. ReportCard::set_report and share_image both
 * build on closed_text, rest_text and these helpers, so the card and the picture word a session
 * alike. The card only emits share when its button is clicked; share_card draws through
 * share_image, which gets its figure columns from share_figure_texts, and writes the file.
 */
#include "app/pages/liveboost/report.h"

#include "app/shared.h"

#include "app/icons.h"
#include "app/liveboost_view.h"
#include "app/theme.h"
#include "app/widgets/controls.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace zelto::live {

using namespace zelto::theme;

namespace {

// A report with no numeric end time counts as ended now, so the time on the card and the date on
// the picture then show the moment of the call.
double ended_of(const QJsonObject& report) {
    const QJsonValue v = report.value(QStringLiteral("ended"));
    return v.isDouble() ? v.toDouble() : static_cast<double>(QDateTime::currentSecsSinceEpoch());
}

// Accepts a number, or a number written as text, and rounds down: 3.9 gives 3 and "12.7" gives 12.
// Text that does not parse gives 0, and so does any other JSON type, so callers need no check of
// their own.
qint64 whole(const QJsonValue& v) {
    if (v.isDouble()) return static_cast<qint64>(std::floor(v.toDouble()));
    if (v.isString()) return static_cast<qint64>(std::floor(v.toString().toDouble()));
    return 0;
}

// Unlike whole, this takes only JSON numbers: a length stored as text counts as 0. Negative
// lengths are raised to 0, so bar heights are never computed from a value below zero.
double seconds_of(const QJsonObject& row) {
    const QJsonValue v = row.value(QStringLiteral("seconds"));
    return v.isDouble() ? std::max(0.0, v.toDouble()) : 0.0;
}

// The epoch is in seconds and may have a fraction. It is multiplied before the cast so that the
// milliseconds survive: 10.5 becomes 10500.
QDateTime local_time(double epoch) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(epoch * 1000.0)).toLocalTime();
}

// Text on one line, cut at its box.
void draw_cut(QPainter& p, const QRectF& box, const QString& text, Qt::Alignment align = Qt::AlignLeft) {
    // Saving and restoring confines the clip to this one text; without it, later drawing with the
    // same painter would stay cut to this box. Text that is too long ends at the edge without an
    // ellipsis.
    p.save();
    p.setClipRect(box);
    p.drawText(box, static_cast<int>(align | Qt::AlignVCenter | Qt::TextSingleLine), text);
    p.restore();
}

// The font made smaller, when it has to be, until the text fits the width; never below 10 pixels.
QFont fitted(QFont font, const QString& text, double width) {
    constexpr int SMALLEST = 10;
    // Each pass scales the size by the share that fits: at 38 pixels, a text 200 wide with 150 of
    // room gives floor(28.5) = 28. It is then measured again, since glyph widths do not shrink
    // exactly in proportion. The font must carry a pixel size: one set in points reports -1 and
    // comes back unchanged.
    for (double w = text_width(font, text); w > width && font.pixelSize() > SMALLEST;
         w = text_width(font, text)) {
        const int px = static_cast<int>(std::floor(font.pixelSize() * width / w));
        // Going down by at least one pixel per pass makes the loop end even when rounding would
        // keep the size. At 10 pixels the text may still be too wide, and draw_cut then clips it.
        font.setPixelSize(std::max(SMALLEST, std::min(px, font.pixelSize() - 1)));
    }
    return font;
}

QString bare_domain(const QString& site) {
    const QString s = site.trimmed();
    if (s.isEmpty()) return {};
    // fromUserInput adds a scheme when the text has none. Parsed without one, a plain domain would
    // land in the path and host() would be empty.
    const QUrl url = QUrl::fromUserInput(s);
    QString host = url.host();
    if (host.startsWith(QStringLiteral("www."))) host = host.mid(4);
    return host;
}

} // namespace

// A single text is used as it is apart from trimming. In a list, each item may be a name or an
// object with a name field, and blank names are skipped so that no empty entry stands between two
// commas.
QString closed_text(const QJsonObject& report) {
    const QJsonValue v = report.value(QStringLiteral("closed"));
    if (v.isString()) return v.toString().trimmed();
    QStringList names;
    for (const QJsonValue& item : v.toArray()) {
        const QString name = item.isString() ? item.toString() : item.toObject().value("name").toString();
        if (!name.trimmed().isEmpty()) names << name.trimmed();
    }
    return names.join(QStringLiteral(", "));
}

QString rest_text(const QJsonObject& report) {
    const qint64 applied = whole(report.value(QStringLiteral("applied")));
    const qint64 reverted = whole(report.value(QStringLiteral("reverted")));
    if (applied <= reverted) return {};
    // Changes that could not be put back stay in the session's journal for the Recovery page (an
    // older report only counts the failed ones); the others (a tick's line, a cache Windows fills
    // again, a core set gone with the game's process) had nothing left to put back.
    const QJsonValue kept_v = report.value(QStringLiteral("kept"));
    // The cap keeps gone from falling below zero when the stored count is too large: with 10
    // applied, 8 reverted and 5 kept, kept becomes 2 and gone 0. With 1 kept, gone is 1 and the
    // sentence has both parts. The failed count is read only when the kept key is absent; a kept
    // of null counts as 0.
    const qint64 kept =
        std::min(applied - reverted, whole(kept_v.isUndefined() ? report.value("failed") : kept_v));
    const qint64 gone = applied - reverted - kept;
    QStringList parts;
    if (gone > 0) parts << QStringLiteral("%1 ended with the game, with nothing to put back").arg(gone);
    if (kept > 0)
        parts << QStringLiteral("%1 could not be put back and %2 on the Recovery page")
                     .arg(kept)
                     .arg(kept == 1 ? QStringLiteral("waits") : QStringLiteral("wait"));
    return QStringLiteral("Of %1, %2 put back; ").arg(counted(applied, "change", "changes")).arg(reverted) +
           parts.join(QStringLiteral("; ")) + QLatin1Char('.');
}

// ---- HistoryChart -------------------------------------------------------------------------------

HistoryChart::HistoryChart(QWidget* parent) : QWidget(parent) {
    setFixedHeight(92);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void HistoryChart::set_rows(const QList<QJsonObject>& rows) {
    // The cut comes before the reversal because the rows arrive newest first; the other way round,
    // the oldest sessions would be the ones kept.
    m_rows = rows.mid(0, MAX_ROWS);
    std::reverse(m_rows.begin(), m_rows.end());
    update();
}

// Leaves 20 pixels above the bars for the heading and 14 below for the foot, so the fixed height
// of 92 gives the bars 58.
QRectF HistoryChart::plot() const {
    const QRectF r = rect();
    return QRectF(r.left(), r.top() + 20, r.width(), r.height() - 34);
}

// Returns 1 when there are no rows or all lengths are 0, because bars divides by this value.
double HistoryChart::longest() const {
    double most = 0;
    for (const QJsonObject& row : m_rows)
        most = std::max(most, seconds_of(row));
    return most > 0 ? most : 1;
}

QString HistoryChart::heading() const {
    if (m_rows.isEmpty()) return {};
    return QStringLiteral("Last %1 session(s) with this game").arg(m_rows.size());
}

QString HistoryChart::foot() const {
    if (m_rows.isEmpty()) return {};
    return QStringLiteral("longest ") + fmt_duration(longest());
}

QList<QRectF> HistoryChart::bars() const {
    QList<QRectF> out;
    const int n = static_cast<int>(m_rows.size());
    if (!n) return out;
    const QRectF area = plot();
    const double gap = 6;
    // The gaps are taken off first and the rest is shared evenly: 14 rows in 400 pixels leave 322,
    // so each bar is 23 wide. In a narrow widget a bar stays at least 6 wide.
    const double bw = std::max(6.0, (area.width() - gap * (n - 1)) / n);
    const double top = longest();
    for (int i = 0; i < n; ++i) {
        // Heights are relative to the longest session shown: with 58 pixels of plot and a longest
        // of 3600 seconds, 1800 seconds gives 29. A session of 0 seconds still gets 3 pixels, so
        // it keeps a visible place in the row.
        const double h = std::max(3.0, area.height() * seconds_of(m_rows[i]) / top);
        out << QRectF(area.left() + i * (bw + gap), area.bottom() - h, bw, h);
    }
    return out;
}

void HistoryChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    p.setFont(theme::font(10.5, 500));
    if (m_rows.isEmpty()) {
        p.setPen(TEXT_4);
        p.drawText(r, Qt::AlignCenter, QStringLiteral("No sessions on record for this game yet"));
        return;
    }
    p.setPen(TEXT_3);
    p.drawText(QRectF(r.left(), r.top(), r.width(), 14), Qt::AlignLeft | Qt::AlignVCenter, heading());
    p.setPen(Qt::NoPen);
    for (const QRectF& bar : bars()) {
        // The gradient is anchored to each bar's own bottom and top, not to the plot, so it has to
        // be built again for every bar.
        p.setBrush(linear(bar.left(), bar.bottom(), bar.left(), bar.top()));
        p.drawRoundedRect(bar, 3, 3);
    }
    const QRectF area = plot();
    p.setPen(TEXT_4);
    p.setFont(theme::font(10, 500));
    p.drawText(QRectF(r.left(), area.bottom() + 2, r.width(), 14), Qt::AlignRight | Qt::AlignVCenter, foot());
}

// ---- ReportCard ---------------------------------------------------------------------------------

ReportCard::ReportCard(QWidget* parent)
    : Card(parent, {.radius = 6, .padding = QMargins(18, 14, 18, 16), .spacing = 10}) {
    QHBoxLayout* head = section_title(QStringLiteral("Last session"), QStringLiteral("clock"), TEXT, this);
    // takeAt hands the item over to the caller, so it has to be deleted here. This relies on
    // section_title ending its row with the stretch; any other last item would be removed in its
    // place.
    delete head->takeAt(head->count() - 1); // the time takes the room of the closing stretch
    when = label({}, 11, TEXT_4, 500, {.format = Qt::PlainText, .parent = this});
    when->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    head->addWidget(when, 1);
    body()->addLayout(head);

    empty =
        label(QStringLiteral("After your first game, you get a report here: how long you played, what was "
                             "closed and started again, and every change that went back."),
              11.5, TEXT_3, 400, {.wrap = true, .format = Qt::PlainText, .parent = this});
    body()->addWidget(empty);

    auto* figures = new QHBoxLayout;
    figures->setSpacing(22);
    // Each pass appends a value and its caption at the same index. set_report writes values[0] to
    // values[3] by position, so the order of these captions has to match it.
    for (const char* caption : {"Played", "Changes applied", "Put back", "Memory freed"}) {
        auto* col = new QVBoxLayout;
        col->setSpacing(1);
        QLabel* value = label(QStringLiteral("--"), 21, TEXT, 600, {.format = Qt::PlainText, .parent = this});
        value->setFont(num_font(21, 600));
        QLabel* name =
            label(QString::fromUtf8(caption), 11.5, TEXT_3, 500, {.format = Qt::PlainText, .parent = this});
        col->addWidget(value);
        col->addWidget(name);
        figures->addLayout(col);
        values << value;
        captions << name;
    }
    figures->addStretch(1);
    body()->addLayout(figures);

    closed = label({}, 11.5, TEXT_2, 400, {.wrap = true, .format = Qt::PlainText, .parent = this});
    body()->addWidget(closed);
    rest = label({}, 11.5, TEXT_3, 400, {.wrap = true, .format = Qt::PlainText, .parent = this});
    body()->addWidget(rest);

    chart = new HistoryChart(this);
    body()->addWidget(chart);

    auto* share_row = new QHBoxLayout;
    share_row->setSpacing(10);
    share_button = new GhostButton(QStringLiteral("Share card (PNG)"), QStringLiteral("image"), this,
                                   {.height = 36, .px = 12});
    connect(share_button, &QPushButton::clicked, this, &ReportCard::share);
    share_row->addWidget(share_button);
    share_row->addStretch(1);
    body()->addLayout(share_row);

    // Comes last because show_report uses the widgets built above, whose pointers are null until
    // then.
    show_report(false);
}

// Switches between the empty text and the report's widgets. The chart is not among them: it stays
// in both states and paints its own message when it has no rows. The rest line appears only when
// it holds text, so that text must be set before a call with true.
void ReportCard::show_report(bool on) {
    m_has_report = on;
    empty->setVisible(!on);
    for (QLabel* l : values)
        l->setVisible(on);
    for (QLabel* l : captions)
        l->setVisible(on);
    share_button->setVisible(on);
    when->setVisible(on);
    closed->setVisible(on);
    rest->setVisible(on && !rest->text().isEmpty());
}

void ReportCard::set_report(const std::optional<QJsonObject>& report, const QList<QJsonObject>& history) {
    chart->set_rows(history);
    if (!report) {
        show_report(false);
        empty->setText(
            history.isEmpty()
                ? QStringLiteral("After your first game, you get a report here: how long you played, "
                                 "what was paused, and every change that went back.")
                : QStringLiteral("Play a session with Live Boost on and its report shows up here: how "
                                 "long you played, what was paused, and every change that went back."));
        return;
    }
    const QJsonObject& r = *report;
    // Set ahead of show_report, which decides from this text whether the line is visible. In the
    // other order, the line's visibility would follow the previous report.
    rest->setText(rest_text(r));
    show_report(true);
    when->setText(local_time(ended_of(r)).toString(QStringLiteral("HH:mm")));
    values[0]->setText(fmt_duration(seconds_of(r)));
    values[1]->setText(QString::number(whole(r.value(QStringLiteral("applied")))));
    values[2]->setText(QString::number(whole(r.value(QStringLiteral("reverted")))));
    const qint64 freed = whole(r.value(QStringLiteral("ram_freed_mb")));
    // No freed memory shows as dashes here because the column is fixed, while share_figures leaves
    // the whole column out of the picture.
    values[3]->setText(freed ? QStringLiteral("%1 MB").arg(freed) : QStringLiteral("--"));
    const QString names = closed_text(r);
    closed->setText(names.isEmpty() ? QStringLiteral("No background app needed closing.")
                                    : QStringLiteral("Closed and started again: ") + names);
}

// ---- share card ---------------------------------------------------------------------------------

double text_width(const QFont& font, const QString& text) {
    // The ink of a last glyph can reach past its advance, as with a slanted letter. Fitted by the
    // advance alone, such a text could lose its edge to the clip in draw_cut.
    const QFontMetricsF metrics(font);
    return std::max(metrics.horizontalAdvance(text), metrics.boundingRect(text).right());
}

QList<ShareText> share_figure_texts(const QJsonObject& report, bool cover) {
    constexpr double VALUE_ROOM = 12;
    // These starts and the right margin of 56 repeat the numbers in share_image and have to change
    // together with them. With a cover, 684 pixels are left: four figures get 171 each, a value
    // box is 159 wide and its text is fitted to 147. share_figures returns at least three entries,
    // so the division below never meets a zero.
    const double start = cover ? 260 : 56;
    const double width = 1000 - start - 56;
    const auto figures = share_figures(report);
    const double share = width / figures.size();
    QList<ShareText> out;
    for (int k = 0; k < figures.size(); ++k) {
        const double x = start + k * share;
        const QRectF value(x, 262, share - 12, 46);
        const QRectF name(x, 310, share - 12, 20);
        // At 38 pixels the 12-pixel gutter between columns is not enough to tell two figures apart:
        // a value keeps twice that before the next one.
        out << ShareText{figures[k].first, value,
                         fitted(num_font(38, 700), figures[k].first, value.width() - VALUE_ROOM)};
        out << ShareText{figures[k].second, name,
                         fitted(theme::font(14, 500), figures[k].second, name.width())};
    }
    return out;
}

QList<QPair<QString, QString>> share_figures(const QJsonObject& report) {
    QList<QPair<QString, QString>> out{
        {fmt_duration(seconds_of(report)), QStringLiteral("Played")},
        {QString::number(whole(report.value(QStringLiteral("applied")))), QStringLiteral("Changes applied")},
        {QString::number(whole(report.value(QStringLiteral("reverted")))),
         QStringLiteral("Put back afterwards")},
    };
    // The memory figure joins only when it is not zero. With three figures instead of four, the
    // columns grow from 222 to 296 pixels on a card without a cover.
    const qint64 freed = whole(report.value(QStringLiteral("ram_freed_mb")));
    if (freed) out.append({QStringLiteral("%1 MB").arg(freed), QStringLiteral("Memory freed")});
    return out;
}

QString share_date(const QJsonObject& report) {
    // The day is taken after the conversion to local time, so a session that ended just after
    // midnight gets the local day and not the UTC one.
    return QLocale(QLocale::English)
        .toString(local_time(ended_of(report)).date(), QStringLiteral("dd MMMM yyyy"));
}

QImage share_image(const QJsonObject& report, const QString& site) {
    QImage img(1000, 560, QImage::Format_ARGB32_Premultiplied);
    img.fill(BG);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QRadialGradient light(QPointF(850, -56), 800);
    light.setColorAt(0, qcolor(accent(), 70));
    light.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(img.rect(), light);

    // The half-pixel offsets below put each 1-pixel line on pixel centres; on whole coordinates,
    // antialiasing would spread it over two pixels.
    p.setPen(QPen(QColor(255, 255, 255, 12), 1));
    for (int x = 0; x < 1000; x += 44)
        p.drawLine(QLineF(x + 0.5, 0, x + 0.5, 560));
    for (int y = 0; y < 560; y += 44)
        p.drawLine(QLineF(0, y + 0.5, 1000, y + 0.5));

    icons::draw_mark(p, QRectF(56, 48, 52, 36));
    icons::draw_wordmark(p, QRectF(122, 56, 128, 18), TEXT);

    p.setPen(TEXT_3);
    p.setFont(theme::font(15, 500));
    draw_cut(p, QRectF(644, 52, 300, 24), share_date(report), Qt::AlignRight);

    double start = 56;
    const QString cover = report.value(QStringLiteral("cover")).toString();
    if (!cover.isEmpty()) {
        const QImage picture = read_picture(cover, QSize(168, 236), Qt::KeepAspectRatioByExpanding);
        // start moves only once the picture is decoded, so an unreadable cover leaves the texts at
        // the left margin and not beside an empty gap. Scaling by expansion fills the frame and
        // lets one side overrun: a 600 by 900 picture becomes 168 by 252 for a frame 236 high.
        if (!picture.isNull()) {
            const QPixmap scaled = QPixmap::fromImage(
                picture.scaled(168, 236, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
            rounded(p, scaled, QRectF(56, 140, 168, 236), 14);
            start = 260;
        }
    }
    const double width = 1000 - start - 56;

    const QString game = report.value(QStringLiteral("game")).toString();
    p.setPen(TEXT);
    p.setFont(theme::font(44, 800, {.display = true}));
    draw_cut(p, QRectF(start, 150, width, 56), game.isEmpty() ? QStringLiteral("Live Boost session") : game);
    p.setPen(TEXT_2);
    p.setFont(theme::font(17, 500));
    draw_cut(p, QRectF(start, 212, width, 26), QStringLiteral("Live Boost session"));

    // Whether a cover was drawn is read back from start, so the figure columns begin at the same x
    // as the title.
    const QList<ShareText> figures = share_figure_texts(report, start > 56);
    for (int k = 0; k < figures.size(); ++k) {
        p.setPen(k % 2 ? TEXT_3 : TEXT); // value, then name
        p.setFont(figures[k].font);
        draw_cut(p, figures[k].box, figures[k].text);
    }

    const QString names = closed_text(report);
    if (!names.isEmpty()) {
        p.setPen(TEXT_2);
        p.setFont(theme::font(15, 500));
        draw_cut(p, QRectF(start, 350, width, 24), QStringLiteral("Closed and started again: ") + names);
    }
    const QString rest = rest_text(report);
    if (!rest.isEmpty()) {
        p.setPen(TEXT_3);
        p.setFont(theme::font(13, 500));
        draw_cut(p, QRectF(start, 380, width, 22), rest);
    }

    p.setPen(TEXT_4);
    p.setFont(theme::font(13, 500));
    // The card never claims more than was done: with changes left for the Recovery page, it says
    // only what it measured.
    const bool all_back =
        report.value(QStringLiteral("kept")).toInt(report.value(QStringLiteral("failed")).toInt()) == 0;
    draw_cut(p, QRectF(56, 486, 888, 20),
             all_back ? QStringLiteral("Every number here was measured on this PC during the session. Every "
                                       "change was put back when the game closed.")
                      : QStringLiteral("Every number here was measured on this PC during the session."));
    const QString domain = bare_domain(site);
    if (!domain.isEmpty()) {
        p.setPen(TEXT_3);
        p.setFont(theme::font(13, 600));
        draw_cut(p, QRectF(56, 510, 888, 20), domain);
    }
    // The return value is formed before p is destroyed, so painting is ended explicitly first.
    p.end();
    return img;
}

bool share_card(const QJsonObject& report, const QString& path, const QString& site) {
    if (path.isEmpty()) return false;
    const QImage img = share_image(report, site);
    // The target is replaced only by commit, so each earlier return leaves a picture already at
    // path as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // The format is named because a device gives QImage no file suffix to go by.
    if (!img.save(&file, "PNG")) {
        file.cancelWriting();
        return false;
    }
    // commit also fails on write errors met earlier, so its result is the one that tells whether
    // the picture is there.
    return file.commit();
}

QString share_file_name(const QJsonObject& report) {
    QString name = report.value(QStringLiteral("game")).toString().toLower();
    // Blanks become hyphens before the filter, which would otherwise drop them: "My Game: Part 2"
    // gives "my-game-part-2" and not "mygamepart2". The filter goes by Unicode, so accented
    // letters stay.
    name.replace(QLatin1Char(' '), QLatin1Char('-'));
    QString kept;
    for (const QChar c : name)
        if (c.isLetterOrNumber() || c == QLatin1Char('-')) kept += c;
    if (kept.isEmpty()) kept = QStringLiteral("session");
    return QStringLiteral("zelto-") + kept + QStringLiteral(".png");
}

} // namespace zelto::live
