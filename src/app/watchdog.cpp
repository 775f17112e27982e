#include "app/watchdog.h"

#include "app/engine.h"
#include "app/history.h"
#include "platform/registry.h"

#include <QDateTime>
#include <QJsonArray>
#include <cmath>

namespace zelto {

namespace {

using platform::RegHive;
using platform::RegType;

const char* const WATCHDOG = "watchdog";
const int MAX_ADAPTERS = 64;

// A registry value as text: strings as they are, numbers in decimal; empty when unreadable.
QString reg_text(const QString& key, const char* name) {
    auto v = platform::reg_read(RegHive::LocalMachine, key.toStdString(), name);
    if (!v) return {};
    switch (v->type) {
    case RegType::String:
    case RegType::ExpandString:
        return QString::fromStdString(v->text);
    case RegType::Dword:
    case RegType::Qword:
        return QString::number(v->number);
    default:
        return {};
    }
}

bool all_digits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

double now_seconds() {
    return QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

} // namespace

QString windows_stamp() {
    return reg_text(CURRENT_VERSION, "CurrentBuildNumber") + "." + reg_text(CURRENT_VERSION, "UBR");
}

QString gpu_stamp() {
    const std::string cls = GPU_CLASS.toStdString();
    if (!platform::reg_key_exists(RegHive::LocalMachine, cls)) return {};
    auto subkeys = platform::reg_subkeys(RegHive::LocalMachine, cls);
    QString out;
    for (int i = 0; i < MAX_ADAPTERS && i < static_cast<int>(subkeys.size()); ++i) {
        if (!all_digits(subkeys[i])) continue; // Properties, Configuration
        QString key = GPU_CLASS + "\\" + QString::fromStdString(subkeys[i]);
        QString desc = reg_text(key, "DriverDesc");
        QString version = reg_text(key, "DriverVersion");
        if (desc.isEmpty() || version.isEmpty()) continue;
        out += desc + "=" + version + "@" + reg_text(key, "DriverDate") + ";";
    }
    return out;
}

QJsonObject state(const Settings& settings) {
    return settings.object(WATCHDOG);
}

QString due(const Settings& settings) {
    QJsonObject s = state(settings);
    QString old_windows = json_text(s.value("windows"));
    QString windows = windows_stamp();
    if (!old_windows.isEmpty() && old_windows != windows)
        return QString("Windows updated (%1 to %2)").arg(old_windows, windows);
    QString old_gpu = json_text(s.value("gpu"));
    QString gpu = gpu_stamp();
    if (!old_gpu.isEmpty() && !gpu.isEmpty() && old_gpu != gpu) return "the graphics driver changed";
    // A last stamp that is not a number (a hand-edited file) counts as no check yet.
    QJsonValue last = s.value("last");
    if (!last.isDouble() || last.toDouble() == 0 || !std::isfinite(last.toDouble()))
        return "the first check on this PC";
    // A stamp from the future means the clock was set back since: the day it counted from
    // cannot be trusted, so the check is due rather than put off until the clock catches up.
    const double since = now_seconds() - last.toDouble();
    if (since > EVERY || since < 0) return "the daily check";
    return {};
}

void remember(Settings& settings, std::optional<int> found) {
    QJsonObject s = state(settings);
    s["windows"] = windows_stamp();
    s["gpu"] = gpu_stamp();
    s["last"] = now_seconds();
    if (found) s["found"] = *found;
    settings.set(WATCHDOG, s);
}

QString drift_title(int found) {
    return QString("Windows undid %1 Zelto tweak%2").arg(found).arg(found == 1 ? "" : "s");
}

QString drift_text(const QString& reason) {
    return QString("Checked because %1. Open Zelto to put them back.").arg(reason);
}

DriftCheck::DriftCheck(Settings& settings, std::function<bool()> busy, std::function<bool()> visible,
                       QObject* parent)
    : QObject(parent), m_settings(settings), m_busy(std::move(busy)), m_visible(std::move(visible)) {}

DriftCheck::~DriftCheck() {
    stop();
}

bool DriftCheck::check() {
    if ((m_busy && m_busy()) || m_going) return false;
    // A PC without a Boost on record has no tweaks to lose.
    if (!boost_marker()) return false;
    QString why = due(m_settings);
    if (why.isEmpty()) return false;
    m_reason = why;
    auto* run = new EngineRunner("drift", EngineOptions{.parent = this});
    m_run = run;
    m_going = true;
    connect(run, &EngineRunner::event, this, &DriftCheck::on_drift);
    // Forgotten only when it ends: a run that could not start is not tried again this start.
    connect(run, &EngineRunner::done, this, [this] { m_going = false; });
    connect(run, &QThread::finished, run, &QObject::deleteLater);
    run->start();
    return true;
}

void DriftCheck::on_drift(const QJsonObject& event) {
    if (event.value("t").toString() != "result" || event.value("action").toString() != "drift") return;
    int found = 0;
    for (const QJsonValue& id : event.value("tweaks").toArray())
        if (!json_text(id).isEmpty()) ++found;
    remember(m_settings, found);
    if (found == 0) return;
    emit drifted(event);
    if (!(m_visible && m_visible()) && m_settings.flag("tray_notifications"))
        emit notify(drift_title(found), drift_text(m_reason), DRIFT_MESSAGE_MS);
}

void DriftCheck::stop(int wait_ms) {
    EngineRunner* run = m_run;
    if (!run) return;
    run->stop();
    run->wait(wait_ms);
}

} // namespace zelto
