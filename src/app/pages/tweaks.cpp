#include "app/pages/tweaks.h"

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
const QString ALL_CATS = QStringLiteral("All categories");
const QString LEGACY_CATS = QStringLiteral("Legacy tweaks");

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
        QPointer<QPushButton> guard(m_read_more);
        RestyleHook hook = [guard] {
            if (guard)
                guard->setStyleSheet(
                    QStringLiteral("QPushButton { color: %1; border: none; background: transparent;"
                                   " padding: 0 0 0 8px; }"
                                   "QPushButton:hover { color: %2; }")
                        .arg(hex(accent()), hex(TEXT)));
        };
        hook();
        set_restyle_hook(m_read_more, hook);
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
    m_name->setStyleSheet(QStringLiteral("color: %1;").arg(hex(on ? TEXT : TEXT_3)));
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
    m_cat->setFixedWidth(168);
    m_cat->addItem(ALL_CATS, QString());
    for (const QString& c : CATEGORY_ORDER())
        m_cat->addItem(category_label(c), c);
    m_cat->addItem(LEGACY_CATS, QString());
    bar->addWidget(m_cat);
    m_state = new Combo;
    m_state->setFixedWidth(150);
    m_state->addItems({"All states", "Enabled only", "Excluded only", "Opt-in extras"});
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

    m_summary = label(LOADING, 11.5, TEXT_3);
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
    apply_filters();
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
    m_min_w = 0;

    QList<QJsonObject> entries;
    for (const QJsonValue& v : catalog)
        entries << v.toObject();
    std::stable_sort(entries.begin(), entries.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return tier_rank(text(a, "tier")) < tier_rank(text(b, "tier"));
    });
    const QStringList skip = ctx->settings.list("skip_tweaks");
    const QStringList include = ctx->settings.list("include_tweaks");
    for (const QJsonObject& e : entries) {
        auto* card = new TweakCard(e, tweak_on(e, skip, include), m_content);
        card->hide();
        connect(card, &TweakCard::toggled, this,
                [this, card](const QString&, bool on) { flipped(card, on); });
        cards << card;
    }
    refresh_status();
    apply_filters();
}

void TweaksPage::refresh_status(const QJsonObject& reasons) {
    if (!built() || !isVisible()) {
        // Applied when the page comes into view, after a rebuild that is due by then.
        m_pending_reasons = reasons;
        return;
    }
    const QJsonObject statuses = ctx->tweak_status;
    for (TweakCard* card : cards)
        card->set_status(json_text(statuses.value(card->id())), json_text(reasons.value(card->id())));
}

bool TweaksPage::legacy_chosen() const {
    return m_cat->currentIndex() == m_cat->count() - 1;
}

void TweaksPage::apply_filters() {
    const QString needle = m_search->text().trimmed().toLower();
    const int cat_index = m_cat->currentIndex();
    const QString cat = m_cat->currentData().toString();
    const bool legacy = legacy_chosen();
    const int state = m_state->currentIndex();
    const QStringList skip = ctx->settings.list("skip_tweaks");
    const QStringList include = ctx->settings.list("include_tweaks");
    m_passing.clear();
    for (TweakCard* card : cards) {
        const QJsonObject e = card->entry();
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
        if (pass) m_passing << card;
    }
    lay_out(true);
    write_summary(int(m_passing.size()));
}

int TweaksPage::columns_for(int page_width, int min_card_width) {
    const int room = page_width - 30 - 22 - 8 - 14;
    const int need = min_card_width + 12;
    return std::clamp((room + 12) / need, 1, 3);
}

void TweaksPage::lay_out(bool force) {
    if (m_min_w == 0) {
        int widest = 0;
        for (TweakCard* card : cards)
            widest = std::max(widest, card->minimumSizeHint().width());
        m_min_w = std::max(330, widest);
    }
    const int cols = columns_for(width(), m_min_w);
    if (!force && cols == m_cols) return;
    m_cols = cols;
    while (m_grid->count() > 0)
        delete m_grid->takeAt(0);
    for (int r = 0; r < m_grid->rowCount(); ++r)
        m_grid->setRowStretch(r, 0);
    for (int i = 0; i < m_passing.size(); ++i)
        m_grid->addWidget(m_passing[i], i / cols, i % cols);
    // The free height goes below the last row, so the cards keep their own height.
    m_grid->setRowStretch(int((m_passing.size() + cols - 1) / cols), 1);
    for (TweakCard* card : cards)
        card->setVisible(m_passing.contains(card));
    for (int c = 0; c < 3; ++c)
        m_grid->setColumnStretch(c, c < cols ? 1 : 0);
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
    line += SEP + QStringLiteral("%1 ask before they run").arg(risky);
    m_summary->setText(line);
}

} // namespace zelto
