#pragma once
// The Complete tab: everything the other Debloat tabs do, in one run. A check of this PC (it only
// reads) lists seven steps with what each would change; the ticked steps' registry, service and
// task changes go to the engine in one debloat-apply run (one backup, so Undo everything puts it
// all back), then the application closes the heavy programs running now and removes the chosen
// Store apps itself. And the before/after card, which measures processes, memory in use and
// enabled autostarts and keeps both readings in the settings.
#include "app/debloat.h"
#include "app/debloat_more.h"
#include "app/debloat_view/applier.h"
#include "app/engine.h"
#include "app/uninstaller/inventory.h"
#include "app/widgets/basics.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace zelto {

class CheckBox;
class Context;
class GhostButton;
class GradientBar;
class GradientButton;

// The complete debloat's own names (Live Boost has a Step of its own).
namespace debloat {

// One step of the complete debloat.
struct Step {
    QString key, icon, title, blurb;
    bool on = true;
    bool undo = true;
    QString note;
    QList<ChangeEntry> entries; // engine steps: one per item, in order
    QStringList items;
    QList<Finding> findings; // close: one per item
    QList<App> apps;         // apps: one per item
    bool unread = false;     // what the step reads came back empty (the engine's list), so "nothing
                             // to do" is not known
};

// The package-name prefixes whose background permission the complete debloat never takes away.
const QStringList& _KEEP_BACKGROUND();

// Reads this PC and returns the seven steps in their order; exclude names programs the close step
// leaves alone. Blocks (the catalogue, a process sample, the Store listing): on a worker thread.
// Throws when the catalogue read fails.
QList<Step> check(Context* ctx, const QStringList& exclude = {});

// The steps as check builds them, from what its readers gave (the pure part of the check).
struct CheckInput {
    QList<AutoStart> autostarts;
    QJsonObject catalogue;
    QList<BackgroundApp> background;
    QList<Finding> findings;
    QList<App> apps;
};
QList<Step> build_steps(const CheckInput& input);

} // namespace debloat

// The card of one step.
class StepRow : public Card {
    Q_OBJECT
public:
    explicit StepRow(const debloat::Step& step, QWidget* parent = nullptr);
    debloat::Step step;
    bool wanted() const;
    void refresh();

    CheckBox* box() const { return m_box; }
    QLabel* count_label() const { return m_count; }
    QLabel* title_label() const { return m_title; }
    QLabel* list_label() const { return m_list; }
    QPushButton* link() const { return m_link; }

signals:
    void toggled();

private:
    CheckBox* m_box = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_list = nullptr;
    QPushButton* m_link = nullptr;
};

class CompleteView : public QWidget {
    Q_OBJECT
public:
    explicit CompleteView(Context* ctx, QWidget* parent = nullptr);

    void ensure_loaded() {}
    void run_check();
    void debloat_now();

    Context* const ctx;
    Applier* const applier;
    QPointer<Worker> worker;
    QList<StepRow*> rows;
    QList<debloat::Step> steps;
    QList<debloat::Step> _queue;

    QVBoxLayout* layout_() const { return m_layout; }
    QLabel* summary() const { return m_summary; }
    GradientButton* go_button() const { return m_go; }
    GhostButton* check_button() const { return m_check; }
    GradientBar* progress() const { return m_bar; }
    // Whether a debloat run is under way (from the confirmation to the finish).
    bool running() const { return m_running; }
    // How many checks have ended (done or failed).
    int checks() const { return m_checks; }
    // The summary line and "Debloat now" from the cards' items and ticks.
    void count();
    // Whether a check is under way.
    bool checking() const { return m_checking; }

signals:
    void applied();

private:
    void own_work();
    void finish();
    void start_check(bool after_run);

    QVBoxLayout* m_layout = nullptr;
    QVBoxLayout* m_cards = nullptr;
    QLabel* m_summary = nullptr;
    GradientButton* m_go = nullptr;
    GhostButton* m_check = nullptr;
    GradientBar* m_bar = nullptr;
    bool m_running = false;
    bool m_checking = false;
    int m_checks = 0;
};

// The before/after card.
class ResultCard : public Card {
    Q_OBJECT
public:
    explicit ResultCard(Context* ctx, QWidget* parent = nullptr);

    void _render();
    // One reading: processes, memory in use, enabled autostarts, when. Blocks.
    static QJsonObject sample();
    // Takes a reading (before or after) on a worker of its own.
    void take(bool before);

    Context* const ctx;
    QPointer<Worker> worker;
    QLabel* time_label() const { return m_time; }
    QLabel* sentence() const { return m_sentence; }
    QList<QLabel*> values() const { return m_values; }
    GhostButton* before_button() const { return m_before; }
    GhostButton* after_button() const { return m_after; }

signals:
    // A reading was stored and drawn (or failed); for the tests.
    void reading_ended();

private:
    QLabel* m_time = nullptr;
    QLabel* m_sentence = nullptr;
    QList<QLabel*> m_values;
    GhostButton* m_before = nullptr;
    GhostButton* m_after = nullptr;
};

} // namespace zelto
