/*
 * Puts a helper executable at a chosen path, starts it and waits until it reports that it is
 * ready. The child gets its mode and the name of a fresh temporary file as arguments, and the
 * constructor polls for that file. If copying or starting fails, the pid stays 0, which running()
 * and the destructor take to mean that there is no process.
 */
#include "testlib/named_process.h"

#include "platform/env.h"
#include "platform/process.h"
#include "testlib/testlib.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThread>
#include <QUuid>

namespace zelto::testing {

NamedProcess::NamedProcess(const QString& windows_path, bool stubborn, bool replace) {
    const QString host = QString::fromStdString(platform::host_path(windows_path.toStdString()));
    QDir().mkpath(QFileInfo(host).path());
    // Without replace, a file already at the path is started as it is.
    if (replace) QFile::remove(host);
    if (!QFileInfo::exists(host)) {
        if (!QFile::copy(bin_dir() + "/tests/window_child", host)) {
            qWarning("could not copy the window child to %s", qPrintable(host));
            return;
        }
        QFile::setPermissions(host, QFile::permissions(host) | QFile::ExeOwner | QFile::ExeUser);
    }
    const QString ready = QDir::tempPath() + "/zelto-ready-" + QUuid::createUuid().toString(QUuid::Id128);
    auto r = platform::start_detached(host.toStdString(),
                                      {stubborn ? "stubborn" : "willing", ready.toStdString()});
    if (!r.pid) {
        qWarning("could not start %s: %s", qPrintable(host), r.message.c_str());
        return;
    }
    // The wait below ends after 200 rounds of 25 ms, 5 seconds in all; the pid is kept even if the
    // file never appears.
    m_pid = *r.pid;
    // Ready once it has set up its handling of close requests.
    for (int i = 0; i < 200 && !QFileInfo::exists(ready); ++i)
        QThread::msleep(25);
    QFile::remove(ready);
}

NamedProcess::~NamedProcess() {
    if (!m_pid) return;
    platform::end_process(platform::Pid(m_pid));
    platform::wait_exit(platform::Pid(m_pid), 10000);
}

bool NamedProcess::running() const {
    return m_pid && platform::is_running(platform::Pid(m_pid));
}

} // namespace zelto::testing
