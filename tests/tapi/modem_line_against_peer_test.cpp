// The modem provider end to end: the service drives a ModemLine whose serial
// device is a pseudo-terminal answered by a scripted modem.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "support/modem_peer.h"
#include "support/tapi/tapi_test_support.h"
#include "support/temp_dir.h"
#include "tapi/device_config_block.h"
#include "tapi/modem_line.h"
#include "tapi/uucp_lock.h"

namespace telvora::tapi::test {
namespace {

using telvora::test::ModemPeer;
using Outcome = ModemPeer::Outcome;
using std::chrono::milliseconds;

constexpr DWORD kVoice = LINEMEDIAMODE_INTERACTIVEVOICE;
constexpr DWORD kData = LINEMEDIAMODE_DATAMODEM;

// Each test gets a temporary directory holding a config home and a lock directory, a scripted
// ModemPeer on a pseudo-terminal, and device_ as a symlink to its slave side. The device factory
// builds one ModemLine from Options() each time the service initialises. Time-out changes
// therefore take effect only through Reinitialise, which sets the fields before initialising
// again.
class ModemLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QtApp();
    Recorder::Get().Clear();
    // Device configuration written through lineSetDevConfig is kept under this test's directory.
    config_home_.emplace((dir_.path() / "config").string());
    std::filesystem::create_directories(dir_.path() / "lock");
    // The configured device is a link to the pseudo-terminal, so that a test
    // can bring "the same" device back on a new one.
    device_ = (dir_.path() / "modem0").string();
    // peer_ is built by its member initialiser before SetUp runs, so its slave path already exists
    // here.
    PointDeviceAt(peer_->SlavePath());
    // The lambda captures this, so each initialisation reads the current device_ and time-out
    // fields rather than a copy taken here.
    SetDeviceFactory([this] {
      DeviceSet set;
      set.lines.push_back(std::make_unique<ModemLine>(Options()));
      return set;
    });
    DWORD version = kApiVersion22, devices = 0;
    ASSERT_EQ(lineInitializeExW(&app_, nullptr, &Recorder::Callback, nullptr, &devices, &version, nullptr), 0);
    // Exactly one line: the single ModemLine the factory adds.
    ASSERT_EQ(devices, 1u);
  }

  void TearDown() override {
    // app_ is 0 when Reinitialise shut the service down and failed to start it again.
    if (app_ != 0) lineShutdown(app_);
    SetDeviceFactory({});
    Recorder::Get().Clear();
    config_home_.reset();
  }

  // Short timings keep the tests quick, and tests derive waits from them. They pump twice
  // dial_settle_ms (60 ms) to get past the dial's head start. RingsThatStopOrAreRejected relies on
  // ring_gap_ms (300 ms) for an unanswered offer to end.
  ModemOptions Options() const {
    ModemOptions o;
    o.device = device_;
    o.lock_dir = (dir_.path() / "lock").string();
    o.command_timeout_ms = command_timeout_ms_;
    o.dial_timeout_ms = dial_timeout_ms_;
    o.dial_settle_ms = 30;
    o.escape_guard_ms = 40;
    o.ring_gap_ms = 300;  // the abort wait keeps its default: it bounds a hang-up
    return o;
  }

  void PointDeviceAt(const std::string& target) {
    std::error_code ec;
    // The error code swallows the failure when no link exists yet, as on the first call from
    // SetUp.
    std::filesystem::remove(device_, ec);
    // create_symlink throws if it fails, which fails the test.
    std::filesystem::create_symlink(target, device_);
  }

  // The lock file name comes from the configured link path device_, not from the pseudo-terminal
  // behind it, so the lock stays the same across ReplacePeer.
  std::string LockPath() const { return (dir_.path() / "lock").string() + "/" + UucpLock::LockFileName(device_); }

  HLINE Open() {
    HLINE line = 0;
    // The line is opened with both owner and monitor privileges and both media modes, so every
    // test can place voice and data calls and receive offered calls.
    EXPECT_EQ(lineOpen(app_, 0, &line, kApiVersion22, 0, 0x77, LINECALLPRIVILEGE_OWNER | LINECALLPRIVILEGE_MONITOR,
                       kVoice | kData, nullptr),
              0);
    return line;
  }

  // Starts a call; *call is filled when the reply arrives.
  LONG Dial(HLINE line, HCALL* call, const char* number, DWORD media) {
    return MakeCallWithMedia(line, call, number, media);
  }

  bool WaitState(const HCALL& call, DWORD state, milliseconds timeout = milliseconds(4000)) {
    return WaitCallState(call, state, timeout);
  }

  // A descriptor of the call's data channel ("comm/datamodem"), -1 when
  // there is none; the caller closes it.
  int DataChannel(HCALL call) {
    // lineGetID returns the descriptor as the raw bytes of the VARSTRING's string. memcpy copies
    // sizeof(int) bytes from dwStringOffset without assuming alignment.
    std::vector<std::uint8_t> buf(256);
    auto* id = reinterpret_cast<VARSTRING*>(buf.data());
    id->dwTotalSize = 256;
    // Any non-zero result, such as a call with no data channel, gives -1.
    if (lineGetID(0, 0, call, LINECALLSELECT_CALL, id, "comm/datamodem") != 0) return -1;
    int fd;
    std::memcpy(&fd, buf.data() + id->dwStringOffset, sizeof fd);
    return fd;
  }

  // The last n commands the modem received.
  std::vector<std::string> LastCommands(std::size_t n) const {
    const auto all = peer_->Commands();
    // The min keeps the start inside the list: asking for 2 when only 1 command was received
    // returns that one.
    return std::vector<std::string>(all.end() - static_cast<long>(std::min(n, all.size())), all.end());
  }
  // A hang-up ends with ATH and the modem confirming command state.
  static std::vector<std::string> HungUp() { return {"ATH", "AT"}; }

  // Drops the call and waits for it to be idle; true when it went well.
  bool DropAndWait(HCALL call) {
    // A zero or negative result is an error, not a request ID, so there is nothing to wait for.
    const LONG request = lineDrop(call, nullptr, 0);
    if (request <= 0) return false;
    if (!WaitState(call, LINECALLSTATE_IDLE)) return false;
    // The reply is read only once the call is idle, and the call is deallocated last so its handle
    // stays valid for WaitState.
    return ReplyResult(Recorder::Get().ReplyTo(request)) == 0 && lineDeallocateCall(call) == 0;
  }

  // Builds a device configuration block and stores it for line device 0. Tone dialling is the
  // default option; passing 0 makes the provider dial pulse, as NumberIsCleaned checks with ATDP.
  void SetSpeaker(DWORD volume, DWORD mode, DWORD options = MDM_TONE_DIAL) {
    ModemSettings settings;
    settings.speaker_volume = volume;
    settings.speaker_mode = mode;
    settings.preferred_options = options;
    const auto block = EncodeDeviceConfig(settings);
    ASSERT_EQ(lineSetDevConfig(0, block.data(), static_cast<DWORD>(block.size()), "comm/datamodem"), 0);
  }

  // Starts the service again, its modem with these time-outs.
  void Reinitialise(int command_timeout_ms, int dial_timeout_ms) {
    // Shutdown discards the line and app, so the next initialisation builds a fresh ModemLine that
    // reads the new time-outs through Options().
    lineShutdown(app_);
    app_ = 0;
    command_timeout_ms_ = command_timeout_ms;
    dial_timeout_ms_ = dial_timeout_ms;
    DWORD version = kApiVersion22, devices = 0;
    ASSERT_EQ(lineInitializeExW(&app_, nullptr, &Recorder::Callback, nullptr, &devices, &version, nullptr), 0);
  }

  // A new modem on a new pseudo-terminal behind the configured device.
  void ReplacePeer(const ModemPeer::Behaviour& behaviour) {
    // The new peer is built before the old one is destroyed, and the link is pointed at its slave
    // only afterwards. An Open after this reaches the new modem.
    peer_ = std::make_unique<ModemPeer>();
    peer_->SetBehaviour(behaviour);
    PointDeviceAt(peer_->SlavePath());
  }

  // 300 ms per command and 1500 ms for a dial. ModemSilentAfterTheDial waits 4000 ms for the
  // disconnect, well beyond the dial time-out.
  int command_timeout_ms_ = 300;
  int dial_timeout_ms_ = 1500;
  telvora::test::TempDir dir_;
  std::optional<ScopedConfigHome> config_home_;
  std::unique_ptr<ModemPeer> peer_ = std::make_unique<ModemPeer>();
  std::string device_;
  HLINEAPP app_ = 0;
};

TEST_F(ModemLineTest, VoiceDialResetsAppliesTheSpeakerAndDialsWithSemicolon) {
  struct Case {
    DWORD volume, mode;
    const char *volume_command, *mode_command;
  };
  const Case cases[] = {
      {MDMVOL_LOW, MDMSPKR_OFF, "ATL1", "ATM0"},
      {MDMVOL_MEDIUM, MDMSPKR_DIAL, "ATL2", "ATM1"},
      {MDMVOL_HIGH, MDMSPKR_ON, "ATL3", "ATM2"},
      {MDMVOL_LOW, MDMSPKR_CALLSETUP, "ATL1", "ATM3"},
  };
  const HLINE line = Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode_command);
    SetSpeaker(c.volume, c.mode);
    // The count taken before the dial limits the comparison to this call's commands, since the
    // peer keeps every command of earlier cases.
    const auto before = peer_->Commands().size();
    HCALL call = 0;
    const LONG request = Dial(line, &call, "555 1234", kVoice);
    ASSERT_GT(request, 0);
    ASSERT_TRUE(WaitState(call, LINECALLSTATE_CONNECTED));
    EXPECT_EQ(ReplyResult(Recorder::Get().ReplyTo(request)), 0);
    // A voice dial ends in command state after the semicolon, so PROCEEDING comes between DIALING
    // and CONNECTED.
    EXPECT_EQ(Recorder::Get().StatesOf(call),
              (std::vector<DWORD>{LINECALLSTATE_DIALING, LINECALLSTATE_PROCEEDING, LINECALLSTATE_CONNECTED}));
    const auto all = peer_->Commands();
    const std::vector<std::string> sent(all.begin() + static_cast<long>(before), all.end());
    // Each voice call resets, turns echo off, applies the stored speaker volume and mode, then
    // dials with blanks removed ("555 1234" becomes 5551234) and a trailing semicolon.
    EXPECT_EQ(sent, (std::vector<std::string>{"ATZ", "ATE0", c.volume_command, c.mode_command, "ATDT5551234;"}));
    ASSERT_TRUE(DropAndWait(call));
    EXPECT_EQ(LastCommands(2), HungUp());
  }
}

TEST_F(ModemLineTest, DataDialOutcomesBecomeCallStates) {
  struct Case {
    const char* name;
    Outcome outcome;
    bool numeric, echo, garbage;
    DWORD state, mode;
  };
  // The result shape (verbose or numeric, echo, garbage) must not change the outcome. NO CARRIER
  // maps to NOANSWER and ERROR to BADADDRESS.
  const Case cases[] = {
      {"connect", Outcome::kConnect, false, false, false, LINECALLSTATE_CONNECTED, 0},
      {"connect numeric", Outcome::kConnect, true, false, false, LINECALLSTATE_CONNECTED, 0},
      {"busy", Outcome::kBusy, false, true, false, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_BUSY},
      {"busy numeric", Outcome::kBusy, true, true, false, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_BUSY},
      {"no dial tone", Outcome::kNoDialtone, false, false, true, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NODIALTONE},
      {"no dial tone numeric", Outcome::kNoDialtone, true, false, true, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NODIALTONE},
      {"no answer", Outcome::kNoAnswer, false, false, false, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NOANSWER},
      {"no carrier", Outcome::kNoCarrier, true, true, true, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NOANSWER},
      {"error", Outcome::kError, false, false, false, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_BADADDRESS},
  };
  const HLINE line = Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModemPeer::Behaviour b;
    b.outcome = c.outcome;
    b.numeric = c.numeric;
    b.echo = c.echo;
    b.garbage = c.garbage;
    b.result_delay_ms = 20;
    peer_->SetBehaviour(b);
    HCALL call = 0;
    ASSERT_GT(Dial(line, &call, "5551234", kData), 0);
    ASSERT_TRUE(WaitState(call, c.state));
    EXPECT_EQ(LastStateMode(call), c.mode);
    const auto states = Recorder::Get().StatesOf(call);
    EXPECT_EQ(states.front(), LINECALLSTATE_DIALING);
    // A data dial is sent without the semicolon; the next line checks that no command with one was
    // ever sent.
    EXPECT_TRUE(peer_->WaitForCommand("ATDT5551234", milliseconds(100)));
    for (const std::string& command : peer_->Commands()) EXPECT_NE(command, "ATDT5551234;");
    ASSERT_TRUE(DropAndWait(call));
  }
}

// When the modem ignores the semicolon it goes on line, so the call skips PROCEEDING, and dropping
// it needs the escape sequence before ATH.
TEST_F(ModemLineTest, VoiceDialOnAModemIgnoringTheSemicolonWaitsForCallProgress) {
  ModemPeer::Behaviour b;
  b.ignore_semicolon = true;
  b.outcome = Outcome::kConnect;
  b.result_delay_ms = 50;
  peer_->SetBehaviour(b);
  const HLINE line = Open();
  HCALL call = 0;
  ASSERT_GT(Dial(line, &call, "5551234", kVoice), 0);
  ASSERT_TRUE(WaitState(call, LINECALLSTATE_CONNECTED));
  EXPECT_EQ(Recorder::Get().StatesOf(call), (std::vector<DWORD>{LINECALLSTATE_DIALING, LINECALLSTATE_CONNECTED}));
  EXPECT_TRUE(peer_->Online());
  // The modem went on line: hanging up needs the escape sequence first.
  ASSERT_TRUE(DropAndWait(call));
  EXPECT_NE(peer_->Received().find("+++"), std::string::npos);
  EXPECT_EQ(LastCommands(2), HungUp());
  EXPECT_FALSE(peer_->Online());
}

TEST_F(ModemLineTest, HangUpWhileDialingAbortsTheDialAndSendsATHPromptly) {
  // A modem that never answers the abort stands for one whose far end keeps
  // ringing until ATH: ATH must come within the abort wait, not seconds later.
  for (bool needs_ath : {false, true}) {
    SCOPED_TRACE(needs_ath ? "abort unanswered, needs ATH" : "any character aborts");
    ModemPeer::Behaviour b;
    b.outcome = Outcome::kSilence;
    b.abort_needs_ath = needs_ath;
    peer_->SetBehaviour(b);
    const HLINE line = Open();
    HCALL call = 0;
    ASSERT_GT(Dial(line, &call, "5551234", kData), 0);
    ASSERT_TRUE(WaitState(call, LINECALLSTATE_DIALING));
    ASSERT_TRUE(peer_->WaitForCommand("ATDT", milliseconds(1000)));
    // Two dial head starts (60 ms) pass before the drop, so the dial is well under way when the
    // abort comes.
    Pump(milliseconds(Options().dial_settle_ms * 2));
    ASSERT_TRUE(peer_->Dialling());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(DropAndWait(call));
    const auto ath = peer_->CommandTime("ATH", start);
    ASSERT_TRUE(ath);
    // ATH must follow the drop within a second whether or not the modem answered the abort.
    EXPECT_LT(*ath - start, milliseconds(1000));
    EXPECT_FALSE(peer_->Dialling());
    EXPECT_EQ(LastCommands(2), HungUp());
    ASSERT_EQ(lineClose(line), 0);
  }
}

TEST_F(ModemLineTest, DigitLinesWhileDiallingAreNoResult) {
  struct Case {
    const char* name;
    bool numeric;
    std::string bytes;
  };
  // None of these are results: bare digits in verbose mode, a digit ending only in LF, and text
  // that merely ends like a result line. The call must stay DIALING.
  const Case cases[] = {
      {"digits as a verbose line", false, "\r\n123\r\n"},
      {"a digit ending in LF in numeric mode", true, "1\n"},
      {"text ending like a result", false, "xNO CARRIER\r\n"},
  };
  const HLINE line = Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModemPeer::Behaviour b;
    b.outcome = Outcome::kSilence;
    b.numeric = c.numeric;
    peer_->SetBehaviour(b);
    HCALL call = 0;
    ASSERT_GT(Dial(line, &call, "5551234", kData), 0);
    ASSERT_TRUE(WaitState(call, LINECALLSTATE_DIALING));
    ASSERT_TRUE(peer_->WaitForCommand("ATDT", milliseconds(1000)));
    peer_->SendData(c.bytes);
    Pump(milliseconds(150));
    EXPECT_EQ(Recorder::Get().StatesOf(call), std::vector<DWORD>{LINECALLSTATE_DIALING});
    ASSERT_TRUE(DropAndWait(call));
  }
}

TEST_F(ModemLineTest, EndOfAnOnLineCallIsConfirmedBeforeTheCallCountsAsGone) {
  struct Case {
    const char* name;
    bool remote_hang_up;  // else the far end sends these bytes as data
    std::string data;
    bool ends;            // the call is reported disconnected
    bool escaped;         // the modem was found on line and escaped
  };
  const Case cases[] = {
      {"the far end hangs up", true, "", true, false},
      {"NO CARRIER as data", false, "\r\nNO CARRIER\r\n", true, true},
      {"a numeric code as data to a verbose modem", false, "\r\n3\r", false, false},
  };
  const HLINE line = Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Default behaviour: the modem connects, so each case starts from a fresh connected call.
    peer_->SetBehaviour({});
    HCALL call = 0;
    ASSERT_GT(Dial(line, &call, "5551234", kData), 0);
    ASSERT_TRUE(WaitState(call, LINECALLSTATE_CONNECTED));
    // Only escapes sent after this offset count, because earlier cases' hang-ups also sent +++.
    const std::size_t received_before = peer_->Received().size();
    if (c.remote_hang_up) {
      peer_->RemoteHangUp();
    } else {
      peer_->SendData(c.data);
    }
    if (c.ends) {
      ASSERT_TRUE(WaitState(call, LINECALLSTATE_DISCONNECTED));
      EXPECT_EQ(LastStateMode(call), LINEDISCONNECTMODE_NORMAL);
      // Reported only once the modem was back in command state.
      EXPECT_FALSE(peer_->Online());
      // The disconnect is reported only after the plain AT confirming command state, so that is
      // the last command.
      EXPECT_EQ(peer_->Commands().back(), "AT");
    } else {
      // A numeric code sent to a verbose modem is data, not a result. After 200 ms the call is
      // still connected and the modem still on line.
      Pump(milliseconds(200));
      EXPECT_EQ(Recorder::Get().StatesOf(call).back(), LINECALLSTATE_CONNECTED);
      EXPECT_TRUE(peer_->Online());
    }
    EXPECT_EQ(peer_->Received().find("+++", received_before) != std::string::npos, c.escaped);
    ASSERT_TRUE(DropAndWait(call));
    // The modem is usable: the next call's reset is answered.
    HCALL next = 0;
    ASSERT_GT(Dial(line, &next, "5551234", kData), 0);
    ASSERT_TRUE(WaitState(next, LINECALLSTATE_CONNECTED));
    ASSERT_TRUE(DropAndWait(next));
  }
}

// Each case gets a new peer on a new pseudo-terminal, so a modem left on line or dialling by one
// case cannot affect the next. Closing must end the call, send ATH and remove the lock file before
// lineClose returns.
TEST_F(ModemLineTest, ClosingTheLineEndsTheCallBeforeThePortIsLetGo) {
  struct Case {
    const char* name;
    DWORD media;
    Outcome outcome;
    DWORD state;  // the call's state when the line closes
  };
  const Case cases[] = {
      {"connected data call", kData, Outcome::kConnect, LINECALLSTATE_CONNECTED},
      {"voice call", kVoice, Outcome::kConnect, LINECALLSTATE_CONNECTED},
      {"dialling", kData, Outcome::kSilence, LINECALLSTATE_DIALING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModemPeer::Behaviour b;
    b.outcome = c.outcome;
    ReplacePeer(b);
    const HLINE line = Open();
    HCALL call = 0;
    ASSERT_GT(Dial(line, &call, "5551234", c.media), 0);
    ASSERT_TRUE(WaitState(call, c.state));
    ASSERT_TRUE(peer_->WaitForCommand("ATD", milliseconds(1000)));
    Pump(milliseconds(Options().dial_settle_ms * 2));
    const std::size_t commands_before = peer_->Commands().size();
    ASSERT_EQ(lineClose(line), 0);
    EXPECT_FALSE(peer_->Online());
    EXPECT_FALSE(peer_->Dialling());
    const auto all = peer_->Commands();
    // ATH is looked for only among commands sent after the close began.
    EXPECT_NE(std::find(all.begin() + static_cast<long>(commands_before), all.end(), "ATH"), all.end());
    EXPECT_FALSE(std::filesystem::exists(LockPath()));
  }
}

TEST_F(ModemLineTest, VoiceCallTakesFurtherDigitsAndOtherCallsRefuseThem) {
  const HLINE line = Open();
  HCALL voice = 0;
  ASSERT_GT(Dial(line, &voice, "5551234", kVoice), 0);
  ASSERT_TRUE(WaitState(voice, LINECALLSTATE_CONNECTED));
  // Further digits on a connected voice call are dialled with blanks removed and a semicolon, and
  // with no T or P: "98 76" becomes ATD9876;.
  const LONG dial = lineDial(voice, "98 76", 0);
  ASSERT_GT(dial, 0);
  ASSERT_TRUE(WaitUntil([&] { return Recorder::Get().ReplyTo(dial) != nullptr; }));
  EXPECT_EQ(ReplyResult(Recorder::Get().ReplyTo(dial)), 0);
  EXPECT_EQ(peer_->Commands().back(), "ATD9876;");
  // DTMF digits go out as ATDT and pulse digits as ATDP, each ending in a semicolon.
  ASSERT_EQ(lineGenerateDigits(voice, LINEDIGITMODE_DTMF, "12#", 0), 0);
  EXPECT_TRUE(peer_->WaitForCommand("ATDT12#;", milliseconds(1000)));
  ASSERT_EQ(lineGenerateDigits(voice, LINEDIGITMODE_PULSE, "3", 0), 0);
  EXPECT_TRUE(peer_->WaitForCommand("ATDP3;", milliseconds(1000)));
  EXPECT_EQ(lineDial(voice, "", 0), LINEERR_INVALADDRESS);  // no dial of nothing
  ASSERT_TRUE(DropAndWait(voice));

  // A data modem on line cannot dial: the operation is unavailable.
  HCALL data = 0;
  ASSERT_GT(Dial(line, &data, "5551234", kData), 0);
  ASSERT_TRUE(WaitState(data, LINECALLSTATE_CONNECTED));
  const std::size_t commands = peer_->Commands().size();
  // A data call on line cannot dial, and nothing reaches the modem: the command count stays the
  // same after 50 ms.
  EXPECT_EQ(lineDial(data, "1", 0), LINEERR_OPERATIONUNAVAIL);
  EXPECT_EQ(lineGenerateDigits(data, LINEDIGITMODE_DTMF, "1", 0), LINEERR_OPERATIONUNAVAIL);
  Pump(milliseconds(50));
  EXPECT_EQ(peer_->Commands().size(), commands);
  ASSERT_TRUE(DropAndWait(data));

  // Nor can a voice call still dialling.
  ModemPeer::Behaviour slow;
  // A 2 s delay on the result keeps the new voice call in DIALING long enough to test the refusal.
  slow.result_delay_ms = 2000;
  peer_->SetBehaviour(slow);
  // voice is reused here; its earlier call was deallocated by DropAndWait.
  ASSERT_GT(Dial(line, &voice, "5551234", kVoice), 0);
  ASSERT_TRUE(WaitState(voice, LINECALLSTATE_DIALING));
  EXPECT_EQ(lineDial(voice, "1", 0), LINEERR_INVALCALLSTATE);
  ASSERT_TRUE(DropAndWait(voice));
}

TEST_F(ModemLineTest, PassThroughHandsTheModemToTheApplication) {
  const HLINE line = Open();
  // A fax layer's call: pass-through, no number; the modem is reset and then
  // dials nothing of its own.
  LINECALLPARAMS params{};
  params.dwTotalSize = sizeof params;
  params.dwBearerMode = LINEBEARERMODE_PASSTHROUGH;
  params.dwMediaMode = kData;
  params.dwAddressMode = LINEADDRESSMODE_ADDRESSID;
  HCALL fax = 0;
  // The empty number is accepted only because the bearer mode is pass-through;
  // DangerousDialStrings shows an empty number is refused otherwise.
  ASSERT_GT(lineMakeCall(line, &fax, "", 0, &params), 0);
  ASSERT_TRUE(WaitState(fax, LINECALLSTATE_CONNECTED));
  // rfind at position 0 tests for a prefix: no command may start with ATD.
  for (const std::string& command : peer_->Commands()) EXPECT_NE(command.rfind("ATD", 0), 0u) << command;
  const int fd = DataChannel(fax);
  ASSERT_GE(fd, 0);
  // The application dials through the data channel; the modem's answer is
  // the application's, not the provider's.
  ASSERT_EQ(::write(fd, "ATD5551234\r", 11), 11);
  // The application's own ATD puts the modem on line, but the call stays CONNECTED and the
  // provider reports nothing new.
  ASSERT_TRUE(WaitUntil([&] { return peer_->Online(); }));
  Pump(milliseconds(100));
  EXPECT_EQ(Recorder::Get().StatesOf(fax).back(), LINECALLSTATE_CONNECTED);
  ::close(fd);
  ASSERT_TRUE(DropAndWait(fax));
  EXPECT_FALSE(peer_->Online());

  // A connected data call switched to pass-through and back.
  HCALL data = 0;
  ASSERT_GT(Dial(line, &data, "5551234", kData), 0);
  ASSERT_TRUE(WaitState(data, LINECALLSTATE_CONNECTED));
  // Switching a connected data call to pass-through is asynchronous; its reply must be 0.
  const LONG enter = lineSetCallParams(data, LINEBEARERMODE_PASSTHROUGH, 19200, 19200, nullptr);
  ASSERT_GT(enter, 0);
  ASSERT_TRUE(WaitUntil([&] { return Recorder::Get().ReplyTo(enter) != nullptr; }));
  EXPECT_EQ(ReplyResult(Recorder::Get().ReplyTo(enter)), 0);
  const std::size_t commands = peer_->Commands().size();
  // In pass-through the modem's bytes belong to the application. NO CARRIER here must not end the
  // call or make the provider send commands.
  peer_->SendData("\r\nNO CARRIER\r\n");  // the application's bytes now
  Pump(milliseconds(150));
  EXPECT_EQ(peer_->Commands().size(), commands);
  EXPECT_EQ(Recorder::Get().StatesOf(data).back(), LINECALLSTATE_CONNECTED);
  // Back to the data bearer mode, so the provider owns the modem again and can hang up.
  const LONG leave = lineSetCallParams(data, LINEBEARERMODE_DATA, 0, 111000, nullptr);
  ASSERT_GT(leave, 0);
  ASSERT_TRUE(WaitUntil([&] { return Recorder::Get().ReplyTo(leave) != nullptr; }));
  EXPECT_EQ(ReplyResult(Recorder::Get().ReplyTo(leave)), 0);
  ASSERT_TRUE(DropAndWait(data));
  EXPECT_FALSE(peer_->Online());
}

TEST_F(ModemLineTest, HangUpRightAfterTheDialWaitsForTheModemToTakeIt) {
  ModemPeer::Behaviour b;
  b.outcome = Outcome::kSilence;
  peer_->SetBehaviour(b);
  const HLINE line = Open();
  HCALL call = 0;
  const auto before_dial = std::chrono::steady_clock::now();
  ASSERT_GT(Dial(line, &call, "5551234", kData), 0);
  // The call handle is filled in only when the dial's reply arrives, so the drop waits for it.
  ASSERT_TRUE(WaitUntil([&] { return call != 0; }));
  ASSERT_TRUE(DropAndWait(call));
  // The abort came no sooner than the dial's head start after the dial was
  // asked for (the peer reading late can only lengthen what is measured).
  ASSERT_TRUE(peer_->FirstByteAfterDial());
  // The drop came at once, yet the first byte after the dial is at least dial_settle_ms (30 ms)
  // after it was asked for.
  EXPECT_GE(*peer_->FirstByteAfterDial() - before_dial, milliseconds(Options().dial_settle_ms));
  const std::string received = peer_->Received();
  const auto dial = received.find("ATDT5551234\r");
  ASSERT_NE(dial, std::string::npos);
  // ATH is looked for only after the dial string, so it belongs to this dial's abort.
  EXPECT_NE(received.find("ATH\r", dial), std::string::npos);
  EXPECT_FALSE(peer_->Dialling());
}

TEST_F(ModemLineTest, ConnectedDataCallHangsUpWithEscapeAndATH) {
  peer_->SetBehaviour({});
  const HLINE line = Open();
  HCALL call = 0;
  ASSERT_GT(Dial(line, &call, "5551234", kData), 0);
  ASSERT_TRUE(WaitState(call, LINECALLSTATE_CONNECTED));
  // The data channel of a connected call can be had, and must be closed.
  const int fd = DataChannel(call);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::close(fd), 0);

  ASSERT_TRUE(DropAndWait(call));
  const std::string received = peer_->Received();
  const auto escape = received.find("+++");
  ASSERT_NE(escape, std::string::npos);
  // ATH is looked for only after the escape, showing the order +++ then ATH.
  EXPECT_NE(received.find("ATH\r", escape), std::string::npos);
}

TEST_F(ModemLineTest, RemoteHangUpOfAConnectedCallIsANormalDisconnect) {
  peer_->SetBehaviour({});
  const HLINE line = Open();
  HCALL call = 0;
  ASSERT_GT(Dial(line, &call, "5551234", kData), 0);
  ASSERT_TRUE(WaitState(call, LINECALLSTATE_CONNECTED));
  peer_->RemoteHangUp();
  ASSERT_TRUE(WaitState(call, LINECALLSTATE_DISCONNECTED));
  EXPECT_EQ(LastStateMode(call), LINEDISCONNECTMODE_NORMAL);
  ASSERT_TRUE(DropAndWait(call));
}

// A modem that answers nothing fails the dial request within the command time-out (300 ms, bounded
// here by 3 s). No call handle is returned.
TEST_F(ModemLineTest, ModemThatNeverAnswersFailsTheRequestInsteadOfHanging) {
  ModemPeer::Behaviour b;
  b.silent = true;
  peer_->SetBehaviour(b);
  const HLINE line = Open();
  HCALL call = 0;
  const LONG request = Dial(line, &call, "5551234", kData);
  ASSERT_GT(request, 0);
  ASSERT_TRUE(WaitUntil([&] { return Recorder::Get().ReplyTo(request) != nullptr; }, milliseconds(3000)));
  EXPECT_EQ(ReplyResult(Recorder::Get().ReplyTo(request)), LINEERR_OPERATIONFAILED);
  EXPECT_EQ(call, 0u);  // no call was made
  // Only ATZ was sent: the provider stops at the first unanswered command.
  EXPECT_EQ(peer_->Commands(), std::vector<std::string>{"ATZ"});
  // The line is still usable once the modem answers again.
  peer_->SetBehaviour({});
  ASSERT_GT(Dial(line, &call, "5551234", kData), 0);
  ASSERT_TRUE(WaitState(call, LINECALLSTATE_CONNECTED));
  ASSERT_TRUE(DropAndWait(call));
}

// The modem falls silent only after the call connects. The drop still sends ATH and completes
// within 3 s, despite unanswered commands.
TEST_F(ModemLineTest, ModemThatStopsAnsweringStillLetsTheCallBeDropped) {
  const HLINE line = Open();
  HCALL call = 0;
  ASSERT_GT(Dial(line, &call, "5551234", kVoice), 0);
  ASSERT_TRUE(WaitState(call, LINECALLSTATE_CONNECTED));
  ModemPeer::Behaviour b;
  b.silent = true;
  peer_->SetBehaviour(b);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(DropAndWait(call));
  EXPECT_TRUE(peer_->CommandTime("ATH", start));
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(3000));
}

// With no result after the dial, the 1500 ms dial time-out ends the call as UNAVAIL, followed by
// the usual ATH and AT.
TEST_F(ModemLineTest, ModemSilentAfterTheDialIsHungUpAtTheDialTimeout) {
  ModemPeer::Behaviour b;
  b.outcome = Outcome::kSilence;
  peer_->SetBehaviour(b);
  const HLINE line = Open();
  HCALL call = 0;
  ASSERT_GT(Dial(line, &call, "5551234", kData), 0);
  ASSERT_TRUE(WaitState(call, LINECALLSTATE_DISCONNECTED, milliseconds(4000)));
  EXPECT_EQ(LastStateMode(call), LINEDISCONNECTMODE_UNAVAIL);
  EXPECT_EQ(LastCommands(2), HungUp());
  ASSERT_TRUE(DropAndWait(call));
}

TEST_F(ModemLineTest, RingsOfferACallThatIsAnsweredWithATA) {
  const HLINE line = Open();
  // LINE_LINEDEVSTATE messages for rings arrive only because ringing is asked for here.
  ASSERT_EQ(lineSetStatusMessages(line, LINEDEVSTATE_RINGING, 0), 0);
  peer_->Ring();
  ASSERT_TRUE(WaitUntil([] { return !Recorder::Get().Of(LINE_LINEDEVSTATE).empty(); }));
  peer_->Ring();
  ASSERT_TRUE(WaitUntil([] { return Recorder::Get().Of(LINE_LINEDEVSTATE).size() == 2; }));
  const auto offered = Recorder::Get().Of(LINE_CALLSTATE);
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0].p1, LINECALLSTATE_OFFERING);
  EXPECT_EQ(offered[0].p3, LINECALLPRIVILEGE_OWNER);
  // p3 of the second ring message is the ring count.
  EXPECT_EQ(Recorder::Get().Of(LINE_LINEDEVSTATE)[1].p3, 2u);  // the ring count
  const HCALL call = static_cast<HCALL>(offered[0].device);
  // While a call is offered the modem cannot dial.
  HCALL other = 0;
  // The modem cannot dial while a call is offered, so the dial is refused at once with no request.
  EXPECT_EQ(Dial(line, &other, "1", kData), LINEERR_CALLUNAVAIL);

  ASSERT_GT(lineAnswer(call, nullptr, 0), 0);
  ASSERT_TRUE(WaitState(call, LINECALLSTATE_CONNECTED));
  EXPECT_EQ(peer_->Commands().back(), "ATA");
  ASSERT_TRUE(DropAndWait(call));
  // ATA puts the modem on line, so the drop needed the escape sequence.
  EXPECT_NE(peer_->Received().find("+++"), std::string::npos);
}

TEST_F(ModemLineTest, RingsThatStopOrAreRejectedEndTheOfferedCall) {
  Open();
  peer_->Ring();
  ASSERT_TRUE(WaitUntil([] { return !Recorder::Get().Of(LINE_CALLSTATE).empty(); }));
  const HCALL gave_up = static_cast<HCALL>(Recorder::Get().Of(LINE_CALLSTATE)[0].device);
  // No answer within the ring gap (300 ms) ends the offered call by itself.
  ASSERT_TRUE(WaitState(gave_up, LINECALLSTATE_IDLE));  // after the ring gap
  ASSERT_EQ(lineDeallocateCall(gave_up), 0);

  peer_->Ring();
  // Three call state messages: the first call's offer and its end, then the second call's offer.
  ASSERT_TRUE(WaitUntil([] { return Recorder::Get().Of(LINE_CALLSTATE).size() == 3; }));
  const HCALL rejected = static_cast<HCALL>(Recorder::Get().Of(LINE_CALLSTATE)[2].device);
  ASSERT_NE(rejected, gave_up);
  ASSERT_TRUE(DropAndWait(rejected));
  // Its further rings offer nothing new.
  peer_->Ring();
  Pump(std::chrono::milliseconds(100));
  // Four messages, the fourth being the rejected call's end. A later ring of the same incoming
  // call offers no new one.
  EXPECT_EQ(Recorder::Get().Of(LINE_CALLSTATE).size(), 4u);
  const auto commands = peer_->Commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "ATA"), 0);
}

TEST_F(ModemLineTest, DangerousDialStringsAreRefusedAndNothingIsWritten) {
  const HLINE line = Open();
  const std::string too_long(37, '5');  // "ATDT" + 37 digits + ";" is 42
  // An empty number (or one of blanks) would dial nothing: a data modem then
  // goes off hook and listens for a carrier no one sends.
  for (const char* number :
       {"555\r1234", "555\nATH", "555;ATZ", "12A34", "1\"2", "ATDT1", too_long.c_str(), "", " - "}) {
    SCOPED_TRACE(number);
    HCALL call = 0;
    EXPECT_EQ(Dial(line, &call, number, kVoice), LINEERR_INVALADDRESS);
  }
  Pump(milliseconds(100));
  // Nothing at all was written, not even ATZ: the number is checked before the modem is touched.
  EXPECT_EQ(peer_->Received(), "");
}

TEST_F(ModemLineTest, NumberIsCleanedAndThePlusBecomesTheInternationalPrefix) {
  const HLINE line = Open();
  HCALL call = 0;
  ASSERT_GT(Dial(line, &call, "+98 (21) 555-12,34#", kVoice), 0);
  ASSERT_TRUE(WaitState(call, LINECALLSTATE_CONNECTED));
  // The plus becomes 00. Blanks, brackets and hyphens are dropped, and the comma and # are kept:
  // "+98 (21) 555-12,34#" becomes 00982155512,34#.
  EXPECT_TRUE(peer_->WaitForCommand("ATDT00982155512,34#;", milliseconds(100)));
  ASSERT_TRUE(DropAndWait(call));
  // Pulse dialling when the configuration does not ask for tone.
  SetSpeaker(MDMVOL_LOW, MDMSPKR_DIAL, 0);
  ASSERT_GT(Dial(line, &call, "W123", kVoice), 0);
  ASSERT_TRUE(WaitState(call, LINECALLSTATE_CONNECTED));
  // W is kept as a dial character, and options without tone give ATDP.
  EXPECT_TRUE(peer_->WaitForCommand("ATDPW123;", milliseconds(100)));
  ASSERT_TRUE(DropAndWait(call));
}

TEST_F(ModemLineTest, DeviceThatDisappearsClosesTheLineAndReopensCleanly) {
  const HLINE line = Open();
  HCALL call = 0;
  ASSERT_GT(Dial(line, &call, "5551234", kData), 0);
  ASSERT_TRUE(WaitState(call, LINECALLSTATE_CONNECTED));
  ASSERT_TRUE(std::filesystem::exists(LockPath()));

  // When the device disappears, the line closes by itself: the call ends idle, the lock file goes,
  // and both handles become invalid.
  peer_->Vanish();
  ASSERT_TRUE(WaitUntil([] { return !Recorder::Get().Of(LINE_CLOSE).empty(); }));
  EXPECT_EQ(Recorder::Get().Of(LINE_CLOSE)[0].device, line);
  EXPECT_EQ(Recorder::Get().StatesOf(call).back(), LINECALLSTATE_IDLE);
  EXPECT_FALSE(std::filesystem::exists(LockPath()));
  EXPECT_EQ(lineClose(line), LINEERR_INVALLINEHANDLE);
  EXPECT_EQ(lineDeallocateCall(call), LINEERR_INVALCALLHANDLE);

  // While it is gone, opening says so; once back, everything works again.
  HLINE again = 0;
  // The link now points at nothing, so opening reports no device.
  EXPECT_EQ(lineOpen(app_, 0, &again, kApiVersion22, 0, 0, LINECALLPRIVILEGE_OWNER, kData, nullptr),
            LINEERR_NODEVICE);
  // A new peer behind the same link path lets the line open and call again.
  peer_ = std::make_unique<ModemPeer>();
  PointDeviceAt(peer_->SlavePath());
  again = Open();
  HCALL second = 0;
  ASSERT_GT(Dial(again, &second, "5551234", kData), 0);
  ASSERT_TRUE(WaitState(second, LINECALLSTATE_CONNECTED));
  ASSERT_TRUE(DropAndWait(second));
}

TEST_F(ModemLineTest, PortLockedByALiveProcessIsBusyAndAStaleLockIsTakenOver) {
  // A live holder: our parent process.
  {
    std::ofstream lock(LockPath());
    // The holder's process ID is written after leading blanks. The parent is alive, so the lock
    // counts as held and the open is refused with nothing sent to the modem.
    lock << "      " << ::getppid() << "\n";
  }
  HLINE line = 0;
  EXPECT_EQ(lineOpen(app_, 0, &line, kApiVersion22, 0, 0, LINECALLPRIVILEGE_OWNER, kData, nullptr),
            LINEERR_ALLOCATED);
  EXPECT_EQ(peer_->Received(), "");

  // A dead holder: a child that has exited.
  const pid_t child = ::fork();
  // The child exits at once and is reaped, so its process ID belongs to no live process when
  // written into the lock.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  {
    std::ofstream lock(LockPath(), std::ios::trunc);
    lock << "      " << child << "\n";
  }
  line = Open();
  std::ifstream lock(LockPath());
  long holder = 0;
  lock >> holder;
  // Taking over a stale lock rewrites it with this process's ID, and closing the line removes it.
  EXPECT_EQ(holder, ::getpid());
  ASSERT_EQ(lineClose(line), 0);
  EXPECT_FALSE(std::filesystem::exists(LockPath()));
}

TEST_F(ModemLineTest, DeviceConfigurationIsKeptInThePlatformStore) {
  SetSpeaker(MDMVOL_HIGH, MDMSPKR_OFF);
  // A full shutdown and fresh initialisation show the configuration was stored, not just held by
  // the running line.
  ASSERT_EQ(lineShutdown(app_), 0);
  DWORD version = kApiVersion22, devices = 0;
  ASSERT_EQ(lineInitializeExW(&app_, nullptr, &Recorder::Callback, nullptr, &devices, &version, nullptr), 0);
  std::vector<std::uint8_t> buf(2048);
  auto* config = reinterpret_cast<VARSTRING*>(buf.data());
  config->dwTotalSize = 2048;
  ASSERT_EQ(lineGetDevConfig(0, config, "comm/datamodem"), 0);
  EXPECT_EQ(config->dwStringFormat, STRINGFORMAT_BINARY);
  ASSERT_EQ(config->dwStringSize, kDeviceConfigSize);
  EXPECT_EQ(config->dwStringOffset, sizeof(VARSTRING));  // callers take the block at byte 24
  const std::uint8_t* block = buf.data() + config->dwStringOffset;
  DWORD subtype, volume, mode;
  std::memcpy(&subtype, block + 48, 4);
  std::memcpy(&volume, block + 84, 4);
  std::memcpy(&mode, block + 88, 4);
  EXPECT_EQ(subtype, PST_MODEM);
  EXPECT_EQ(volume, MDMVOL_HIGH);
  EXPECT_EQ(mode, MDMSPKR_OFF);
  // A block too short for the modem settings is refused.
  EXPECT_EQ(lineSetDevConfig(0, block, 60, "comm/datamodem"), LINEERR_INVALPARAM);
  // Only the comm/datamodem class is accepted for this block.
  EXPECT_EQ(lineSetDevConfig(0, block, kDeviceConfigSize, "wave/in"), LINEERR_INVALDEVICECLASS);
}

TEST_F(ModemLineTest, ResultsInPiecesOrAfterNoiseStillDecideTheCall) {
  struct Case {
    const char* name;
    bool trickle;
    std::string noise;
    Outcome outcome;
    DWORD state, mode;
  };
  const Case cases[] = {
      {"busy in pieces", true, "", Outcome::kBusy, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_BUSY},
      {"connect in pieces", true, "", Outcome::kConnect, LINECALLSTATE_CONNECTED, 0},
      {"binary noise", false, std::string("\x00\xff\x80\x1b[2J\x7f\x00", 9), Outcome::kNoAnswer,
       LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NOANSWER},
      {"binary noise in pieces", true, std::string("\x00\xfe\x03", 3), Outcome::kConnect, LINECALLSTATE_CONNECTED, 0},
      {"a long run of noise", false, std::string(20000, '~'), Outcome::kBusy, LINECALLSTATE_DISCONNECTED,
       LINEDISCONNECTMODE_BUSY},
  };
  const HLINE line = Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModemPeer::Behaviour b;
    b.outcome = c.outcome;
    b.trickle = c.trickle;
    b.noise = c.noise;
    peer_->SetBehaviour(b);
    HCALL call = 0;
    const LONG request = Dial(line, &call, "5551234", kData);
    ASSERT_GT(request, 0);
    ASSERT_TRUE(WaitState(call, c.state));
    EXPECT_EQ(ReplyResult(Recorder::Get().ReplyTo(request)), 0);
    EXPECT_EQ(LastStateMode(call), c.mode);
    ASSERT_TRUE(DropAndWait(call));
  }
}

TEST_F(ModemLineTest, DeviceThatDisappearsAtAnyStepEndsTheCallAndClosesTheLine) {
  struct Case {
    const char* name;
    std::string vanish_on;  // the command the device disappears at
    bool drop;              // the call is connected and then dropped
  };
  const Case cases[] = {
      {"while resetting", "ATZ", false},
      {"while setting the speaker", "ATL", false},
      {"while dialling", "ATD", false},
      {"while hanging up", "ATH", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModemPeer::Behaviour b;
    b.outcome = Outcome::kSilence;
    // In the drop case the peer connects first and is told to disappear at ATH only after the call
    // is connected.
    if (!c.drop) b.vanish_on = c.vanish_on;
    if (c.drop) b.outcome = Outcome::kConnect;
    ReplacePeer(b);
    // The recorder is cleared only in SetUp, so earlier cases' LINE_CLOSE messages are counted
    // out.
    const std::size_t closes = Recorder::Get().Of(LINE_CLOSE).size();
    const HLINE line = Open();
    HCALL call = 0;
    const LONG request = Dial(line, &call, "5551234", kData);
    ASSERT_GT(request, 0);
    LONG drop = 0;
    if (c.drop) {
      ASSERT_TRUE(WaitState(call, LINECALLSTATE_CONNECTED));
      b.vanish_on = c.vanish_on;
      peer_->SetBehaviour(b);
      drop = lineDrop(call, nullptr, 0);
      ASSERT_GT(drop, 0);
    }
    // The provider notices, whatever it was waiting for: no request is left
    // without its reply, a call that was made ends idle, the line closes
    // and its lock goes.
    ASSERT_TRUE(WaitUntil([&] { return Recorder::Get().Of(LINE_CLOSE).size() > closes; }));
    ASSERT_TRUE(WaitUntil([&] { return Recorder::Get().ReplyTo(request) != nullptr; }));
    if (c.drop) {
      ASSERT_TRUE(WaitUntil([&] { return Recorder::Get().ReplyTo(drop) != nullptr; }));
    }
    // If the device disappeared before the call was made, the reply is an error and call stays 0.
    // Otherwise the call must reach idle.
    if (ReplyResult(Recorder::Get().ReplyTo(request)) == 0) {
      ASSERT_NE(call, 0u);
      EXPECT_TRUE(WaitState(call, LINECALLSTATE_IDLE));
    }
    EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(LockPath()); }));
    EXPECT_EQ(lineClose(line), LINEERR_INVALLINEHANDLE);
  }
}

TEST_F(ModemLineTest, ServiceCallsReturnWhileTheModemKeepsTheWorkerWaiting) {
  // Long time-outs: a service call that waited for the worker would take
  // seconds; the calling (GUI) thread must get its answer at once.
  constexpr int kCommandTimeoutMs = 6000;
  // Reinitialise asserts internally; this wrapper stops the test if that fails.
  ASSERT_NO_FATAL_FAILURE(Reinitialise(kCommandTimeoutMs, 2 * kCommandTimeoutMs));
  ModemPeer::Behaviour b;
  b.silent = true;
  peer_->SetBehaviour(b);
  const HLINE line = Open();
  HCALL call = 0;
  const auto start = std::chrono::steady_clock::now();
  const LONG request = Dial(line, &call, "5551234", kData);
  ASSERT_GT(request, 0);
  // Once ATZ has been read, the silent modem leaves the worker waiting up to 6 s for an answer.
  ASSERT_TRUE(peer_->WaitForCommand("ATZ", milliseconds(2000)));  // the worker now waits for an answer
  EXPECT_EQ(lineClose(line), 0);
  // lineClose must return within a third of the command time-out (2 s) while the worker is still
  // waiting.
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(kCommandTimeoutMs / 3));
}

}  // namespace
}  // namespace telvora::tapi::test
