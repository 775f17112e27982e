#pragma once
// What the Live Boost page shows of a finished session: the report card with its four figures and
// what was closed, the bar chart of the game's recent sessions, and the share card, a picture of
// the session drawn from the figures measured during it.
#include "app/widgets/basics.h"

#include <QFont>
#include <QJsonObject>
#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;

namespace zelto {
class GhostButton;
}

namespace zelto::live {

// The bar chart of a game's last sessions, oldest on the left.
class HistoryChart : public QWidget {
    Q_OBJECT
public:
    static constexpr int MAX_ROWS = 14;

    explicit HistoryChart(QWidget* parent = nullptr);
    // Rows newest first, as the controller's history gives them; the newest 14 are kept.
    void set_rows(const QList<QJsonObject>& rows);
    // The rows shown, oldest first.
    const QList<QJsonObject>& rows() const { return m_rows; }
    // The chart's heading and foot as painted ("" when it has no rows), and its bars.
    QString heading() const;
    QString foot() const;
    QList<QRectF> bars() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF plot() const;
    double longest() const;

    QList<QJsonObject> m_rows;
};

class ReportCard : public Card {
    Q_OBJECT
public:
    explicit ReportCard(QWidget* parent = nullptr);
    // Shows a report, or the empty state without one; the chart gets the history either way.
    void set_report(const std::optional<QJsonObject>& report, const QList<QJsonObject>& history = {});
    bool has_report() const { return m_has_report; }

    QLabel* when = nullptr;
    QLabel* empty = nullptr;
    QLabel* closed = nullptr;
    QLabel* rest = nullptr;  // what became of the changes that were not put back
    QList<QLabel*> values;   // Played, Changes applied, Put back, Memory freed
    QList<QLabel*> captions; // the same four
    HistoryChart* chart = nullptr;
    GhostButton* share_button = nullptr;

signals:
    void share();

private:
    void show_report(bool on);

    bool m_has_report = false;
};

// The report's background apps (a list, or one text) as one text; empty when there are none.
QString closed_text(const QJsonObject& report);
// What became of the changes that were not put back, when fewer were put back than applied
// ("Of 10 changes, 8 put back; 2 ended with the game, with nothing to put back."); empty otherwise.
QString rest_text(const QJsonObject& report);
// The share card's figures as (value, name), in their order.
QList<QPair<QString, QString>> share_figures(const QJsonObject& report);
// The share card's date of a report: the day in two digits, the English month and the year, in
// local time, whatever the region settings say ("05 March 2026").
QString share_date(const QJsonObject& report);
// One line of text on the share card as it is drawn: what it reads, its box and its font.
struct ShareText {
    QString text;
    QRectF box;
    QFont font;
};
// How wide a text is drawn in a font: its advance or its ink, whichever reaches further.
double text_width(const QFont& font, const QString& text);
// The share card's figures as drawn, the value then the name of each, in their columns. cover
// says whether the card shows the game's picture (the column then starts further right). A text
// too wide for its column is drawn in a smaller font, so a long figure never runs into the next.
QList<ShareText> share_figure_texts(const QJsonObject& report, bool cover);
// Draws the report as the 1000 by 560 share card.
QImage share_image(const QJsonObject& report, const QString& site = {});
// Draws the share card and saves it as PNG at path (a host path, as a save dialog gives it),
// through a temporary file, so a failed save leaves no torn picture. True when it was written.
// site is the product website's address; only its bare domain is printed.
bool share_card(const QJsonObject& report, const QString& path, const QString& site = {});
// The default file name of a report's share card: "zelto-", the game's label in lower case with
// blanks as hyphens and nothing but letters, digits and hyphens kept ("session" when nothing is
// left), ".png".
QString share_file_name(const QJsonObject& report);

} // namespace zelto::live
