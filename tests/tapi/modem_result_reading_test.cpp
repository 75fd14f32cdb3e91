// What a modem sends, read as results only where they are results: whole
// verbose lines in verbose mode, n<CR> in numeric mode, nothing in between.

#include <gtest/gtest.h>

#include <vector>

#include "tapi/modem_reply_reader.h"

namespace telvora::tapi {
namespace {

using Mode = ModemReplyReader::Mode;

std::vector<HayesResult> ReadAll(ModemReplyReader& reader, std::string_view bytes, bool byte_by_byte = false) {
  std::vector<HayesResult> out;
  auto drain = [&] {
    while (auto result = reader.Next()) out.push_back(*result);
  };
  if (byte_by_byte) {
    for (char c : bytes) {
      reader.Append(std::string_view(&c, 1));
      drain();
    }
  } else {
    reader.Append(bytes);
    drain();
  }
  return out;
}

TEST(ModemResultReadingTest, ResultsAreWholeLinesInTheModemsOwnForm) {
  using R = HayesResult;
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<R> results;
    Mode mode_after;
  };
  const Case cases[] = {
      {"verbose", "\r\nOK\r\n", {R::kOk}, Mode::kVerbose},
      {"verbose after echo", "ATZ\r\r\nOK\r\n", {R::kOk}, Mode::kVerbose},
      {"verbose codes", "\r\nCONNECT 33600/ARQ\r\n\r\nNO DIAL TONE\r\n\r\nbusy\r\n",
       {R::kConnect, R::kNoDialtone, R::kBusy}, Mode::kVerbose},
      {"numeric", "0\r", {R::kOk}, Mode::kNumeric},
      {"numeric codes after echo", "ATDT1\r7\r3\r10\r", {R::kBusy, R::kNoCarrier, R::kConnect}, Mode::kNumeric},
      {"digits in verbose mode are no result", "\r\nOK\r\n\r\n123\r\n7\r\n", {R::kOk}, Mode::kVerbose},
      {"verbose text in numeric mode is no result", "0\r\r\nNO CARRIER\r\n3\r", {R::kOk, R::kNoCarrier},
       Mode::kNumeric},
      {"a numeric code ends in CR, not LF", "7\n", {}, Mode::kUnknown},
      {"text that only ends like a result", "\r\nOK\r\nxNO CARRIER\r\nabc 3\r", {R::kOk}, Mode::kVerbose},
      {"four digits", "1234\r", {}, Mode::kUnknown},
      {"garbage and echo", "\x01\x7f#@!~ garbage ~\r\nATDT5551234;\r", {}, Mode::kUnknown},
  };
  for (const Case& c : cases) {
    for (bool pieces : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (pieces ? " byte by byte" : ""));
      ModemReplyReader reader;
      EXPECT_EQ(ReadAll(reader, c.bytes, pieces), c.results);
      EXPECT_EQ(reader.mode(), c.mode_after);
    }
  }
}

TEST(ModemResultReadingTest, ALongRunWithoutLineEndIsNoLineBeginning) {
  ModemReplyReader reader;
  ASSERT_EQ(ReadAll(reader, "\r\nOK\r\n"), std::vector<HayesResult>{HayesResult::kOk});
  // Data without line ends, long enough to be cut, whose end looks like a
  // result: no result, since its line did not begin after a line end.
  EXPECT_TRUE(ReadAll(reader, std::string(1000, 'x') + "NO CARRIER\r\n").empty());
  // An answer to a command starts afresh.
  reader.StartAnswer();
  EXPECT_EQ(ReadAll(reader, "\r\nERROR\r\n"), std::vector<HayesResult>{HayesResult::kError});
}

TEST(ModemResultReadingTest, TheModeIsLearntAgainAfterAReset) {
  ModemReplyReader reader;
  ASSERT_EQ(ReadAll(reader, "\r\nOK\r\n"), std::vector<HayesResult>{HayesResult::kOk});
  EXPECT_TRUE(ReadAll(reader, "0\r").empty());
  reader.ForgetMode();
  EXPECT_EQ(ReadAll(reader, "0\r"), std::vector<HayesResult>{HayesResult::kOk});
  EXPECT_EQ(reader.mode(), Mode::kNumeric);
}

}  // namespace
}  // namespace telvora::tapi
