#pragma once
// The Health page: runs the read-only health check, shows every finding grouped by who can fix
// it (Windows, the motherboard's setup screen, nothing to do), sums it up per area, says what
// changed since the previous check, restarts into the firmware setup screen when asked and
// copies a plain-text report. After a restart of Windows it checks again by itself.
#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <optional>

#include "app/main/page.h"
#include "app/widgets/basics.h"

class QLabel;
class QTimer;
class QVBoxLayout;
class QHBoxLayout;

namespace zelto {

class Chip;
class EngineRunner;
class GhostButton;
class GradientBar;
class GradientButton;
struct HealthDiff;

// The colour of a finding's dot by its severity.
QColor SEVERITY_COLOUR(const QString& severity);

// One finding: its severity dot, title with its chips, detail, fix and, for a firmware finding,
// the guide to the setting.
class FindingRow : public Card {
    Q_OBJECT
public:
    explicit FindingRow(const QJsonObject& finding, QWidget* parent = nullptr);
    const QJsonObject finding;
};

// What changed since the previous check: one "Fixed" or "New" row per finding.
class ChangeCard : public Card {
    Q_OBJECT
public:
    explicit ChangeCard(QWidget* parent = nullptr);
    void set_diff(const HealthDiff& diff);

    QString title() const;
    // The rows now shown: the chip's text and the finding's title.
    QList<QPair<QString, QString>> rows() const;

private:
    QLabel* m_title;
    QVBoxLayout* m_rows;
};

class HealthPage : public Page {
    Q_OBJECT
public:
    explicit HealthPage(Context* ctx, QWidget* parent = nullptr);

    // Starts a check (refused for a guest and while another run holds the busy flag).
    void run();

    // One of the three group cards: "fix", "bios" and "fine".
    struct Group {
        QString key;
        Card* card = nullptr;
        QLabel* count = nullptr;
        QVBoxLayout* rows = nullptr;
        QList<FindingRow*> items;
    };

    // The findings of the current result: the stored one at start, emptied when a run starts.
    QJsonArray findings;

    GradientButton* run_button = nullptr;
    GhostButton* bios_button = nullptr;
    GhostButton* copy_button = nullptr;
    QLabel* counts = nullptr;
    GradientBar* bar = nullptr;
    QLabel* status = nullptr;
    Card* summary = nullptr;
    QLabel* headline_label = nullptr;
    QList<Chip*> area_chips;
    ChangeCard* change = nullptr;
    QList<Group> groups;
    Card* empty = nullptr;
    QLabel* empty_title = nullptr; // "Nothing checked yet", or that the last check did not finish
    // The automatic re-check after a restart of Windows; single-shot, started only then.
    QTimer* recheck = nullptr;

    const Group* group(const QString& key) const;
    // The plain-text report that "Copy report" puts on the clipboard.
    QString report() const;

protected:
    void build() override;

private:
    void build_bar(QVBoxLayout* layout);
    void build_groups(QVBoxLayout* layout);
    void on_event(const QJsonObject& event);
    void on_done();
    void on_failed(const QString& text);
    void finish();
    // A run that ended without findings: the status line says so, and with nothing shown yet the
    // empty card no longer reads as if no check had run.
    void end_without_result();
    void show_result(const QJsonArray& list, std::optional<double> stored_at);
    void fill_summary(const QJsonArray& list);
    void restart_into_bios();
    void copy_report();

    QPointer<EngineRunner> m_run;
    std::optional<double> m_stored_at; // the stored result's time, read with it
    bool m_has_stored = false;
    // What the cards show now: a run empties `findings` but the cards stay until a result.
    QJsonArray m_shown;
    QHBoxLayout* m_chip_row = nullptr;
};

} // namespace zelto
