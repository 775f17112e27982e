// The action revert: recorded changes put back, newest first.
#include "engine/actions.h"
#include "engine/backups.h"
#include "engine/catalogue.h"
#include "engine/text.h"

#include <algorithm>

namespace zelto::simtools::engine {

namespace {

using json = nlohmann::json;

// Puts recorded changes back, for one named backup or all of them, optionally limited to some
// tweaks. action_revert walks a backup's changes from the end, writes the old value where the
// present one differs, and marks the record with the time. When a backup is through, settle moves
// the marked records aside and trims its list of applied tweaks. Last, anything_left looks across
// the backups to decide whether the boost marker may go.
bool listed(const std::vector<std::string>& ids, const std::string& id) {
    return std::any_of(ids.begin(), ids.end(), [&](const std::string& x) { return iequals(x, id); });
}

// What is put back no longer stands in the backup's changes: it moves to the backup's
// "Reverted" list, so the change history, the counts and a later undo see only what is still
// in effect. A tweak the run covered that has no change left is no longer applied either.
void settle(Backup& b, const std::vector<std::string>& ids) {
    // The caller must have checked that Changes is an array. The reference stays valid while
    // "Reverted" is added, since adding a key to a JSON object does not move its other values.
    json& changes = b.doc["Changes"];
    json kept = json::array();
    if (!b.doc.contains("Reverted") || !b.doc["Reverted"].is_array()) b.doc["Reverted"] = json::array();
    for (auto& c : changes) {
        if (c.is_object() && c.contains("Reverted"))
            b.doc["Reverted"].push_back(c);
        else
            kept.push_back(c);
    }
    changes = kept;
    b.doc["ChangeCount"] = changes.size();
    if (!b.doc.contains("AppliedTweaks") || !b.doc["AppliedTweaks"].is_array()) return;
    json applied = json::array();
    for (auto& a : b.doc["AppliedTweaks"]) {
        std::string id = a.is_object() ? a.value("Id", std::string()) : std::string();
        // No ids means the run covered every tweak. After a revert of A alone, with A and B
        // applied, A is dropped once it has no change left, and B stays because it was not
        // covered.
        bool covered = ids.empty() || listed(ids, id);
        bool left = std::any_of(changes.begin(), changes.end(), [&](const json& c) {
            return c.is_object() && iequals(c.value("Tweak", std::string()), id);
        });
        const TweakDef* t = find_tweak(id);
        // A one-way tweak is still in effect after a revert and so stays listed, unless its entry
        // says it was already so before.
        bool one_way = t && t->notrack && !(a.is_object() && a.value("Already", false));
        if (!covered || left || one_way) applied.push_back(a);
    }
    b.doc["AppliedTweaks"] = applied;
}

bool anything_left() {
    // Asks for all backups again, since a run limited to one backup or some tweaks can leave
    // changes standing elsewhere.
    for (auto& b : list_backups())
        for (auto& c : b.doc.value("Changes", json::array()))
            if (c.is_object() && !c.contains("Reverted")) return true;
    return false;
}

} // namespace

void action_revert(Context& ctx) {
    auto& ev = ctx.events;
    const auto& ids = ctx.args.tweak;
    std::vector<Backup> backups;
    if (!ctx.args.backup.empty()) {
        Backup b = read_backup(ctx.args.backup);
        // A backup that could not be read as an object leaves the list empty, and the run then
        // reports that there was nothing to put back.
        if (b.doc.is_object()) backups.push_back(b);
    } else {
        backups = list_backups();
    }
    int restored = 0, failed = 0, skipped = 0, considered = 0;
    for (auto& b : backups) {
        if (!b.doc.contains("Changes") || !b.doc["Changes"].is_array()) continue;
        auto& changes = b.doc["Changes"];
        bool touched = false;
        // Goes from last to first so that repeated changes unwind: a value recorded as 1 to 2 and
        // then 2 to 3 goes back to 2 and then 1. The reverse order would end at 2.
        for (size_t k = changes.size(); k-- > 0;) {
            json& c = changes[k];
            if (!c.is_object() || c.contains("Reverted")) continue;
            std::string id = c.value("Tweak", std::string());
            if (!ids.empty() && !listed(ids, id)) continue;
            ++considered;
            std::string desc = c.value("Desc", c.value("Name", std::string()));
            // Not marked as reverted, so the record stays in Changes and keeps the boost marker in
            // place.
            if (const TweakDef* t = find_tweak(id); t && t->notrack) {
                ev.log("skipped", "[" + id + "] " + desc + ": one-way, cannot be put back");
                ++skipped;
                continue;
            }
            Target target = target_from(c);
            // Null stands for a setting that did not exist before the change.
            json old = c.value("Existed", false) && c.contains("OldValue") ? c["OldValue"] : json();
            bool present = true;
            json now = read_target(target, &present);
            if (!present) {
                ev.log("failed", "[" + id + "] " + desc + ": no longer on this PC");
                // A failed record stays unmarked, so a later revert tries it again.
                ++failed;
                continue;
            }
            if (same_value(target, now, old)) {
                ev.log("skipped", "[" + id + "] " + desc + ": already as it was");
                ++skipped;
            } else if (std::string err = write_target(target, old); !err.empty()) {
                ev.log("failed", "[" + id + "] " + desc, err);
                ++failed;
                continue;
            } else {
                ev.log("changed", "[" + id + "] Put back: " + desc,
                       value_text(now) + " -> " + value_text(old));
                ++restored;
                ctx.changed();
            }
            // Reached also when the value was already as it was, since that record is settled too.
            // Saving after each one keeps finished work marked if the run ends midway.
            c["Reverted"] = iso_now();
            touched = true;
            save_backup(b);
        }
        if (touched) {
            // Only after the loop, because settle replaces the array the loop is indexing.
            settle(b, ids);
            save_backup(b);
        }
    }
    if (considered == 0) ev.log("dim", "There was nothing to put back.");
    // With nothing of any Boost left in effect the PC is stock again.
    if (considered > 0 && !anything_left()) remove_boost_marker();
    ev.emit({{"t", "result"},
             {"action", "revert"},
             {"none", considered == 0},
             {"restored", restored},
             {"failed", failed},
             {"skipped", skipped}});
}

} // namespace zelto::simtools::engine
