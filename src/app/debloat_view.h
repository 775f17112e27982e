#pragma once
// The Debloat page: a frame of tabs under one header, switched by the view switch, and the
// Programs tab it holds itself, which scans for known heavy background programs, shows each one
// found as a card and closes the ticked ones (asked first, forced after the grace). The other tabs
// are views of their own, each made once and kept while hidden.
#include "app/debloat.h"
#include "app/main/page.h"
#include "app/widgets/basics.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>

class QLabel;
class QVBoxLayout;

namespace zelto {

class CheckBox;
class GradientButton;
class ModeSwitch;
class ResultCard;
class Worker;

// One finding on the Programs tab, with its tick box.
class FindingCard : public Card {
    Q_OBJECT
public:
    explicit FindingCard(const Finding& finding, QWidget* parent = nullptr);
    const Finding finding;
    bool selected() const;
    CheckBox* box() const { return m_box; }
    // The line of processes, memory and processor share; nothing when the suite does not run.
    QLabel* detail_label() const { return m_detail; }

private:
    CheckBox* m_box = nullptr;
    QLabel* m_detail = nullptr;
};

// The text of a running finding's detail line: processes, memory, processor share.
QString finding_detail(const Finding& finding);

class DebloatPage : public Page {
    Q_OBJECT
public:
    explicit DebloatPage(Context* ctx, QWidget* parent = nullptr);

    struct Tab {
        QString key, text, subtitle;
    };
    // The tabs in the order of the view switch, with their subtitles.
    static const QList<Tab>& TABS();
    static QString _SUBTITLES(const QString& key);

    // Starts a scan of the Programs tab (the "Scan system" button and the rescan after closing).
    void scan();
    // Closes the ticked running findings ("Close selected").
    void close_selected();
    // Shows a scan's result: the figures and a card per finding (or the all-clear card).
    void show_scan(const QList<Finding>& found);
    // Shows the tab of a key: the view switch's pick.
    void show_tab(const QString& key);

    QList<Finding> findings;
    QList<FindingCard*> cards;

    QString tab() const { return m_tab; }
    // The view of a tab: the Programs container for "programs"; made now if it was not yet.
    QWidget* view(const QString& key) const;
    ModeSwitch* switcher() const { return m_switch; }
    QLabel* subtitle() const { return m_subtitle; }
    GradientButton* scan_button() const { return m_scan; }
    GradientButton* close_button() const { return m_close; }
    // The three figures of the summary card: found, reclaimable memory, running now.
    QList<QLabel*> figures() const { return m_figures; }
    // The empty state before the first scan, and the all-clear card after one that found nothing.
    QWidget* empty_card() const { return m_empty; }
    QWidget* clear_card() const { return m_clear; }
    // The complete debloat's before/after card.
    ResultCard* result_card() const { return m_result; }
    QList<QString> never_chips() const;

protected:
    void build() override;

private:
    QWidget* make_view(const QString& key);
    void make_next_view();
    QWidget* build_programs();
    QWidget* build_complete(QWidget* content);
    void on_closed(const CloseSummary& summary);
    // Starts the page's job for a button that says `busy` meanwhile; done gets the result.
    void run_job(GradientButton* button, const QString& busy, std::function<QVariant()> fn,
                 std::function<void(const QVariant&)> done, const QString& fallback);
    void clear_list();

    QString m_tab = QStringLiteral("complete");
    QHash<QString, QWidget*> m_views; // null: a tab whose view is not made yet
    QVBoxLayout* m_column = nullptr;
    ModeSwitch* m_switch = nullptr;
    QLabel* m_subtitle = nullptr;
    GradientButton* m_scan = nullptr;
    GradientButton* m_close = nullptr;
    QList<QLabel*> m_figures;
    QVBoxLayout* m_list = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_clear = nullptr;
    QWidget* m_never = nullptr;
    ResultCard* m_result = nullptr;
};

} // namespace zelto
