#pragma once
// Presets and shareable profile files. Both only set tweak choices in the settings store; nothing
// here runs anything, so a Boost still previews, asks and records as usual.
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace zelto {

class Settings;

struct Preset {
    QString key;
    QString name;
    QString line;   // one-line summary
    QString detail; // the longer text
    QStringList categories;
    QStringList exclude; // tweak ids it leaves out
};

// The four built-in presets by key, and the order they are offered in.
const QMap<QString, Preset>& PRESETS();
const QStringList& ORDER();

inline constexpr char FILE_KIND[] = "zelto-profile";
inline constexpr int FILE_VERSION = 1;
inline constexpr char EXTENSION[] = ".zelto";

struct PresetResult {
    QStringList categories;
    int ticked = 0;
    int unticked = 0;
};

// What importing a profile laid into the settings.
struct ImportSummary {
    QString name;
    QString note;
    QString from; // the app version that wrote the file
    QString created;
    int excluded = 0; // ids now in skip_tweaks
    int opt_in = 0;   // ids now in include_tweaks
    int dropped = 0;  // list entries left out because the catalogue lacks their ids
    QStringList categories;
};

struct ProfileRead {
    std::optional<QJsonObject> profile; // nothing when refused
    QString message;                    // why it was refused; empty otherwise
};

// Puts a preset's choices into the settings: skip_tweaks and preset. An unknown key changes nothing;
// so does an empty catalogue, which gives the preset's categories and nothing ticked or unticked.
PresetResult apply_preset(const QString& key, Settings& settings, const QJsonArray& catalogue);
// The key of the last chosen preset, empty when none.
QString current(const Settings& settings);

// The profile of the current choices.
QJsonObject export_profile(const Settings& settings, const QJsonArray& catalogue, const QString& name = {},
                           const QString& note = {});
// Writes a profile file over path and returns the path; throws std::runtime_error when it cannot.
QString write_profile(const QString& path, const QJsonObject& profile);
// Reads a profile file as data from somebody else; a refusal comes with the message to show.
ProfileRead read_profile(const QString& path);
// Lays a profile's choices into the settings, dropping ids the catalogue does not know and entries
// that are no tweak id at all. With an empty catalogue the skip and include lists stay as they are.
ImportSummary import_profile(const QJsonObject& profile, Settings& settings, const QJsonArray& catalogue);
// A file name for a profile of that name.
QString default_filename(const QString& name = {});

} // namespace zelto
