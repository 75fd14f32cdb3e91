#pragma once
// A record's slot number given on the command line (`--recno 3`,
// `--keep 3`), as dump prints it in "recno".

#include <cstdint>
#include <string>

namespace telvora::tools {

// A UsageError naming the option unless `text` is a whole number from 1 to
// the largest slot number.
std::int32_t ParseRecordNumber(const std::string& option, const std::string& text);

}  // namespace telvora::tools
