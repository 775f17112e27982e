/*
 * Sorts the tweaks of a finished preview into piles and shows them as a score, counts and a
 * filtered table. A run goes through begin, which empties the card, then finish, which sorts the
 * entries and fills it; settle afterwards acts only if finish never came, because both look at
 * m_running. The piles in m_piles are the shared state: finish writes them, and fill redraws the
 * table from the pile chosen in the filter, cutting each line with split_line. The order of PILES
 * ties the filter's index to a pile, so the two must stay in step.
 */
#include "app/pages/preview.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/gauges.h"

namespace zelto {

using namespace theme;

namespace {

// Marks a "would" line that only announces a question; sort_entry prefers other lines over it.
const QString CONSENT = QStringLiteral("would ask for consent");
const QString NOTHING = QStringLiteral("Nothing to do on this PC");
// Must stay the same character that split_line puts between the old and the new value, since fill
// looks for it to pick the colour.
const QString ARROW = QStringLiteral("→");

QString first_of(const PreviewEntry& e, const QString& kind) {
    const QStringList lines = e.lines.value(kind);
    return lines.isEmpty() ? QString() : lines.first();
}

// The check keeps the index off an empty string. Only the first character changes.
QString upper_first(QString text) {
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

// The table takes ownership of the item once it is passed to setItem.
QTableWidgetItem* cell(const QString& text, const QColor& colour, const QString& tip) {
    auto* item = new QTableWidgetItem(text);
    item->setForeground(colour);
    item->setToolTip(tip);
    return item;
}

} // namespace

// The keys are the ones sort_entry returns. The positions matter too: the constructor takes titles
// by index, and finish selects the filter by number, so a new order has to be carried through
// there.
const QList<Pile>& PILES() {
    static const QList<Pile> piles{
        {"change", "Will change"}, {"done", "Already set"}, {"skip", "Not needed"}};
    return piles;
}

// The strongest sign wins: any "would" line means a change, even beside "ok" lines; then "ok",
// then "skipped", then "failed". An entry with one "ok" and one "would" line therefore goes to
// "change" and shows the "would" line.
Sorted sort_entry(const PreviewEntry& entry) {
    const QStringList would = entry.lines.value("would");
    QStringList real;
    for (const QString& line : would)
        if (!line.contains(CONSENT)) real << line;
    // When every "would" line is about consent, the tweak still belongs to "change" and shows the
    // consent line.
    if (real.isEmpty()) real = would;
    if (!real.isEmpty()) return {"change", real.first()};
    if (!entry.lines.value("ok").isEmpty()) return {"done", first_of(entry, "ok")};
    for (const char* kind : {"skipped", "failed"})
        if (!entry.lines.value(kind).isEmpty()) return {"skip", first_of(entry, kind)};
    // No line of a known kind: the entry is still listed, so the pile sizes add up to the number
    // of entries.
    return {"skip", NOTHING};
}

// Rounds in whole numbers, with no floating point. For 1 of 8, whole is 12 and rest is 4, an exact
// half, and 12 is even, so it stays 12; for 3 of 8, whole is 37 with the same rest, and being odd
// it goes up to 38.
int preview_score(int settled, int total) {
    if (total <= 0) return 100;
    const int whole = 100 * settled / total;
    const int rest = 100 * settled % total;
    if (2 * rest > total || (2 * rest == total && whole % 2 == 1)) return whole + 1;
    return whole;
}

// Looks for a note in brackets at the end of the line. "Power plan (now: balanced; new: ultimate)"
// gives the change "Power plan" and the value "balanced → ultimate". A line with no note, or with
// a note of no known form, comes back whole with an empty value, so no text is lost.
SplitLine split_line(const QString& raw) {
    const QString line = raw.trimmed();
    // Matches only the last pair of brackets, and only when it has no brackets inside; earlier
    // pairs stay part of the change.
    static const QRegularExpression tail(QStringLiteral("\\(([^()]*)\\)$"));
    const QRegularExpressionMatch m = tail.match(line);
    if (!m.hasMatch()) return {line, {}};
    const QString change = line.left(m.capturedStart()).trimmed();
    // A line that is nothing but a note has no change to show, so it is kept whole.
    if (change.isEmpty()) return {line, {}};
    const QString note = m.captured(1).trimmed();

    QMap<QString, QString> keys;
    for (const QString& piece : note.split(';')) {
        const QString p = piece.trimmed();
        // Cut at the first colon only, so a value may hold colons itself. A piece without a colon
        // becomes a key with an empty value, and the first of two equal keys wins.
        const qsizetype colon = p.indexOf(':');
        const QString key = (colon < 0 ? p : p.left(colon)).trimmed().toLower();
        const QString value = colon < 0 ? QString() : p.mid(colon + 1).trimmed();
        if (!keys.contains(key)) keys.insert(key, value);
    }
    const QString now_new = keys.value("new");
    const QString lower = note.toLower();
    QString value;
    // A "now" value decides first; the wording of the note is looked at only without one.
    if (keys.contains("now"))
        value = now_new.isEmpty() ? keys.value("now") : keys.value("now") + " → " + now_new;
    else if (lower.startsWith("already correct") || lower.startsWith("already set"))
        value = now_new.isEmpty() ? QStringLiteral("Already set") : now_new + ", already set";
    else if (lower.contains("consent"))
        value = QStringLiteral("Asks first");
    else
        return {line, {}};
    // Wording gets a capital, but once a new value is shown the text stays as written, since it
    // holds the setting's literal value.
    if (now_new.isEmpty()) value = upper_first(value);
    return {change, value};
}

// ---- the card -----------------------------------------------------------------------------------

PreviewResults::PreviewResults(QWidget* parent)
    : Card(parent, {.radius = 6, .padding = QMargins(18, 14, 18, 16), .spacing = 10}) {
    QVBoxLayout* body = this->body();

    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addLayout(section_title("Preview results", "eye"), 1);
    m_chip = new Chip("Not run yet", TEXT_3, nullptr, {.px = 10, .height = 20});
    head->addWidget(m_chip);
    body->addLayout(head);

    m_blurb = label("Press Preview to see what would change on this PC, what is already right, and what does "
                    "not apply here. Nothing is changed.",
                    11.5, TEXT_3, 400, {.wrap = true});
    body->addWidget(m_blurb);

    m_numbers = new QWidget;
    auto* numbers = new QHBoxLayout(m_numbers);
    numbers->setContentsMargins(0, 0, 0, 0);
    numbers->setSpacing(18);
    auto column = [&](const QString& number, const QString& caption, std::optional<QColor> colour) {
        auto* col = new QVBoxLayout;
        col->setSpacing(2);
        QLabel* value = label(number, 26, colour, 600);
        value->setFont(num_font(26, 600));
        col->addWidget(value);
        col->addWidget(label(caption, 12, TEXT_3, 500));
        numbers->addLayout(col, 1);
        return value;
    };
    // Columns appear from left to right in the order of these calls. The dashes stay until the
    // first finish sets a number.
    m_score = column("--", "Zelto score", TEXT);
    m_score->setToolTip("How much of what Zelto checks is already set on this PC. Boost sets the rest.");
    m_counts.insert("change", column("0", PILES()[0].title, std::nullopt));
    m_counts.insert("done", column("0", PILES()[1].title, GREEN));
    m_counts.insert("skip", column("0", PILES()[2].title, TEXT_2));
    m_numbers->hide();
    body->addWidget(m_numbers);

    QStringList titles;
    for (const Pile& p : PILES())
        titles << p.title;
    // Built from PILES in its order, so the index of a segment is also the index of its pile.
    m_filter = new Segmented(titles);
    m_filter->hide();
    body->addWidget(m_filter, 0, Qt::AlignLeft);
    connect(m_filter, &Segmented::changed, this, [this](int) { fill(); });

    // The table comes with the first result (below the filter): until then a page that opens
    // makes nothing it does not show.
    m_table_at = body->count();

    m_cta = new QWidget;
    auto* cta = new QHBoxLayout(m_cta);
    cta->setContentsMargins(0, 4, 0, 0);
    cta->setSpacing(12);
    m_cta_text = label({}, 12.5, TEXT, 600, {.wrap = true});
    cta->addWidget(m_cta_text, 1, Qt::AlignVCenter);
    m_boost = new GradientButton("Boost now", "zap", nullptr, {.height = 40, .px = 13});
    cta->addWidget(m_boost, 0, Qt::AlignVCenter);
    m_cta->hide();
    body->addWidget(m_cta);
    // The card starts no Boost itself; it passes the click on as its own signal.
    connect(m_boost, &QPushButton::clicked, this, [this] { emit boost(); });
}

QTableWidget* PreviewResults::table() const {
    // Creation happens behind a const getter, hence the const_cast. The new table stays hidden
    // until finish shows it.
    if (!m_table) {
        auto* self = const_cast<PreviewResults*>(this);
        self->m_table = data_table({"Tweak", "What happens", "Now → after"}, {220, 0, 170}, 1);
        m_table->setMinimumHeight(260);
        m_table->hide();
        self->body()->insertWidget(m_table_at, m_table);
        // The value column follows the accent: fill again after the table's own restyle.
        QPointer<PreviewResults> guard(self);
        // The table's own hook is kept and called first, because setting a new one replaces it.
        // The guard covers a hook that runs after the card is gone.
        RestyleHook table_hook = restyle_hook(m_table);
        set_restyle_hook(m_table, [guard, table_hook] {
            if (table_hook) table_hook();
            if (guard) guard->fill();
        });
    }
    return m_table;
}

void PreviewResults::begin() {
    m_running = true;
    m_piles.clear();
    m_chip->set("Running", accent());
    m_chip->show();
    m_blurb->setText("Going through every selected tweak. Nothing is changed.");
    m_blurb->show();
    m_numbers->hide();
    m_filter->hide();
    // Tests the pointer and does not call table(), which would create the table just to hide it.
    if (m_table) m_table->hide();
    m_cta->hide();
}

void PreviewResults::settle() {
    // After a normal finish the flag is already off, so the results stay on show.
    if (!m_running) return;
    m_running = false;
    m_chip->set("Not run yet", TEXT_3);
    m_chip->show();
    m_blurb->setText("The preview didn't finish. The log below says why.");
    m_blurb->show();
}

void PreviewResults::boosted() {
    // isHidden tells whether the row itself was hidden, and not whether the page is on screen, so
    // this also works while another page is open.
    if (m_running || m_cta->isHidden()) return;
    m_cta_text->setText(QStringLiteral("The last Boost applied these. Preview again to see what is left."));
    m_boost->hide();
}

void PreviewResults::finish(const QList<PreviewEntry>& entries) {
    m_running = false;
    m_piles.clear();
    // Every pile gets an entry, even an empty one, before the sorting starts.
    for (const Pile& p : PILES())
        m_piles.insert(p.key, {});
    for (const PreviewEntry& e : entries) {
        const Sorted s = sort_entry(e);
        m_piles[s.pile].append({e, s.line});
    }
    const int change = int(m_piles.value("change").size());
    const int total = int(entries.size());
    // Everything outside "change" counts as settled, skipped and failed tweaks included. With 40
    // entries and 4 changes the score is 100 × 36 ÷ 40 = 90, which just reaches green.
    const int score = preview_score(total - change, total);
    m_score->setText(QString::number(score));
    set_label_color(m_score, score >= 90 ? GREEN : TEXT);
    for (const Pile& p : PILES())
        m_counts.value(p.key)->setText(QString::number(m_piles.value(p.key).size()));

    m_chip->hide();
    m_blurb->hide();
    m_numbers->show();
    m_filter->show();
    table()->show();
    if (change > 0) {
        m_cta_text->setText(change == 1
                                ? QStringLiteral("1 change is ready. Boost applies it.")
                                : QStringLiteral("%1 changes are ready. Boost applies them.").arg(change));
        // Shown again here because boosted may have hidden it after the previous preview.
        m_boost->show();
        m_cta->show();
    } else {
        m_cta->hide();
    }
    // Opens on the first pile worth reading: the changes, else what is already set, else index 2,
    // "Not needed".
    int pick = 2;
    if (change > 0)
        pick = 0;
    else if (!m_piles.value("done").isEmpty())
        pick = 1;
    m_filter->set_index(pick, false);
    // Called directly, because the rows are new even when the filter already stood on this index.
    fill();
}

void PreviewResults::fill() {
    const int index = m_filter->index();
    // An index outside the piles gives an empty key, which no pile has, so the table ends up
    // empty.
    const QString key = index >= 0 && index < PILES().size() ? PILES()[index].key : QString();
    const auto rows = m_piles.value(key);
    QTableWidget* rows_table = table();
    // Going through zero rows drops the old items before the new rows are made.
    rows_table->setRowCount(0);
    rows_table->setRowCount(int(rows.size()));
    const QFont mono = theme::font(11.5, 500, {.mono = true});
    for (int r = 0; r < rows.size(); ++r) {
        const PreviewEntry& e = rows[r].first;
        const QString& line = rows[r].second;
        const SplitLine split = split_line(line);
        rows_table->setItem(r, 0, cell(e.name, TEXT, e.name));
        // The tooltip keeps the full line, including the note that split_line took out of the
        // cell.
        rows_table->setItem(r, 1, cell(split.change, TEXT_2, line.trimmed()));
        QTableWidgetItem* value =
            cell(split.value, split.value.contains(ARROW) ? accent() : TEXT_3, split.value);
        value->setFont(mono);
        rows_table->setItem(r, 2, value);
    }
    fit_columns(rows_table);
}

} // namespace zelto
