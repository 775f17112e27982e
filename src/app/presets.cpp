/*
 * Turns a built-in preset or a profile file into tweak choices in a Settings store, and turns the
 * stored choices back into a shareable file. Sharing runs export_profile into write_profile;
 * receiving runs read_profile into import_profile, and that order matters because import_profile
 * checks neither kind nor version itself. A profile travels between these steps as a plain
 * QJsonObject. The catalogue passed in decides which tweak ids count as known, and an empty one
 * leaves the skip and include lists untouched. Apart from constant tables nothing is kept here, so
 * the lasting state is what settings.set receives.
 */
#include "app/presets.h"

#include "app/config.h"
#include "app/liveboost_actions.h"
#include "app/shared.h"
#include "app/version.h"

#include <QDate>
#include <QJsonDocument>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace zelto {

namespace {

using ordered = nlohmann::ordered_json;

// The order in which write_profile lays the fields into the file. A field missing here is still
// written, but after these.
const QStringList PROFILE_FIELDS{"kind",        "version",        "app",       "created",
                                 "name",        "note",           "preset",    "categories",
                                 "skip_tweaks", "include_tweaks", "liveboost", "liveboost_standby_mb"};
// The category names import_profile accepts. The match is exact, so "network" in a file is dropped
// while "Network" stays.
const QStringList CATEGORIES{"Performance", "Network", "Debloat", "Input", "Latency", "Security"};
constexpr int NAME_LIMIT = 60;
constexpr int NOTE_LIMIT = 280;
// Exported when the stored value is 0 or cannot be read as a whole number.
constexpr int STANDBY_DEFAULT = 2048;
// Both bounds are inclusive and apply to imported values; export_profile does not check against
// them.
constexpr int STANDBY_MIN = 256;
constexpr int STANDBY_MAX = 32768;

// Entries without an id are passed over, so a catalogue made only of such entries counts as empty
// to the callers.
QSet<QString> catalogue_ids(const QJsonArray& catalogue) {
    QSet<QString> ids;
    for (const QJsonValue& v : catalogue) {
        QString id = json_text(v.toObject().value("id"));
        if (!id.isEmpty()) ids.insert(id);
    }
    return ids;
}

// Takes its list by value, so the caller's list keeps its order. Duplicates stay, unlike in
// sorted_unique.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

// A QSet hands its values back in no fixed order, so the sort has to come after it for the same
// choices to give the same stored list.
QStringList sorted_unique(const QStringList& list) {
    QStringList out = QSet<QString>(list.begin(), list.end()).values();
    out.sort();
    return out;
}

// Only the ids the catalogue knows; with no catalogue yet, every id.
QStringList known_only(const QStringList& ids, const QSet<QString>& known) {
    if (known.isEmpty()) return ids;
    QStringList out;
    for (const QString& id : ids)
        if (known.contains(id)) out << id;
    return out;
}

// A tweak id is a letter followed by letters and digits ("p19", "x7"). The skip and include lists
// end up on the engine's command line, so nothing else from a shared file may reach them.
bool is_tweak_id(const QString& id) {
    // The limit of 128 is needed because isLetter also accepts letters outside ASCII, such as an
    // accented e. "p19" passes; "-p19", "19p" and "p19,x7" do not.
    if (id.isEmpty() || !(id[0].isLetter() && id[0].unicode() < 128)) return false;
    return std::all_of(id.begin(), id.end(),
                       [](QChar c) { return c.unicode() < 128 && c.isLetterOrNumber(); });
}

// Checks only the shape of an id. Whether such a tweak exists is for known_only to say.
QStringList well_formed(const QStringList& ids) {
    QStringList out;
    for (const QString& id : ids)
        if (is_tweak_id(id)) out << id;
    return out;
}

// Copies a Qt JSON value, nested ones included, into a type that keeps insertion order, because
// QJsonObject sorts its keys and would lose the field order of the file.
ordered to_ordered(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Bool:
        return v.toBool();
    case QJsonValue::Double: {
        double d = v.toDouble();
        // Qt holds JSON numbers as doubles here, and a double would be written as 2048.0; the cast
        // gives 2048. The limit lies just under 2^53, about 9.007e15, up to which a double holds
        // every whole number exactly.
        if (std::trunc(d) == d && std::fabs(d) < 9e15) return static_cast<long long>(d);
        return d;
    }
    case QJsonValue::String:
        return v.toString().toStdString();
    case QJsonValue::Array: {
        ordered a = ordered::array();
        for (const QJsonValue& item : v.toArray())
            a.push_back(to_ordered(item));
        return a;
    }
    case QJsonValue::Object: {
        ordered o = ordered::object();
        const QJsonObject obj = v.toObject();
        for (auto it = obj.begin(); it != obj.end(); ++it)
            o[it.key().toStdString()] = to_ordered(it.value());
        return o;
    }
    // Null and undefined both become JSON null.
    default:
        return nullptr;
    }
}

// A whole number read the way a person wrote it: a number (decimals cut off) or a number in text.
std::optional<long long> whole_number(const QJsonValue& v) {
    if (v.isDouble()) {
        double d = v.toDouble();
        // The range test must come before the cast, since casting a double that does not fit in a
        // long long is undefined behaviour. 2048.9 gives 2048 and -3.7 gives -3.
        if (!std::isfinite(d) || std::fabs(d) > 9e15) return std::nullopt;
        return static_cast<long long>(d);
    }
    if (v.isString()) {
        bool ok = false;
        // Text gets no cutting of decimals: " 4096 " gives 4096, but "4096.5" gives nothing.
        long long n = v.toString().trimmed().toLongLong(&ok);
        if (ok) return n;
    }
    return std::nullopt;
}

// The profile's version; an absent or empty one is 0, one that is no whole number is nothing.
std::optional<long long> profile_version(const QJsonValue& v) {
    // A missing version reads as 0, which is not above FILE_VERSION, so read_profile accepts such
    // a file.
    if (v.isUndefined() || v.isNull()) return 0;
    if (v.isBool()) return v.toBool() ? 1 : 0;
    if (v.isString() && v.toString().isEmpty()) return 0;
    return whole_number(v);
}

// A value that is no array gives an empty list, and items that are not strings are passed over, so
// callers need no type checks of their own.
QStringList texts_of(const QJsonValue& list) {
    QStringList out;
    for (const QJsonValue& v : list.toArray())
        if (v.isString()) out << v.toString();
    return out;
}

} // namespace

// Built on the first call and shared from then on, so references into it stay valid. Each map key
// is repeated as the preset's own key, which is the one apply_preset stores. The last list of a
// preset names ids left out even though their category is included.
const QMap<QString, Preset>& PRESETS() {
    static const QMap<QString, Preset> table{
        {"safe",
         {"safe",
          "Safe",
          "Everything with no trade-off. Nothing that costs security, heat or battery.",
          "Performance, Network, Debloat and Input, with the items that ask about a real cost left out. This "
          "is "
          "what Zelto would pick for a PC it knew nothing about.",
          {"Performance", "Network", "Debloat", "Input"},
          {"p29", "p32", "p33", "p34", "p27", "p30", "d4", "m3", "p18"}}},
        {"competitive",
         {"competitive",
          "Competitive",
          "Everything in Safe, plus the latency set. More heat and power for steadier frame times.",
          "Adds Latency (advanced): the timer, interrupt and power settings that keep the CPU and the "
          "devices "
          "awake. It does not touch your security settings.",
          {"Performance", "Network", "Debloat", "Input", "Latency"},
          {"p32", "p33", "p34", "d4", "x26"}}},
        {"laptop",
         {"laptop",
          "Laptop",
          "The same gains that cost nothing on battery. Nothing that keeps the fans up.",
          "Leaves out everything that trades heat, battery or fan noise for speed: the power limit items and "
          "the "
          "always-awake settings.",
          {"Performance", "Network", "Debloat", "Input"},
          {"p29", "x7", "x18", "x40", "x9", "x8", "p27", "p30", "n8", "i3", "p32", "p33", "p34", "d4"}}},
        {"max",
         {"max",
          "Max",
          "Everything, including the security trade-offs. For a PC that is only for games.",
          "Every group is on, including Security trade-offs. Each item with a real cost still says what it "
          "is "
          "before it runs, and Undo everything still puts it back.",
          {"Performance", "Network", "Debloat", "Input", "Latency", "Security"},
          {"p32", "p33", "p34"}}},
    };
    return table;
}

// The map sorts by key and would put "competitive" first, so the offered order is kept apart. A
// preset added to PRESETS needs its key here too.
const QStringList& ORDER() {
    static const QStringList order{"safe", "competitive", "laptop", "max"};
    return order;
}

// A tweak stays ticked only when its category is in the preset and its id is not excluded. With
// "safe", an entry of category Latency is skipped for its category, and "p29" is skipped by id.
// The old skip list is replaced, not merged, while include_tweaks is left alone. The categories
// are only returned, not stored, so saving them is up to the caller.
PresetResult apply_preset(const QString& key, Settings& settings, const QJsonArray& catalogue) {
    auto it = PRESETS().constFind(key);
    if (it == PRESETS().constEnd()) return {};
    const Preset& preset = *it;
    PresetResult result{preset.categories, 0, 0};
    // Before the catalogue has arrived there is nothing to tick or untick; emptying the skip list
    // now would silently tick everything the user had left out.
    if (catalogue_ids(catalogue).isEmpty()) return result;
    QStringList skip;
    for (const QJsonValue& v : catalogue) {
        QJsonObject entry = v.toObject();
        QString id = json_text(entry.value("id"));
        if (id.isEmpty()) continue;
        if (preset.exclude.contains(id) || !preset.categories.contains(json_text(entry.value("cat"))))
            skip << id;
        else
            ++result.ticked;
    }
    // Duplicates go before the count, so unticked equals the length of the stored list.
    skip = sorted_unique(skip);
    result.unticked = int(skip.size());
    settings.set("skip_tweaks", QJsonArray::fromStringList(skip));
    settings.set("preset", preset.key);
    return result;
}

// Only reads the stored key; it does not compare the present skip list with what that preset would
// give.
QString current(const Settings& settings) {
    return json_text(settings.get("preset"));
}

// Reads the settings without changing them. Ids the catalogue lacks are left out, and with an
// empty catalogue all of them go in. Of the liveboost settings only the "global" part is shared.
QJsonObject export_profile(const Settings& settings, const QJsonArray& catalogue, const QString& name,
                           const QString& note) {
    const QSet<QString> known = catalogue_ids(catalogue);
    QStringList categories;
    for (const QString& c : texts_of(settings.get("preset_categories")))
        if (!c.isEmpty()) categories << c;
    QJsonValue global = settings.get("liveboost").toObject().value("global");
    long long standby = whole_number(settings.get("liveboost_standby_mb")).value_or(0);
    return QJsonObject{
        {"kind", FILE_KIND},
        {"version", FILE_VERSION},
        {"app", APP_VERSION},
        {"created", QDate::currentDate().toString("yyyy-MM-dd")},
        {"name", left_chars(name.trimmed(), NAME_LIMIT)},
        {"note", left_chars(note.trimmed(), NOTE_LIMIT)},
        {"preset", current(settings)},
        {"categories", QJsonArray::fromStringList(categories)},
        {"skip_tweaks",
         QJsonArray::fromStringList(sorted(known_only(texts_of(settings.get("skip_tweaks")), known)))},
        {"include_tweaks",
         QJsonArray::fromStringList(sorted(known_only(texts_of(settings.get("include_tweaks")), known)))},
        {"liveboost", global.isObject() ? global.toObject() : QJsonObject()},
        {"liveboost_standby_mb", standby == 0 ? STANDBY_DEFAULT : standby},
    };
}

QString write_profile(const QString& path, const QJsonObject& profile) {
    ordered doc = ordered::object();
    for (const QString& field : PROFILE_FIELDS)
        if (profile.contains(field)) doc[field.toStdString()] = to_ordered(profile.value(field));
    // Second pass for fields outside PROFILE_FIELDS, so that nothing in the profile is lost on
    // writing.
    for (auto it = profile.begin(); it != profile.end(); ++it)
        if (!PROFILE_FIELDS.contains(it.key())) doc[it.key().toStdString()] = to_ordered(it.value());
    QByteArray bytes = QByteArray::fromStdString(doc.dump(2, ' ', false)) + '\n';
    if (!write_bytes(path, bytes, false)) throw std::runtime_error("Could not write " + path.toStdString());
    return path;
}

ProfileRead read_profile(const QString& path) {
    auto bytes = read_bytes(path);
    if (!bytes) return {std::nullopt, "That file could not be read (it could not be opened)."};
    // The byte order mark some editors put first has to go before the text is wrapped, or it would
    // sit inside the array and break the parse.
    if (bytes->startsWith("\xEF\xBB\xBF")) bytes->remove(0, 3);
    QJsonParseError err;
    // Wrapped so that a lone value parses too and is refused as not a profile.
    auto doc = QJsonDocument::fromJson("[" + *bytes + "]", &err);
    // The array must hold exactly one value: a file with "1, 2" parses once wrapped but is refused
    // here by its size.
    if (err.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
        QString why = err.error != QJsonParseError::NoError
                          ? QString("%1 at offset %2").arg(err.errorString()).arg(std::max(0, err.offset - 1))
                          : QStringLiteral("more than one value");
        return {std::nullopt, QString("That file could not be read (%1).").arg(why)};
    }
    QJsonValue value = doc.array().at(0);
    const QString not_profile = QStringLiteral("That is not an Zelto profile.");
    // The kind is checked before the version, so a foreign JSON file is called no profile rather
    // than a newer one.
    if (!value.isObject() || value.toObject().value("kind") != QJsonValue(FILE_KIND))
        return {std::nullopt, not_profile};
    QJsonObject profile = value.toObject();
    auto version = profile_version(profile.value("version"));
    if (!version) return {std::nullopt, not_profile};
    if (*version > FILE_VERSION)
        return {std::nullopt,
                "That profile was made by a newer version of Zelto. Update Zelto and try again."};
    return {profile, QString()};
}

// Each part is filtered by itself, so a bad field does not stop the others from being taken over.
// Writing goes straight to the settings, with no step to take it back.
ImportSummary import_profile(const QJsonObject& profile, Settings& settings, const QJsonArray& catalogue) {
    const QSet<QString> known = catalogue_ids(catalogue);
    ImportSummary summary;
    const QStringList skip = texts_of(profile.value("skip_tweaks"));
    const QStringList include = texts_of(profile.value("include_tweaks"));
    if (known.isEmpty()) {
        // No catalogue yet: nothing can be checked against it, so the tweak choices stay as they are.
        summary.dropped =
            int(skip.size() - well_formed(skip).size() + include.size() - well_formed(include).size());
    } else {
        const QStringList keep_skip = known_only(well_formed(skip), known);
        const QStringList keep_include = known_only(well_formed(include), known);
        // Counted before duplicates are merged. With only "p19" known, a skip list of p19, p19, zz
        // keeps two, drops one and stores one.
        summary.dropped = int(skip.size() - keep_skip.size() + include.size() - keep_include.size());
        settings.set("skip_tweaks", QJsonArray::fromStringList(sorted_unique(keep_skip)));
        settings.set("include_tweaks", QJsonArray::fromStringList(sorted_unique(keep_include)));
    }
    // Read back from the settings rather than from the profile, so the counts are also right when
    // the lists were left as they were.
    summary.excluded = int(texts_of(settings.get("skip_tweaks")).size());
    summary.opt_in = int(texts_of(settings.get("include_tweaks")).size());

    for (const QString& c : texts_of(profile.value("categories")))
        if (CATEGORIES.contains(c)) summary.categories << c;
    // A profile without a usable category leaves the stored ones in place instead of clearing
    // them.
    if (!summary.categories.isEmpty())
        settings.set("preset_categories", QJsonArray::fromStringList(summary.categories));

    QString preset = json_text(profile.value("preset"));
    // An unknown preset key is stored as empty, so current never names a preset from a file that
    // PRESETS lacks.
    settings.set("preset", PRESETS().contains(preset) ? preset : QString());

    QJsonValue lb = profile.value("liveboost");
    if (lb.isObject()) {
        QJsonObject global;
        const QJsonObject choices = lb.toObject();
        // Keys that BY_ID lacks are left out, and each value is reduced to true or false.
        for (auto it = choices.begin(); it != choices.end(); ++it)
            if (BY_ID().contains(it.key())) global.insert(it.key(), json_truthy(it.value()));
        // Only "global" is replaced, and as a whole: a choice the profile does not mention is gone
        // from it afterwards. Reading the stored object first keeps its other keys.
        QJsonObject stored = settings.get("liveboost").toObject();
        stored["global"] = global;
        settings.set("liveboost", stored);
    }

    auto standby = whole_number(profile.value("liveboost_standby_mb"));
    // A missing, unreadable or out-of-range value keeps the present setting. 256 and 32768 are
    // accepted, 0 is not.
    if (standby && *standby >= STANDBY_MIN && *standby <= STANDBY_MAX)
        settings.set("liveboost_standby_mb", *standby);

    summary.name = left_chars(json_text(profile.value("name")), NAME_LIMIT);
    summary.note = left_chars(json_text(profile.value("note")), NOTE_LIMIT);
    summary.from = json_text(profile.value("app"));
    summary.created = json_text(profile.value("created"));
    return summary;
}

// Dots, slashes and colons are dropped, so the name cannot point into another folder. "My PC: v2"
// becomes "my-pc-v2.zelto", and a name with nothing usable becomes "zelto-profile.zelto".
QString default_filename(const QString& name) {
    QString kept;
    for (QChar c : name)
        if (c.isLetterOrNumber() || c == '-' || c == '_' || c == ' ') kept += c;
    // Trimmed before spaces turn into hyphens; otherwise a name of only spaces would give hyphens
    // instead of the fallback.
    kept = kept.trimmed();
    if (kept.isEmpty()) kept = QStringLiteral("zelto-profile");
    return kept.replace(' ', '-').toLower() + EXTENSION;
}

} // namespace zelto
