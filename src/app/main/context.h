#pragma once
// The one object the main window hands to every page (and to the icon rail): the state the
// pages share and the services they all use (toasts, page switching, the busy flag, the guest
// test and the sign-in offer, appearance changes without a restart, website links, the release
// notes, sign-out and account pictures). Everything here belongs to the UI thread.
#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPixmap>
#include <QString>
#include <functional>

namespace zelto {

class AvatarLoader;
class LiveBoost;
class MainWindow;
class Settings;
class SystemMonitor;

// The text pages show when they refuse a run while another holds the busy flag.
inline const QString BUSY_TEXT = QStringLiteral("Something is already running.");

class Context : public QObject {
    Q_OBJECT
public:
    // Made once by the main window, which is its parent.
    Context(MainWindow* window, Settings& settings, const QJsonObject& session, SystemMonitor* monitor,
            const QJsonObject& sysinfo, const QJsonObject& auth_cfg);

    MainWindow* const window;
    Settings& settings;
    QJsonObject session;
    SystemMonitor* const monitor;
    QJsonObject sysinfo;
    QJsonObject auth_cfg;
    QJsonArray catalog;      // annotated catalogue entries; empty until a catalogue arrives
    QJsonArray games;        // the engine's game entries
    QJsonObject tweak_status; // tweak id to status, as recorded after the last verify
    QString engine_version;
    // The engine's info run ended without its answer: what was still loading will not come.
    bool engine_silent = false;
    LiveBoost* liveboost = nullptr; // set by the window before any page is built

    // Puts the saved accent, surface and motion into effect without a restart.
    void apply_appearance();
    bool is_guest() const;
    // True for a signed-in account (and the developer session); a guest is offered sign-in and
    // gets false.
    bool require_account(const QString& what = QStringLiteral("use this"));
    // An address on the product website, or empty when none is configured.
    QString site_url(const QString& path = {}) const;
    void open_site(const QString& path = {});
    // The running version's release notes in a dialog, once per version (again when forced).
    void whats_new(bool force = false);
    void toast(const QString& text, const QString& kind = QStringLiteral("ok"));
    // Shows the page of a page key; an unknown key does nothing.
    void go(const QString& key);
    void set_busy(bool on);
    bool is_busy() const { return _busy; }
    // While the busy flag is set: the toast BUSY_TEXT and true, so the caller starts nothing.
    bool refuse_if_busy();
    // Starts the system monitor, or stops both of its timers.
    void set_auto_refresh(bool on);
    // Deletes the saved session and restarts into the sign-in window.
    void sign_out();
    // Fetches an account picture in the background; the callback runs on the UI thread only
    // when a picture arrives and decodes.
    void load_avatar(const QString& url, std::function<void(const QPixmap&)> callback);

signals:
    void appearance_changed();

private:
    bool _busy = false;
    QList<AvatarLoader*> _avatar_loaders;
};

// Shortens a trimmed text longer than n characters at a word boundary and adds an ellipsis.
QString _clip(const QString& text, int n);

// What the release-notes dialog shows for one entry.
struct NotesDialog {
    QString body;                        // rich text
    QList<QPair<QString, QColor>> bullets; // rich text and dot colour
};
NotesDialog notes_dialog(const QJsonObject& entry);

} // namespace zelto
