/*
 * Turns an action id and its undo record into registry changes, with no session object to lean on.
 * revert_change picks a helper by id. The user settings go back to the value held in the record,
 * or are deleted where it holds none, while the QoS policy is removed whole. A failed write leaves
 * as an exception from write_or_throw, so a Step returned from here reads as ok or skipped, not as
 * failed. Nothing is carried from one call to the next.
 */
#include "app/liveboost_revert.h"

#include "platform/registry.h"

#include <QJsonValue>
#include <stdexcept>

namespace zelto {

namespace {

using platform::RegHive;
using platform::RegValue;

const std::string NOTIFICATIONS = "Software\\Microsoft\\Windows\\CurrentVersion\\PushNotifications";
const std::string GPU_PREF = "Software\\Microsoft\\DirectX\\UserGpuPreferences";
// The same eleven names that QosPolicy::apply writes; the two lists have to stay in step.
const char* const QOS_VALUES[] = {"Application Name", "Version",      "Protocol",
                                  "Local Port",       "Local IP",     "Local IP Prefix Length",
                                  "Remote Port",      "Remote IP",    "Remote IP Prefix Length",
                                  "DSCP Value",       "Throttle Rate"};

Step ok(const QString& action, const QString& text) {
    return Step{action, true, false, text, {}};
}
// A skipped step has ok set as well; Step::kind tests skipped first, so it still reads as skipped.
Step skip(const QString& action, const QString& text) {
    return Step{action, true, true, text, {}};
}

// reg_write reports failure through its result; throwing here stops the helper before it can
// return an ok step.
void write_or_throw(RegHive hive, const std::string& key, const std::string& name, const RegValue& value) {
    if (!platform::reg_write(hive, key, name, value))
        throw std::runtime_error("the registry value " + name + " could not be written");
}

// Only the registry under the current user's accessibility keys is touched, whatever the record
// names: a key path from a damaged journal must not steer the write elsewhere.
bool is_accessibility_key(const QString& path) {
    static const QStringList keys{"Control Panel\\Accessibility\\StickyKeys",
                                  "Control Panel\\Accessibility\\Keyboard Response",
                                  "Control Panel\\Accessibility\\ToggleKeys"};
    // Registry paths ignore case, so a path recorded with other capitals still matches.
    return keys.contains(path, Qt::CaseInsensitive);
}

Step sticky(const QJsonObject& record) {
    const QJsonObject before = record.value(QStringLiteral("before")).toObject();
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (!is_accessibility_key(it.key())) continue;
        const std::string key = it.key().toStdString();
        // Null means no earlier text was recorded, so the value is removed; a string such as 510
        // is written back as it stands.
        if (it.value().isNull())
            platform::reg_delete_value(RegHive::CurrentUser, key, "Flags");
        else
            write_or_throw(RegHive::CurrentUser, key, "Flags",
                           RegValue::sz(it.value().toString().toStdString()));
    }
    return ok(QStringLiteral("input_sticky"), QStringLiteral("Accessibility shortcuts back as they were"));
}

Step dnd(const QJsonObject& record) {
    const QJsonValue before = record.value(QStringLiteral("before"));
    // A record without a before field reads as undefined and is handled like null. A recorded 1
    // goes back as the DWORD 1.
    if (before.isNull() || before.isUndefined())
        platform::reg_delete_value(RegHive::CurrentUser, NOTIFICATIONS, "ToastEnabled");
    else
        write_or_throw(RegHive::CurrentUser, NOTIFICATIONS, "ToastEnabled",
                       RegValue::dword(static_cast<std::uint32_t>(before.toInteger())));
    return ok(QStringLiteral("sys_dnd"), QStringLiteral("Notifications back on"));
}

Step gpu(const QJsonObject& record) {
    const QString exe = record.value(QStringLiteral("exe")).toString();
    // The executable is the name of the registry value, so without it there is no value to pick.
    if (exe.isEmpty()) return skip(QStringLiteral("sys_gpu"), QStringLiteral("nothing to put back"));
    const QJsonValue before = record.value(QStringLiteral("before"));
    if (before.isNull() || before.isUndefined())
        platform::reg_delete_value(RegHive::CurrentUser, GPU_PREF, exe.toStdString());
    else
        write_or_throw(RegHive::CurrentUser, GPU_PREF, exe.toStdString(),
                       RegValue::sz(before.toString().toStdString()));
    return ok(QStringLiteral("sys_gpu"), QStringLiteral("Graphics preference back as it was"));
}

// A missing existed field reads as false, so such a record counts as a policy the session added
// and its key is deleted.
Step qos(const QJsonObject& record) {
    static const QString KEY =
        QStringLiteral("SOFTWARE\\Policies\\Microsoft\\Windows\\QoS\\Zelto Live Boost");
    const QString key = record.value(QStringLiteral("key")).toString();
    // Only the policy Live Boost itself adds is ever deleted.
    if (key.isEmpty() || record.value(QStringLiteral("existed")).toBool() ||
        key.compare(KEY, Qt::CaseInsensitive) != 0)
        return skip(QStringLiteral("net_qos"),
                    QStringLiteral("A policy that was already there was left alone"));
    for (const char* name : QOS_VALUES)
        platform::reg_delete_value(RegHive::LocalMachine, key.toStdString(), name);
    // Takes the key itself and whatever is still below it, once the named values are gone.
    platform::reg_delete_tree(RegHive::LocalMachine, key.toStdString());
    return ok(QStringLiteral("net_qos"), QStringLiteral("QoS policy removed"));
}

} // namespace

// The record is not read for sys_standby and input_winkey, since their answer does not depend on
// it.
Step revert_change(const QString& action_id, const QJsonObject& record) {
    if (action_id == QLatin1String("input_sticky")) return sticky(record);
    if (action_id == QLatin1String("sys_dnd")) return dnd(record);
    if (action_id == QLatin1String("sys_gpu")) return gpu(record);
    if (action_id == QLatin1String("net_qos")) return qos(record);
    if (action_id == QLatin1String("sys_standby"))
        return skip(action_id, QStringLiteral("Nothing to undo: Windows refills the cache itself"));
    // A keyboard hook lives only in the process that installed it: after a crash there is none.
    if (action_id == QLatin1String("input_winkey"))
        return ok(action_id, QStringLiteral("Windows key works again"));
    // An unknown id throws instead of giving a skipped step, so the caller cannot take the change
    // for one that was dealt with.
    throw std::runtime_error("this build cannot put back changes of " + action_id.toStdString());
}

} // namespace zelto
