// The action revert: recorded changes put back, newest first.
#include "engine/actions.h"
#include "engine/backups.h"
#include "engine/catalogue.h"
#include "engine/text.h"

#include <algorithm>

namespace zelto::simtools::engine {

void action_revert(Context& ctx) {
    using json = nlohmann::json;
    auto& ev = ctx.events;
    const auto& ids = ctx.args.tweak;
    std::vector<Backup> backups;
    if (!ctx.args.backup.empty()) {
        Backup b = read_backup(ctx.args.backup);
        if (b.doc.is_object()) backups.push_back(b);
    } else {
        backups = list_backups();
    }
    int restored = 0, failed = 0, skipped = 0, considered = 0;
    for (auto& b : backups) {
        if (!b.doc.contains("Changes") || !b.doc["Changes"].is_array()) continue;
        auto& changes = b.doc["Changes"];
        bool touched = false;
        for (size_t k = changes.size(); k-- > 0;) {
            json& c = changes[k];
            if (!c.is_object() || c.contains("Reverted")) continue;
            std::string id = c.value("Tweak", std::string());
            if (!ids.empty() && std::none_of(ids.begin(), ids.end(), [&](auto& x) { return iequals(x, id); }))
                continue;
            ++considered;
            std::string desc = c.value("Desc", c.value("Name", std::string()));
            if (const TweakDef* t = find_tweak(id); t && t->notrack) {
                ev.log("skipped", "[" + id + "] " + desc + ": one-way, cannot be put back");
                ++skipped;
                continue;
            }
            Target target = target_from(c);
            json old = c.value("Existed", false) && c.contains("OldValue") ? c["OldValue"] : json();
            bool present = true;
            json now = read_target(target, &present);
            if (!present) {
                ev.log("failed", "[" + id + "] " + desc + ": no longer on this PC");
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
            c["Reverted"] = iso_now();
            touched = true;
            save_backup(b);
        }
        (void)touched;
    }
    if (considered == 0) ev.log("dim", "There was nothing to put back.");
    if (ids.empty() && ctx.args.backup.empty() && considered > 0 && failed == 0) remove_boost_marker();
    ev.emit({{"t", "result"},
             {"action", "revert"},
             {"none", considered == 0},
             {"restored", restored},
             {"failed", failed},
             {"skipped", skipped}});
}

} // namespace zelto::simtools::engine
