#pragma once
// The first card of the Live Boost page: the picked game as picture and title over a blur of its
// art, the state of Live Boost with how the game is watched, three small figures, the one button
// that arms or stops, and on the right either how it works (while off) or the status ring.
#include "app/games.h"
#include "app/liveboost_view.h"
#include "app/widgets/basics.h"

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QStackedWidget;
class QTimer;

namespace zelto {
class Chip;
class Context;
class GradientButton;
} // namespace zelto

namespace zelto::live {

// Grey and still while off, breathing and turning in the accent while armed, a full green ring
// with the session clock while active. It stands still while motion is off.
class StatusRing : public QWidget {
    Q_OBJECT
public:
    explicit StatusRing(int size = 188, QWidget* parent = nullptr);
    void set_state(const QString& state, std::optional<double> since = std::nullopt);

    QString state() const { return m_state; }
    double phase() const { return m_phase; }
    QTimer* animation() const { return m_timer; }
    // The two texts as painted, and the pixel size of the big one.
    QString big_text() const;
    QString small_text() const;
    int big_px() const;
    // The pulse and the halo's inner alpha at the current phase.
    double pulse() const;
    int halo_alpha() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void tick();
    void sync_timer();

    QString m_state = QStringLiteral("off");
    std::optional<double> m_since;
    double m_phase = 0;
    QTimer* m_timer;
};

// One small figure of the hero: a value over its caption.
class HeroStat : public QWidget {
    Q_OBJECT
public:
    explicit HeroStat(const QString& caption, QWidget* parent = nullptr);
    QLabel* value;
    QLabel* caption;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The three steps shown while Live Boost is off.
class HowItWorks : public QWidget {
    Q_OBJECT
public:
    explicit HowItWorks(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The game's picture on the hero.
class CoverArt : public QWidget {
    Q_OBJECT
public:
    explicit CoverArt(QWidget* parent = nullptr);
    void set_game(const std::optional<Game>& game);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<Game> m_game;
    ArtCache m_cache;
};

class HeroCard : public Card {
    Q_OBJECT
public:
    explicit HeroCard(Context* ctx, QWidget* parent = nullptr);

    void set_game(const std::optional<Game>& game);
    void set_ready(int on, int total, const QString& mode = {});
    void set_history(const QList<QJsonObject>& rows);
    void set_state(const QJsonObject& snap);

    const std::optional<Game>& game() const { return m_game; }
    QString state() const { return m_state; }
    const QPixmap& backdrop() const { return m_backdrop; }
    std::optional<QColor> tint() const { return m_tint; }
    QTimer* clock() const { return m_clock; }

    Context* const ctx;
    CoverArt* picture = nullptr;
    Chip* chip = nullptr;
    QLabel* watch = nullptr;
    QLabel* title = nullptr;
    QLabel* sub = nullptr;
    HeroStat* changes_on = nullptr;
    HeroStat* last_session = nullptr;
    HeroStat* sessions = nullptr;
    GradientButton* button = nullptr;
    QLabel* ready = nullptr;
    QStackedWidget* side = nullptr;
    HowItWorks* how = nullptr;
    StatusRing* ring = nullptr;

signals:
    void armed();
    void stopped();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<Game> m_game;
    QString m_state = QStringLiteral("off");
    QPixmap m_backdrop;
    QPixmap m_small;
    qint64 m_small_of = 0; // the cache key of the backdrop the small one was made from
    std::optional<QColor> m_tint;
    QTimer* m_clock;
};

} // namespace zelto::live
