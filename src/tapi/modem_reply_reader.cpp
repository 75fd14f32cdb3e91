#include "tapi/modem_reply_reader.h"

namespace telvora::tapi {
namespace {

// No result line is longer; of a run of bytes without a line end only this
// much is kept, so that noise or data bytes cannot pile up.
constexpr std::size_t kLongestLine = 256;

}  // namespace

void ModemReplyReader::Append(std::string_view bytes) {
  pending_.append(bytes);
  const std::size_t last_end = pending_.find_last_of("\r\n");
  const std::size_t tail = last_end == std::string::npos ? pending_.size() : pending_.size() - last_end - 1;
  if (tail > kLongestLine) {
    // The unfinished line is too long for any result: keep its end only,
    // which then starts in the middle of a line.
    pending_.erase(0, pending_.size() - kLongestLine);
    at_line_start_ = false;
  }
}

void ModemReplyReader::StartAnswer() {
  pending_.clear();
  at_line_start_ = true;
}

std::optional<HayesResult> ModemReplyReader::Next() {
  std::size_t end;
  while ((end = pending_.find_first_of("\r\n")) != std::string::npos) {
    const std::string line = pending_.substr(0, end);
    const char terminator = pending_[end];
    const bool whole = at_line_start_;
    pending_.erase(0, end + 1);
    at_line_start_ = true;
    if (!whole || line.empty()) continue;
    if (mode_ != Mode::kVerbose && terminator == '\r') {
      const HayesResult numeric = ParseNumericResult(line);
      if (numeric != HayesResult::kNone) {
        mode_ = Mode::kNumeric;
        return numeric;
      }
    }
    if (mode_ != Mode::kNumeric) {
      const HayesResult verbose = ParseHayesResult(line);
      if (verbose != HayesResult::kNone) {
        mode_ = Mode::kVerbose;
        return verbose;
      }
    }
  }
  return std::nullopt;
}

}  // namespace telvora::tapi
