#pragma once
// How durable telvora-db's writes are. By default a change survives the
// program being killed at any point but not a power failure (nothing is
// synced, which keeps writes cheap). TELVORA_FORCE_BUFFER_FLUSH=1 in the
// environment turns on the sessions' ForceBufferFlush: every change is
// synced before the command reports it done, so it survives a power
// failure too. Any other value, or none, leaves it off.

#include "engine/sessions/data_session.h"

namespace telvora::tools {

bool DurableWritesRequested();

// Sets the session's ForceBufferFlush from the environment. Call before the
// session opens any table.
void ApplyWriteDurability(engine::TDataSession& session);

}  // namespace telvora::tools
