#pragma once
// The Toolbox's readers and builders beside its measurements: the network adapters' advanced
// driver properties against the sixteen the tuner knows, the change entries of the adapter tuner,
// the DNS switch and the service repairs, the cache cleaner's six locations, the two Windows
// repairs that run directly (DNS-cache flush, Winsock reset) and the four security features
// Vanguard checks. Plain blocking functions: the cards run them on worker threads, except the two
// repairs, which the Fixes card runs on the UI thread.
//
// Nothing here changes a setting: properties, DNS servers and start types change only through the
// engine, from the entries built here. Only the cleaner and the two repairs act directly.
#include "app/engine.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace zelto::toolbox {

// One advanced property the tuner knows: the driver's registry keyword, the name and the cost
// sentence shown, the best value (the registry value as text) and its label.
struct NicProperty {
    QString keyword;
    QString name;
    QString cost;
    QString best;
    QString best_label;
};
extern const QList<NicProperty> NIC_PROPERTIES;

// One advanced property of an adapter's driver, as Windows gives it; all text.
struct AdapterProperty {
    QString keyword; // RegistryKeyword
    QString display; // DisplayName
    QString value;   // RegistryValue
    QString shown;   // DisplayValue
};

// A property of NIC_PROPERTIES that the adapter's driver has.
struct TunedProperty {
    QString keyword;
    QString name;
    QString cost;
    QString value; // the driver's current registry value
    QString shown; // and its displayed value
    QString want;  // the best value
    QString want_label;
    bool already = false; // value is want, exactly as text
};

// One physical network adapter.
struct Adapter {
    QString name; // its interface alias, as the engine and the user know it
    QString description;
    QString status; // "Up" means connected
    QString speed;
    QString mac;
    QList<AdapterProperty> properties;
    QList<TunedProperty> tuned; // in NIC_PROPERTIES order
};

// The PowerShell script that lists the physical adapters with their advanced properties.
extern const QString ADAPTER_SCRIPT;
// The physical adapters; empty when nothing could be read.
QList<Adapter> adapters();
// The adapters of the script's output (one object or a list of them); empty for anything else.
QList<Adapter> _parse_adapters(const QByteArray& output);

// The change entries: a property of an adapter set to value; an adapter's IPv4 DNS servers; and
// one service start type per (service, start type) pair, the reason in each sentence.
ChangeEntry nic_entry(const QString& adapter, const QString& keyword, const QString& name,
                      const QString& value);
ChangeEntry nic_entry(const QString& adapter, const TunedProperty& prop, const QString& value);
ChangeEntry dns_entry(const QString& adapter, const QStringList& servers);
using ServicePair = QPair<QString, QString>;
extern const QList<ServicePair> XBOX_SERVICES;
extern const QList<ServicePair> UPDATE_SERVICES;
extern const QList<ServicePair> VALORANT_SERVICES;
QList<ChangeEntry> service_entries(const QList<ServicePair>& pairs, const QString& why);

// One cache location: its key, the name and note shown, whether clearing it costs something, and
// the folders whose contents it holds (those whose base is no absolute path left out).
struct Cleaner {
    QString key;
    QString name;
    QStringList paths;
    QString note;
    bool warn = false;
};
// The six locations, in order, from the environment as it is now: TEMP (C:\Windows\Temp when
// unset), SystemRoot (C:\Windows when unset), LOCALAPPDATA and ProgramData (no fallback).
QList<Cleaner> cleaners();

// A folder the cleaner may measure and empty: its canonical path (".." folded, links resolved), or
// nothing when it does not exist or is refused (then *refused is set): a folder that is itself a
// link or junction; a drive root; anything inside the Windows folder but its own cache locations
// (Temp, Minidump and the two update caches), or a System32 or SysWOW64 folder anywhere; either
// Program Files, one of the user's own folders (Documents, Desktop, Pictures, Videos, Music,
// Downloads, Saved Games) or the program's own folder, or anything inside them; the profile,
// LocalAppData, AppData or ProgramData themselves; and any folder that holds one of these. The
// system's folders come from the OS layer; what the environment names is refused as well.
std::optional<QString> cleanable(const QString& folder, bool* refused = nullptr);

// What a location holds.
struct LocationSize {
    QString key;
    QString name;
    QString note;
    bool warn = false;
    QStringList paths;
    qint64 bytes = 0;
    qint64 files = 0;
    bool capped = false; // the count stopped at its time budget: a floor
    QStringList refused; // its folders the cleaner refuses to measure or empty (see cleanable)
};
// Each location measured, in order, with a budget of budget_ms of walking each.
QList<LocationSize> cleaner_sizes(int budget_ms = 4000);

struct CleanResult {
    qint64 freed = 0;   // bytes really deleted
    qint64 removed = 0; // files deleted
    qint64 locked = 0;  // files that could not be deleted (in use, protected) and stay
};
// Deletes what the locations of keys hold (their own folders stay).
CleanResult clean(const QStringList& keys);

// ipconfig /flushdns and netsh winsock reset: success (exit code 0) and the command's output, or
// the failure's description.
QPair<bool, QString> flush_dns();
QPair<bool, QString> winsock_reset();

struct SecurityState {
    bool secure_boot = false;
    bool tpm = false;
    bool memory_integrity = false;
    QString cfg; // Control Flow Guard's system setting as Windows words it
};
extern const QString SECURITY_SCRIPT;
SecurityState security_state();
// The state out of the script's output line.
SecurityState _parse_security(const QString& output);

} // namespace zelto::toolbox
