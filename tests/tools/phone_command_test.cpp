// telvora-phone's commands on lab lines: the JSON lines they print, their
// exit status and their one-line errors.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <stdlib.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tapi/lab_line.h"
#include "tapi/tapi.h"
#include "tools/phone_command.h"

namespace telvora::tools::test {
namespace {

using Json = nlohmann::json;

class PhoneCommandTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (QCoreApplication::instance() == nullptr) {
      static int argc = 1;
      static char name[] = "tools_tests";
      static char* argv[] = {name, nullptr};
      new QCoreApplication(argc, argv);
    }
  }

  void SetUp() override { Lines(2); }
  void TearDown() override { tapi::SetDeviceFactory({}); }

  // Lab lines whose dials go through `progress` (the lab's default when
  // empty) and whose make-call request is answered with `make_call`.
  void Lines(int count, std::vector<tapi::LabStep> progress = {}, std::optional<tapi::LabReply> make_call = {}) {
    tapi::SetDeviceFactory([count, progress, make_call] {
      tapi::DeviceSet set;
      for (int i = 0; i < count; ++i) {
        auto line = std::make_unique<tapi::LabLine>(tapi::LabLine::DefaultCaps(i, false));
        if (!progress.empty()) line->SetOutgoingProgress(progress);
        if (make_call) line->QueueReply(tapi::LabOp::kMakeCall, *make_call);
        set.lines.push_back(std::move(line));
      }
      return set;
    });
  }

  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), "telvora-phone");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    out_.str("");
    err_.str("");
    return RunPhoneCommand(static_cast<int>(argv.size()), argv.data(), out_, err_);
  }

  std::vector<Json> Output() const {
    std::vector<Json> lines;
    std::istringstream in(out_.str());
    for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
    return lines;
  }

  std::ostringstream out_, err_;
};

TEST_F(PhoneCommandTest, LinesPrintsOneObjectPerLineDevice) {
  ASSERT_EQ(Run({"lines"}), 0) << err_.str();
  const auto lines = Output();
  ASSERT_EQ(lines.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const Json& l = lines[static_cast<std::size_t>(i)];
    EXPECT_EQ(l["event"], "line");
    EXPECT_EQ(l["id"], i);
    EXPECT_EQ(l["name"], "Telvora Lab Line " + std::to_string(i));
    EXPECT_EQ(l["caps"], 0x3F);
    EXPECT_EQ(l["addresses"], 1);
    EXPECT_TRUE(l["t"].is_number());
  }
  // "t" first, with three decimals.
  EXPECT_EQ(out_.str().rfind("{\"t\":0.", 0), 0u);
  EXPECT_EQ(out_.str().find(",\"event\":\"line\""), std::string("{\"t\":0.000").size());
}

TEST_F(PhoneCommandTest, DialPrintsTheStatesAndEndsWhenTheCallIsIdle) {
  ASSERT_EQ(Run({"dial", "5551234", "--line", "1", "--media", "data", "--hangup-after", "0.1", "--timeout", "3000"}),
            0)
      << err_.str();
  std::vector<std::string> seen;
  for (const Json& l : Output()) {
    if (l["event"] == "line-state") seen.push_back(l["state"].get<std::string>());
    if (l["event"] == "call-state") seen.push_back(l["state"].get<std::string>());
    if (l["event"] == "result") seen.push_back(l["op"].get<std::string>() + "=" + std::to_string(l["code"].get<int>()));
  }
  ASSERT_EQ(seen.size(), 10u);
  EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 8),
            (std::vector<std::string>{"lsActivated", "LineActive=0", "DialNumber=0", "csDialing", "csProceeding",
                                      "csRingBack", "csConnected", "csWaitingDisconnection"}));
  // Hangup lets pending notifications run once, so the call may already be
  // idle when its result is printed.
  std::vector<std::string> last(seen.begin() + 8, seen.end());
  std::sort(last.begin(), last.end());
  EXPECT_EQ(last, (std::vector<std::string>{"Hangup=0", "csDisconnected"}));
  for (const Json& l : Output()) {
    if (l["event"] == "call-state" && l["state"] == "csConnected") {
      EXPECT_EQ(l["param1"], 1);
    }
  }
  EXPECT_EQ(err_.str(), "");
}

TEST_F(PhoneCommandTest, ErrorsExitWithTwoAndOneLine) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{}, "telvora-phone: missing command (lines or dial)\n"},
      {{"ring"}, "telvora-phone: unknown command ring\n"},
      {{"dial"}, "telvora-phone: dial needs a NUMBER\n"},
      {{"dial", "1", "--media", "video"}, "telvora-phone: invalid value for --media: video\n"},
      {{"dial", "1", "--line"}, "telvora-phone: --line needs a value\n"},
      {{"dial", "1", "--line", "7"}, "telvora-phone: LineActive failed (102): Bad line device ID.\n"},
      {{"dial", "1", "--hangup-after", "1e300"},
       "telvora-phone: invalid value for --hangup-after: 1e300 (0 to 2147483 seconds)\n"},
      {{"dial", "1", "--hangup-after", "2147484"},
       "telvora-phone: invalid value for --hangup-after: 2147484 (0 to 2147483 seconds)\n"},
      {{"dial", ""}, "telvora-phone: dial needs a NUMBER, not an empty one\n"},
      {{"dial", "  "}, "telvora-phone: dial needs a NUMBER, not an empty one\n"},
      {{"dial", "1", "--line", "-1"}, "telvora-phone: invalid value for --line: -1 (0 to 2147483647)\n"},
      {{"dial", "1", "--line", "99999999999"},
       "telvora-phone: invalid value for --line: 99999999999 (0 to 2147483647)\n"},
      {{"dial", "1", "--timeout", "99999999999"},
       "telvora-phone: invalid value for --timeout: 99999999999 (0 to 2147483647 ms)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(Run(c.args), 2);
    EXPECT_EQ(err_.str(), c.message);
  }
}

TEST_F(PhoneCommandTest, DialExitsOneWhenTheCallDidNotReachTheFarEnd) {
  using namespace tapi;
  constexpr DWORD kDialing = LINECALLSTATE_DIALING, kGone = LINECALLSTATE_DISCONNECTED;
  struct Case {
    const char* name;
    std::vector<LabStep> progress;
    std::optional<tapi::LabReply> make_call;
    std::vector<std::string> extra_args;
    int exit;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"rang and was hung up as asked", {{kDialing, 0, 10}, {LINECALLSTATE_RINGBACK, 0, 10}}, {},
       {"--hangup-after", "0.2"}, 0, ""},
      {"connected, then the far end hung up", {{kDialing, 0, 10}, {LINECALLSTATE_CONNECTED, 0, 10},
                                               {kGone, LINEDISCONNECTMODE_NORMAL, 50}}, {}, {}, 0, ""},
      {"busy", {{kDialing, 0, 10}, {LINECALLSTATE_BUSY, 0, 10}}, {}, {}, 1,
       "telvora-phone: the call ended busy\n"},
      {"no dial tone", {{kDialing, 0, 10}, {kGone, LINEDISCONNECTMODE_NODIALTONE, 10}}, {}, {}, 1,
       "telvora-phone: the call ended without dial tone\n"},
      {"no answer", {{kDialing, 0, 10}, {kGone, LINEDISCONNECTMODE_NOANSWER, 10}}, {}, {}, 1,
       "telvora-phone: the call ended without answer\n"},
      {"hung up while still dialling", {{kDialing, 0, 10}, {LINECALLSTATE_RINGBACK, 0, 5000}}, {},
       {"--hangup-after", "0.1"}, 1, "telvora-phone: the call ended before it reached the far end\n"},
      {"the make-call request failed", {}, tapi::LabReply{0, LINEERR_CALLUNAVAIL, 10, false}, {}, 1,
       "telvora-phone: the request failed (107): Line device is unavailable.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lines(1, c.progress, c.make_call);
    std::vector<std::string> args = {"dial", "5551234", "--timeout", "3000"};
    args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
    EXPECT_EQ(Run(args), c.exit);
    EXPECT_EQ(err_.str(), c.message);
  }
}

TEST_F(PhoneCommandTest, HelpNamesTheExitStatusesAndTheRanges) {
  ASSERT_EQ(Run({"--help"}), 0);
  for (const char* text : {"Exit status: 0 when the call reached the far end", "1 when it ended busy",
                           "--hangup-after 0 to 2147483 seconds", "separated by ',' only"}) {
    EXPECT_NE(out_.str().find(text), std::string::npos) << text;
  }
}

TEST_F(PhoneCommandTest, MalformedDeviceVariablesAreRefusedByName) {
  struct Case {
    const char* variable;
    const char* value;
    std::string message;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"TELVORA_LAB_LINES", "two", "TELVORA_LAB_LINES must be a whole number from 0 to 16, not 'two'"},
      {"TELVORA_LAB_LINES", "-1", "TELVORA_LAB_LINES must be a whole number from 0 to 16, not '-1'"},
      {"TELVORA_LAB_LINES", "17", "TELVORA_LAB_LINES must be a whole number from 0 to 16, not '17'"},
      {"TELVORA_LAB_LINES", "2", ""},
      {"TELVORA_MODEMS", " , ", "TELVORA_MODEMS names no device: ' , '"},
      {"TELVORA_MODEMS", "ttyACM0", "TELVORA_MODEMS: 'ttyACM0' is not a device path (such as /dev/ttyACM0)"},
      {"TELVORA_MODEMS", "/dev/ttyACM0:/dev/ttyUSB0",
       "TELVORA_MODEMS: '/dev/ttyACM0:/dev/ttyUSB0' looks like several devices; separate them with ','"},
      {"TELVORA_MODEMS", "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0, /dev/ttyUSB0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    ::setenv(c.variable, c.value, 1);
    // The lab factory stands in for the devices; only the check runs.
    const int status = Run({"lines"});
    ::unsetenv(c.variable);
    if (c.message.empty()) {
      EXPECT_EQ(status, 0) << err_.str();
    } else {
      EXPECT_EQ(status, 2);
      EXPECT_EQ(err_.str(), "telvora-phone: " + c.message + "\n");
    }
  }
}

TEST_F(PhoneCommandTest, DialThatNeverEndsStopsAtTheTimeOut) {
  EXPECT_EQ(Run({"dial", "5551234", "--timeout", "200"}), 2);
  EXPECT_EQ(err_.str(), "telvora-phone: the call did not end within 200 ms\n");
}

}  // namespace
}  // namespace telvora::tools::test
