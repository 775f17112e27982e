#pragma once
// The program's one top-level window after sign-in: it builds the shared pieces of a run (the
// system monitor, the system facts, the Context, the Live Boost controller), the chrome, the
// page stack with every page and the tray icon; loads the tweak catalogue (cache first, then
// the engine); paces the statistics and the process while hidden or behind a game; hides to the
// tray; and stops everything in order before the program ends or restarts.
#include "app/main/chrome.h"

#include <QHash>
#include <QJsonObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QWidget>
#include <functional>
#include <future>

class QAction;
class QMenu;
class QStackedWidget;
class QTimer;

namespace zelto {

class Context;
class DriftCheck;
class EngineRunner;
class Page;
class Settings;
class SystemMonitor;
class Updates;

// The page keys in the order the stack holds them.
const QStringList& PAGE_KEYS();

class MainWindow : public QWidget {
    Q_OBJECT
public:
    MainWindow(Settings& settings, const QJsonObject& session, const QJsonObject& auth_cfg = {});
    ~MainWindow() override;

    // Shows the page of a key and marks it in the rail; an unknown key does nothing.
    void navigate(const QString& key);
    QString current_page() const;
    // After work that changed the machine: the Dashboard re-reads the history and the drift
    // watchdog re-stamps the machine.
    void refresh_history();
    // The foreground program is one of the engine's games or the one Live Boost watches.
    bool game_in_front() const;
    void toggle_max();
    // Maximised, or covering the whole screen: Qt reports a maximised frameless window that covers
    // the screen (no taskbar, or one that hides itself) as full screen, and this window has no
    // full-screen mode of its own.
    bool maximised() const;
    // Normal, raised and active.
    void _restore();
    void _hide_to_tray();
    // The one-time tray hint (only where a tray exists to point at).
    void _notify_tray_once();
    // The first show at start: hidden in the tray when asked for and a tray exists, else shown.
    void open(bool in_tray);
    // Whether the desktop has a system tray now: without one nothing hides the window, since
    // nobody could bring it back.
    bool has_tray() const { return tray_available && tray_available(); }
    // A tray message with the application icon (also announced through tray_message).
    void show_tray_message(const QString& heading, const QString& text, int ms);
    void quit_app();
    void restart_app();
    void sign_out();
    void check_for_updates(bool manual = false);
    // Stops everything the window and its pages started; each step on its own.
    void _shutdown();
    // Whether a point of the window lies in the title bar's drag area.
    bool _is_caption(const QPoint& local) const;
    bool in_background() const { return _in_background; }
    bool quitting() const { return _quit; }

    Settings& settings;
    QJsonObject session;
    QJsonObject auth_cfg;
    SystemMonitor* monitor;
    Context* ctx;
    TitleBar* title = nullptr;
    NavRail* rail = nullptr;
    QStackedWidget* stack = nullptr;
    QHash<QString, Page*> pages;
    QSystemTrayIcon* tray = nullptr;
    QMenu* tray_menu = nullptr;
    QAction* act_live = nullptr;
    QTimer* _pace = nullptr;
    QTimer* _drift_due = nullptr; // the drift check's wait after an info event
    QPointer<EngineRunner> _info;
    bool _info_answered = false;  // the info run sent its info event
    DriftCheck* _drift = nullptr; // the drift check and its run
    Updates* _updates = nullptr;  // the update checks, the offer and the download

    // Asks the desktop whether it has a system tray; tests choose the answer.
    std::function<bool()> tray_available;
    // How a restart starts the fresh copy, once the shutdown is done and the single-instance
    // mutex released. Tests put something harmless in its place.
    std::function<void()> relaunch;

signals:
    void tray_message(const QString& heading, const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool nativeEvent(const QByteArray& type, void* message, qintptr* result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _build_pages();
    void _build_tray();
    void _show_tray_icon();
    // The window icon, and the tray icon for a window that opened on screen.
    void _first_frame_out();
    QString _tray_menu_style() const;
    void _load_catalog();
    void _on_info(const QJsonObject& event);
    // The info run is over: without its answer, the pages stop saying the catalogue is loading.
    void _info_ended();
    // Annotates the tweaks of info in place and hands the catalogue to the pages.
    void _fill_catalog(QJsonObject& info);
    void _check_drift();
    void _background(bool on);
    void _trim_if_hidden();
    void _check_pace();
    void _liveboost_changed(const QJsonObject& snapshot);
    void _sync_tray_live();
    void _tray_live_boost();
    void _tray_activated(QSystemTrayIcon::ActivationReason reason);
    void _native_frame();
    void _start_first_backdrop();
    QString _backdrop_key(const QSize& size, double device_pixel_ratio) const;
    QPixmap _backdrop();

    bool _quit = false;
    bool _restarting = false;
    bool _framed = false;
    bool _in_background = true;
    bool _shut_down = false;
    bool m_edge_cursor = false;
    bool m_tray_after_frame = false; // the tray icon comes once the first frame is out
    bool m_frame_out = false;
    QPixmap m_backdrop;
    QString m_backdrop_key;
    // The first backdrop, painted on a worker thread while the pages are made, and its key.
    std::future<QImage> m_first_backdrop;
    QString m_first_backdrop_key;
};

} // namespace zelto
