// The read-only actions verify and drift: every recorded change read back.
#include "engine/actions.h"
#include "engine/backups.h"
#include "engine/catalogue.h"
#include "engine/text.h"

#include <algorithm>
#include <map>
#include <set>

namespace zelto::simtools::engine {
namespace {

using json = nlohmann::json;

// "set" (still what the engine wrote), "undone" (back to what it was), "changed" (neither) or
// "gone" (the thing itself is no longer there).
std::string state_of(const json& change) {
    Target t = target_from(change);
    bool present = true;
    json now = read_target(t, &present);
    if (!present) return "gone";
    json want = change.contains("NewValue") ? change["NewValue"] : json();
    // A change whose Existed is false or missing gets null as its old value, even if an OldValue
    // was recorded.
    json was = change.value("Existed", false) && change.contains("OldValue") ? change["OldValue"] : json();
    // The new value is compared first, so a change that wrote what was already there (old 0, new
    // 0, now 0) counts as "set", not "undone".
    if (same_value(t, now, want)) return "set";
    if (same_value(t, now, was)) return "undone";
    return "changed";
}

json row_of(const json& change, const std::string& state) {
    return {{"desc", change.value("Desc", std::string())},
            {"state", state},
            {"type", change.value("Type", std::string())},
            {"name", change.value("Name", std::string())}};
}

// The mere presence of a Reverted key takes a change out of both actions, whatever value it holds.
bool active(const json& change) {
    return change.is_object() && !change.contains("Reverted");
}

} // namespace

// Checks one backup, the one named in the arguments or else the first listed. Recorded changes are
// grouped by tweak and read back, then applied tweaks without such rows are added. With no usable
// backup the result still goes out, with "none" true.
void action_verify(Context& ctx) {
    auto& ev = ctx.events;
    Backup b;
    if (!ctx.args.backup.empty()) {
        b = read_backup(ctx.args.backup);
    } else if (auto all = list_backups(); !all.empty()) {
        b = all.front();
    }
    json tweaks = json::array();
    if (b.doc.is_object()) {
        ev.log("dim", "Reading back " + b.path);
        // The map sorts by id, so this list keeps the order of first appearance: changes of b, a,
        // b are reported as b with two rows, then a with one.
        std::vector<std::string> order;
        std::map<std::string, json> rows;
        for (auto& c : b.doc.value("Changes", json::array())) {
            if (!active(c)) continue;
            std::string id = c.value("Tweak", std::string());
            if (!rows.count(id)) order.push_back(id), rows[id] = json::array();
            rows[id].push_back(row_of(c, state_of(c)));
        }
        for (auto& id : order) {
            // A single row in any other state fails the whole tweak.
            bool ok = std::all_of(rows[id].begin(), rows[id].end(),
                                  [](const json& r) { return r["state"] == "set"; });
            if (std::find(ctx.knobs.verify_fail.begin(), ctx.knobs.verify_fail.end(), id) !=
                ctx.knobs.verify_fail.end()) {
                ok = false;
                // Row 0 exists because an id enters the order list only together with its first
                // row. Changing it gives the forced failure a row that matches the verdict.
                rows[id][0]["state"] = "undone";
            }
            tweaks.push_back({{"id", id}, {"verdict", ok ? "verified" : "failed"}, {"rows", rows[id]}});
            ev.log(ok ? "ok" : "failed", "[" + id + "] " + (ok ? "reads back as set" : "did not stick"));
        }
        for (auto& a : b.doc.value("AppliedTweaks", json::array())) {
            std::string id = a.is_object() ? a.value("Id", std::string()) : std::string();
            if (id.empty() || rows.count(id)) continue;
            const TweakDef* t = find_tweak(id);
            std::string verdict = t && t->notrack ? "unchecked" : "already";
            // The knob turns only "already" into "failed"; a notrack tweak stays "unchecked" even
            // when listed there.
            if (verdict == "already" && std::find(ctx.knobs.verify_fail.begin(), ctx.knobs.verify_fail.end(),
                                                  id) != ctx.knobs.verify_fail.end())
                verdict = "failed";
            tweaks.push_back({{"id", id}, {"verdict", verdict}, {"rows", json::array()}});
        }
    }
    ev.emit({{"t", "result"}, {"action", "verify"}, {"none", tweaks.empty()}, {"tweaks", tweaks}});
}

// Walks all backups from the front and each one's changes from the back, so the first change met
// for a target decides its row. This relies on list_backups() giving the newest first.
void action_drift(Context& ctx) {
    auto& ev = ctx.events;
    std::set<std::string> seen;
    json rows = json::array(), ids = json::array();
    std::set<std::string> drifted;
    int undone = 0, changed = 0;
    for (auto& b : list_backups()) {
        // Kept in a variable because value() returns a copy, and rbegin() and rend() must belong
        // to the same array.
        auto changes = b.doc.value("Changes", json::array());
        for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
            const json& c = *it;
            if (!active(c)) continue;
            std::string id = c.value("Tweak", std::string());
            // Skipped before its key is marked as seen, so an older catalogue change of the same
            // target can still count.
            if (!find_tweak(id)) continue; // only catalogue tweaks can be re-applied
            std::string key = target_key(target_from(c));
            if (!seen.insert(key).second) continue; // the newest change of each thing counts
            std::string state = state_of(c);
            json row = row_of(c, state);
            row["tweak"] = id;
            rows.push_back(row);
            if (state == "undone" || state == "gone") {
                ++undone;
                // The counter goes by rows and the list by tweaks: three undone rows of one tweak
                // give undone 3 and one id. A "changed" row adds no id.
                if (drifted.insert(id).second) ids.push_back(id);
            } else if (state == "changed") {
                ++changed;
            }
        }
    }
    ev.log("dim", std::to_string(rows.size()) +
                      (rows.size() == 1 ? " recorded change" : " recorded changes") + " read back");
    ev.emit({{"t", "result"},
             {"action", "drift"},
             {"tweaks", ids},
             {"undone", undone},
             {"changed", changed},
             {"rows", rows}});
}

} // namespace zelto::simtools::engine
