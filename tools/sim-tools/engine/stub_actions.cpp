// Actions not yet built.
#include "engine/actions.h"

namespace zelto::simtools::engine {
namespace {
// Answers each action with an event and leaves the machine untouched. Most handlers go through
// later, which sends a result holding just the action name as the caller gave it; info builds its
// own event instead.
void later(Context& ctx) {
    ctx.events.emit({{"t", "result"}, {"action", ctx.args.action}});
}
} // namespace
void action_info(Context& ctx) {
    // Empty lists keep the fields present; only the version comes from the knobs.
    ctx.events.emit({{"t", "info"},
                     {"tweaks", nlohmann::json::array()},
                     {"games", nlohmann::json::array()},
                     {"version", ctx.knobs.version},
                     {"game", ""}});
}
void action_boost(Context& ctx) {
    later(ctx);
}
void action_verify(Context& ctx) {
    later(ctx);
}
void action_revert(Context& ctx) {
    later(ctx);
}
void action_drift(Context& ctx) {
    later(ctx);
}
void action_health(Context& ctx) {
    later(ctx);
}
void action_restore_point(Context& ctx) {
    later(ctx);
}
void action_debloat_apply(Context& ctx) {
    later(ctx);
}
void action_debloat_list(Context& ctx) {
    later(ctx);
}
} // namespace zelto::simtools::engine
