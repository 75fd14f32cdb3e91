// Activation and close of line devices, the TAPI session, the capability
// probe and its caches, and the component's published properties.

#include <algorithm>

#include "support/telephony/tel_phone_fixture.h"
#include "tapi/device_config_block.h"
#include "telephony/line_caps_record.h"
#include "telephony/tapi_initialization.h"

namespace telvora::telephony::test {
namespace {

using namespace tapi;

using LineActivationTest = TelPhoneFixture;

// Counts "Open" entries in the lab line's log. Capability probes open the line too, so they are
// counted here.
int OpenCount(const LabLine* lab) {
  const auto log = lab->Log();
  return static_cast<int>(std::count(log.begin(), log.end(), "Open"));
}

// No line or session is touched: the state stays tsUninitialised. The wave IDs sit at -2 until an
// activation finds devices.
TEST_F(LineActivationTest, ConstructionSetsTheInitialValuesAndCallsNoTapi) {
  EXPECT_EQ(phone_->TapiState(), tsUninitialised);
  EXPECT_FALSE(phone_->IsActive());
  EXPECT_FALSE(phone_->IsConnected());
  EXPECT_TRUE(phone_->AutoDisconnect());
  EXPECT_EQ(phone_->LineID(), 0);
  EXPECT_EQ(phone_->CurrentMediaMode(), mmVoice);
  EXPECT_EQ(phone_->CurrentLinePrivilege(), lpOwner);
  EXPECT_EQ(phone_->MediaMode(), mmVoice);
  EXPECT_EQ(phone_->LinePrivilege(), lpOwner);
  EXPECT_EQ(phone_->WaveRecID(), -2);
  EXPECT_EQ(phone_->WavePlayID(), -2);
  EXPECT_EQ(phone_->ExtPhoneNumOfRings(), 0);
  EXPECT_EQ(phone_->ExtPhoneNumOfLamps(), 0);
  EXPECT_EQ(phone_->ExtPhoneNumOfDisplayRows(), 0);
  EXPECT_EQ(phone_->ExtPhoneNumOfDisplayCols(), 0);
  EXPECT_FALSE(phone_->ShowModemIcon());
  EXPECT_FALSE(phone_->WaitForDialTone());
  EXPECT_EQ(phone_->TimeOut(), 10000);
  EXPECT_EQ(phone_->InitialRingNumber(), 1);
  EXPECT_EQ(phone_->AddressID(), 0);
  EXPECT_EQ(phone_->NumberOfActiveCalls(), 0);
  EXPECT_EQ(phone_->ExtDevHandSet().MicGain(), 10);
  EXPECT_EQ(phone_->ExtDevHandSet().SpeakerVolume(), 10);
  EXPECT_EQ(phone_->ExtDevAux().MicGain(), 10);
  EXPECT_EQ(phone_->ExtDevAux().SpeakerVolume(), 10);
  EXPECT_EQ(phone_->ModemSpeaker().Volume(), svDefault);
  EXPECT_EQ(phone_->ModemSpeaker().Mode(), smDefault);
  EXPECT_EQ(phone_->Version(), "3.5 (Build 61)");
  EXPECT_FALSE(phone_->RequestTimerRunning());
}

// A negative timeout is ignored and the previous 10000 kept, while 0 is accepted. Version cannot
// be written.
TEST_F(LineActivationTest, NegativeTimeOutAndWrittenVersionAreIgnored) {
  phone_->SetTimeOut(-5);
  EXPECT_EQ(phone_->TimeOut(), 10000);
  phone_->SetTimeOut(0);
  EXPECT_EQ(phone_->TimeOut(), 0);
  phone_->SetVersion("anything");
  EXPECT_EQ(phone_->Version(), "3.5 (Build 61)");
}

// Activation opens the line and raises one lsActivated event. A second activation of the same line
// returns 0 and raises nothing.
TEST_F(LineActivationTest, ActivatingOpensTheLineOnceAndTheSecondTimeDoesNothing) {
  EXPECT_EQ(phone_->LineActive(0, true), 0);
  EXPECT_TRUE(phone_->IsActive());
  EXPECT_EQ(phone_->TapiState(), tsLineOpen);
  EXPECT_EQ(events_, (std::vector<Event>{Line(lsActivated, -1)}));
  // The line's wave devices were found while probing it.
  EXPECT_EQ(phone_->WaveRecID(), 0);
  EXPECT_EQ(phone_->WavePlayID(), 1);
  EXPECT_EQ(phone_->ExtPhoneNumOfRings(), 3);
  EXPECT_EQ(phone_->ExtPhoneNumOfLamps(), 4);
  EXPECT_EQ(phone_->ExtPhoneNumOfDisplayRows(), 2);
  EXPECT_EQ(phone_->ExtPhoneNumOfDisplayCols(), 16);

  EXPECT_EQ(phone_->LineActive(0, true), 0);
  EXPECT_EQ(events_.size(), 1u);
}

// Closing a line that is not the active one returns 0 and changes nothing, events included.
TEST_F(LineActivationTest, ClosingAnotherLineLeavesTheActiveOneOpen) {
  ASSERT_EQ(phone_->LineActive(0, true), 0);
  EXPECT_EQ(phone_->LineActive(1, false), 0);
  EXPECT_TRUE(phone_->IsActive());
  EXPECT_EQ(phone_->LineID(), 0);
  EXPECT_TRUE(labs_[0]->IsOpen());
  EXPECT_EQ(events_.size(), 1u);
}

TEST_F(LineActivationTest, SwitchingLinesClosesTheFirstAndOpensTheSecond) {
  ASSERT_EQ(phone_->LineActive(0, true), 0);
  events_.clear();
  EXPECT_EQ(phone_->LineActive(1, true), 0);
  // The old line's close is reported with parameter 1, then the new line's activation.
  EXPECT_EQ(events_, (std::vector<Event>{Line(lsDeactivated, 1), Line(lsActivated, -1)}));
  EXPECT_EQ(phone_->LineID(), 1);
  EXPECT_FALSE(labs_[0]->IsOpen());
  EXPECT_TRUE(labs_[1]->IsOpen());
  // Line 1 has no phone device.
  EXPECT_EQ(phone_->ExtPhoneNumOfLamps(), 0);

  events_.clear();
  EXPECT_EQ(phone_->LineActive(1, false), 0);
  EXPECT_EQ(events_, (std::vector<Event>{Line(lsDeactivated, 1)}));
  EXPECT_FALSE(phone_->IsActive());
  // Closing the line keeps the TAPI session: the state falls back to tsInitialised, not
  // tsUninitialised.
  EXPECT_EQ(phone_->TapiState(), tsInitialised);
}

// For each failure the line stays closed, no event is raised, and LineID still reads the requested
// id. Id 7 is out of range for the two installed devices.
TEST_F(LineActivationTest, FailedActivationKeepsTheRequestedLineId) {
  struct Case {
    const char* name;
    int line;
    LONG open_result;
    int expected;
  };
  const Case cases[] = {
      {"out of range id", 7, 0, kResultBadDeviceId},
      {"line taken by another program", 1, LINEERR_ALLOCATED, kResultAllocated},
      {"probe open refused otherwise", 1, LINEERR_NODRIVER, kResultProbeOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is rebuilt for each case so that an open result set by an earlier case cannot
    // carry over.
    TearDown();
    InstallLabDevices(2);
    phone_ = std::make_unique<TelPhone>(nullptr);
    Record(*phone_);
    events_.clear();
    // Asking for the line count starts the session, which is why tsInitialised is expected after
    // the failure.
    ASSERT_EQ(phone_->NumberOfLines(), 2);
    if (c.open_result != 0) labs_[static_cast<std::size_t>(c.line)]->SetOpenResult(c.open_result);
    EXPECT_EQ(phone_->LineActive(c.line, true), c.expected);
    EXPECT_FALSE(phone_->IsActive());
    EXPECT_EQ(phone_->TapiState(), tsInitialised);
    EXPECT_EQ(phone_->LineID(), c.line);
    EXPECT_TRUE(events_.empty());
  }
}

TEST_F(LineActivationTest, NoLineDevicesGives101) {
  TearDown();
  InstallLabDevices(0);
  phone_ = std::make_unique<TelPhone>(nullptr);
  EXPECT_EQ(phone_->NumberOfLines(), 0);
  EXPECT_EQ(phone_->LineActive(0, true), kResultNoLineDevice);
  EXPECT_FALSE(phone_->IsActive());
}

// Makes the service's session functions fail with the given codes (0: let
// them through), counting the calls.
class FailingInitialization {
 public:
  // Replaces the four session-start functions in the global TTapiInitialization table. The lambdas
  // capture nothing, so the codes and call counts live in static members they can reach. Only one
  // instance is meaningful at a time.
  FailingInitialization(LONG line_ex, LONG line, LONG phone_ex, LONG phone) {
    codes_ = {line_ex, line, phone_ex, phone};
    calls_ = {0, 0, 0, 0};
    TTapiInitialization& t = TapiInitialization();
    t.LineInitializeExW = [](HLINEAPP* a, HINSTANCE i, LINECALLBACK c, const char16_t* n, DWORD* d, DWORD* v,
                             LINEINITIALIZEEXPARAMS* p) {
      ++calls_[0];
      // A nonzero code is returned without calling the real function. The call is counted either
      // way.
      return codes_[0] != 0 ? codes_[0] : lineInitializeExW(a, i, c, n, d, v, p);
    };
    t.LineInitialize = [](HLINEAPP* a, HINSTANCE i, LINECALLBACK c, const char* n, DWORD* d) {
      ++calls_[1];
      return codes_[1] != 0 ? codes_[1] : lineInitialize(a, i, c, n, d);
    };
    t.PhoneInitializeExW = [](HPHONEAPP* a, HINSTANCE i, PHONECALLBACK c, const char16_t* n, DWORD* d,
                              DWORD* v, PHONEINITIALIZEEXPARAMS* p) {
      ++calls_[2];
      return codes_[2] != 0 ? codes_[2] : phoneInitializeExW(a, i, c, n, d, v, p);
    };
    t.PhoneInitialize = [](HPHONEAPP* a, HINSTANCE i, PHONECALLBACK c, const char* n, DWORD* d) {
      ++calls_[3];
      return codes_[3] != 0 ? codes_[3] : phoneInitialize(a, i, c, n, d);
    };
  }
  // Puts a default-constructed TTapiInitialization back, so later cases and tests do not keep
  // these replacements.
  ~FailingInitialization() { TapiInitialization() = TTapiInitialization(); }
  static std::array<int, 4> Calls() { return calls_; }

 private:
  static inline std::array<LONG, 4> codes_{};
  static inline std::array<int, 4> calls_{};
};

// The extended session function is tried first and the plain one only when it fails. Example:
// "line session refused" gives calls {1,1,0,0}, because both line functions fail and the phone
// functions are never reached. "Phone session refused" gives {1,0,1,1}, because the extended line
// function succeeded.
TEST_F(LineActivationTest, SessionStartFallsBackAndMapsItsFailures) {
  struct Case {
    const char* name;
    LONG line_ex, line, phone_ex, phone;
    int expected_lines;
    int expected_error;  // of OnLineState(lsError), 0 for none
    std::array<int, 4> calls;
  };
  const Case cases[] = {
      {"extended functions refused, plain ones work", LINEERR_OPERATIONFAILED, 0, PHONEERR_OPERATIONFAILED, 0, 2, 0,
       {1, 1, 1, 1}},
      {"line session refused", LINEERR_OPERATIONFAILED, LINEERR_OPERATIONFAILED, 0, 0, 0, kResultTapiInit, {1, 1, 0, 0}},
      {"line session out of memory", LINEERR_NOMEM, LINEERR_NOMEM, 0, 0, 0, kResultNoMemory, {1, 1, 0, 0}},
      {"phone session refused", 0, 0, PHONEERR_OPERATIONFAILED, PHONEERR_OPERATIONFAILED, 0, kResultTapiInit, {1, 0, 1, 1}},
      {"phone session out of memory", 0, 0, PHONEERR_NOMEM, PHONEERR_NOMEM, 0, kResultNoMemory, {1, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    InstallLabDevices(2);
    phone_ = std::make_unique<TelPhone>(nullptr);
    Record(*phone_);
    events_.clear();
    FailingInitialization failing(c.line_ex, c.line, c.phone_ex, c.phone);
    // The session is started here, by the line count, so the call counts are already final for
    // this check.
    EXPECT_EQ(phone_->NumberOfLines(), c.expected_lines);
    EXPECT_EQ(FailingInitialization::Calls(), c.calls);
    if (c.expected_error != 0) {
      EXPECT_EQ(events_, (std::vector<Event>{Line(lsError, c.expected_error)}));
      EXPECT_EQ(phone_->TapiState(), tsUninitialised);
      // A failed session leaves tsUninitialised, and activation afterwards returns the same error
      // that lsError reported.
      EXPECT_EQ(phone_->LineActive(0, true), c.expected_error);
    } else {
      EXPECT_TRUE(events_.empty());
      EXPECT_EQ(phone_->TapiState(), tsInitialised);
      EXPECT_EQ(phone_->LineActive(0, true), 0);
    }
  }
}

// Reactivating while a call exists is refused, and the line stays active. With no call, passing
// true reopens without raising events, while false reports the close and the reopen.
TEST_F(LineActivationTest, ReactivationIsRefusedWhileACallExistsAndSilentOtherwise) {
  const int call = ConnectedCall(mmData);
  ASSERT_NE(call, 0);
  EXPECT_EQ(phone_->LineReactivate(true), kResultCallInProgress);
  EXPECT_TRUE(phone_->IsActive());
  ASSERT_EQ(phone_->Hangup(), 0);
  ASSERT_TRUE(WaitUntil([&] { return phone_->NumberOfActiveCalls() == 0 && phone_->PendingRequestCount() == 0; }));

  events_.clear();
  EXPECT_EQ(phone_->LineReactivate(true), 0);
  EXPECT_TRUE(phone_->IsActive());
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(phone_->LineReactivate(false), 0);
  EXPECT_EQ(events_, (std::vector<Event>{Line(lsDeactivated, 1), Line(lsActivated, -1)}));
}

TEST_F(LineActivationTest, ReactivationThatLeavesTheLineClosedSaysSo) {
  ASSERT_EQ(phone_->LineActive(0, true), 0);
  events_.clear();
  // The probe is cached, so the reopening is refused by the line itself.
  labs_[0]->SetOpenResult(LINEERR_ALLOCATED);
  // Reactivation returns the reopening's error, reports the close with parameter 0 and leaves the
  // line inactive.
  EXPECT_EQ(phone_->LineReactivate(true), kResultAllocated);
  EXPECT_FALSE(phone_->IsActive());
  EXPECT_EQ(events_, (std::vector<Event>{Line(lsDeactivated, 0)}));
}

// Probing a line that is not active opens it once, and a second query of the same line is served
// from the cache. Activation later adds exactly one open, and queries after that add none.
TEST_F(LineActivationTest, CapabilityBitsComeFromTheLineAndThePhoneAndAreCached) {
  int caps = 0;
  ASSERT_EQ(phone_->GetLineCaps(1, caps), 0);
  // Wave, data modem, caller and called id, pulse and DTMF digits.
  EXPECT_EQ(caps, 0x3F);
  ASSERT_EQ(phone_->GetLineCaps(0, caps), 0);
  // The lab phone has both hook switches with every mode, gain and volume.
  EXPECT_EQ(caps, 0xFFFFF);
  const int opens = OpenCount(labs_[0]);
  EXPECT_EQ(opens, 1);
  ASSERT_EQ(phone_->GetLineCaps(0, caps), 0);
  // The active line's activation uses the probe record: no further probe.
  ASSERT_EQ(phone_->LineActive(0, true), 0);
  EXPECT_EQ(OpenCount(labs_[0]), opens + 1);
  ASSERT_EQ(phone_->GetLineCaps(0, caps), 0);
  EXPECT_EQ(OpenCount(labs_[0]), opens + 1);
}

TEST_F(LineActivationTest, CapabilityBitsFollowWhatTheLineLacks) {
  TearDown();
  InstallLabDevices(2, [](int index, LineDeviceCaps& caps) {
    if (index != 1) return;
    caps.media_modes = LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_DATAMODEM;  // no automated voice
    caps.monitor_digit_modes = LINEDIGITMODE_DTMFEND;
    caps.caller_id_flags = LINECALLPARTYID_UNAVAIL;
    caps.has_datamodem = false;
  });
  phone_ = std::make_unique<TelPhone>(nullptr);
  int caps = 0;
  ASSERT_EQ(phone_->GetLineCaps(1, caps), 0);
  EXPECT_EQ(caps, static_cast<int>(kCapCalledId | kCapDtmfDigits));
  ASSERT_EQ(phone_->LineActive(1, true), 0);
  // Activating the reduced line finds no wave devices, so both IDs keep the initial -2.
  EXPECT_EQ(phone_->WaveRecID(), -2);
  EXPECT_EQ(phone_->WavePlayID(), -2);
}

TEST_F(LineActivationTest, NamesAreReadInTheStringFormatTheLineReports) {
  TearDown();
  InstallLabDevices(2, [&](int index, LineDeviceCaps& caps) {
    if (index == 0) {
      caps.string_format = STRINGFORMAT_UNICODE;
      caps.name = "Modem \xD8\xAE\xD8\xB7";  // UTF-8 "خط": the service encodes it as UTF-16
    } else {
      caps.name = "Lab line one";
    }
  });
  phone_ = std::make_unique<TelPhone>(nullptr);
  std::u16string name = u"stale";
  EXPECT_EQ(phone_->GetLineName(0, name), 0);
  EXPECT_EQ(name, u"Modem \u062E\u0637");
  EXPECT_EQ(phone_->GetLineName(1, name), 0);
  EXPECT_EQ(name, u"Lab line one");
  name = u"stale";
  EXPECT_EQ(phone_->GetLineName(9, name), kResultBadDeviceId);
  EXPECT_EQ(name, u"");

  int count = 0;
  EXPECT_EQ(phone_->GetNumberOfAddresses(1, count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(phone_->GetAddressName(1, 0, name), 0);
  EXPECT_EQ(name, u"101");
  EXPECT_EQ(phone_->GetAddressName(1, 5, name), kResultFailed);
  EXPECT_EQ(name, u"");
}

// Default speaker settings leave the modem's stored volume and mode as they were. Explicit
// settings replace them, and the icon flag sets kConfigOptionLaunchLights in the options.
TEST_F(LineActivationTest, ActivationWritesTheModemSpeakerAndIconIntoTheConfiguration) {
  struct Case {
    const char* name;
    TModemSpeakerVolume volume;
    TModemSpeakerMode mode;
    bool icon;
    DWORD expected_volume, expected_mode;
    WORD expected_options;
  };
  // The lab modem starts with volume low, mode dial and options 0.
  const Case cases[] = {
      {"defaults leave the speaker alone", svDefault, smDefault, false, MDMVOL_LOW, MDMSPKR_DIAL, 0},
      {"settings and the icon", svHigh, smOff, true, MDMVOL_HIGH, MDMSPKR_OFF, kConfigOptionLaunchLights},
      {"volume only", svMedium, smDefault, false, MDMVOL_MEDIUM, MDMSPKR_DIAL, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    InstallLabDevices(1);
    phone_ = std::make_unique<TelPhone>(nullptr);
    phone_->ModemSpeaker().SetVolume(c.volume);
    phone_->ModemSpeaker().SetMode(c.mode);
    phone_->SetShowModemIcon(c.icon);
    ASSERT_EQ(phone_->LineActive(0, true), 0);
    // The 2048-byte buffer is held in 32-bit words so that the VARSTRING header over it is aligned
    // for its DWORD fields.
    std::vector<std::uint32_t> words(2048 / 4, 0);
    auto* config = reinterpret_cast<VARSTRING*>(words.data());
    // dwTotalSize tells lineGetDevConfig how much room it may fill.
    config->dwTotalSize = 2048;
    ASSERT_EQ(lineGetDevConfig(0, config, "comm/datamodem"), 0);
    // The configuration block lies dwStringOffset bytes past the header's start and is
    // dwStringSize bytes long.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(words.data()) + config->dwStringOffset;
    const auto settings = DecodeDeviceConfig({bytes, config->dwStringSize});
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->speaker_volume, c.expected_volume);
    EXPECT_EQ(settings->speaker_mode, c.expected_mode);
    EXPECT_EQ(settings->options, c.expected_options);
  }
}

TEST_F(LineActivationTest, LineClosedByTheServiceIsReported) {
  ASSERT_EQ(phone_->LineActive(0, true), 0);
  events_.clear();
  // Removing the lab device closes the line from the service's side. The component reports this
  // with parameter 0, unlike its own close.
  labs_[0]->Remove();
  ASSERT_TRUE(WaitUntil([&] { return !events_.empty(); }));
  EXPECT_EQ(events_, (std::vector<Event>{Line(lsDeactivated, 0)}));
  EXPECT_FALSE(phone_->IsActive());
  EXPECT_EQ(phone_->TapiState(), tsInitialised);
}

// Closing with a live call first raises a "before" event naming the call, then the deactivation.
// Destroying the component while a line is open raises no events at all.
TEST_F(LineActivationTest, ClosingWarnsOfLiveCallsAndDestructionRaisesNothing) {
  const int call = ConnectedCall(mmData);
  ASSERT_NE(call, 0);
  events_.clear();
  EXPECT_EQ(phone_->LineActive(0, false), 0);
  EXPECT_EQ(events_, (std::vector<Event>{{"before", 0, 0, 0, call}, Line(lsDeactivated, 1)}));
  // Closing the line ends its calls but leaves them in the list.
  EXPECT_EQ(phone_->NumberOfActiveCalls(), 1);

  ASSERT_EQ(phone_->LineActive(0, true), 0);
  events_.clear();
  phone_.reset();
  EXPECT_TRUE(events_.empty());
}

}  // namespace
}  // namespace telvora::telephony::test
