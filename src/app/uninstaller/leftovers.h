#pragma once
// What an uninstaller left behind: the install folder, the app's entry in the list of installed
// apps, dead shortcuts, data folders and settings keys, and in the broadest mode services and
// scheduled tasks whose program is gone. The scan only reads; it would rather miss a leftover than
// offer something of another app or of Windows, so every find passes the never-touch rules and
// only what belongs to the app for certain is marked confident. It blocks (registry, file system,
// two PowerShell children): call it on a worker thread.
#include "app/uninstaller/inventory.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace zelto {

struct Leftover {
    QString kind; // "folder", "regkey", "shortcut", "service" or "task"
    QString
        path; // a full path; a registry key as "HKCU\..." or "HKLM\..."; a service's key name; a task's path
    QString detail;
    bool confident = false; // belongs to the app for certain: the only items offered ticked
    qint64 size = 0;        // measured folders: the bytes counted within the time budget
    int view = 0;           // regkey: the registry view it was found in (0, KEY_WOW64_64KEY, KEY_WOW64_32KEY)
};

// The leftovers of app (mode "safe", "moderate" or "advanced"; any other text scans like
// "advanced"), never offering what belongs to one of others (the apps still installed). A Store
// app has none.
QList<Leftover> scan_leftovers(const App& app, const QString& mode = QStringLiteral("safe"),
                               const QList<App>& others = {});

// A byte count as the uninstaller writes it: "1.5 GB", "12 MB", "3 KB", "512 B"; empty for 0.
QString _fmt_size(qint64 n);

// A PowerShell script's output as JSON objects (a single object is a list of one; of an array
// only the objects count); empty on any failure. 90 s at most.
QList<QJsonObject> _ps_json_objects(const QString& script);

// Lower case with only the letters a to z and the digits kept.
QString _norm(const QString& text);
// The name tokens and publisher tokens of an app (normalised, 3 or more characters, no generic
// word), in the order they are found.
QStringList _names(const App& app);
QStringList _publishers(const App& app);

// The folders and names the scan never offers, worked out once per scan.
struct LeftoverGuards {
    QSet<QString> exact;    // folders never offered themselves (what is inside may be)
    QStringList trees;      // folders neither offered nor anything inside them
    QString profiles;       // the folder of the users' profiles
    QString own_profile;    // this user's profile
    QStringList other_dirs; // the other apps' install folders
    QSet<QString> other_names;
};
LeftoverGuards leftover_guards(const QList<App>& others);

// A path as the never-touch rules compare it: canonical (absolute, ".." folded, links resolved),
// lower case, backslashes, no trailing backslash but a drive root's; empty for a path that is not a
// drive path.
QString _path_form(const QString& path);

// Whether the folder may never be offered. allow_libraries lets a folder inside a game library
// through (only the app's own install folder is tested so); a library's root never is.
bool _blocked_path(const QString& path, const LeftoverGuards& guards, bool allow_libraries = false);

// A driver's or service's ImagePath as a plain path: "\??\C:\..." and "\SystemRoot\..." are made
// drive paths; anything else is left as it is.
QString _image_path(const QString& image);

} // namespace zelto
