#pragma once
// The program's start: the one-running-copy rule, the GUI set-up with the saved look, the
// watcher that answers show requests of later starts, and the first window. Also the two steps
// of a restart: releasing the single-instance mutex early and starting a fresh copy.
#include <QObject>
#include <functional>

class QApplication;

namespace zelto {

class Settings;

// Names of the kernel objects every copy of the program shares.
inline constexpr const char* INSTANCE_MUTEX_NAME = "Global\\ZeltoOptimizerSingleInstance";
inline constexpr const char* SHOW_EVENT_NAME = "Local\\ZeltoOptimizerShow";
inline constexpr const char* SHOWN_EVENT_NAME = "Local\\ZeltoOptimizerShown";

// The whole start-up; returns the process exit code.
int run(int argc, char** argv);

// True when this copy now holds the single-instance mutex, or when it could not be made at all
// (then this copy runs as the only one); false when another copy holds it.
bool _claim_single_instance();

// True when the running copy answered within the time limit that its window came up.
bool _ask_running_copy_to_show(int timeout_ms = 2500);

// The installed program ends a copy that holds the mutex but does not answer; true when it did
// and then claimed the mutex. A developer build never ends anything.
bool _end_stuck_copy();

// Carries a show request from the watcher thread to the UI thread.
class _ShowRequests : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void requested();
};

// Starts the watcher for show requests; show_existing brings a window up (true when one came
// up), and only then is the request answered. Nothing when the events cannot be made.
_ShowRequests* _watch_for_show_requests(std::function<bool()> show_existing);

// Closes the single-instance mutex early so a replacement can claim it at once.
void _release_single_instance();

// Starts a fresh copy of the program (without arguments, in the program folder); release the
// single-instance mutex first, or the fresh copy finds this one still running.
void _relaunch();

// Fonts, accent, surface, motion, the base font and the application stylesheet.
void _apply_app_style(QApplication& app, const Settings& settings);

// Windows' animation effects; true when they cannot be read.
bool _windows_animations_on();

} // namespace zelto
