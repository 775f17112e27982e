/*
 * Builds the widgets for choosing a game, a mode and single actions, and turns clicks on them into
 * signals. A library goes in through GamePicker::set_games, which splits it into two strips, and
 * each strip makes one tile per game; a press on a tile travels back through the strip's callback
 * and leaves as the picker's picked signal. Nothing here marks the pressed tile or mode as chosen:
 * the owner answers a signal by calling select, set_active or a new set_games. The setters that
 * take state from outside emit no signals, so the owner can call them from its own handlers
 * without starting a loop.
 */
#include "app/pages/liveboost/picker.h"

#include "app/liveboost_actions.h"
#include "app/theme.h"
#include "app/widgets/controls.h"

#include <QEnterEvent>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>

namespace zelto::live {

using namespace zelto::theme;

namespace {

// A one-line label that shows as much of its text as its room holds, ending in an ellipsis, and
// never widens its row: the action rows of both columns stay alike whatever each detects. The
// whole text is its tooltip.
class ElidedLabel : public QLabel {
public:
    ElidedLabel() {
        // Ignored makes the layout disregard the text's width, so setText in refit cannot change
        // the label's width and set off another resize.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setProperty("elides", true);
    }
    void set_full(const QString& text) {
        m_full = text;
        setToolTip(text);
        refit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        refit();
    }
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        // A new font changes the text's measured width without any resize, so the cut has to be
        // worked out again here.
        if (event->type() == QEvent::FontChange) refit();
    }

private:
    // Always cuts from m_full, never from the text on show, so a label that was narrow gets its
    // words back when it widens.
    void refit() { setText(fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, width()))); }

    QString m_full;
};

} // namespace

// ---- CoverTile ----------------------------------------------------------------------------------

CoverTile::CoverTile(const Game& game, bool selected, QWidget* parent)
    : QWidget(parent), game(game), selected(selected) {
    // The art sits 4 pixels in from the left, top and right, hence the extra 8 in width. Below it
    // the name takes TILE_H + 10 to + 27 and the source line + 26 to + 40, which leaves 4 pixels
    // at the bottom of the 44. Change these together with the rectangles in paintEvent.
    setFixedSize(TILE_W + 8, TILE_H + 44);
    setCursor(Qt::PointingHandCursor);
    setToolTip(display_name(game) + QLatin1Char('\n') + game.exe_name);
    m_cache.owner = this;
}

void CoverTile::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    m_hover = true;
    update();
}

void CoverTile::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    m_hover = false;
    update();
}

void CoverTile::mousePressEvent(QMouseEvent* event) {
    // The signal goes out before the base handler runs, so this tile must still exist when the
    // receivers return. That holds even if one of them refills the strip, because fill defers the
    // deletion.
    if (event->button() == Qt::LeftButton) emit picked(game);
    QWidget::mousePressEvent(event);
}

void CoverTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF art(4, 4, TILE_W, TILE_H);
    if (selected) {
        // The halo is 1.8 tiles wide, more than the widget, so its edges are clipped. It is
        // painted before the art, which covers its middle and leaves the glow in the margins and
        // behind the text.
        const double radius = 0.9 * TILE_W;
        QRadialGradient halo(art.center(), radius);
        halo.setColorAt(0, qcolor(accent(), 60));
        halo.setColorAt(1, QColor(0, 0, 0, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(halo);
        p.drawEllipse(art.center(), radius, radius);
    }
    paint_game_art(p, game, art, 12, &m_cache);
    QPainterPath shape;
    shape.addRoundedRect(art, 12, 12);
    // A thin black veil dims tiles that are neither selected nor under the mouse, so those two
    // states stand out without changing the art itself.
    if (!selected && !m_hover) p.fillPath(shape, QColor(0, 0, 0, 40));
    p.setBrush(Qt::NoBrush);
    if (selected)
        p.setPen(QPen(accent(), 2));
    else
        p.setPen(QPen(QColor(255, 255, 255, m_hover ? 70 : 26), 1));
    p.drawPath(shape);

    const QFont name_font = theme::font(12, 600);
    p.setFont(name_font);
    p.setPen(selected || m_hover ? TEXT : TEXT_2);
    // Measured with the same font that draws it, so a long name ends in an ellipsis within TILE_W
    // instead of being cut on both sides by the centred alignment.
    const QString name = QFontMetricsF(name_font).elidedText(display_name(game), Qt::ElideRight, TILE_W);
    p.drawText(QRectF(4, TILE_H + 10, TILE_W, 17), Qt::AlignCenter, name);
    p.setFont(theme::font(10, 500));
    p.setPen(TEXT_4);
    p.drawText(QRectF(4, TILE_H + 26, TILE_W, 14), Qt::AlignCenter, source_word(game.source));
}

// ---- TileStrip ----------------------------------------------------------------------------------

TileStrip::TileStrip(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A tile is TILE_H + 44 high, so 16 pixels remain for the horizontal scroll bar when the tiles
    // need one.
    setFixedHeight(TILE_H + 60);
    setStyleSheet(QStringLiteral(
        "QScrollArea{background:transparent} QScrollArea > QWidget > QWidget{background:transparent}"));
    auto* content = new QWidget(viewport());
    m_row = new QHBoxLayout(content);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(10);
    empty = label({}, 12.5, TEXT_3, 500, {.wrap = true, .format = Qt::PlainText, .parent = content});
    empty->setAlignment(Qt::AlignCenter);
    empty->hide();
    m_row->addWidget(empty, 1);
    // This stretch must stay the last item of the row: fill inserts tiles just before it and
    // sync_empty changes its factor, both finding it at count() - 1.
    m_row->addStretch(1);
    setWidget(content);
}

void TileStrip::set_empty_text(const QString& text) {
    empty->setText(text);
    sync_empty();
}

void TileStrip::sync_empty() {
    // A strip that was never given an empty text stays blank when it has no tiles, as the picker's
    // lower strip does.
    const bool shown = tiles.isEmpty() && !empty->text().isEmpty();
    empty->setVisible(shown);
    // The tiles stand at the left; the empty line takes the whole width, so it stands in the middle.
    m_row->setStretch(m_row->count() - 1, shown ? 0 : 1);
}

// Replaces all tiles; the old ones are not reused even when the same games come again. The
// selection is matched by key, so a key that no game has leaves every tile unselected.
void TileStrip::fill(const QList<Game>& library, const QString& selected_key,
                     const std::function<void(const Game&)>& on_pick) {
    for (CoverTile* tile : tiles) {
        m_row->removeWidget(tile);
        // Deferred because a refill can be started by a tile's own picked signal, while that
        // tile's press handler is still running and its game is still being passed by reference.
        // Taking it out of the row first keeps count() right for the inserts below.
        tile->deleteLater();
    }
    tiles.clear();
    for (const Game& game : library) {
        auto* tile = new CoverTile(game, game.key == selected_key, widget());
        // The callback is captured by value, since the tiles outlive the caller's reference to it.
        connect(tile, &CoverTile::picked, this, [on_pick](const Game& g) { on_pick(g); });
        // With only the empty label and the stretch in the row, count() is 2 and the first tile
        // goes to index 1; the second goes to index 2. The tiles so keep the library's order.
        m_row->insertWidget(m_row->count() - 1, tile);
        tiles << tile;
    }
    sync_empty();
}

// ---- GamePicker ---------------------------------------------------------------------------------

GamePicker::GamePicker(QWidget* parent)
    : Card(parent, {.radius = 10, .padding = QMargins(20, 16, 20, 14), .spacing = 10}) {
    // Each part is made on the card: one moved onto it later would have its style worked out again.
    QHBoxLayout* head = section_title(QStringLiteral("Your games"), QStringLiteral("gamepad"), TEXT, this);
    head->setSpacing(8);
    // The count takes the room of the title row's closing stretch, so a text it gets later fits
    // before the row is laid out again.
    delete head->takeAt(head->count() - 1);
    count = label({}, 11.5, TEXT_4, 500, {.format = Qt::PlainText, .parent = this});
    head->addWidget(count, 1, Qt::AlignVCenter);
    auto_chip = new Chip(QStringLiteral("Auto: any game"), TEXT_3, this, {.px = 10, .height = 26});
    auto_chip->setCursor(Qt::PointingHandCursor);
    auto_chip->setToolTip(QStringLiteral("Watch for every game in this list, not just the one you picked."));
    // The chip's presses are caught in eventFilter, which makes it work as a switch.
    auto_chip->installEventFilter(this);
    head->addWidget(auto_chip);
    add_button = new GhostButton(QStringLiteral("Add game"), QStringLiteral("folder"), this,
                                 {.height = 32, .px = 11.5});
    add_button->setToolTip(QStringLiteral("Point Zelto at a game's .exe"));
    rescan_button =
        new GhostButton(QStringLiteral("Rescan"), QStringLiteral("search"), this, {.height = 32, .px = 11.5});
    head->addWidget(add_button);
    head->addWidget(rescan_button);
    body()->addLayout(head);
    connect(add_button, &QPushButton::clicked, this, &GamePicker::add_game);
    connect(rescan_button, &QPushButton::clicked, this, &GamePicker::rescan);

    top = new TileStrip(this);
    // An empty library says so where the covers would stand.
    top->set_empty_text(QStringLiteral("No games to show yet."));
    body()->addWidget(top);

    auto* more_row = new QHBoxLayout;
    more = new GhostButton(QStringLiteral("See other games"), QStringLiteral("chevdown"), this,
                           {.height = 32, .px = 11.5});
    // Asks isHidden, not isVisible: the latter is also false while a parent is hidden, whereas
    // isHidden tells whether the strip itself was closed. The strip is made further down, which is
    // fine as the lambda reads it only on a click.
    connect(more, &QPushButton::clicked, this, [this] { show_rest(rest->isHidden()); });
    status = label({}, 11, TEXT_4, 400, {.format = Qt::PlainText, .parent = this});
    status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    more_row->addWidget(more);
    more_row->addWidget(status, 1);
    body()->addLayout(more_row);

    rest = new TileStrip(this);
    rest->hide();
    body()->addWidget(rest);
    // No games are known yet, so this puts the button into its disabled "No other games found"
    // state until set_games runs.
    show_rest(false);
}

bool GamePicker::eventFilter(QObject* watched, QEvent* event) {
    if (watched == auto_chip && event->type() == QEvent::MouseButtonPress && auto_chip->isEnabled()) {
        // The chip is redrawn before the signal, so receivers find the picker already in the new
        // state. Returning true keeps the press from going on to the chip.
        set_auto(!m_auto);
        emit auto_changed(m_auto);
        return true;
    }
    return Card::eventFilter(watched, event);
}

void GamePicker::set_auto(bool on) {
    m_auto = on;
    auto_chip->set(on ? QStringLiteral("Auto: any game  \u2713") : QStringLiteral("Auto: any game"),
                   on ? accent() : TEXT_3);
}

// Reads m_other for both the count and the choice of state, so m_other has to be up to date before
// the call. With no other games the strip stays closed even when show is true.
void GamePicker::show_rest(bool show) {
    const bool any = !m_other.isEmpty();
    rest->setVisible(show && any);
    if (any) {
        more->setText(show ? QStringLiteral("Hide other games")
                           : QStringLiteral("See other games (%1)").arg(m_other.size()));
        more->setEnabled(true);
    } else {
        more->setText(QStringLiteral("No other games found"));
        more->setEnabled(false);
    }
}

void GamePicker::set_games(const QList<Game>& library, const QString& selected_key) {
    Curated groups = curate(library);
    // Without a popular game the others move up, so the top strip is empty only when there is
    // nothing at all. For example, 0 popular and 5 others give 5 tiles on top, an empty lower
    // strip and "5 found".
    if (groups.popular.isEmpty()) std::swap(groups.popular, groups.other);
    m_other = groups.other;
    m_selected = selected_key;
    const auto on_pick = [this](const Game& g) { emit picked(g); };
    top->fill(groups.popular, selected_key, on_pick);
    rest->fill(groups.other, selected_key, on_pick);
    bool in_rest = false;
    for (const Game& g : groups.other)
        in_rest = in_rest || g.key == selected_key;
    // Opens the lower strip when the selected game is in it, so the selection is never out of
    // sight there. Otherwise it closes, even if the user had opened it before this refill.
    show_rest(in_rest && !selected_key.isEmpty());
    const qsizetype total = groups.popular.size() + groups.other.size();
    count->setText(total ? QStringLiteral("%1 found").arg(total) : QString());
    status->setText(total ? QStringLiteral("Covers come from your launchers. Nothing is downloaded.")
                          : QStringLiteral("No game found yet. Use Add game to point Zelto at one."));
}

// Moves the selection by changing flags and repainting, so the tiles and scroll positions stay as
// they are. Unlike set_games it does not open the lower strip for a game that stands there.
void GamePicker::select(const QString& key) {
    m_selected = key;
    for (TileStrip* strip : {top, rest})
        for (CoverTile* tile : strip->tiles) {
            tile->selected = tile->game.key == key;
            tile->update();
        }
}

// ---- ModeTile -----------------------------------------------------------------------------------

ModeTile::ModeTile(const QString& key, QWidget* parent)
    : Card(parent, {.radius = 8, .padding = QMargins(14, 12, 14, 12), .spacing = 4, .hover = true}),
      key(key) {
    setCursor(Qt::PointingHandCursor);
    const Mode mode = MODES().value(key);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(label(mode.name, 13.5, TEXT, 700, {.format = Qt::PlainText, .parent = this}));
    row->addStretch(1);
    on_chip = new Chip(QStringLiteral("On"), std::nullopt, this, {.dot = true, .px = 9, .height = 18});
    on_chip->hide();
    row->addWidget(on_chip);
    body()->addLayout(row);
    body()->addWidget(
        label(mode.line, 11.5, TEXT_3, 400, {.wrap = true, .format = Qt::PlainText, .parent = this}));
    body()->addStretch(1);
    size_line = label(QStringLiteral("%1 of %2 changes").arg(mode.ids.size()).arg(ACTIONS().size()), 11,
                      TEXT_4, 600, {.format = Qt::PlainText, .parent = this});
    body()->addWidget(size_line);
}

// Marks this tile alone; switching modes also needs a call with false on the tile that was active
// before.
void ModeTile::set_active(bool on) {
    set_accent(on);
    on_chip->setVisible(on);
}

void ModeTile::mouseReleaseEvent(QMouseEvent* event) {
    // Acts on release inside the tile, so a press can be taken back by dragging off before letting
    // go. The base handler still runs after the signal, so a receiver may not delete the tile
    // directly.
    if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->position().toPoint()))
        emit clicked(key);
    Card::mouseReleaseEvent(event);
}

// ---- ActionRow ----------------------------------------------------------------------------------

QString group_icon(const QString& group) {
    static const QHash<QString, QString> icons{
        {"CPU", "cpu"},     {"Background", "broom"}, {"Power", "power"},    {"Timer", "clock"},
        {"Input", "mouse"}, {"System", "cog"},       {"Network", "network"}};
    // A group without an entry gets the cog, the same icon as System.
    return icons.value(group, QStringLiteral("cog"));
}

// Keeps the pointer to the action and reads its id at every toggle, so the action must outlive the
// row.
ActionRow::ActionRow(const Action* action, bool on, QWidget* parent) : QWidget(parent), action(action) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(14, 12, 14, 12);
    col->setSpacing(6);

    auto* top_row = new QHBoxLayout;
    top_row->setSpacing(10);
    badge = new IconBadge(group_icon(action->group), 30, {}, nullptr, {.radius = 8});
    top_row->addWidget(badge, 0, Qt::AlignTop);
    top_row->addWidget(label(action->title, 12.5, TEXT, 600, {.wrap = true, .format = Qt::PlainText}), 1,
                       Qt::AlignVCenter);
    toggle = new Toggle(on);
    top_row->addWidget(toggle, 0, Qt::AlignVCenter);
    // The widgets above were made without a parent; adding their layout to the row's own layout
    // hands them to the row, which then deletes them.
    col->addLayout(top_row);

    col->addWidget(label(action->line, 11, TEXT_3, 400, {.wrap = true, .format = Qt::PlainText}));

    auto* chips = new QHBoxLayout;
    chips->setSpacing(6);
    const QColor tone = action->impact == "High" ? accent() : action->impact == "Medium" ? TEXT_2 : TEXT_3;
    impact = new Chip(action->impact + QStringLiteral(" impact"),
                      action->impact == "High" ? std::nullopt : std::optional<QColor>(tone), nullptr,
                      {.px = 8, .height = 18});
    chips->addWidget(impact);
    if (action->asks_first) {
        asks = new Chip(QStringLiteral("Asks first"), AMBER, nullptr, {.px = 8, .height = 18});
        asks->setToolTip(QStringLiteral("This one has a real cost. Zelto says what it is before it runs."));
        chips->addWidget(asks);
    }
    auto* line = new ElidedLabel;
    line->setFont(theme::font(10.5, 500));
    line->setTextFormat(Qt::PlainText);
    line->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    set_label_color(line, TEXT_4);
    state = line;
    // The stretch gives the state text whatever width the chips leave, which is the room it is cut
    // to.
    chips->addWidget(state, 1);
    col->addLayout(chips);

    // Runs for the user's clicks only, because set_on blocks the toggle's signals. The repaint is
    // needed here as the row's background and border follow the toggle.
    connect(toggle, &QAbstractButton::toggled, this, [this](bool checked) {
        update();
        emit toggled(this->action->id, checked);
    });
}

void ActionRow::set_on(bool on) {
    // Blocked so that showing a state is not reported as the user's choice. That also silences the
    // repaint tied to the signal, hence the update() at the end, and set_pos moves the knob
    // straight to its end. The earlier block state is put back, so a caller's own block survives.
    const bool was = toggle->blockSignals(true);
    toggle->setChecked(on);
    toggle->set_pos(on ? 1.0 : 0.0);
    toggle->blockSignals(was);
    update();
}

void ActionRow::set_state(const QString& text) {
    // The constructor always puts an ElidedLabel in state, which this unchecked cast relies on.
    // Text set on the label directly would be lost at its next refit.
    static_cast<ElidedLabel*>(state)->set_full(text);
}

void ActionRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = toggle->isChecked();
    p.setBrush(QColor(255, 255, 255, on ? 12 : 6));
    p.setPen(QPen(on ? qcolor(accent(), 70) : QColor(255, 255, 255, 18), 1));
    // The half-pixel inset puts the one-pixel border on whole pixels, so it stays sharp and inside
    // the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

} // namespace zelto::live
