#pragma once
// The Tweaks page: every tweak of the catalogue as a card with its plain sentence, its impact, its
// flags and tier, the status the last Boost's check gave it, and the switch that decides whether
// it runs in a Boost. The switches write skip_tweaks (ordinary tweaks turned off) and
// include_tweaks (opt-in tweaks turned on).
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

#include "app/main/page.h"
#include "app/widgets/basics.h"

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace zelto {

class Chip;
class Combo;
class GhostButton;
class Settings;
class Toggle;

// The Legacy note followed by what the page does with Legacy tweaks.
QString tiers_note();

// Whether a tweak runs in a Boost: an opt-in one when its id is in include_tweaks, any other one
// unless its id is in skip_tweaks.
bool tweak_on(const QJsonObject& entry, const QStringList& skip, const QStringList& include);

// Five bars of rising height, the first `level` of them in the accent.
class ImpactBars : public QWidget {
    Q_OBJECT
public:
    explicit ImpactBars(int level, QWidget* parent = nullptr);
    int level() const { return m_level; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_level;
};

class TweakCard : public Card {
    Q_OBJECT
public:
    TweakCard(const QJsonObject& entry, bool on, QWidget* parent = nullptr);

    QJsonObject entry() const { return m_entry; }
    QString id() const;
    Toggle* toggle() const { return m_toggle; }
    QLabel* name_label() const { return m_name; }
    QLabel* more_label() const { return m_more; }
    QPushButton* read_more() const { return m_read_more; }
    Chip* status_chip() const { return m_status; }
    QList<Chip*> flag_chips() const { return m_flags; }
    Chip* tier_chip() const { return m_tier; }
    bool marked() const { return m_marked; }

    // Replaces the status chip; an empty or unknown status leaves none.
    void set_status(const QString& status, const QString& reason = {});
    // The name in TEXT while on, TEXT_3 while off.
    void mark(bool on);
    // The switch to `on` without its change signal, the knob there at once, the name marked.
    void set_on(bool on);
    // The longer text hidden again, as a new card has it.
    void collapse();

signals:
    void toggled(const QString& id, bool on);

private:
    QJsonObject m_entry;
    Toggle* m_toggle;
    QLabel* m_name;
    QLabel* m_more;
    QPushButton* m_read_more = nullptr;
    QHBoxLayout* m_footer;
    QList<Chip*> m_flags;
    Chip* m_tier = nullptr;
    Chip* m_status = nullptr;
    bool m_marked = true;
};

class TweaksPage : public Page {
    Q_OBJECT
public:
    explicit TweaksPage(Context* ctx, QWidget* parent = nullptr);

    // The annotated catalogue (empty counts as none): the page stops waiting and rebuilds.
    void on_catalog(const QJsonArray& catalog);
    // The engine's info run ended without its answer: a page still waiting for its first
    // catalogue says so.
    void on_catalog_failed();
    // Every card's status chip from the Context's statuses; a reason (id to text) becomes the
    // card's tooltip in place of the status's standard line.
    void refresh_status(const QJsonObject& reasons = {});

    QJsonArray catalog;
    QList<TweakCard*> cards;

    QList<TweakCard*> passing() const { return m_passing; }
    int columns() const { return m_cols; }
    int min_card_width() const { return m_min_w; }
    // Whether cards are still being laid out a few at a time after a rebuild.
    bool laying_out() const { return m_slicing; }
    bool waiting() const { return m_waiting; }
    // How many times the cards were made anew.
    int rebuilds() const { return m_rebuilds; }
    QLineEdit* search() const { return m_search; }
    Combo* category_filter() const { return m_cat; }
    Combo* state_filter() const { return m_state; }
    GhostButton* enable_all_button() const { return m_enable_all; }
    QLabel* summary_label() const { return m_summary; }
    QGridLayout* grid() const { return m_grid; }

    // The column count for a page of that width with the measured card minimum.
    static int columns_for(int page_width, int min_card_width);

protected:
    void build() override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void rebuild_if_changed();
    // The passing cards, then the grid: at once, or a few cards at a time after a rebuild.
    void apply_filters(bool sliced = false);
    TweakCard* make_card(const QJsonObject& entry, const QStringList& skip, const QStringList& include);
    void make_cards(qsizetype count);
    void finish_cards();
    int footer_estimate(const QJsonObject& entry) const;
    void lay_out(bool force);
    void forget_layout();
    void measure(TweakCard* card);
    void place(qsizetype from, qsizetype to);
    void clear_grid(int cols);
    void start_sliced_layout();
    void continue_sliced_layout(int count);
    void flipped(TweakCard* card, bool on);
    void enable_all();
    void write_summary(std::optional<int> shown);
    bool legacy_chosen() const;

    QList<TweakCard*> m_passing;
    // The filters' choices at the last filter run.
    struct Filter {
        QString needle;
        int cat_index = 0;
        QString cat;
        bool legacy = false;
        int state = 0;
        QStringList skip;
        QStringList include;
        bool passes(const QJsonObject& entry) const;
    };
    Filter m_filter;
    // Catalogue entries whose cards are still to be made after a rebuild, in grid order, and the
    // reasons for the status tooltips they take.
    QList<QJsonObject> m_unbuilt;
    QJsonObject m_reasons;
    // What the cards were last built from; a catalogue handed over while the page is out of view
    // marks them stale until it is shown, and reasons for the status tooltips wait with it.
    bool m_rebuilt = false;
    int m_rebuilds = 0;
    QJsonArray m_rebuilt_catalog;
    bool m_stale = false;
    std::optional<QJsonObject> m_pending_reasons;
    int m_cols = 0;
    bool m_waiting = true;
    int m_min_w = 0; // 0: not measured since the last rebuild
    // Each card's minimum width is measured once per rebuild, when it is first laid out.
    QSet<TweakCard*> m_measured;
    int m_widest = 0;
    qsizetype m_placed = 0; // passing cards in the grid
    int m_stretch_row = 0;
    bool m_slicing = false;
    int m_generation = 0;
    QLineEdit* m_search = nullptr;
    Combo* m_cat = nullptr;
    Combo* m_state = nullptr;
    GhostButton* m_enable_all = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QGridLayout* m_grid = nullptr;
    QLabel* m_summary = nullptr;
};

} // namespace zelto
