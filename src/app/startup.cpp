/*
 * Takes the program from process start to its event loop. A named mutex decides whether this
 * process goes on; a later start instead signals one event and waits on a second for the running
 * copy's answer. In the running copy a detached thread waits for that request and passes it by
 * queued signal to the UI thread, where show_existing raises a window. run() fills g_run before it
 * builds a window, because open_main reads the settings, arguments and sign-in configuration from
 * there.
 */
#include "app/startup.h"

#include "app/auth.h"
#include "app/config.h"
#include "app/login.h"
#include "app/logon.h"
#include "app/main/window.h"
#include "app/session.h"
#include "app/shared.h"
#include "app/theme.h"
#include "platform/kernel.h"
#include "platform/process.h"
#include "platform/system.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThread>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <thread>

namespace zelto {
namespace {

// The mutex handle while this copy holds it.
std::optional<platform::NamedMutex> g_instance_mutex;

// What the run keeps for its whole length.
struct RunState {
    Settings* settings = nullptr;
    // Both window pointers turn null by themselves when the window is deleted, so show_existing
    // and on_auth need no other check.
    QPointer<MainWindow> main;
    QPointer<LoginWindow> login;
    QJsonObject auth_cfg;
    QStringList args;
};
RunState g_run;

// The two show events, opened together; nothing when either cannot be had.
struct ShowEvents {
    platform::NamedEvent show;
    platform::NamedEvent shown;
};

std::optional<ShowEvents> open_show_events() {
    auto show = platform::create_event(SHOW_EVENT_NAME);
    auto shown = platform::create_event(SHOWN_EVENT_NAME);
    if (!show || !shown) return std::nullopt;
    return ShowEvents{std::move(*show), std::move(*shown)};
}

// The developer session: used when sign-in is not required and nothing is saved.
QJsonObject developer_session() {
    return QJsonObject{{"name", "Developer"}, {"provider", "dev"}, {"id", "dev"}};
}

// The main window wins over the login window, which counts only until its sign-in is done. With
// false the request stays unanswered, and the start that asked runs into its time limit.
bool show_existing() {
    if (g_run.main) {
        g_run.main->_restore();
        return true;
    }
    if (g_run.login && !g_run.login->authed()) {
        g_run.login->showNormal();
        g_run.login->raise();
        g_run.login->activateWindow();
        return true;
    }
    return false;
}

void open_main(const QJsonObject& session) {
    auto* w = new MainWindow(*g_run.settings, session, g_run.auth_cfg);
    g_run.main = w;
    w->open(g_run.args.contains(QStringLiteral("--tray")) || g_run.settings->flag("launch_minimized"));
}

void on_auth(const QJsonObject& session) {
    if (g_run.login) g_run.login->close();
    open_main(session);
}

// The file name of this program's executable, to find other copies by.
std::string own_image_name() {
    return QFileInfo(host_path(exe_path())).fileName().toStdString();
}

bool same_name(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

} // namespace

// Only a mutex that already exists refuses the start. After a failure or an invalid handle the
// result is still true, but g_instance_mutex stays empty and there is nothing to release later.
bool _claim_single_instance() {
    try {
        auto made = platform::create_mutex(INSTANCE_MUTEX_NAME);
        if (made.already_exists) {
            // A named mutex lives as long as one handle to it is open. Keeping this one would hold
            // the name after the other copy ended, and the retries in _end_stuck_copy would never
            // succeed.
            made.mutex.close();
            return false;
        }
        if (made.mutex.valid()) g_instance_mutex = std::move(made.mutex);
        return true;
    } catch (...) {
        return true;
    }
}

bool _ask_running_copy_to_show(int timeout_ms) {
    auto events = open_show_events();
    if (!events) return false;
    // Windows normally keeps a background process from taking the foreground, so this start gives
    // its permission before it sends the request.
    platform::allow_set_foreground_any();
    // Clears an answer left from an earlier request, which would end the wait at once. It has to
    // come before show.set(), or a quick answer could be wiped out.
    events->shown.reset();
    events->show.set();
    return events->shown.wait(std::chrono::milliseconds(timeout_ms)) == platform::WaitResult::signalled;
}

bool _end_stuck_copy() {
    if (!frozen()) return false;
    try {
        const std::string image = own_image_name();
        const platform::Pid self = platform::current_pid();
        // The parent may carry the same image name, as the launcher of this very copy, so it is
        // spared along with this process.
        const platform::Pid parent = platform::parent_pid();
        std::vector<platform::ProcessInfo> candidates;
        for (const auto& p : platform::list_processes()) {
            // Another user's processes are never ours to end.
            if (p.pid == self || p.pid == parent || !p.same_user) continue;
            if (same_name(p.name, image)) candidates.push_back(p);
        }
        if (candidates.empty()) return false;
        std::set<platform::Pid> ids;
        for (const auto& c : candidates)
            ids.insert(c.pid);
        std::vector<platform::Pid> children, launchers;
        // A candidate whose parent is also a candidate is a child, the rest are launchers: with
        // 100 started by 50 and 104 started by 100, 104 is the child and 100 the launcher.
        for (const auto& c : candidates)
            (ids.count(c.parent_pid) ? children : launchers).push_back(c.pid);

        if (children.empty()) {
            for (auto pid : launchers)
                platform::end_process(pid);
        } else {
            for (auto pid : children)
                platform::end_process(pid);
            // Launchers get the chance to exit by themselves once their children are gone. The 4
            // seconds are shared: if the first takes 3, the second has about 1 left, and one still
            // running after its wait is ended.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
            for (auto pid : launchers) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left.count() > 0) platform::wait_exit(pid, static_cast<int>(left.count()));
                if (platform::is_running(pid)) platform::end_process(pid);
            }
        }
        // The name can outlast the request to end its holder for a moment, so the claim is tried
        // up to 30 times, 100 ms apart, about 3 seconds in all.
        for (int attempt = 0; attempt < 30; ++attempt) {
            if (_claim_single_instance()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    } catch (...) {
        return false;
    }
}

_ShowRequests* _watch_for_show_requests(std::function<bool()> show_existing_fn) {
    auto events = open_show_events();
    if (!events) return nullptr;
    // The handles stay open for the life of the process: the thread owns them and never ends.
    auto shared = std::make_shared<ShowEvents>(std::move(*events));
    // Owned by the application object, which must therefore exist before this call.
    auto* requests = new _ShowRequests(QCoreApplication::instance());
    QObject::connect(
        requests, &_ShowRequests::requested, requests,
        [shared, show_existing_fn] {
            bool up = false;
            try {
                up = show_existing_fn && show_existing_fn();
            } catch (...) {
                // An exception must not leave a slot and reach Qt's event loop; it counts as no
                // window shown.
                up = false;
            }
            if (up) shared->shown.set();
        },
        Qt::QueuedConnection);
    QPointer<_ShowRequests> target(requests);
    std::thread([shared, target] {
        QThread::currentThread()->setObjectName(QStringLiteral("zelto-show-requests"));
        for (;;) {
            auto r = shared->show.wait();
            if (r == platform::WaitResult::signalled) {
                // Emitting from this thread reaches the UI thread through the queued connection.
                if (target) emit target->requested();
            } else {
                // Keeps a wait that fails again and again from turning this endless loop into a
                // busy one.
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        }
    }).detach();
    return requests;
}

void _release_single_instance() {
    if (!g_instance_mutex) return;
    try {
        g_instance_mutex->close();
    } catch (...) {
    }
    // Emptied even when closing threw, so a second call returns at the top.
    g_instance_mutex.reset();
}

void _relaunch() {
    const std::string exe = host_path(exe_path()).toStdString();
    const std::string dir = host_path(app_dir()).toStdString();
    auto started = platform::start_detached(exe, {}, dir);
    if (!started.pid) platform::shell_open(exe, dir);
}

bool _windows_animations_on() {
    try {
        return platform::client_area_animation();
    } catch (...) {
        return true;
    }
}

void _apply_app_style(QApplication& app, const Settings& settings) {
    theme::init_fonts();
    theme::apply_accent(settings.text(QStringLiteral("accent")));
    theme::apply_surface(settings.text(QStringLiteral("surface")));
    // Motion needs both the saved setting and Windows' own animation switch.
    theme::apply_motion(settings.flag(QStringLiteral("motion")) && _windows_animations_on());
    app.setStyleSheet(theme::stylesheet());
    // The first stylesheet installs a style, and installing a style fills Qt's fonts per widget
    // class afresh from the platform (on Windows: menus, message boxes, tooltips and item views
    // with their headers, in faces that may not be installed). The application font set after it
    // empties that table, so every widget, menus and tables included, takes the kit's font.
    app.setFont(theme::font(13));
}

int run(int argc, char** argv) {
    if (!_claim_single_instance()) {
        // An answer ends this start, and so does a stuck copy that could not be replaced; both
        // give exit code 0.
        if (_ask_running_copy_to_show()) return 0;
        if (!_end_stuck_copy()) return 0;
    }
    // Qt takes this policy only before the application object is created.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelto"));
    // on_auth closes the login window before the main window exists, which Qt would otherwise take
    // as the last window closing and a reason to quit.
    QApplication::setQuitOnLastWindowClosed(false);

    install_startup_task_hook();
    // Static, because g_run keeps a bare pointer to it.
    static Settings settings;
    g_run.settings = &settings;
    g_run.args = QApplication::arguments().mid(1);
    _apply_app_style(app, settings);
    g_run.auth_cfg = load_auth();

    // Requests that come in during the rest of the start-up wait in the event queue until exec(),
    // when the first window has been created.
    _watch_for_show_requests(show_existing);

    const std::optional<QJsonObject> saved = load_session(g_run.auth_cfg);
    if (!login_required(g_run.auth_cfg)) {
        open_main(saved ? *saved : developer_session());
    } else if (saved) {
        open_main(*saved);
    } else {
        auto* login = new LoginWindow(g_run.auth_cfg);
        g_run.login = login;
        QObject::connect(login, &LoginWindow::authenticated, login, &on_auth);
        // With quitting on the last closed window switched off, this is what ends the program when
        // the user closes the login window.
        QObject::connect(login, &LoginWindow::closed_without_login, &app, &QCoreApplication::quit);
        login->show();
    }
    return app.exec();
}

} // namespace zelto
