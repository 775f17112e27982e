#pragma once
// The Dashboard ("Overview"): the first page of the main window. It sums up the machine (stock,
// boosted or waiting for a restart, live load, the last health check, the change history, tweaks
// that Windows or a game undid) and leads to the pages that act; it changes nothing itself. Two
// views, EZ and Advanced; the switch in the header shows one of them. A view is made the first
// time it is shown: until then the page keeps what it is handed for it (the recent statistics
// samples, the load figures, the games, a health result) and gives it to the view when it is made,
// so a view looks the same whenever it was made.
#include "app/main/page.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QWidget>
#include <deque>
#include <optional>

class QLabel;
class QTableWidget;
class QTimer;
class QVBoxLayout;

namespace zelto {

class DriftBanner;
class HealthCard;
class HeroCard;
class LiveBoostCard;
class LiveCard;
class ModeSwitch;
class PerfCard;
class StatusStrip;

// One quick action: an icon tile, a title over a subtitle and a chevron; a left press sends
// clicked at once.
class ActionRow : public QWidget {
    Q_OBJECT
public:
    ActionRow(const QString& icon_name, const QString& title, const QString& sub, QWidget* parent = nullptr);

    bool hovered() const { return m_hover; }

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_hover = false;
};

class DashboardPage : public Page {
    Q_OBJECT
public:
    explicit DashboardPage(Context* ctx, QWidget* parent = nullptr);

    // The engine's games: the Live Boost tile renders itself again.
    void set_games(const QJsonArray& games);
    // The game library was loaded (games.json holds it): the Live Boost tile shows its game.
    void library_loaded();
    // Re-reads the engine's records: the status strip, the hero card and the change history.
    void refresh_history();
    // A drift result that names undone tweaks: the banner and a toast.
    void show_drift(const QJsonObject& result);
    // The Health page's current run, which shutdown stops.
    QThread* runner() const override;
    // A new health result for the health card (kept until the EZ view is made).
    void adopt_health(const QJsonArray& findings);
    // Makes a view ("ez" or "advanced") now without showing it; showing it makes it anyway.
    void ensure_view(const QString& key);
    QString mode() const { return m_mode; }
    // How many times the history was read (the first read comes 300 ms after the build).
    int history_reads() const { return m_reads; }

signals:
    // Each of the three operations above as it is called from outside the page, by its name.
    void called(const QString& operation);

public:
    void _set_mode(const QString& key, bool save);
    void _on_sample(const QJsonObject& sample);
    void _on_load(const QJsonObject& figures);
    void _reapply(const QStringList& ids);

    ModeSwitch* mode_switch = nullptr;
    DriftBanner* drift = nullptr;
    QWidget* ez_view = nullptr;
    QWidget* advanced_view = nullptr;
    HeroCard* hero = nullptr;
    PerfCard* perf = nullptr;
    LiveBoostCard* liveboost = nullptr;
    HealthCard* health = nullptr;
    QList<ActionRow*> actions;
    StatusStrip* strip = nullptr;
    LiveCard* live = nullptr;
    QHash<QString, QLabel*> facts; // cpu, gpu, ram, os, board, display, disk, uptime
    QHash<QString, QLabel*> loads; // processes, services, startup
    QTableWidget* table = nullptr;
    QLabel* count = nullptr;
    // The single-shot timer of the first history read after the build.
    QTimer* first_read = nullptr;

protected:
    void build() override;

private:
    // Each view's cards, into its column.
    void _build_ez(QVBoxLayout* col);
    void _build_advanced(QVBoxLayout* col);
    QWidget* build_machine();
    QWidget* build_load();
    QWidget* build_history();
    void read_history();
    void show_history();
    void show_load(const QJsonObject& figures);

    // One monitor sample as it came: the figures, the clock text and the local time.
    struct Timed {
        QJsonObject sample;
        QString freq;
        QTime at;
    };

    int m_reads = 0;
    QString m_mode;
    QVBoxLayout* m_col = nullptr;
    // What the views are handed before they exist; the newest samples as many as a card keeps.
    std::deque<Timed> m_samples;
    double m_peak = 0.0;
    bool m_has_peak = false;
    QJsonObject m_counts;              // the newest load figures
    std::optional<double> m_uptime;    // the newest uptime given
    std::optional<QJsonObject> m_disk; // the newest disk figures with a total
    std::optional<QJsonArray> m_games;
    std::optional<QJsonArray> m_findings; // a health result handed over before the EZ view
};

} // namespace zelto
