#pragma once
// The uninstaller's inventory: every app the user could remove, the desktop programs of the three
// Uninstall keys and the signed-in user's Store packages, each classified as protected, asking
// first or suggested. Every function here blocks (registry, a PowerShell child, a folder walk) and
// belongs on a worker thread.
#include "platform/registry.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <optional>

namespace zelto {

// Registry view flags as Windows spells them.
inline constexpr int KEY_WOW64_64KEY = 256;
inline constexpr int KEY_WOW64_32KEY = 512;

// One installed app.
struct App {
    QString key; // "HKLM:<subkey>", "HKLM32:<subkey>", "HKCU:<subkey>" or "appx:<full name>"
    QString name;
    QString publisher;
    QString version;
    qint64 size = 0;                          // bytes, 0 when none is given
    std::optional<QDateTime> installed;       // UTC
    QString kind = QStringLiteral("Desktop"); // "Desktop" or "Store"
    QString icon;                             // an existing file that carries the app's icon
    QString location;                         // install folder
    QString uninstall;                        // uninstall command line
    QString quiet;                            // the quiet uninstall command line the app offers
    QString product_code;                     // braced GUID of a Windows Installer app
    int reg_view = 0;                         // KEY_WOW64_64KEY, KEY_WOW64_32KEY or 0
    std::optional<platform::RegHive> reg_hive;
    QString reg_subkey;   // the Uninstall subkey below the root
    QString reg_path;     // the same key as shown to the user and handed to reg, in the 64-bit view
    QString link;         // the publisher's web page
    QString package;      // Store: package full name
    QString family;       // Store: package family name
    QString package_name; // Store: identity name
    QString protection;   // "", "block" or "warn"
    QString protect_reason;
    bool suggested = false;
    bool broken = false; // a desktop app whose own uninstaller file is missing

    // The Store's product page of the app, where a removed Store app is installed again; empty
    // without a family name.
    QString store_link() const;
};

// Every app, desktop and Store, classified with own_dir (the application's own install folder,
// whose app is protected) and sorted by name. Never fails: what cannot be read is left out.
QList<App> list_apps(const QString& own_dir = {});

// Sets protection, protect_reason and suggested of app and returns it.
App& classify(App& app, const QString& own_dir = {});

// The desktop apps of the three Uninstall keys, in source and enumeration order.
QList<App> read_desktop_apps();
// The Store packages of the current user, read through PowerShell; none when it fails.
QList<App> read_store_apps();
// The Store reader's output (a JSON array or one object) as apps; anything else gives none.
QList<App> parse_store_list(const QString& output);
// The publisher named by a signer's subject ("CN=..., O=Maker, ..."); empty for a publisher id.
QString publisher_of_subject(const QString& subject);

// A readable name for a Store package name ("Microsoft.ZuneVideo" -> "Zune Video").
QString pretty_package(const QString& name);

// The bytes under a folder, walked within budget seconds (looked at after each folder below the
// top, so its own files always count). When the time runs out the sum is a floor and *capped is
// set. Links and junctions are neither followed nor counted (a folder that is one measures as
// nothing); what cannot be read adds nothing.
qint64 folder_size(const QString& path, double budget = 6.0, bool* capped = nullptr);

struct PsResult {
    QString failure;        // empty when PowerShell ran to its end; else why not (start failure, time-out)
    bool timed_out = false; // it ran past its time-out (and was ended)
    int code = -1;
    QString out;
    QString err;
};

// Runs a PowerShell script of the program's own (passed encoded, so no quoting is ever needed)
// with UTF-8 output, at most timeout seconds for all of it; a time-out ends PowerShell and what it
// started. Outside values reach the script only as data: each of values as $env:ZE_<name>.
PsResult run_ps(const QString& script, double timeout = 120,
                const QList<QPair<QString, QString>>& values = {});

// The program named first in a command line, quoted or not.
QString exe_of(const QString& command);

// An open registry key: the root, the path below it and the view flag.
struct RegKey {
    platform::RegHive hive = platform::RegHive::LocalMachine;
    QString path;
    int view = 0;
};
platform::RegView reg_view_of(int flag);

// One value of key: text (REG_EXPAND_SZ expanded), a number (qulonglong), a list of texts or
// bytes; fallback when missing or unreadable.
QVariant query_value(const RegKey& key, const QString& name, const QVariant& fallback = QString());

} // namespace zelto
