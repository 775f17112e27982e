#pragma once
// The Toolbox page: seven tool cards in two columns. Nothing on it runs by itself: each tool runs
// when its button is pressed, measures or reads on a worker thread, and shows its result as lines
// in its card. Changes to the machine go to the engine as change entries through a card's Applier
// (DNS servers, adapter properties, service start types); only the cleaner and the two Windows
// repairs act directly, and their cards say so first.
//
// The page has neither runner nor worker: each card keeps its own job, which ends with the process.
#include "app/main/page.h"
#include "app/pages/frame.h"
#include "app/widgets/basics.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace zelto {

class Chip;
class Context;
class GradientBar;
class GradientButton;

// A time in milliseconds: "--" for no value; from 10 up without decimals, below 10 with one, and
// " ms" (ties to the even digit: 12.5 is "12 ms").
QString ms(std::optional<double> value);

// The card base of five of the Toolbox's cards: a titled card with a blurb, a result area, a
// progress bar, a status line and a row of buttons led by the run button.
class Section : public Card {
    Q_OBJECT
public:
    Section(Context* ctx, const QString& title, const QString& icon_name, const QString& blurb,
            const QString& button_text, QWidget* parent = nullptr);

    // Shows the busy state (progress bar shimmering, run button off) or ends it; the status line
    // shows text when it is not empty.
    void busy(bool on, const QString& text = {});
    // Removes the result widgets added since the last clear.
    void clear();
    // Appends a widget to the result area.
    void add(QWidget* widget);
    // One result line: left, and right in the number font (colour TEXT unless given); tip is the
    // tooltip of the whole line. Texts are plain text.
    QWidget* line(const QString& left, const QString& right, std::optional<QColor> colour = std::nullopt,
                  const QString& tip = {});
    // The card's tool.
    virtual void run() {}
    // Runs fn on a worker thread unless a job of this card is still running; its result goes to
    // done on the UI thread, a failure ends the busy state and shows an error toast. A job counts as
    // running until its result or failure has been handed to the card.
    void work(std::function<QVariant()> fn, std::function<void(const QVariant&)> done);
    bool job_running() const { return m_job_running; }

    Context* const ctx;
    Chip* chip = nullptr;
    QLabel* blurb = nullptr;
    QVBoxLayout* rows = nullptr;
    QWidget* rows_box = nullptr; // what holds rows
    GradientBar* progress = nullptr;
    QLabel* status = nullptr;
    QHBoxLayout* buttons = nullptr;
    GradientButton* run_btn = nullptr;
    QPointer<Worker> worker;
    // The result widgets added since the last clear.
    QList<QPointer<QWidget>> results;

private:
    bool m_job_running = false;
};

// What the page's scroll area holds: the header and the two columns of cards. Results arriving in
// one card never take the keyboard focus or the scroll position away from where the user left
// them: when the widget with the focus is disabled (a run button while its tool runs) or hidden (a
// result row that new results replace), the focus stays in its card, where Enter and Space do
// nothing, rather than passing on to the next widget of the chain (which may be another card's
// action button) and scrolling there; it goes back to that widget once the widget is usable again
// and the user has not put the focus elsewhere meanwhile.
class ToolboxBody : public QWidget {
    Q_OBJECT
public:
    explicit ToolboxBody(QWidget* parent = nullptr);

protected:
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void park(QWidget* from);

    QPointer<QWidget> m_from;
    QPointer<QWidget> m_parked;
};

class ConnectionSection;
class BufferbloatSection;
class DnsSection;
class AdapterSection;
class FixesSection;
class CleanerSection;
class PollingSection;

class ToolboxPage : public Page {
    Q_OBJECT
public:
    explicit ToolboxPage(Context* ctx, QWidget* parent = nullptr);

    // The cards, once the page is built (its first show).
    ConnectionSection* connection = nullptr;
    BufferbloatSection* bufferbloat = nullptr;
    DnsSection* dns = nullptr;
    AdapterSection* adapter = nullptr;
    FixesSection* fixes = nullptr;
    CleanerSection* cleaner = nullptr;
    PollingSection* polling = nullptr;
    ToolboxBody* body = nullptr;

protected:
    void build() override;
};

} // namespace zelto
