// The modem provider against a real software modem: Debian's iaxmodem,
// calling a second iaxmodem that stands for the far end (see
// support/iax_modem_pair.h). Each case prints what the far end saw and when,
// measured from the provider's hang-up.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "support/iax_modem_pair.h"
#include "support/tapi/tapi_test_support.h"
#include "support/temp_dir.h"
#include "tapi/modem_line.h"

namespace telvora::tapi::test {
namespace {

using telvora::test::IaxModemPair;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr DWORD kVoice = LINEMEDIAMODE_INTERACTIVEVOICE;
constexpr DWORD kData = LINEMEDIAMODE_DATAMODEM;
constexpr auto kFarAnswer = milliseconds(2000);
// A class 1 call needs the fax answer tone and flags: a few seconds.
constexpr auto kConnectTimeout = milliseconds(15000);

double SecondsSince(Clock::time_point from, Clock::time_point when) {
  return std::chrono::duration<double>(when - from).count();
}

class ModemLineAgainstIaxModemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = IaxModemPair::Unavailable()) GTEST_SKIP() << "iaxmodem tests skipped: " << *why;
    dir_.emplace();
    QtApp();
    Recorder::Get().Clear();
    config_home_.emplace((dir_->path() / "config").string());
    std::filesystem::create_directories(dir_->path() / "lock");
    pair_ = std::make_unique<IaxModemPair>(dir_->path() / "iax");
    ASSERT_TRUE(pair_->FarCommand("ATE0", kFarAnswer));
  }

  void TearDown() override {
    if (app_ != 0) lineShutdown(app_);
    SetDeviceFactory({});
    Recorder::Get().Clear();
    pair_.reset();
    config_home_.reset();
  }

  // The service with one modem line on the near iaxmodem, opened.
  HLINE OpenNear(const std::string& init_command = {}) {
    ModemOptions o;  // the provider's own defaults, as a user gets them
    o.device = pair_->NearDevice();
    o.lock_dir = (dir_->path() / "lock").string();
    o.init_command = init_command;
    SetDeviceFactory([o] {
      DeviceSet set;
      set.lines.push_back(std::make_unique<ModemLine>(o));
      return set;
    });
    DWORD version = kApiVersion22, devices = 0;
    EXPECT_EQ(lineInitializeExW(&app_, nullptr, &Recorder::Callback, nullptr, &devices, &version, nullptr), 0);
    HLINE line = 0;
    EXPECT_EQ(lineOpen(app_, 0, &line, kApiVersion22, 0, 0, LINECALLPRIVILEGE_OWNER, kVoice | kData, nullptr), 0);
    return line;
  }

  LONG Dial(HLINE line, HCALL* call, DWORD media) { return MakeCallWithMedia(line, call, "123", media); }

  bool WaitState(const HCALL& call, DWORD state, milliseconds timeout = milliseconds(5000)) {
    return WaitCallState(call, state, timeout);
  }

  // Prints the far end's lines since `since`, timed from `from`, for the
  // record.
  void ReportFarEnd(const char* what, Clock::time_point since, Clock::time_point from) {
    std::printf("[far end] %s:", what);
    for (const auto& line : pair_->FarLines()) {
      if (line.when < since) continue;
      std::printf(" \"%s\" at %+.3f s;", line.text.c_str(), SecondsSince(from, line.when));
    }
    std::printf("\n");
  }

  // Drops the call and waits until it is idle.
  void DropAndWait(HCALL call) {
    ASSERT_GT(lineDrop(call, nullptr, 0), 0);
    ASSERT_TRUE(WaitState(call, LINECALLSTATE_IDLE));
    ASSERT_EQ(lineDeallocateCall(call), 0);
  }

  std::optional<telvora::test::TempDir> dir_;  // made only when the modems can run
  std::optional<ScopedConfigHome> config_home_;
  std::unique_ptr<IaxModemPair> pair_;
  HLINEAPP app_ = 0;
};

TEST_F(ModemLineAgainstIaxModemTest, HangUpWhileTheFarEndRingsStopsTheRingingWithinASecond) {
  const HLINE line = OpenNear();
  HCALL call = 0;
  const auto dialled = Clock::now();
  ASSERT_GT(Dial(line, &call, kVoice), 0);
  ASSERT_TRUE(pair_->FarWaitFor("RING", dialled, milliseconds(5000)));
  // (Its next RING would come about five seconds after the first.)
  ASSERT_TRUE(WaitState(call, LINECALLSTATE_DIALING));
  Pump(milliseconds(800));  // well past the dial's head start
  const auto hangup = Clock::now();
  ASSERT_GT(lineDrop(call, nullptr, 0), 0);
  // One second on, the far end has no call left to answer.
  WaitUntil([&] { return Clock::now() - hangup >= milliseconds(1000); });
  const auto answer = pair_->FarCommand("ATA", kFarAnswer);
  ReportFarEnd("hang-up while ringing", dialled, hangup);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->text, "ERROR");
  EXPECT_FALSE(pair_->FarWaitFor("RING", hangup, milliseconds(0)));
  ASSERT_TRUE(WaitState(call, LINECALLSTATE_IDLE));
}

TEST_F(ModemLineAgainstIaxModemTest, FarEndThatRefusesOrIsOffHookEndsTheCall) {
  struct Case {
    const char* name;
    bool refuse;  // else the far end is off hook before the dial
    DWORD mode;
  };
  const Case cases[] = {
      {"far end refuses: busy", true, LINEDISCONNECTMODE_BUSY},
      {"far end off hook: no dial tone", false, LINEDISCONNECTMODE_NODIALTONE},
  };
  const HLINE line = OpenNear();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = Clock::now();
    if (!c.refuse) {
      ASSERT_TRUE(pair_->FarCommand("ATH1", kFarAnswer));
    }
    HCALL call = 0;
    const auto dialled = Clock::now();
    ASSERT_GT(Dial(line, &call, kVoice), 0);
    if (c.refuse) {
      ASSERT_TRUE(pair_->FarWaitFor("RING", dialled, milliseconds(5000)));
      pair_->FarSend("ATH");
    }
    ASSERT_TRUE(WaitState(call, LINECALLSTATE_DISCONNECTED));
    EXPECT_EQ(LastStateMode(call), c.mode);
    ReportFarEnd(c.name, start, dialled);
    DropAndWait(call);
    if (!c.refuse) {
      ASSERT_TRUE(pair_->FarCommand("ATH0", kFarAnswer));
    }
  }
}

TEST_F(ModemLineAgainstIaxModemTest, ConnectedClass1CallEndsAtTheFarEndOnHangupAndOnClose) {
  for (bool by_close : {false, true}) {
    SCOPED_TRACE(by_close ? "Close" : "Hangup");
    if (by_close) {
      // A fresh pair: the far end stays busied out for seconds after a call.
      lineShutdown(app_);
      app_ = 0;
      pair_ = std::make_unique<IaxModemPair>(dir_->path() / "iax2");
      ASSERT_TRUE(pair_->FarCommand("ATE0", kFarAnswer));
    }
    const auto start = Clock::now();
    ASSERT_TRUE(pair_->FarCommand("AT+FCLASS=1", kFarAnswer));
    ASSERT_TRUE(pair_->FarCommand("ATS0=1", kFarAnswer));
    const HLINE line = OpenNear("AT+FCLASS=1");
    HCALL call = 0;
    ASSERT_GT(Dial(line, &call, kData), 0);
    ASSERT_TRUE(WaitState(call, LINECALLSTATE_CONNECTED, kConnectTimeout));
    ASSERT_TRUE(pair_->FarWaitFor("CONNECT", Clock::time_point(), kFarAnswer));
    const auto end = Clock::now();
    if (by_close) {
      ASSERT_EQ(lineClose(line), 0);
    } else {
      ASSERT_GT(lineDrop(call, nullptr, 0), 0);
    }
    const auto carrier_lost = pair_->FarWaitFor("NO CARRIER", end, milliseconds(5000));
    ReportFarEnd(by_close ? "class 1 call closed by Close" : "class 1 call ended by Hangup", start, end);
    ASSERT_TRUE(carrier_lost);
    if (!by_close) {
      ASSERT_TRUE(WaitState(call, LINECALLSTATE_IDLE));
      ASSERT_EQ(lineDeallocateCall(call), 0);
    }
  }
}

}  // namespace
}  // namespace telvora::tapi::test
