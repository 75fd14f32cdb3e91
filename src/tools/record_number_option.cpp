#include "tools/record_number_option.h"

#include <limits>
#include <stdexcept>

#include "tools/command_line.h"

namespace telvora::tools {

std::int32_t ParseRecordNumber(const std::string& option, const std::string& text) {
  std::size_t used = 0;
  long long n = 0;
  try {
    n = std::stoll(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || n < 1 || n > std::numeric_limits<std::int32_t>::max()) {
    throw UsageError("--" + option + " must be a record number from 1, not '" + text + "'");
  }
  return static_cast<std::int32_t>(n);
}

}  // namespace telvora::tools
