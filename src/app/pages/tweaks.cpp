#include "app/pages/tweaks.h"

#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <memory>

#include "app/config.h"
#include "app/main/context.h"
#include "app/pages/frame.h"
#include "app/shared.h"
#include "app/theme.h"
#include "app/tweak_text.h"
#include "app/tweaks/runner.h"
#include "app/tweaks/tiers.h"
#include "app/widgets/controls.h"

namespace zelto {

using namespace theme;

namespace {

const QString PHRASE = QStringLiteral("choose which tweaks run");
const QString SEP = QStringLiteral("  ·  ");
const QString LOADING = QStringLiteral("Loading tweaks from the engine…");
const QString NO_ANSWER = QStringLiteral("The engine did not answer, so there are no tweaks to show.");
const QString ALL_CATS = QStringLiteral("All categories");
const QString LEGACY_CATS = QStringLiteral("Legacy tweaks");
// Cards are styled, measured and laid out a few at a time after a rebuild: this many at once (the
// top rows of a window), then a few more at each turn of the event loop for about SLICE_MS, so the
// page is in view at once and the window never waits long for the grid: a wrapped card costs a
// few milliseconds, more on a slower machine.
constexpr int FIRST_CARDS = 6;
constexpr int MORE_CARDS = 2;
constexpr qint64 SLICE_MS = 6;

struct StatusLook {
    QString text;
    QColor colour;
};

const QHash<QString, StatusLook>& STATUS_LOOK() {
    static const QHash<QString, StatusLook> looks{
        {"verified", {"Verified", GREEN}}, {"pending", {"After restart", AMBER}},
        {"applied", {"Applied", TEXT_2}},  {"failed", {"Undone", ALARM}},
        {"blocked", {"Blocked", ALARM}},
    };
    return looks;
}

struct Flag {
    const char* key;
    const char* chip;
    QColor colour;
    const char* tip;
};

const QList<Flag>& FLAGS() {
    static const QList<Flag> flags{
        {"risky", "Asks first", AMBER, "Explains what it costs and asks before it runs."},
        {"optin", "Opt-in", AMBER, "Off until you turn it on."},
        {"locked", "Locked", ALARM, "Only runs when you pick it on its own."},
        {"notrack", "One-way", ALARM, "Revert can't undo this one."},
    };
    return flags;
}

bool flag(const QJsonObject& e, const char* key) {
    return json_truthy(e.value(QLatin1String(key)));
}

QString text(const QJsonObject& e, const char* key) {
    return json_text(e.value(QLatin1String(key)));
}

Chip* small_chip(QWidget* card, const QString& t, std::optional<QColor> colour, bool dot = false) {
    return new Chip(t, colour, card, {.dot = dot, .px = 9, .height = 18});
}

int tier_rank(const QString& tier) {
    static const QStringList order{"T1", "T2", "T3"};
    const qsizetype i = order.indexOf(tier);
    return i < 0 ? 3 : int(i);
}

void store_sorted(Settings& settings, const QString& key, QStringList ids) {
    ids.removeDuplicates();
    ids.sort();
    settings.set(key, QJsonArray::fromStringList(ids));
}

} // namespace

QString tiers_note() {
    return QString::fromUtf8(tweaks::LEGACY_NOTE) + " Off unless you turn one on, and never counted.";
}

bool tweak_on(const QJsonObject& entry, const QStringList& skip, const QStringList& include) {
    const QString id = text(entry, "id");
    return flag(entry, "optin") ? include.contains(id) : !skip.contains(id);
}

// ---- ImpactBars ---------------------------------------------------------------------------------

ImpactBars::ImpactBars(int level, QWidget* parent) : QWidget(parent), m_level(level) {
    setFixedSize(26, 16);
}

void ImpactBars::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 5; ++i) {
        const double h = 4 + 3 * i;
        const QRectF bar(i * (3.6 + 1.6), height() - h, 3.6, h);
        p.setBrush(i < m_level ? accent() : TRACK);
        p.drawRoundedRect(bar, 1.2, 1.2);
    }
}

// ---- TweakCard ----------------------------------------------------------------------------------

TweakCard::TweakCard(const QJsonObject& entry, bool on, QWidget* parent)
    : Card(parent, {.radius = 8, .padding = QMargins(16, 14, 16, 12), .spacing = 8, .hover = true}),
      m_entry(entry) {
    QVBoxLayout* body = this->body();
    const QString cat = text(entry, "cat");

    auto* top = new QHBoxLayout;
    top->setSpacing(11);
    // Every part is made inside the card, so that adding it to a row never moves it between
    // styled parents (a move polishes it and its style sheet anew).
    top->addWidget(new IconBadge(cat_icon(cat), 34, {}, this, {.radius = 9}), 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    m_name =
        label(text(entry, "name"), 13.5, TEXT, 600, {.wrap = true, .format = Qt::PlainText, .parent = this});
    names->addWidget(m_name);
    names->addWidget(
        label(category_label(cat), 11.5, TEXT_3, 500, {.format = Qt::PlainText, .parent = this}));
    top->addLayout(names, 1);
    m_toggle = new Toggle(on, this);
    top->addWidget(m_toggle, 0, Qt::AlignTop);
    body->addLayout(top);

    body->addWidget(
        label(summary(entry), 12, TEXT_2, 400, {.wrap = true, .format = Qt::PlainText, .parent = this}));

    QStringList more;
    const QString tier_text = text(entry, "tier_text").trimmed();
    const QString mechanism = text(entry, "mechanism");
    if (!tier_text.isEmpty()) more << tier_text;
    if (!mechanism.isEmpty()) more << "How it works: " + mechanism;
    m_more =
        label(more.join("\n\n"), 11.5, TEXT_3, 400, {.wrap = true, .format = Qt::PlainText, .parent = this});
    m_more->hide();
    body->addWidget(m_more);
    body->addStretch(1);

    m_footer = new QHBoxLayout;
    m_footer->setSpacing(8);
    const int level = impact_level(entry);
    m_footer->addWidget(new ImpactBars(level, this), 0, Qt::AlignVCenter);
    m_footer->addWidget(label(IMPACT_WORDS().value(level) + " impact", 11, TEXT_2, 600, {.parent = this}));
    if (!more.isEmpty()) {
        m_read_more = new QPushButton("Read more", this);
        m_read_more->setFlat(true);
        m_read_more->setCursor(Qt::PointingHandCursor);
        m_read_more->setFont(theme::font(11, 600));
        // The accent link of the application stylesheet, which follows every accent change.
        m_read_more->setProperty(TONE_PROPERTY, LINK_TONE);
        connect(m_read_more, &QPushButton::clicked, this, [this] {
            m_more->setVisible(m_more->isHidden());
            m_read_more->setText(m_more->isHidden() ? "Read more" : "Show less");
        });
        m_footer->addWidget(m_read_more);
    }
    m_footer->addStretch(1);
    const bool legacy = flag(entry, "legacy");
    for (const Flag& f : FLAGS()) {
        if (!flag(entry, f.key) || (legacy && QLatin1String(f.key) == "optin")) continue;
        Chip* chip = small_chip(this, f.chip, f.colour);
        chip->setToolTip(f.tip);
        m_flags << chip;
        m_footer->addWidget(chip);
    }
    const QString tier = text(entry, "tier");
    const QString word = text(entry, "tier_word");
    if (!word.isEmpty()) {
        std::optional<QColor> colour = TEXT_3;
        if (tier == "T1")
            colour = GREEN;
        else if (tier == "T2")
            colour = std::nullopt;
        m_tier = small_chip(this, word, colour);
        m_tier->setToolTip(text(entry, "tier_text"));
        m_footer->addWidget(m_tier);
    }
    body->addLayout(m_footer);

    connect(m_toggle, &QAbstractButton::toggled, this, [this](bool checked) { emit toggled(id(), checked); });
    mark(on);
}

QString TweakCard::id() const {
    return text(m_entry, "id");
}

void TweakCard::set_status(const QString& status, const QString& reason) {
    if (m_status) {
        m_footer->removeWidget(m_status);
        delete m_status;
        m_status = nullptr;
    }
    const auto look = STATUS_LOOK().find(status);
    if (look == STATUS_LOOK().end()) return;
    m_status = small_chip(this, look->text, look->colour, true);
    m_status->setToolTip(reason.isEmpty() ? tweaks::STATUS_TEXT().value(status) : reason);
    m_footer->addWidget(m_status);
}

void TweakCard::collapse() {
    if (!m_read_more || m_more->isHidden()) return;
    m_more->hide();
    m_read_more->setText("Read more");
}

void TweakCard::mark(bool on) {
    m_marked = on;
    set_label_color(m_name, on ? TEXT : TEXT_3);
}

void TweakCard::set_on(bool on) {
    {
        const QSignalBlocker block(m_toggle);
        m_toggle->setChecked(on);
    }
    m_toggle->knob_animation()->stop();
    m_toggle->set_pos(on ? 1.0 : 0.0);
    mark(on);
}

// ---- TweaksPage ---------------------------------------------------------------------------------

TweaksPage::TweaksPage(Context* ctx, QWidget* parent) : Page(ctx, parent) {}

void TweaksPage::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 26, 22, 18);
    layout->setSpacing(16);
    layout->addWidget(
        page_header("Tweaks", "Everything Zelto can change, what it does and how much it matters.", "sliders")
            .widget);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(10);
    bar->setContentsMargins(0, 0, 18, 0);
    m_search = new QLineEdit;
    m_search->setPlaceholderText("Search tweaks…");
    m_search->setFixedHeight(32);
    bar->addWidget(m_search, 1);
    m_cat = new Combo;
    m_cat->addItem(ALL_CATS, QString());
    for (const QString& c : CATEGORY_ORDER())
        m_cat->addItem(category_label(c), c);
    m_cat->addItem(LEGACY_CATS, QString());
    m_cat->fit(168);
    bar->addWidget(m_cat);
    m_state = new Combo;
    m_state->addItems({"All states", "Enabled only", "Excluded only", "Opt-in extras"});
    m_state->fit(150);
    bar->addWidget(m_state);
    m_enable_all = new GhostButton("Enable all", "check", nullptr, {.height = 32, .px = 12});
    bar->addWidget(m_enable_all);
    layout->addLayout(bar);

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget;
    m_grid = new QGridLayout(m_content);
    m_grid->setContentsMargins(0, 0, 8, 8);
    m_grid->setSpacing(12);
    m_grid->setAlignment(Qt::AlignTop);
    m_scroll->setWidget(m_content);
    layout->addWidget(m_scroll, 1);

    m_summary = label(catalog.isEmpty() && ctx->engine_silent ? NO_ANSWER : LOADING, 11.5, TEXT_3);
    layout->addWidget(m_summary);

    connect(m_search, &QLineEdit::textChanged, this, [this] { apply_filters(); });
    connect(m_cat, &QComboBox::currentIndexChanged, this, [this] { apply_filters(); });
    connect(m_state, &QComboBox::currentIndexChanged, this, [this] { apply_filters(); });
    connect(m_enable_all, &QPushButton::clicked, this, [this] { enable_all(); });
}

void TweaksPage::on_catalog(const QJsonArray& catalogue) {
    catalog = catalogue;
    m_waiting = false;
    // A rebuild puts every status tooltip back to its standard line, so reasons given before it
    // no longer apply.
    m_pending_reasons.reset();
    if (!built() || !isVisible()) {
        // Rebuilt once when it comes into view, with the newest catalogue and statuses.
        m_stale = true;
        return;
    }
    rebuild_if_changed();
}

void TweaksPage::on_catalog_failed() {
    // A catalogue already shown stays; only the line that still waits for one stops waiting.
    if (built() && catalog.isEmpty()) m_summary->setText(NO_ANSWER);
}

void TweaksPage::rebuild_if_changed() {
    // A card shows its catalogue entry and whether it is on. For the catalogue the cards were made
    // from, they are set back as a rebuild would make them (switches from the two lists, longer
    // texts hidden, status tooltips on their standard lines), without making them again.
    if (!m_rebuilt || catalog != m_rebuilt_catalog) {
        rebuild();
        return;
    }
    const QStringList skip = ctx->settings.list("skip_tweaks");
    const QStringList include = ctx->settings.list("include_tweaks");
    for (TweakCard* card : cards) {
        card->set_on(tweak_on(card->entry(), skip, include));
        card->collapse();
    }
    refresh_status();
    // Status chips may have come or gone: measured again, as after a rebuild.
    forget_layout();
    apply_filters(true);
}

void TweaksPage::rebuild() {
    m_rebuilt = true;
    ++m_rebuilds;
    m_rebuilt_catalog = catalog;
    for (TweakCard* card : cards) {
        m_grid->removeWidget(card);
        delete card;
    }
    cards.clear();
    m_passing.clear();
    forget_layout();

    m_unbuilt.clear();
    for (const QJsonValue& v : catalog)
        m_unbuilt << v.toObject();
    std::stable_sort(m_unbuilt.begin(), m_unbuilt.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return tier_rank(text(a, "tier")) < tier_rank(text(b, "tier"));
    });
    // The status chips carry their standard lines after a rebuild.
    m_reasons = QJsonObject();
    // The first cards now, the others a few at a time (continue_sliced_layout).
    make_cards(FIRST_CARDS);
    apply_filters(true);
}

TweakCard* TweaksPage::make_card(const QJsonObject& e, const QStringList& skip, const QStringList& include) {
    auto* card = new TweakCard(e, tweak_on(e, skip, include), m_content);
    card->hide();
    const QString id = card->id();
    card->set_status(json_text(ctx->tweak_status.value(id)), json_text(m_reasons.value(id)));
    return card;
}

void TweaksPage::make_cards(qsizetype count) {
    const QStringList skip = ctx->settings.list("skip_tweaks");
    const QStringList include = ctx->settings.list("include_tweaks");
    for (qsizetype i = 0; i < count && !m_unbuilt.isEmpty(); ++i) {
        TweakCard* card = make_card(m_unbuilt.takeFirst(), skip, include);
        connect(card, &TweakCard::toggled, this,
                [this, card](const QString&, bool on) { flipped(card, on); });
        cards << card;
        if (m_filter.passes(card->entry())) m_passing << card;
    }
}

void TweaksPage::finish_cards() {
    make_cards(m_unbuilt.size());
}

void TweaksPage::refresh_status(const QJsonObject& reasons) {
    if (!built() || !isVisible()) {
        // Applied when the page comes into view, after a rebuild that is due by then.
        m_pending_reasons = reasons;
        return;
    }
    // Cards still to be made take the statuses and reasons when they are.
    m_reasons = reasons;
    const QJsonObject statuses = ctx->tweak_status;
    for (TweakCard* card : cards)
        card->set_status(json_text(statuses.value(card->id())), json_text(reasons.value(card->id())));
}

bool TweaksPage::legacy_chosen() const {
    return m_cat->currentIndex() == m_cat->count() - 1;
}

bool TweaksPage::Filter::passes(const QJsonObject& e) const {
    bool pass = cat_index <= 0 || (legacy ? flag(e, "legacy") : text(e, "cat") == cat);
    if (pass && !needle.isEmpty())
        pass = text(e, "name").toLower().contains(needle) || text(e, "id").toLower().contains(needle) ||
               summary(e).toLower().contains(needle);
    if (pass && state == 1)
        pass = tweak_on(e, skip, include);
    else if (pass && state == 2)
        pass = !tweak_on(e, skip, include);
    else if (pass && state == 3)
        pass = flag(e, "optin");
    return pass;
}

void TweaksPage::apply_filters(bool sliced) {
    m_filter = Filter{m_search->text().trimmed().toLower(),
                      m_cat->currentIndex(),
                      m_cat->currentData().toString(),
                      legacy_chosen(),
                      m_state->currentIndex(),
                      ctx->settings.list("skip_tweaks"),
                      ctx->settings.list("include_tweaks")};
    // A filter the user changes shows every card it lets through at once.
    if (!sliced) finish_cards();
    m_passing.clear();
    for (TweakCard* card : cards)
        if (m_filter.passes(card->entry())) m_passing << card;
    int shown = int(m_passing.size());
    for (const QJsonObject& e : m_unbuilt)
        shown += m_filter.passes(e) ? 1 : 0;
    if (sliced) {
        start_sliced_layout();
    } else {
        m_slicing = false;
        lay_out(true);
    }
    write_summary(shown);
}

int TweaksPage::columns_for(int page_width, int min_card_width) {
    const int room = page_width - 30 - 22 - 8 - 14;
    const int need = min_card_width + 12;
    return std::clamp((room + 12) / need, 1, 3);
}

void TweaksPage::forget_layout() {
    ++m_generation; // a step still scheduled for the cards before finds nothing to do
    m_slicing = false;
    m_measured.clear();
    m_widest = 0;
    m_min_w = 0;
    m_placed = 0;
}

void TweaksPage::measure(TweakCard* card) {
    if (m_measured.contains(card)) return;
    m_measured.insert(card);
    m_widest = std::max(m_widest, card->minimumSizeHint().width());
    m_min_w = std::max(330, m_widest);
}

void TweaksPage::place(qsizetype from, qsizetype to) {
    for (qsizetype i = from; i < to; ++i) {
        m_grid->addWidget(m_passing[i], int(i / m_cols), int(i % m_cols));
        m_passing[i]->show();
    }
    // The free height goes below the last row, so the cards keep their own height.
    m_grid->setRowStretch(m_stretch_row, 0);
    m_stretch_row = int((to + m_cols - 1) / m_cols);
    m_grid->setRowStretch(m_stretch_row, 1);
    m_placed = to;
}

void TweaksPage::clear_grid(int cols) {
    m_cols = cols;
    while (m_grid->count() > 0)
        delete m_grid->takeAt(0);
    for (int r = 0; r < m_grid->rowCount(); ++r)
        m_grid->setRowStretch(r, 0);
    m_stretch_row = 0;
    m_placed = 0;
    for (int c = 0; c < 3; ++c)
        m_grid->setColumnStretch(c, c < cols ? 1 : 0);
}

void TweaksPage::lay_out(bool force) {
    if (m_slicing) {
        // Only the cards measured so far decide; the next step puts in the rest.
        const int cols = columns_for(width(), std::max(330, m_widest));
        if (cols == m_cols) return;
        const qsizetype placed = m_placed;
        clear_grid(cols);
        place(0, placed);
        return;
    }
    for (TweakCard* card : cards)
        measure(card);
    const int cols = columns_for(width(), m_min_w);
    if (!force && cols == m_cols && m_placed == m_passing.size()) return;
    clear_grid(cols);
    place(0, m_passing.size());
    for (TweakCard* card : cards)
        if (!m_passing.contains(card)) card->hide();
}

int TweaksPage::footer_estimate(const QJsonObject& e) const {
    // What a card's footer row holds beside its fixed parts: the link and the chips, as wide as
    // a chip makes itself (its text at 10 px, weight 600, plus 20, plus 12 for a dot).
    const QFontMetrics fm(theme::font(10, 600));
    auto chip = [&fm](const QString& t, bool dot) {
        return fm.horizontalAdvance(t) + 20 + (dot ? 12 : 0) + 8;
    };
    int width = text(e, "tier_text").trimmed().isEmpty() && text(e, "mechanism").isEmpty() ? 0 : 80;
    const bool legacy = flag(e, "legacy");
    for (const Flag& f : FLAGS())
        if (flag(e, f.key) && !(legacy && QLatin1String(f.key) == "optin")) width += chip(f.chip, false);
    if (!text(e, "tier_word").isEmpty()) width += chip(text(e, "tier_word"), false);
    const auto look = STATUS_LOOK().find(json_text(ctx->tweak_status.value(text(e, "id"))));
    if (look != STATUS_LOOK().end()) width += chip(look->text, true);
    return width;
}

void TweaksPage::start_sliced_layout() {
    ++m_generation;
    m_slicing = true;
    for (TweakCard* card : cards)
        if (!m_passing.contains(card)) card->hide();
    if (!m_unbuilt.isEmpty()) {
        // The card with the most in its footer is very likely the widest of all: one like it is
        // measured first, so the columns of the first cards rarely change as the others come.
        const QJsonObject* widest = nullptr;
        int most = -1;
        for (const QJsonObject& e : m_unbuilt) {
            const int w = footer_estimate(e);
            if (w > most) {
                most = w;
                widest = &e;
            }
        }
        std::unique_ptr<TweakCard> probe(make_card(*widest, m_filter.skip, m_filter.include));
        m_widest = std::max(m_widest, probe->minimumSizeHint().width());
    }
    clear_grid(columns_for(width(), std::max(330, m_widest)));
    continue_sliced_layout(FIRST_CARDS);
}

void TweaksPage::continue_sliced_layout(int count) {
    if (!m_slicing) return;
    QElapsedTimer spent;
    spent.start();
    const bool first = count == FIRST_CARDS;
    for (;;) {
        if (m_placed + count > m_passing.size()) make_cards(count);
        const qsizetype end = std::min<qsizetype>(m_passing.size(), m_placed + count);
        for (qsizetype i = m_placed; i < end; ++i)
            measure(m_passing[i]);
        // With every passing card in, the others are measured too: the columns follow every card.
        if (end == m_passing.size() && m_unbuilt.isEmpty()) {
            int n = 0;
            for (TweakCard* card : cards) {
                if (m_measured.contains(card)) continue;
                measure(card);
                if (++n == count) break;
            }
        }
        m_min_w = std::max(330, m_widest);
        const int cols = columns_for(width(), m_min_w);
        if (cols != m_cols) {
            clear_grid(cols);
            place(0, end);
        } else {
            place(m_placed, end);
        }
        if (m_unbuilt.isEmpty() && end == m_passing.size() && m_measured.size() >= cards.size()) {
            m_slicing = false;
            return;
        }
        // The first cards go out with the page's first frame on their own.
        if (first || spent.elapsed() >= SLICE_MS) break;
    }
    // A timer's turn, not a posted call's: the window's frames and other timers have theirs in
    // between.
    const int generation = m_generation;
    QTimer::singleShot(1, this, [this, generation] {
        if (generation == m_generation) continue_sliced_layout(MORE_CARDS);
    });
}

void TweaksPage::resizeEvent(QResizeEvent* event) {
    Page::resizeEvent(event);
    if (!cards.isEmpty()) lay_out(false);
}

void TweaksPage::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    if (m_stale) {
        m_stale = false;
        rebuild_if_changed();
    }
    if (m_pending_reasons) {
        const QJsonObject reasons = *m_pending_reasons;
        m_pending_reasons.reset();
        refresh_status(reasons);
    }
    QTimer::singleShot(0, this, [this] { lay_out(false); });
}

void TweaksPage::flipped(TweakCard* card, bool on) {
    if (ctx->is_guest()) {
        card->set_on(!on);
        QPointer<Context> context(ctx);
        QTimer::singleShot(0, this, [context] {
            if (context) context->require_account(PHRASE);
        });
        return;
    }
    const QString id = card->id();
    if (flag(card->entry(), "optin")) {
        QStringList include = ctx->settings.list("include_tweaks");
        include.removeAll(id);
        if (on) include << id;
        store_sorted(ctx->settings, "include_tweaks", include);
    } else {
        QStringList skip = ctx->settings.list("skip_tweaks");
        skip.removeAll(id);
        if (!on) skip << id;
        store_sorted(ctx->settings, "skip_tweaks", skip);
    }
    card->mark(on);
    write_summary(std::nullopt);
}

void TweaksPage::enable_all() {
    if (!ctx->require_account(PHRASE)) return;
    if (catalog.isEmpty()) {
        // Nothing is listed, so nothing was enabled: no success to report.
        ctx->toast(ctx->engine_silent
                       ? QStringLiteral("The engine did not answer, so there are no tweaks to "
                                        "enable.")
                       : QStringLiteral("No tweaks are loaded yet, so there is nothing to enable."),
                   "warn");
        return;
    }
    ctx->settings.set("skip_tweaks", QJsonArray());
    rebuild();
    ctx->toast("All tweaks enabled. Opt-in extras stay off until you turn them on.", "ok");
}

void TweaksPage::write_summary(std::optional<int> shown) {
    if (m_waiting || catalog.isEmpty()) return;
    if (legacy_chosen()) {
        int legacy = 0;
        for (const QJsonValue& v : catalog)
            legacy += flag(v.toObject(), "legacy") ? 1 : 0;
        m_summary->setText(QStringLiteral("%1 Legacy tweaks. %2").arg(legacy).arg(tiers_note()));
        return;
    }
    const QStringList skip = ctx->settings.list("skip_tweaks");
    const QStringList include = ctx->settings.list("include_tweaks");
    int on = 0;
    int risky = 0;
    for (const QJsonValue& v : catalog) {
        const QJsonObject e = v.toObject();
        on += tweak_on(e, skip, include) ? 1 : 0;
        risky += flag(e, "risky") ? 1 : 0;
    }
    QString line = QStringLiteral("%1 of %2 tweaks enabled for Boost").arg(on).arg(catalog.size());
    if (shown && *shown != catalog.size()) line += SEP + QStringLiteral("%1 shown").arg(*shown);
    line += SEP + (risky == 1 ? QStringLiteral("1 asks before it runs")
                              : QStringLiteral("%1 ask before they run").arg(risky));
    m_summary->setText(line);
}

} // namespace zelto
