#pragma once
// The Live Boost tile of the Dashboard: the game Live Boost would watch for, its state, its mode
// and its last session on a painted game banner, and a button to the Live Boost page. It follows
// the controller on its own and changes nothing on the machine.
#include "app/games.h"
#include "app/liveboost_view.h"
#include "app/widgets/basics.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QTimer;

namespace zelto {

class Chip;
class Context;
class GradientButton;

// The banner: the game's picture over a blur of its cover, its name, a state dot, the status and
// up to two facts.
class GameBanner : public QWidget {
    Q_OBJECT
public:
    using Facts = QList<QPair<QString, QString>>; // value, caption

    explicit GameBanner(QWidget* parent = nullptr);

    // Takes new content and repaints; another game record prepares the art again.
    void set(const std::optional<Game>& game, const QString& status, const QString& state,
             const Facts& facts);

    const std::optional<Game>& game() const { return m_game; }
    QString status() const { return m_status; }
    QString state() const { return m_state; }
    Facts facts() const { return m_facts; }
    const QPixmap& background() const { return m_background; }
    std::optional<QColor> tint() const { return m_tint; }
    // How many fact boxes fit at the current width.
    int shown_facts() const;
    // How many times the art was prepared for a new record.
    int preparations() const { return m_preparations; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF cover_rect() const;

    std::optional<Game> m_game;
    QString m_status;
    QString m_state = QStringLiteral("off");
    Facts m_facts;
    ArtCache m_art;
    QPixmap m_background;
    std::optional<QColor> m_tint;
    int m_preparations = 0;
};

class LiveBoostCard : public Card {
    Q_OBJECT
public:
    explicit LiveBoostCard(Context* ctx, QWidget* parent = nullptr);

    // Renders again from a fresh snapshot (the entries themselves are not used).
    void set_games(const QJsonArray& games);

    // The game the tile shows: the stored liveboost_game when the cache holds it, else the first
    // well-known game, else the first other one.
    std::optional<Game> _chosen() const;
    void _render(const QJsonObject& snapshot);

    QTimer* clock;
    Chip* chip;
    GameBanner* banner;
    QLabel* blurb;
    GradientButton* button;

protected:
    void showEvent(QShowEvent* event) override;

private:
    Context* m_ctx;
};

} // namespace zelto
