#include "tools/write_durability.h"

#include <cstdlib>
#include <string_view>

namespace telvora::tools {

bool DurableWritesRequested() {
  const char* value = std::getenv("TELVORA_FORCE_BUFFER_FLUSH");
  return value != nullptr && std::string_view(value) == "1";
}

void ApplyWriteDurability(engine::TDataSession& session) {
  session.MutableTableSettings().ForceBufferFlush = DurableWritesRequested();
}

}  // namespace telvora::tools
