// Bytes from a modem read for result codes as the modem line reads them. The
// results must not depend on how the bytes were cut into reads, and a
// verbose line's result not on the blanks around it or on letter case.

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_targets.h"
#include "tapi/hayes_result.h"
#include "tapi/modem_reply_reader.h"

namespace telvora::fuzz {
namespace {

std::string Lower(std::string_view s) {
  std::string out;
  for (char c : s) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::vector<tapi::HayesResult> Results(std::string_view input, std::size_t piece) {
  tapi::ModemReplyReader reader;
  std::vector<tapi::HayesResult> out;
  for (std::size_t at = 0; at < input.size(); at += piece) {
    reader.Append(input.substr(at, piece));
    while (auto result = reader.Next()) out.push_back(*result);
  }
  return out;
}

}  // namespace

int FuzzHayesResult(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (Results(input, input.size() + 1) != Results(input, 1)) {
    FuzzCheckFailed("hayes_result", "cutting the bytes into reads changed the results");
  }
  while (!input.empty()) {
    const std::size_t end = input.find_first_of("\r\n");
    const std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    const tapi::HayesResult result = tapi::ParseHayesResult(line);
    if (tapi::ParseHayesResult(" " + std::string(line) + " \t") != result) {
      FuzzCheckFailed("hayes_result", "blanks around a line changed its result");
    }
    if (tapi::ParseHayesResult(Lower(line)) != result) FuzzCheckFailed("hayes_result", "letter case changed a result");
  }
  return 0;
}

}  // namespace telvora::fuzz
