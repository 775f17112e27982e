#pragma once
// The Optimize page: one switch per tweak category with live tweak counts, the presets card, the
// list of target games, the preview results card, the Activity panel and the engine log, and the
// checks in front of a Boost and a preview. The run itself is BoostRun, which drives the page
// through BoostView.
#include <QJsonArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

#include "app/main/page.h"
#include "app/pages/boost_run.h"

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace zelto {

class CheckBox;
class Chip;
class GhostButton;
class GradientBar;
class GradientButton;
class LogView;
class PresetCard;
class PreviewResults;
class Settings;
class Toggle;

// One category's switch row: its icon, label and description, its tweak count and its switch.
class CategoryToggle : public QWidget {
    Q_OBJECT
public:
    CategoryToggle(const QString& name, const QString& description, const QString& icon_name, bool on,
                   std::function<void()> changed, QWidget* parent = nullptr);

    const QString name;
    Toggle* const toggle;
    QLabel* const count;

    // "{n} tweak", "none" or "{n} tweaks".
    void set_count(int n);
    bool checked() const;
    // The switch to `on` without its change signal, the knob there at once.
    void set_on(bool on);
};

// The engine's games with a tick box each; unticked games are kept in untarget_games.
class GameTargets : public QWidget {
    Q_OBJECT
public:
    explicit GameTargets(Settings& settings, QWidget* parent = nullptr);

    void set_games(const QJsonArray& games);
    // The engine gave no game list: the line says so in place of "Looking for installed games…".
    void set_unavailable();
    // The keys of the ticked rows, in list order.
    QStringList selected() const;

    struct Row {
        QString key;
        CheckBox* box;
    };
    QList<Row> rows() const { return m_rows; }
    QLabel* line() const { return m_line; }

private:
    void store();

    Settings& m_settings;
    QVBoxLayout* m_list;
    QLabel* m_line;
    QList<QWidget*> m_row_widgets;
    QList<Row> m_rows;
};

class OptimizePage : public Page, public BoostView {
    Q_OBJECT
public:
    explicit OptimizePage(Context* ctx, QWidget* parent = nullptr);

    // The annotated catalogue and the engine's game entries.
    void on_catalog(const QJsonArray& catalogue, const QJsonArray& games = {});
    // The engine's info run ended without its answer: the count line and the games list stop
    // saying they are loading (a catalogue already here stays in use).
    void on_catalog_failed();
    // The Boost now and Preview buttons (also pressed by the Dashboard's hero card).
    void _boost();
    void _preview();
    // The re-apply of drifted tweaks, after its own question; `done` is called once it is over.
    void reapply(const QStringList& ids, std::function<void()> done = {});
    QStringList _selected_cats() const;
    QStringList _include() const;

    QThread* runner() const override;
    BoostRun* run() const { return m_run; }

    QList<CategoryToggle*> cat_toggles;
    QSet<QString> confirmed; // advanced categories confirmed during this run of the program
    GradientButton* boost_btn = nullptr;
    // A second "Boost now" pinned under the view while the card's own button is out of it (a low
    // window, or the page scrolled), so the page's main button is always at hand. It has a strip
    // of its own below the scrolling body, so it covers nothing, and it goes as soon as any part of
    // the card's button comes into view, so the two never show at once.
    QWidget* boost_dock = nullptr;
    QWidget* dock_strip = nullptr;
    GradientButton* dock_btn = nullptr;
    GhostButton* preview_btn = nullptr;
    GhostButton* revert_btn = nullptr;
    QLabel* count_line = nullptr;
    PresetCard* presets = nullptr;
    GameTargets* targets = nullptr;
    PreviewResults* preview_results = nullptr;
    Chip* status_chip = nullptr;
    GradientBar* progress = nullptr;
    QLabel* c_applied = nullptr;
    QLabel* c_skipped = nullptr;
    QLabel* c_failed = nullptr;
    LogView* log_view = nullptr;

    // BoostView
    Settings& settings() override;
    bool is_busy() const override;
    void set_busy(bool on) override;
    void toast(const QString& text, const QString& kind) override;
    void set_tweak_status(const QJsonObject& statuses) override;
    QJsonArray catalog() const override { return m_catalog; }
    QStringList include() const override { return _include(); }
    QStringList selected_games() const override;
    void clear_log() override;
    void log(const QString& kind, const QString& text, const QString& detail = {},
             const QString& color = {}) override;
    void set_counters(const QString& applied, const QString& skipped, const QString& failed) override;
    void set_chip(const QString& text, const QColor& color) override;
    void set_progress(double value) override;
    void set_shimmer(bool on) override;
    void set_controls_enabled(bool on) override;
    void preview_begin() override;
    void preview_finish(const QList<PreviewEntry>& entries) override;
    void preview_settle() override;
    void preview_boosted() override;
    void refresh_history() override;
    void refresh_status(const QJsonObject& reasons) override;
    std::optional<int> ask(const BoostQuestion& question) override;

protected:
    void build() override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* build_boost_card();
    // Shows the pinned button exactly while no part of the card's own one is in view.
    void place_dock();
    QWidget* build_activity();
    // Puts the right-hand column in its place and shows it (once).
    void show_right_column();
    // Gives the known games their rows now, if they still wait for the first frame.
    void fill_games() const;
    void recount();
    void restore_categories(bool repaint);
    void on_picked();
    void confirm_advanced(CategoryToggle* row, bool on);
    // The checks in front of a Boost and a preview; true when the run may go on.
    bool may_run(const QString& phrase);

    QJsonArray m_catalog;              // the annotated catalogue; empty until the first on_catalog
    std::optional<QJsonArray> m_games; // the engine's games of that catalogue, once one came
    mutable bool m_games_later = false; // the known games get their rows after the first frame
    QScrollArea* m_area = nullptr;
    QWidget* m_boost_card = nullptr;
    QHBoxLayout* m_columns = nullptr;
    QWidget* m_right = nullptr;      // the right-hand column
    QWidget* m_right_slot = nullptr; // its place until it is shown
    BoostRun* m_run = nullptr;
};

} // namespace zelto
