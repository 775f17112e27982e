// The actions info and boost.
#include "engine/actions.h"
#include "engine/backups.h"
#include "engine/catalogue.h"
#include "engine/load.h"
#include "engine/text.h"

#include <algorithm>
#include <set>

namespace zelto::simtools::engine {
namespace {

using json = nlohmann::json;

// Answers the info request and runs Boost, either for real or as a preview. A run picks its games
// and tweaks, makes the restore point, then goes category by category through the steps of each
// tweak: read the target, compare, record the old value, write. Progress and outcome leave through
// ctx.events, and one Stats object adds up the changes. The restore point and the backup record
// both have to come before the write they protect.
bool listed(const std::vector<std::string>& list, const std::string& id) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& x) { return iequals(x, id); });
}

// The target games: those of the machine whose path or executable is among the given keys.
std::vector<EngineGame> target_games(const std::vector<std::string>& keys) {
    // Keeps the machine's order, and a game matched by several keys is added once. With no keys
    // the list is empty, and per-game tweaks then have nothing to do.
    std::vector<EngineGame> out;
    for (auto& g : machine_games())
        if (listed(keys, g.key()) || listed(keys, g.exe) || listed(keys, g.path)) out.push_back(g);
    return out;
}

// Which tweaks the run takes, in catalogue order.
std::vector<const TweakDef*> selection(const Args& a) {
    // The pointers refer into the catalogue's static list, which is not changed after it is built,
    // so they stay valid for the whole run.
    std::vector<const TweakDef*> out;
    for (auto& t : catalogue()) {
        // An explicit list overrules the other filters: naming p29 there takes it although it is
        // opt-in, and even if skip names it too.
        if (!a.only.empty()) {
            if (listed(a.only, t.id)) out.push_back(&t);
            continue;
        }
        // No categories given means all of them, while a given but empty list matches none.
        bool in_cat = !a.categories || listed(*a.categories, t.cat);
        // Skip is tested before include, so a tweak named in both stays out.
        if (!in_cat || listed(a.skip, t.id)) continue;
        if ((t.optin || t.locked) && !listed(a.include, t.id)) continue;
        out.push_back(&t);
    }
    return out;
}

// A value as it stands in the bracketed note that ends a preview line ("(now: 1; new: 2)"), so
// the note's own separators never appear inside it.
std::string note_value(const json& v) {
    // For example "a; b (c)" becomes "a, b [c]", and trailing commas and blanks are then cut off.
    std::string out;
    for (char c : value_text(v)) {
        if (c == ';') c = ',';
        if (c == '(') c = '[';
        if (c == ')') c = ']';
        out += c;
    }
    while (!out.empty() && (out.back() == ',' || out.back() == ' '))
        out.pop_back();
    return out;
}

// Counts steps, not tweaks. For a tweak with one step written, one already right and one whose
// target is absent, a real run adds 1 to verified and 2 to skipped.
struct Stats {
    int verified = 0, skipped = 0, failed = 0;
    json to_json() const { return {{"verified", verified}, {"skipped", skipped}, {"failed", failed}}; }
};

} // namespace

void action_info(Context& ctx) {
    json tweaks = json::array();
    for (auto& t : catalogue())
        tweaks.push_back(entry_json(t));
    json games = json::array();
    std::string current;
    for (auto& g : machine_games()) {
        games.push_back({{"name", g.name},
                         {"exe", g.exe},
                         {"path", g.path},
                         {"running", g.running},
                         {"verified", g.verified}});
        // The first running game in the machine's list is reported; with none running the name
        // stays empty.
        if (g.running && current.empty()) current = g.name;
    }
    ctx.events.emit({{"t", "info"},
                     {"tweaks", tweaks},
                     {"games", games},
                     {"version", ctx.knobs.version},
                     {"game", current}});
}

// With audit set, the same selection and reading take place, but no restore point, backup, write
// or marker is made.
void action_boost(Context& ctx) {
    const Args& a = ctx.args;
    auto& ev = ctx.events;
    ev.log("head", "Zelto engine " + ctx.knobs.version);
    ev.emit({{"t", "phase"}, {"m", a.audit ? "Preview: nothing will be changed" : "Preparing"}});
    auto games = target_games(a.games);
    json names = json::array();
    for (auto& g : games)
        names.push_back(g.name);
    ev.emit({{"t", "plan"}, {"games", names}});
    // Taken before anything is touched, so that the load event at the end can set the two states
    // side by side.
    json before = load_figures();

    // There are three ways on from here: the point is made, the caller allowed going on without
    // it, or the run ends before any tweak is touched.
    if (!a.audit && !a.skip_rp) {
        ev.emit({{"t", "phase"}, {"m", "Restore point"}});
        if (make_restore_point("Zelto boost", !ctx.knobs.no_restore_point)) {
            ev.log("ok", "Restore point made");
        } else if (a.allow_no_rp) {
            ev.log(
                "note",
                "No restore point could be made; going on as you allowed. Zelto's own backup is the undo.");
        } else {
            ev.emit({{"t", "norestore"},
                     {"m", "System Restore is turned off on this PC, so no restore point could be made."}});
            ev.log("dim", "Nothing was changed.");
            // The early end still sends a full result with zero counts and an empty backup path,
            // so the receiver gets the same fields as after a finished run.
            ev.emit({{"t", "result"},
                     {"action", "boost"},
                     {"audit", false},
                     {"stats", Stats().to_json()},
                     {"reboot", false},
                     {"manual", json::array()},
                     {"backup", ""}});
            return;
        }
    } else if (a.skip_rp && !a.audit) {
        ev.log("dim", "Restore point skipped, as set.");
    }

    auto chosen = selection(a);
    // Making the writer touches no file; the first recorded change does.
    BackupWriter backup(ctx.knobs.version);
    Stats stats;
    bool reboot = false;
    json manual = json::array();
    // i and n run across all categories, so progress does not start again with each one.
    int n = static_cast<int>(chosen.size()), i = 0;
    ev.emit({{"t", "phase"}, {"m", a.audit ? "Checking what would change" : "Applying"}});
    // This list sets the order of the run; within a category the catalogue's order holds.
    for (auto& cat : categories()) {
        std::vector<const TweakDef*> in_cat;
        for (auto* t : chosen)
            if (t->cat == cat) in_cat.push_back(t);
        if (in_cat.empty()) continue;
        ev.emit({{"t", "cat"}, {"name", cat}, {"count", in_cat.size()}});
        for (auto* t : in_cat) {
            ++i;
            ev.emit({{"t", "tweak"}, {"i", i}, {"n", n}, {"id", t->id}, {"name", t->name}});
            if (t->locked) ev.emit({{"t", "locked"}, {"name", t->name}});
            if (t->risky) ev.log("cost", t->desc);
            auto steps = steps_for(*t, games);
            // Without games a per-game tweak has no steps. It counts as one skip, passes the loop
            // below untouched and still sends its count and progress.
            if (t->per_game && steps.empty()) {
                ev.log("skipped", "No target game chosen (not needed without one)");
                ++stats.skipped;
            }
            // The counters count changes: what went in, what was already right or not there, and
            // what failed, so they add up with the backup and the change history.
            bool changed = false, failed = false, already = !steps.empty();
            for (auto& s : steps) {
                bool present = true;
                json old = read_target(s.target, &present);
                if (!present) {
                    ev.log("skipped", s.desc + " (not on this PC)");
                    // An absent target is not a value already in place, so the tweak must not be
                    // noted as applied.
                    already = false;
                    ++stats.skipped;
                    continue;
                }
                // A matching value is neither recorded nor written, so a second run over the same
                // settings adds no changes to a backup.
                if (same_value(s.target, old, s.value)) {
                    ev.log(a.audit ? "ok" : "skipped",
                           s.desc + " (already set; new: " + note_value(s.value) + ")");
                    if (!a.audit) ++stats.skipped;
                    continue;
                }
                already = false;
                if (a.audit) {
                    ev.log("would",
                           s.desc + " (now: " + note_value(old) + "; new: " + note_value(s.value) + ")");
                    continue;
                }
                // The old value has to be on disk before the write, or a failure in between would
                // leave a change without an undo. One-way tweaks pass without a record.
                if (!t->notrack && !backup.record(t->id, s.desc, s.target, old, s.value)) {
                    ev.log("failed", s.desc + ": the backup could not be written, so nothing was changed");
                    failed = true;
                    ++stats.failed;
                    continue;
                }
                // The knob makes chosen tweaks fail as Windows would when it refuses access. The
                // write is then not tried, though the record above already exists.
                std::string err = listed(ctx.knobs.apply_fail, t->id) ? std::string("Access is denied.")
                                                                      : write_target(s.target, s.value);
                if (!err.empty()) {
                    ev.log("failed", s.desc, err);
                    failed = true;
                    ++stats.failed;
                    continue;
                }
                ev.log("changed", s.desc, value_text(old) + " -> " + value_text(s.value));
                changed = true;
                ++stats.verified;
                ctx.changed();
            }
            if (a.audit) {
                if (!already && !steps.empty())
                    ev.log("dim",
                           t->notrack ? "One-way: Revert cannot undo this." : "Recorded before it changes.");
            } else if (changed && !failed) {
                // One-way tweaks did not go through record(), which notes the others, so they are
                // noted here.
                if (t->notrack) {
                    ev.log("note", t->name + " cannot be undone with Revert.");
                    backup.applied(t->id, false);
                }
                // Reached when at least one step was written and none failed; a restart is not
                // asked for when a tweak found its values already in place.
                reboot = reboot || t->restart;
                if (!t->manual.empty()) manual.push_back(t->manual);
            } else if (already) {
                // Noted with the Already mark, since this run has no old value of it to restore.
                backup.applied(t->id, true);
            }
            ev.emit({{"t", "count"}, {"stats", stats.to_json()}});
            ev.emit({{"t", "progress"}, {"i", i}, {"n", n}});
        }
    }
    if (chosen.empty()) ev.log("dim", "No tweak matched this run.");
    ev.emit({{"t", "phase"}, {"m", "Finishing"}});
    if (!a.audit) {
        // Notes made after the last recorded change are still only in memory until this call.
        backup.finish();
        // The marker stands for the last complete Boost: a re-apply of a few tweaks leaves it.
        if (a.only.empty()) write_boost_marker(stats.verified);
    }
    ev.emit({{"t", "load"}, {"before", before}, {"after", load_figures()}});
    ev.log("section", a.audit ? "Preview finished" : "Boost finished");
    if (reboot) ev.emit({{"t", "log"}, {"k", "text"}, {"m", "Restart Windows to finish."}, {"c", "Yellow"}});
    ev.emit({{"t", "result"},
             {"action", "boost"},
             {"audit", a.audit},
             {"stats", stats.to_json()},
             {"reboot", reboot},
             {"manual", manual},
             {"backup", backup.path()}});
}

} // namespace zelto::simtools::engine
