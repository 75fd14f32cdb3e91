#include "tapi/hayes_result.h"

#include <cctype>
#include <string>

namespace telvora::tapi {
namespace {

// Numeric codes above those with a meaning of their own are the CONNECT
// codes of the various line speeds; no modem numbers beyond this.
constexpr int kHighestNumericResult = 255;
constexpr std::size_t kLongestNumericResult = 3;

std::string Upper(std::string_view s) {
  std::string out;
  for (char c : s) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trimmed(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line;
}

}  // namespace

HayesResult ParseNumericResult(std::string_view digits) {
  if (digits.empty() || digits.size() > kLongestNumericResult) return HayesResult::kNone;
  int code = 0;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return HayesResult::kNone;
    code = code * 10 + (c - '0');
  }
  switch (code) {
    case 0: return HayesResult::kOk;
    case 2: return HayesResult::kRing;
    case 3: return HayesResult::kNoCarrier;
    case 4: return HayesResult::kError;
    case 6: return HayesResult::kNoDialtone;
    case 7: return HayesResult::kBusy;
    case 8: return HayesResult::kNoAnswer;
    default: return code <= kHighestNumericResult ? HayesResult::kConnect : HayesResult::kNone;
  }
}

HayesResult ParseHayesResult(std::string_view line) {
  const std::string u = Upper(Trimmed(line));
  if (u == "OK") return HayesResult::kOk;
  if (u == "CONNECT" || u.rfind("CONNECT ", 0) == 0 || u.rfind("CONNECT/", 0) == 0) {
    return HayesResult::kConnect;
  }
  if (u == "RING") return HayesResult::kRing;
  if (u == "NO CARRIER") return HayesResult::kNoCarrier;
  if (u == "ERROR") return HayesResult::kError;
  if (u == "NO DIALTONE" || u == "NO DIAL TONE") return HayesResult::kNoDialtone;
  if (u == "BUSY") return HayesResult::kBusy;
  if (u == "NO ANSWER") return HayesResult::kNoAnswer;
  if (u == "DELAYED") return HayesResult::kDelayed;
  if (u == "BLACKLISTED") return HayesResult::kBlacklisted;
  return HayesResult::kNone;
}

}  // namespace telvora::tapi
