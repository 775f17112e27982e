#pragma once
// The controls of the Live Boost page with which the user says what Live Boost does: the game
// picker over the library's covers (the well-known games and the hand-added ones up front, the
// rest behind a button), the mode tiles and one row per action with what it detects now.
#include "app/games.h"
#include "app/liveboost_view.h"
#include "app/widgets/basics.h"

#include <QList>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QLabel;

namespace zelto {
class Action;
class Chip;
class GhostButton;
class IconBadge;
class Toggle;
} // namespace zelto

namespace zelto::live {

// One game's cover with its name and where it was found.
class CoverTile : public QWidget {
    Q_OBJECT
public:
    explicit CoverTile(const Game& game, bool selected = false, QWidget* parent = nullptr);

    const Game game;
    bool selected = false;
    bool hovered() const { return m_hover; }

signals:
    void picked(const zelto::Game& game);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_hover = false;
    ArtCache m_cache;
};

// A horizontal row of cover tiles that scrolls sideways when they do not fit.
class TileStrip : public QScrollArea {
    Q_OBJECT
public:
    explicit TileStrip(QWidget* parent = nullptr);
    void fill(const QList<Game>& library, const QString& selected_key,
              const std::function<void(const Game&)>& on_pick);
    // What the strip says while it holds no tile (an empty text says nothing).
    void set_empty_text(const QString& text);
    QList<CoverTile*> tiles;
    QLabel* empty = nullptr;

private:
    void sync_empty();
    QHBoxLayout* m_row;
};

class GamePicker : public Card {
    Q_OBJECT
public:
    explicit GamePicker(QWidget* parent = nullptr);

    void set_auto(bool on);
    bool auto_on() const { return m_auto; }
    void set_games(const QList<Game>& library, const QString& selected_key = {});
    void select(const QString& key);
    // Shows or hides the strip of other games.
    void show_rest(bool show);
    const QList<Game>& other_games() const { return m_other; }

    QLabel* count = nullptr;
    Chip* auto_chip = nullptr;
    GhostButton* add_button = nullptr;
    GhostButton* rescan_button = nullptr;
    TileStrip* top = nullptr;
    GhostButton* more = nullptr;
    QLabel* status = nullptr;
    TileStrip* rest = nullptr;

signals:
    void picked(const zelto::Game& game);
    void auto_changed(bool on);
    void add_game();
    void rescan();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_auto = false;
    QList<Game> m_other;
    QString m_selected;
};

// One of Light, Balanced and Max.
class ModeTile : public Card {
    Q_OBJECT
public:
    explicit ModeTile(const QString& key, QWidget* parent = nullptr);
    void set_active(bool on);

    const QString key;
    Chip* on_chip = nullptr;
    QLabel* size_line = nullptr;

signals:
    void clicked(const QString& key);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The icon of an action group ("cog" for one it does not know).
QString group_icon(const QString& group);

// One action: its group icon, title, line, impact, whether it asks first, what it detects on this
// PC now, and its switch.
class ActionRow : public QWidget {
    Q_OBJECT
public:
    explicit ActionRow(const Action* action, bool on = true, QWidget* parent = nullptr);
    void set_state(const QString& text = {});
    // Sets the switch without sending toggled and without its animation (the knob jumps).
    void set_on(bool on);

    const Action* const action;
    IconBadge* badge = nullptr;
    Toggle* toggle = nullptr;
    QLabel* state = nullptr; // cut to its room; its tooltip holds the whole text
    Chip* impact = nullptr;
    Chip* asks = nullptr; // nullptr for an action that does not ask first

signals:
    void toggled(const QString& action_id, bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zelto::live
