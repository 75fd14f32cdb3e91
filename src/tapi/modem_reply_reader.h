#pragma once
// Finds a modem's result codes in the bytes it sends, in the form its
// result mode gives them, and nothing else:
//
//   verbose (V1)   <CR><LF>OK<CR><LF>   a whole line: a line end before
//                                       and after the text
//   numeric (V0)   0<CR>                1 to 3 digits after a line end (or
//                                       the start of the answer), then CR
//
// A numeric code is taken only in numeric mode and a verbose one only in
// verbose mode; until a result has shown the mode (the answer to the reset),
// both are. So digits that the far end sends ("123\r\n") are never a
// result in verbose mode, and text that merely ends like a result ("xNO
// CARRIER\r\n") is never one at all. Echo, information text and garbage
// are skipped; a run without a line end is kept only up to the longest
// line, and what is left of it is no longer a line's beginning.
//
// Not thread-safe: owned by the modem line's worker.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tapi/hayes_result.h"

namespace telvora::tapi {

class ModemReplyReader {
 public:
  enum class Mode { kUnknown, kVerbose, kNumeric };

  // Bytes as they came from the modem.
  void Append(std::string_view bytes);
  // Forgets what was read; what comes next starts an answer (a command was
  // just sent, so its answer begins a line).
  void StartAnswer();
  // The next result in what was appended, consuming everything up to it.
  std::optional<HayesResult> Next();

  Mode mode() const { return mode_; }
  // The mode is learnt from the answer to a reset; set it back to unknown
  // before one.
  void ForgetMode() { mode_ = Mode::kUnknown; }

 private:
  std::string pending_;
  bool at_line_start_ = true;  // pending_ begins right after a line end
  Mode mode_ = Mode::kUnknown;
};

}  // namespace telvora::tapi
