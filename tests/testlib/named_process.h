#pragma once
// A real child process running from a program file of the simulated PC, named as the test wants
// ("C:\Program Files\Corsair\iCUE.exe"): a copy of the window_child helper, which ends when asked
// to close unless it is stubborn. Ended and waited for when the object goes.
#include <QString>

namespace zelto::testing {

class NamedProcess {
public:
    // With replace a file already at the path (a launcher fixture's stand-in executable) is
    // replaced by the helper first.
    explicit NamedProcess(const QString& windows_path, bool stubborn = false, bool replace = false);
    ~NamedProcess();
    NamedProcess(const NamedProcess&) = delete;
    NamedProcess& operator=(const NamedProcess&) = delete;
    qint64 pid() const { return m_pid; }
    bool running() const;

private:
    qint64 m_pid = 0;
};

} // namespace zelto::testing
