#pragma once
// The Live Boost page: the one place where the user picks a game, chooses what Live Boost does for
// it (a mode or single actions), arms and stops, follows the session on its timeline and sees,
// keeps and shares the report of the last session. The work itself is the controller's, the
// actions' and the game library's; the page calls them and shows what they say.
#include "app/games.h"
#include "app/main/page.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QWidget;

namespace zelto {

namespace live {
class ActionRow;
class GamePicker;
class HeroCard;
class ModeTile;
class ReportCard;
} // namespace live

class Action;
class Chip;
class GhostButton;
class LiveBoost;
class LogView;

class LiveBoostPage : public Page {
    Q_OBJECT
public:
    // How long after the page is built the first library load starts.
    static constexpr int FIRST_LOAD_MS = 200;

    explicit LiveBoostPage(Context* ctx, QWidget* parent = nullptr);
    // A scan that still runs reaches nothing of the page and is waited for: it cannot be stopped,
    // and its thread object may not die while it runs.
    ~LiveBoostPage() override;

    // The system's file dialogs; tests put their own in place.
    using Chooser = std::function<QString(QWidget* parent, const QString& caption, const QString& start,
                                          const QString& filter)>;
    Chooser open_chooser;
    Chooser save_chooser;

    LiveBoost* const lb;
    QList<Game> library;
    std::optional<Game> game;

    live::HeroCard* hero = nullptr;
    live::GamePicker* picker = nullptr;
    Chip* mode_chip = nullptr;
    GhostButton* custom_btn = nullptr;
    QWidget* action_list = nullptr;
    QLabel* recovered = nullptr;
    LogView* timeline = nullptr;
    live::ReportCard* report = nullptr;
    QHash<QString, live::ActionRow*> _rows;
    QHash<QString, live::ModeTile*> mode_tiles;

    void _load(bool force = false);
    void _got_library(const QList<Game>& library, bool cached_only = false);
    void _pick(const std::optional<Game>& game, bool remember = true);
    void _add_game();
    void _set_auto(bool on);
    void _toggle_custom();
    void _sync_custom_btn();
    void _pick_mode(const QString& key);
    void _sync_actions();
    QString _detect(Action* action);
    void _action_toggled(const QString& action_id, bool on);
    bool _ask_cost(const Action* action);
    void _arm();
    void _stop();
    void _log_intro();
    void _render(const QJsonObject& snap);
    void _on_step(const QJsonObject& row);
    void _on_session_end(const QJsonObject& report);
    void _share();

    // How many syncs ran (each runs a detect round over the rows the list holds).
    int detect_rounds() const { return m_rounds; }

signals:
    // A library load ended (the cached library, or a scan's): games.json and the controller hold
    // it now.
    void library_loaded();

protected:
    void build() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Puts the timeline and report column in its place and shows it (once).
    void show_right_column();
    // Makes the rows of the action list (once).
    void build_rows();
    int on_count() const;
    // The game to pick from the library: the remembered one, else the first well-known game.
    std::optional<Game> chosen_game() const;
    // Fills the picker with the library and picks the chosen game (the page is built).
    void _show_library();
    int m_rounds = 0;
    bool m_loaded = false;
    QHBoxLayout* m_columns = nullptr;
    QWidget* m_right = nullptr;      // the timeline and the report
    QWidget* m_mode_card = nullptr;  // shown with them
    QWidget* m_right_slot = nullptr; // their place until they are shown
};

} // namespace zelto
