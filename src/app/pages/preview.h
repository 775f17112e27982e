#pragma once
// The preview results card: after a preview it sorts every tweak the preview went through into
// three piles, shows a score and the count of each pile, lists one pile with what would happen and
// the value now and after, and offers Boost when something would change.
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include "app/widgets/basics.h"

class QLabel;
class QTableWidget;
class QWidget;

namespace zelto {

class Chip;
class GradientButton;
class Segmented;

// One tweak of a preview, in the order of the run's tweak events: its log messages by kind
// (`would`, `ok`, `skipped`, `failed`), each in arrival order.
struct PreviewEntry {
    QString id;
    QString name;
    QMap<QString, QStringList> lines;
};

// The piles in display order: key and title.
struct Pile {
    QString key;
    QString title;
};
const QList<Pile>& PILES();

// Where an entry goes and the one line it shows there.
struct Sorted {
    QString pile;
    QString line;
};
Sorted sort_entry(const PreviewEntry& entry);

// How much of what was looked at is already right: 100 × settled ÷ total, halves to even; 100 when
// nothing was looked at.
int preview_score(int settled, int total);

// A preview line cut into what it changes and the value now and after ("balanced → ultimate").
struct SplitLine {
    QString change;
    QString value;
};
SplitLine split_line(const QString& line);

class PreviewResults : public Card {
    Q_OBJECT
public:
    explicit PreviewResults(QWidget* parent = nullptr);

    // A preview has started.
    void begin();
    // A preview finished with these entries.
    void finish(const QList<PreviewEntry>& entries);
    // The preview's run is over, with or without a result.
    void settle();
    // A Boost went in after the preview: the piles stay, but the call to action no longer says
    // that their changes are waiting.
    void boosted();

    bool running() const { return m_running; }
    QList<QPair<PreviewEntry, QString>> pile(const QString& key) const { return m_piles.value(key); }

    Chip* state_chip() const { return m_chip; }
    QLabel* blurb() const { return m_blurb; }
    QWidget* numbers() const { return m_numbers; }
    QLabel* score_label() const { return m_score; }
    QLabel* count_label(const QString& key) const { return m_counts.value(key); }
    Segmented* filter() const { return m_filter; }
    // The results table, made the first time it is needed.
    QTableWidget* table() const;
    QWidget* call_to_action() const { return m_cta; }
    QLabel* call_text() const { return m_cta_text; }
    GradientButton* boost_button() const { return m_boost; }

signals:
    void boost();

private:
    void fill();

    bool m_running = false;
    QMap<QString, QList<QPair<PreviewEntry, QString>>> m_piles;
    Chip* m_chip;
    QLabel* m_blurb;
    QWidget* m_numbers;
    QLabel* m_score;
    QMap<QString, QLabel*> m_counts;
    Segmented* m_filter;
    QTableWidget* m_table = nullptr;
    int m_table_at = 0; // its place in the card's column
    QWidget* m_cta;
    QLabel* m_cta_text;
    GradientButton* m_boost;
};

} // namespace zelto
