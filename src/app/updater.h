#pragma once
// The updater: asks the account backend's /version for a newer build, offers it, downloads the
// installer over HTTPS, checks its SHA-256 and signer, and starts it silently.
#include "app/config.h"
#include "app/version.h"
#include "platform/files.h"
#include "platform/held_file.h"

#include <QJsonObject>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

class QTimer;
class QWidget;

namespace zelto {

// The backend's /version answer: version, min_version, url, sha256, notes.
struct UpdateInfo {
    QJsonObject data;

    // The version field as text; empty when absent.
    QString version() const;
    // True when min_version is set and newer than this build.
    bool required() const;
    QString url() const;
    // The published digest, trimmed and in lower case.
    QString sha256() const;
    QString notes() const;
};

using Version = std::array<qint64, 3>;
// The first three runs of decimal digits, padded with zeros; 0.0.0 for a text without any. A run
// too long for 64 bits reads as the largest number.
Version parse_version(const QString& text);
// True when latest is greater than current (major, then minor, then patch), the numbers compared
// exactly however many digits they have.
bool is_newer(const QString& latest, const QString& current = QString::fromLatin1(APP_VERSION));

// The installer's switches, in order.
extern const QStringList INSTALL_ARGS;
// Each download goes to a fresh folder of its own in the user's temporary folder, named
// DOWNLOAD_PREFIX and a random part, that only the user and Administrators can use; the
// installer's file in it is installer_name: "ZeltoSetup-{version}.exe", the version reduced to
// digits and points.
inline const QString DOWNLOAD_PREFIX = QStringLiteral("ZeltoUpdate-");
QString installer_name(const QString& version);
// The download address of an update: its url with "v=" and the version added to its query.
QString download_address(const QString& url, const QString& version);

// True when the running program can replace itself (the installed program).
bool can_install();
// Starts the installer with INSTALL_ARGS in its own folder, detached and inheriting no handles;
// false when it cannot be started.
bool launch_installer(const QString& path);
// The Authenticode signature of a file: (status, signer thumbprint in upper case), or two empty
// texts on any failure. Blocks: call it on a worker thread.
std::pair<QString, QString> signature(const QString& path);
// The same of a held file, read through its handle.
std::pair<QString, QString> signature(const platform::HeldFile& file);

// The messages of a download that went wrong.
inline const QString INSECURE_LINK = QStringLiteral("The update link isn't a secure download.");
inline const QString NO_CHECKSUM =
    QStringLiteral("The update has no published checksum yet. Try again in a few minutes.");
inline const QString BAD_CHECKSUM =
    QStringLiteral("The downloaded update didn't match its checksum, so it wasn't installed.");
inline const QString NOT_SIGNED = QStringLiteral("The update isn't signed by Zelto, so it wasn't installed.");
inline const QString DOWNLOAD_FAILED =
    QStringLiteral("The update couldn't be downloaded. Check your connection and try again.");

// Asks {backend}/version once on a thread of its own.
class UpdateChecker : public QThread {
    Q_OBJECT
public:
    explicit UpdateChecker(const QString& backend, QObject* parent = nullptr);
    QString backend() const { return m_backend; }

signals:
    void available(const zelto::UpdateInfo& info);
    void current();
    void unreachable();

protected:
    void run() override;

private:
    QString m_backend;
};

// Downloads and checks one installer on a thread of its own. The file is written through one
// handle that keeps everyone else's writes and deletes out, hashed and its signer read through
// that handle, and held open past ready until the controller has started it (take_file). A
// failure or a cancel deletes the partial file; only ready leaves a file behind.
class UpdateInstaller : public QThread {
    Q_OBJECT
public:
    explicit UpdateInstaller(const UpdateInfo& info, QObject* parent = nullptr);
    ~UpdateInstaller() override;
    // Stops the download before its next chunk, silently.
    void cancel() { m_cancel = true; }
    const UpdateInfo& info() const { return m_info; }
    // Whether this runs as the installed program (can_install by default): then a running
    // program whose own signer cannot be read refuses every installer.
    void set_installed(bool installed) { m_installed = installed; }
    // After ready: the checked file, still held open. Whoever takes it keeps the file from being
    // changed until it lets go; nothing before ready or once taken.
    std::shared_ptr<platform::HeldFile> take_file();

signals:
    void progress(int percent);
    void ready(const QString& path);
    void failed(const QString& message);

protected:
    void run() override;

private:
    // false when cancelled; throws the user's message. folder and held are the download's
    // folder and file once they were made.
    bool download(std::optional<platform::PrivateFolder>& folder, std::optional<platform::HeldFile>& held);
    UpdateInfo m_info;
    std::atomic<bool> m_cancel{false};
    bool m_installed;
    std::mutex m_lock;
    std::shared_ptr<platform::HeldFile> m_file;
};

// What the update controller asks of the rest of the program.
struct UpdateHooks {
    std::function<bool()> busy;             // the Context's busy flag
    std::function<bool()> liveboost_active; // Live Boost's snapshot says active
    std::function<bool()> can_install = zelto::can_install;
    std::function<bool(const QString&)> launch = zelto::launch_installer;
};

// The main window's update state and steps: checks (8 s after start, then every 6 hours, or on
// demand), the offer over the window or the tray announcement, the download and the installer's
// start. Everything here runs on the UI thread.
class Updates : public QObject {
    Q_OBJECT
public:
    static constexpr int FIRST_CHECK_MS = 8000;
    static constexpr int EVERY_MS = 21600000;
    static constexpr int SHOWN_OFFER_MS = 600;
    static constexpr int RETRY_MS = 60000;
    static constexpr int REOFFER_MS = 1500;
    static constexpr int TRAY_MS = 5000;
    static constexpr int DOWNLOAD_STOP_MS = 3000;
    static constexpr int CHECK_STOP_MS = 8500;

    // window: the main window, over which the offer opens and whose visibility decides between
    // offer and tray message.
    Updates(Settings& settings, const QJsonObject& auth_cfg, QWidget* window, UpdateHooks hooks = {},
            QObject* parent = nullptr);
    ~Updates() override;

    // Starts the timers: the first check after 8 s, then every 6 hours.
    void start();
    // Starts one check; manual (the Settings page's button) also reports in toasts.
    void check(bool manual = false);
    // The window has been shown: while an update is pending, offers it 600 ms later.
    void shown();
    // Offers the pending update in the in-window dialog when nothing stands in the way.
    void offer();
    // Shutdown: cancels a download (waits up to 3 s) and waits up to 8.5 s for a check.
    void stop();

    const std::optional<UpdateInfo>& pending() const { return m_update; }
    QString declined() const { return m_declined; }
    bool offering() const { return m_offering; }
    bool downloading() const;
    bool checking() const;

signals:
    void toast(const QString& text, const QString& kind);
    void tray(const QString& title, const QString& text, int ms);
    // A required update was refused: the program must quit.
    void quit_requested();
    // The installer is running: shut down, release the single instance and quit.
    void installing();

private:
    void on_update(const UpdateInfo& info, bool manual);
    void on_failed(const QString& message);
    void install(const QString& path);
    void begin_download();

    Settings& m_settings;
    QJsonObject m_auth_cfg;
    QPointer<QWidget> m_window;
    UpdateHooks m_hooks;
    std::optional<UpdateInfo> m_update;
    QPointer<UpdateChecker> m_update_check;
    QPointer<UpdateInstaller> m_updater;
    bool m_offering = false;
    bool m_manual = false; // the user asked for the check under way
    QString m_declined;
    QTimer* m_update_timer = nullptr;
    QTimer* m_retry = nullptr;
};

} // namespace zelto

Q_DECLARE_METATYPE(zelto::UpdateInfo)
