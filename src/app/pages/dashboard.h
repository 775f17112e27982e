#pragma once
// The Dashboard ("Overview"): the first page of the main window. It sums up the machine (stock,
// boosted or waiting for a restart, live load, the last health check, the change history, tweaks
// that Windows or a game undid) and leads to the pages that act; it changes nothing itself. Two
// views, EZ and Advanced, are built at once; the switch in the header shows one of them.
#include "app/main/page.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QTableWidget;
class QTimer;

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
    // Re-reads the engine's records: the status strip, the hero card and the change history.
    void refresh_history();
    // A drift result that names undone tweaks: the banner and a toast.
    void show_drift(const QJsonObject& result);
    // The Health page's current run, which shutdown stops.
    QThread* runner() const override;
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

private:
    QWidget* _build_ez();
    QWidget* _build_advanced();
    QWidget* build_machine();
    QWidget* build_load();
    QWidget* build_history();
    void read_history();

    int m_reads = 0;
};

} // namespace zelto
