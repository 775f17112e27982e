#pragma once
// The engine actions. Each reports through ctx.events and ends with its result event (the
// caller adds done).
#include "engine/context.h"

namespace zelto::simtools::engine {

void action_info(Context& ctx);
void action_boost(Context& ctx);
void action_verify(Context& ctx);
void action_revert(Context& ctx);
void action_drift(Context& ctx);
void action_health(Context& ctx);
void action_restore_point(Context& ctx);
void action_debloat_apply(Context& ctx);
void action_debloat_list(Context& ctx);

} // namespace zelto::simtools::engine
