/*
 * Applies and reverts six session actions: a Windows key block, accessibility shortcuts,
 * notifications, a graphics preference, a standby list purge and a QoS policy. The registry
 * actions read the present state, hand it to the session's journal and write only once record
 * returned true; their revert checks that record and restores from it. The keyboard hook is
 * installed first and recorded after, and the purge leaves nothing to restore. Per-user values go
 * through the hive chosen by session.sid, the policy through the local machine hive. The hook
 * state is shared by the program's sessions and changes on the UI thread.
 */
#include "app/liveboost_system.h"

#include "app/config.h"
#include "app/engine.h"
#include "app/liveboost.h"
#include "platform/tuning.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <algorithm>
#include <atomic>

namespace zelto {

using platform::RegHive;
using platform::RegValue;

// Each path comes with the number used when its Flags value is missing or is not an integer. The
// bit worth 4 is cleared in that number too: 506 stays 506, 126 becomes 122 and 62 becomes 58.
const QList<AccessibilityKey> ACCESSIBILITY{{"Control Panel\\Accessibility\\StickyKeys", 506},
                                            {"Control Panel\\Accessibility\\Keyboard Response", 126},
                                            {"Control Panel\\Accessibility\\ToggleKeys", 62}};

namespace {

const QString FLAGS = QStringLiteral("Flags");
const QString TOAST = QStringLiteral("ToastEnabled");
// Name and text of each value in the policy. A null text stands for the game's executable name,
// which apply fills in; revert uses the names only.
const char* const QOS_VALUES[][2] = {
    {"Application Name", nullptr}, {"Version", "1.0"},     {"Protocol", "*"},
    {"Local Port", "*"},           {"Local IP", "*"},      {"Local IP Prefix Length", "*"},
    {"Remote Port", "*"},          {"Remote IP", "*"},     {"Remote IP Prefix Length", "*"},
    {"DSCP Value", "46"},          {"Throttle Rate", "-1"}};

// Seconds since 1970 with the milliseconds as fraction, so differences can be compared with
// PURGE_EVERY_S.
double now() {
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// A missing value and an empty one both give an empty string; callers that must tell them apart
// look at the optional itself.
QString text_of(const std::optional<RegValue>& v) {
    return v ? QString::fromStdString(v->text) : QString();
}

// The Windows keys' hook lives on the UI thread, one per program, and belongs to the session that
// installed it last (by its serial): only that session removes it. Used on the UI thread only.
struct WinKeyHook {
    // Serial of the session that holds the hook; 0 before the first install and after a removal.
    std::uint64_t owner = 0;
    bool install(platform::Pid pid, std::uint64_t by) {
        // A refused install leaves owner unchanged, so an earlier session can still remove its own
        // hook.
        if (!platform::install_winkey_hook(pid)) return false;
        owner = by;
        return true;
    }
    void remove(std::uint64_t by) {
        // Makes repeated calls harmless: when session 7 removes its hook, owner becomes 0 and a
        // queued second call for 7 does nothing. If session 8 took the hook over, a call for 7
        // leaves it in place.
        if (by != owner) return;
        platform::remove_winkey_hook();
        owner = 0;
    }
};
WinKeyHook& winkey() {
    static WinKeyHook hook;
    return hook;
}

} // namespace

// ---- input_winkey -------------------------------------------------------------------------------

Step BlockWindowsKey::apply(Session& session) {
    // A missing pid reads as 0, and a negative one is raised to 0 before the cast.
    const auto pid = static_cast<platform::Pid>(std::max<qint64>(0, session.value("pid").toInteger()));
    // The result is written only by a call that ran; one dropped after 4 s leaves it false.
    auto placed = std::make_shared<bool>(false);
    // The lambda gets copies and a shared pointer, so it depends on neither the session nor this
    // function's locals.
    const std::uint64_t by = session.serial;
    if (session.ui_call) session.ui_call([placed, pid, by] { *placed = winkey().install(pid, by); }, 4.0);
    if (!*placed) return fail(id, QStringLiteral("Windows refused the keyboard hook"));
    // Recording after the install is enough here, because the hook ends with the process and a
    // crash in between leaves nothing behind. When the record fails, the hook is taken out again.
    if (!session.journal || !session.journal->record(id, {{"hook", true}})) {
        remove_winkey_hook_of(session);
        return not_recorded(id);
    }
    return ok(id, QStringLiteral("Windows key blocked while the game is in front"));
}

// Waits up to 4 s for the UI thread to give up this session's hook. True means the call ran, even
// if the hook belonged to another session and was left alone. False means the removal was queued
// at best, so the hook may still be in place on return.
bool remove_winkey_hook_of(Session& session) {
    const std::uint64_t by = session.serial;
    // Shared and atomic, because the UI thread may set it while this thread reads it after the
    // wait ran out.
    auto removed = std::make_shared<std::atomic<bool>>(false);
    if (session.ui_call)
        session.ui_call(
            [removed, by] {
                winkey().remove(by);
                *removed = true;
            },
            4.0);
    if (*removed) return true;
    // The window did not answer in time: the hook goes the moment the UI thread is free, unless a
    // later session took it over by then.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [by] { winkey().remove(by); }, Qt::QueuedConnection);
    return false;
}

// A late removal still counts as ok; only the detail text tells the two cases apart.
Step BlockWindowsKey::revert(Session& session, const QJsonObject&) {
    // Only the session that installed the hook removes it: after a crash this program has no hook,
    // and an older session's journal put back while another session runs leaves its hook alone.
    if (!remove_winkey_hook_of(session))
        return ok(id, QStringLiteral("Windows key works again"),
                  QStringLiteral("The window was busy, so the keyboard hook goes the moment it answers."));
    return ok(id, QStringLiteral("Windows key works again"));
}

// ---- input_sticky -------------------------------------------------------------------------------

Step AccessibilityShortcuts::apply(Session& session) {
    const UserHive user = user_hive(session.sid);
    QJsonObject before;
    for (const AccessibilityKey& k : ACCESSIBILITY) {
        const auto v = reg_get(user.hive, user.path(k.path), FLAGS);
        // Null stands for no string value found and makes revert delete Flags.
        before.insert(k.path,
                      v && v->type == platform::RegType::String ? QJsonValue(text_of(v)) : QJsonValue());
    }
    // All three earlier values go into one entry before the first write, so a crash between two
    // writes still leaves what is needed to put each of them back.
    if (!session.journal || !session.journal->record(id, {{"before", before}})) return not_recorded(id);
    int written = 0;
    for (const AccessibilityKey& k : ACCESSIBILITY) {
        bool ok_number = false;
        const int stored = before.value(k.path).toString().trimmed().toInt(&ok_number);
        // Clears only the bit worth 4 and keeps the rest: a stored 510 becomes 506. Missing, empty
        // or non-numeric text takes the fallback instead.
        const int flags = (ok_number ? stored : k.fallback) & ~4;
        // Each key is tried on its own, so one that cannot be written does not stop the others.
        // The step fails only when none was written.
        try {
            reg_set(user.hive, user.path(k.path), FLAGS, RegValue::sz(QString::number(flags).toStdString()));
            ++written;
        } catch (const std::exception&) {
        }
    }
    if (written == 0) return fail(id, QStringLiteral("Could not change the accessibility shortcuts"));
    return ok(id, QStringLiteral("Sticky, Filter and Toggle Keys shortcuts off for the session"));
}

Step AccessibilityShortcuts::revert(Session& session, const QJsonObject& record) {
    const QJsonObject before = record.value("before").toObject();
    QStringList paths;
    for (const AccessibilityKey& k : ACCESSIBILITY)
        paths << k.path;
    // The whole record is checked before the first write: one unknown path, or a value that is
    // neither null nor text, means nothing is changed.
    for (auto it = before.begin(); it != before.end(); ++it)
        if (!paths.contains(it.key(), Qt::CaseInsensitive) || !(it.value().isNull() || it.value().isString()))
            return tampered(id, it.key());
    const UserHive user = user_hive(session.sid);
    // Unlike in apply, an exception from reg_set is not caught here and goes on to the caller.
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (it.value().isNull())
            reg_delete(user.hive, user.path(it.key()), FLAGS);
        else
            reg_set(user.hive, user.path(it.key()), FLAGS, RegValue::sz(it.value().toString().toStdString()));
    }
    return ok(id, QStringLiteral("Accessibility shortcuts back as they were"));
}

// ---- sys_dnd ------------------------------------------------------------------------------------

Step DoNotDisturb::apply(Session& session) {
    const UserHive user = user_hive(session.sid);
    const auto v = reg_get(user.hive, user.path(NOTIFICATIONS), TOAST);
    // Stored as a 64-bit integer so that a DWORD above 2147483647 does not turn negative in the
    // journal.
    const QJsonValue before =
        v && v->type == platform::RegType::Dword ? QJsonValue(static_cast<qint64>(v->number)) : QJsonValue();
    if (!session.journal || !session.journal->record(id, {{"before", before}})) return not_recorded(id);
    try {
        reg_set(user.hive, user.path(NOTIFICATIONS), TOAST, RegValue::dword(0));
    } catch (const std::exception& e) {
        return fail(id, QStringLiteral("Could not turn notifications off"), QString::fromStdString(e.what()));
    }
    return ok(id, QStringLiteral("Notifications off for the session"));
}

Step DoNotDisturb::revert(Session& session, const QJsonObject& record) {
    const QJsonValue before = record.value("before");
    // Accepts null, a missing field or a number from 0 to 4294967295. Anything larger would not
    // survive the cast to 32 bits: 4294967296 would become 0.
    if (!before.isNull() && !before.isUndefined() &&
        !(before.isDouble() && before.toDouble() >= 0 && before.toDouble() <= 0xFFFFFFFFu))
        return tampered(id, QStringLiteral("ToastEnabled"));
    const UserHive user = user_hive(session.sid);
    if (before.isDouble())
        reg_set(user.hive, user.path(NOTIFICATIONS), TOAST,
                RegValue::dword(static_cast<std::uint32_t>(before.toInteger())));
    else
        reg_delete(user.hive, user.path(NOTIFICATIONS), TOAST);
    return ok(id, QStringLiteral("Notifications back on"));
}

// ---- sys_gpu ------------------------------------------------------------------------------------

QString GpuPreference::detect(Session& session) {
    // The registry value is named by the game's full path, so without the path there is nothing to
    // look up.
    if (session.game.exe.isEmpty()) return {};
    const UserHive user = user_hive(session.sid);
    const auto v = reg_get(user.hive, user.path(GPU_PREF), session.game.exe);
    return text_of(v).contains(QStringLiteral("GpuPreference=2"))
               ? QStringLiteral("Already set to High performance")
               : QString();
}

Step GpuPreference::apply(Session& session) {
    const QString exe = session.game.exe;
    // Tested before the journal is touched, so this skip leaves no entry behind.
    if (exe.isEmpty())
        return skip(id,
                    QStringLiteral("Only the executable name is known, so the GPU choice was left alone"));
    const UserHive user = user_hive(session.sid);
    const auto v = reg_get(user.hive, user.path(GPU_PREF), exe);
    const QJsonValue before =
        v && v->type == platform::RegType::String ? QJsonValue(text_of(v)) : QJsonValue();
    // The path is recorded beside the earlier text because revert needs it as the value name.
    if (!session.journal || !session.journal->record(id, {{"exe", exe}, {"before", before}}))
        return not_recorded(id);
    try {
        // Replaces the whole text, so other settings kept in the same string are gone until revert
        // writes the recorded one back.
        reg_set(user.hive, user.path(GPU_PREF), exe, RegValue::sz("GpuPreference=2;"));
    } catch (const std::exception& e) {
        return fail(id, QStringLiteral("Could not set the graphics preference"),
                    QString::fromStdString(e.what()));
    }
    return ok(id, QStringLiteral("Pinned to the dedicated graphics card"));
}

Step GpuPreference::revert(Session& session, const QJsonObject& record) {
    const QString exe = record.value("exe").toString();
    if (exe.isEmpty()) return skip(id, QStringLiteral("nothing to put back"));
    const QJsonValue before = record.value("before");
    // The value is named by the session's game's full path; nothing but that one value is touched.
    if (!is_session_exe(session, exe) || !(before.isNull() || before.isUndefined() || before.isString()))
        return tampered(id, exe);
    const UserHive user = user_hive(session.sid);
    // A missing before field passed the check above and ends in the delete, just as null does.
    if (before.isString())
        reg_set(user.hive, user.path(GPU_PREF), exe, RegValue::sz(before.toString().toStdString()));
    else
        reg_delete(user.hive, user.path(GPU_PREF), exe);
    return ok(id, QStringLiteral("Graphics preference back as it was"));
}

// ---- sys_standby --------------------------------------------------------------------------------

long long PurgeStandby::threshold(const Session& session) {
    if (!session.settings) return 2048;
    const QJsonValue v = session.settings->get(QStringLiteral("liveboost_standby_mb"));
    long long mb = 0;
    if (v.isDouble())
        mb = v.toInteger();
    else if (v.isString())
        mb = v.toString().trimmed().toLongLong();
    return mb > 0 ? mb : 2048;
}

QString PurgeStandby::detect(Session&) {
    return QString::number(free_ram_mb()) + QStringLiteral(" MB free now");
}

Step PurgeStandby::apply(Session& session) {
    const long long limit = threshold(session);
    const long long free = free_ram_mb();
    // Recorded ahead of the threshold and rights tests, so a skipped purge leaves an entry too;
    // revert answers it with a skip.
    if (!session.journal || !session.journal->record(id, {{"threshold", limit}, {"free", free}}))
        return not_recorded(id);
    if (free >= limit)
        return skip(id, QStringLiteral("%1 MB free, above the %2 MB threshold").arg(free).arg(limit));
    if (!is_admin()) return skip(id, QStringLiteral("Needs administrator rights"));
    if (!platform::purge_standby_list())
        return fail(id, QStringLiteral("Windows refused to empty the standby list"));
    const long long after = free_ram_mb();
    // The sum grows by the gain alone: 1200 MB before and 5200 MB after adds 4000. If free memory
    // shrank meanwhile, 0 is added, so the total does not go down.
    session.set_value("ram_freed_mb",
                      session.value("ram_freed_mb").toInteger() + std::max(0LL, after - free));
    // Starts the waiting time that tick keeps. A refused purge returned earlier without setting
    // it, so tick need not wait before it tries again.
    session.set_value("standby_purged_at", now());
    return ok(id, QStringLiteral("Standby list emptied  \u00b7  %1 MB -> %2 MB free").arg(free).arg(after));
}

// An empty result means there is nothing to report. The threshold is read again on each call, so a
// changed setting counts at the next one. Nothing is journalled, as a purge has no state to put
// back.
std::optional<Step> PurgeStandby::tick(Session& session) {
    const long long free = free_ram_mb();
    if (free >= threshold(session)) return std::nullopt;
    // A missing time reads as 0, which makes the difference huge and lets the first purge through.
    if (now() - session.value("standby_purged_at").toDouble(0) < PURGE_EVERY_S) return std::nullopt;
    if (!is_admin()) return std::nullopt;
    // Set before the attempt, so a refused purge also waits PURGE_EVERY_S instead of failing again
    // at the next call.
    session.set_value("standby_purged_at", now());
    if (!platform::purge_standby_list())
        return fail(id, QStringLiteral("Windows refused to empty the standby list"));
    const long long after = free_ram_mb();
    session.set_value("ram_freed_mb",
                      session.value("ram_freed_mb").toInteger() + std::max(0LL, after - free));
    return ok(id,
              QStringLiteral("Standby list emptied again  \u00b7  %1 MB -> %2 MB free").arg(free).arg(after));
}

Step PurgeStandby::revert(Session&, const QJsonObject&) {
    return skip(id, QStringLiteral("Nothing to undo: Windows refills the cache itself"));
}

// ---- net_qos ------------------------------------------------------------------------------------

QString QosPolicy::key() {
    // The one key that detect, apply and revert work on; revert also compares the recorded key
    // with it.
    return QOS_KEY + '\\' + NAME;
}

QString QosPolicy::detect(Session&) {
    return text_of(reg_get(RegHive::LocalMachine, key(), QStringLiteral("DSCP Value"))).isEmpty()
               ? QString()
               : QStringLiteral("Policy already there");
}

Step QosPolicy::apply(Session& session) {
    // Tested before anything is read or recorded, so without the rights no entry is left behind.
    if (!is_admin()) return skip(id, QStringLiteral("Needs administrator rights, so no policy was added"));
    // The presence of DSCP Value alone decides whether a policy counts as already there.
    const bool existed = reg_get(RegHive::LocalMachine, key(), QStringLiteral("DSCP Value")).has_value();
    QJsonObject record{{"key", key()}, {"existed", existed}};
    if (existed) {
        // A policy of this name that was there before is overwritten for the session and comes back.
        QJsonObject before;
        // Names that are absent are stored as null, so revert deletes them instead of leaving the
        // session's text in an older policy.
        for (const auto& row : QOS_VALUES) {
            const auto v = reg_get(RegHive::LocalMachine, key(), QString::fromLatin1(row[0]));
            before.insert(QString::fromLatin1(row[0]),
                          v && v->type == platform::RegType::String ? QJsonValue(text_of(v)) : QJsonValue());
        }
        record.insert("before", before);
    }
    if (!session.journal || !session.journal->record(id, record)) return not_recorded(id);
    try {
        for (const auto& row : QOS_VALUES) {
            const QString data = row[1] ? QString::fromLatin1(row[1]) : session.game.exe_name;
            reg_set(RegHive::LocalMachine, key(), QString::fromLatin1(row[0]),
                    RegValue::sz(data.toStdString()));
        }
    } catch (const std::exception& e) {
        return fail(id, QStringLiteral("Could not add the QoS policy"), QString::fromStdString(e.what()));
    }
    // Reads the value back, so the step is ok only when the registry really holds the 46 from the
    // table.
    if (text_of(reg_get(RegHive::LocalMachine, key(), QStringLiteral("DSCP Value"))) != "46")
        return fail(id, QStringLiteral("The QoS policy did not take"));
    return ok(id, QStringLiteral("Game traffic marked DSCP 46"),
              QStringLiteral("Only helps if your router honours it."));
}

Step QosPolicy::revert(Session&, const QJsonObject& record) {
    const QString k = record.value("key").toString();
    const QJsonObject before = record.value("before").toObject();
    // An existing policy without its earlier values gives nothing to restore, so it is left as it
    // is instead of being deleted.
    if (k.isEmpty() || (record.value("existed").toBool() && before.isEmpty()))
        return skip(id, QStringLiteral("A policy that was already there was left alone"));
    // Only the policy this action adds is ever deleted or written.
    if (k.compare(key(), Qt::CaseInsensitive) != 0) return tampered(id, k);
    if (record.value("existed").toBool()) {
        // Walks the table, not the record, so other names in the record are ignored and a name the
        // record lacks is deleted.
        for (const auto& row : QOS_VALUES) {
            const QString name = QString::fromLatin1(row[0]);
            const QJsonValue v = before.value(name);
            if (v.isString())
                reg_set(RegHive::LocalMachine, key(), name, RegValue::sz(v.toString().toStdString()));
            else
                reg_delete(RegHive::LocalMachine, key(), name);
        }
        // A null here turns into an empty string, which matches what text_of gives for a value
        // that is gone.
        const QJsonValue dscp = before.value(QStringLiteral("DSCP Value"));
        if (text_of(reg_get(RegHive::LocalMachine, key(), QStringLiteral("DSCP Value"))) != dscp.toString())
            return fail(id, QStringLiteral("Could not put the QoS policy back"));
        return ok(id, QStringLiteral("The QoS policy that was there before is back"));
    }
    // The values go first, so that the key is empty when reg_delete_key is called.
    for (const auto& row : QOS_VALUES)
        reg_delete(RegHive::LocalMachine, key(), QString::fromLatin1(row[0]));
    reg_delete_key(RegHive::LocalMachine, key());
    // An empty key that is still there counts as a failure. One that holds other values or subkeys
    // does not, since those are not in this action's table.
    if (platform::reg_key_exists(RegHive::LocalMachine, key().toStdString()) &&
        platform::reg_values(RegHive::LocalMachine, key().toStdString()).empty() &&
        platform::reg_subkeys(RegHive::LocalMachine, key().toStdString()).empty())
        return fail(id, QStringLiteral("Could not remove the QoS policy"));
    // Checked even when the key stayed for other content: the marking itself has to be gone.
    if (reg_get(RegHive::LocalMachine, key(), QStringLiteral("DSCP Value")))
        return fail(id, QStringLiteral("Could not remove the QoS policy"));
    return ok(id, QStringLiteral("QoS policy removed"));
}

} // namespace zelto
