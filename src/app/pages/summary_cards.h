#pragma once
// The Dashboard's summary cards: the hero card (stock, boosted or waiting for a restart, with
// Boost and Preview), the health card (the last health check in short), the status strip of the
// engine's records and the drift banner that offers to re-apply what Windows or a game undid.
// Each reads what it shows afresh when refreshed and changes nothing itself: Boost, Preview and
// re-apply belong to the Optimize page, the health check to the Health page.
#include "app/widgets/basics.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

class QLabel;
class QThread;
class QVBoxLayout;

namespace zelto {

class Chip;
class Context;
class Emblem;
class Page;

// The page of a key in the main window, or nullptr (no window, or no such page).
Page* window_page(Context* ctx, const QString& key);

class HeroCard : public Card {
    Q_OBJECT
public:
    explicit HeroCard(Context* ctx, QWidget* parent = nullptr);

    // Reads the boost marker and the history summary and shows the state they make.
    void refresh();

    Chip* kicker = nullptr;
    QLabel* title = nullptr;
    QLabel* subtitle = nullptr;
    GradientButton* boost_btn = nullptr;
    GhostButton* preview_btn = nullptr;
    Emblem* emblem = nullptr;

private:
    // Hands one of the Optimize page's buttons over once the sign-in test passes.
    void hand_over(const QString& what, void (*press)(Page*));

    Context* m_ctx;
};

class HealthCard : public Card {
    Q_OBJECT
public:
    explicit HealthCard(Context* ctx, QWidget* parent = nullptr);

    // Shows a health result's findings; nothing counts as an empty list.
    void adopt(const QJsonArray& findings);
    // The Health page's current run, or nullptr.
    QThread* runner() const;

    QJsonArray findings;
    Chip* chip = nullptr;
    QWidget* blurb = nullptr;
    GradientButton* run_btn = nullptr;
    GhostButton* all_btn = nullptr;
    // Each shown row's title and fix line (empty when it has none) and dot colour.
    struct Row {
        QString title;
        QString fix;
        QColor color;
    };
    QList<Row> rows;

private:
    void add_row(const Row& row);

    Context* m_ctx;
    QVBoxLayout* m_list;
    QList<QWidget*> m_row_widgets;
};

class StatusStrip : public Card {
    Q_OBJECT
public:
    explicit StatusStrip(QWidget* parent = nullptr);

    void refresh();

    // The value labels by cell key: state, applied, tweaks, last, backups, restart.
    QHash<QString, QLabel*> cells;
};

// Who undid a drift result's tweaks: "A game", "Windows or a game" or "Windows".
QString drift_who(const QJsonObject& result);

class DriftBanner : public Card {
    Q_OBJECT
public:
    explicit DriftBanner(QWidget* parent = nullptr);

    // Fills and shows the banner for a result with undone tweaks; hides it and gives false for
    // one without.
    bool set_result(const QJsonObject& result, const QJsonArray& catalog);
    void set_busy(bool on);
    // A re-apply put these back for good: once every drifted tweak is back the banner goes.
    void reapplied(const QStringList& back);

    QStringList ids;
    QString who = QStringLiteral("Windows");
    QLabel* title = nullptr;
    QLabel* detail = nullptr;
    GradientButton* button = nullptr;

signals:
    void reapply(const QStringList& ids);
};

// The catalogue's names by tweak id (entries without an id or a name are left out).
QHash<QString, QString> tweak_names(const QJsonArray& catalog);

} // namespace zelto
