#pragma once
// The result codes a Hayes-compatible modem answers with, verbose ("OK",
// "CONNECT 33600", "NO DIALTONE") or numeric ("0", "1", "6"). Which form a
// line is, and whether it is a result at all, is the reply reader's
// business (modem_reply_reader.h); these functions only name the code.
//
// Pure functions; any thread.

#include <string_view>

namespace telvora::tapi {

enum class HayesResult {
  kNone, kOk, kConnect, kRing, kNoCarrier, kError, kNoDialtone, kBusy, kNoAnswer, kDelayed,
  kBlacklisted,
};

// One verbose line, without its line ends; digits are no verbose result.
HayesResult ParseHayesResult(std::string_view line);

// The code of a numeric result ("0" to "255"), kNone for anything else.
HayesResult ParseNumericResult(std::string_view digits);

}  // namespace telvora::tapi
