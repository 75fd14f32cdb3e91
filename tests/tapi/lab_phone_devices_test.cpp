// Phone devices over the lab phone: capabilities, hook switches with their
// replies and state notifications, volume, gain, ringer, lamps, display, and
// the refusals of what the phone lacks.

#include <cstring>

#include "support/tapi/tapi_test_support.h"

namespace telvora::tapi::test {
namespace {

// Every test starts with the phone API at version 2.2, exactly one phone, that phone opened as
// owner in handle_, and state messages asked for only handset and speaker hook switch, display,
// lamp and ring mode. Tests rely on that set: the volume test expects no volume or gain messages
// because those bits are left out here.
class LabPhoneTest : public LabFixture {
 protected:
  void SetUp() override {
    LabFixture::SetUp();
    DWORD version = kApiVersion22;
    ASSERT_EQ(phoneInitializeExW(&phone_app_, nullptr, &Recorder::Callback, nullptr, &phones_, &version, nullptr), 0);
    ASSERT_EQ(phones_, 1u);
    // The instance value given here comes back in each callback for this handle; the hook switch
    // test checks it on the first reply.
    ASSERT_EQ(phoneOpen(phone_app_, 0, &handle_, kApiVersion22, 0, 0x66, PHONEPRIVILEGE_OWNER), 0);
    ASSERT_EQ(phoneSetStatusMessages(handle_, PHONESTATE_HANDSETHOOKSWITCH | PHONESTATE_SPEAKERHOOKSWITCH |
                                                 PHONESTATE_DISPLAY | PHONESTATE_LAMP | PHONESTATE_RINGMODE,
                                     0, 0),
              0);
  }
  void TearDown() override {
    // Shutting down the app runs before the base TearDown, the reverse of SetUp's order.
    phoneShutdown(phone_app_);
    LabFixture::TearDown();
  }
  // Waits for the reply of an asynchronous phone request and returns it.
  LONG Reply(LONG request) {
    // A zero or negative value is not a request ID but a synchronous result or error, so it is
    // returned without waiting. A test can then wrap any call in Reply whether it fails at once or
    // later.
    if (request <= 0) return request;
    // ReplyTo is asked for a PHONE_REPLY only, so a reply of another kind with the same ID is not
    // taken for this one.
    WaitUntil([&] { return Recorder::Get().ReplyTo(request, PHONE_REPLY) != nullptr; });
    return ReplyResult(Recorder::Get().ReplyTo(request, PHONE_REPLY));
  }
  // The buffer gives the API 512 bytes of room, but only the fixed PHONESTATUS part is copied out.
  // EXPECT is used rather than ASSERT because gtest's fatal asserts cannot sit in a function that
  // returns a value.
  PHONESTATUS Status() {
    std::vector<std::uint8_t> buf(512);
    auto* s = reinterpret_cast<PHONESTATUS*>(buf.data());
    s->dwTotalSize = 512;
    EXPECT_EQ(phoneGetStatus(handle_, s), 0);
    return *s;
  }

  // Gives tests the lab device itself, to act from the device side (ReplaceHandset, QueueReply,
  // Remove) rather than through the API.
  LabPhone* lab_phone() { return phone_; }
  HPHONEAPP phone_app_ = 0;
  DWORD phones_ = 0;
  HPHONE handle_ = 0;
};

TEST_F(LabPhoneTest, CapabilitiesDescribeTheLabPhone) {
  std::vector<std::uint8_t> buf(512);
  auto* caps = reinterpret_cast<PHONECAPS*>(buf.data());
  caps->dwTotalSize = 512;
  ASSERT_EQ(phoneGetDevCaps(phone_app_, 0, kApiVersion22, 0, caps), 0);
  EXPECT_EQ(caps->dwHookSwitchDevs, PHONEHOOKSWITCHDEV_HANDSET | PHONEHOOKSWITCHDEV_SPEAKER);
  EXPECT_EQ(caps->dwHandsetHookSwitchModes, 0x0Fu);
  EXPECT_EQ(caps->dwDisplayNumRows, 2u);
  EXPECT_EQ(caps->dwDisplayNumColumns, 16u);
  EXPECT_EQ(caps->dwNumRingModes, 3u);
  EXPECT_EQ(caps->dwNumButtonLamps, 4u);
  EXPECT_EQ(caps->dwStringFormat, STRINGFORMAT_UNICODE);
  DWORD version = 0;
  PHONEEXTENSIONID ext{};
  // The lab phone accepts the range 1.3 to 2.2 and settles on the top of it. Device 1 does not
  // exist because SetUp found exactly one phone.
  EXPECT_EQ(phoneNegotiateAPIVersion(phone_app_, 0, kApiVersion13, kApiVersion22, &version, &ext), 0);
  EXPECT_EQ(version, kApiVersion22);
  EXPECT_EQ(phoneNegotiateAPIVersion(phone_app_, 1, kApiVersion13, kApiVersion22, &version, &ext),
            PHONEERR_BADDEVICEID);
  EXPECT_EQ(phoneGetDevCaps(phone_app_, 1, kApiVersion22, 0, caps), PHONEERR_BADDEVICEID);
}

TEST_F(LabPhoneTest, HookSwitchRepliesThenReportsTheNewState) {
  const LONG request = phoneSetHookSwitch(handle_, PHONEHOOKSWITCHDEV_HANDSET, PHONEHOOKSWITCHMODE_MICSPEAKER);
  ASSERT_GT(request, 0);
  EXPECT_EQ(Reply(request), 0);
  // The state message may arrive after the reply, so it is waited for separately. The index checks
  // below then rely on the reply being recorded first.
  ASSERT_TRUE(WaitUntil([] { return !Recorder::Get().Of(PHONE_STATE).empty(); }));
  const auto all = Recorder::Get().All();
  EXPECT_EQ(all[0].message, PHONE_REPLY);
  EXPECT_EQ(all[0].instance, 0x66u);
  EXPECT_EQ(all[1].message, PHONE_STATE);
  EXPECT_EQ(all[1].p1, PHONESTATE_HANDSETHOOKSWITCH);
  EXPECT_EQ(all[1].p2, PHONEHOOKSWITCHMODE_MICSPEAKER);
  EXPECT_EQ(Status().dwHandsetHookSwitchMode, PHONEHOOKSWITCHMODE_MICSPEAKER);
  DWORD off_hook = 0;
  EXPECT_EQ(phoneGetHookSwitch(handle_, &off_hook), 0);
  EXPECT_EQ(off_hook, PHONEHOOKSWITCHDEV_HANDSET);

  // The user puts the handset down.
  lab_phone()->ReplaceHandset();
  // The second PHONE_STATE is the one caused by ReplaceHandset, not by any request.
  ASSERT_TRUE(WaitUntil([] { return Recorder::Get().Of(PHONE_STATE).size() == 2; }));
  EXPECT_EQ(Status().dwHandsetHookSwitchMode, PHONEHOOKSWITCHMODE_ONHOOK);

  // A refused change: the error in the reply, nothing changed.
  lab_phone()->QueueReply({0, PHONEERR_OPERATIONFAILED});
  // QueueReply makes the next asynchronous request fail only in its reply: phoneSetHookSwitch
  // still returns a request ID, and Reply then yields the error.
  EXPECT_EQ(Reply(phoneSetHookSwitch(handle_, PHONEHOOKSWITCHDEV_SPEAKER, PHONEHOOKSWITCHMODE_SPEAKER)),
            PHONEERR_OPERATIONFAILED);
  EXPECT_EQ(Status().dwSpeakerHookSwitchMode, PHONEHOOKSWITCHMODE_ONHOOK);

  // The headset is not among dwHookSwitchDevs (handset and speaker), so the refusal is synchronous
  // and no request is made.
  EXPECT_EQ(phoneSetHookSwitch(handle_, PHONEHOOKSWITCHDEV_HEADSET, PHONEHOOKSWITCHMODE_MIC),
            PHONEERR_INVALHOOKSWITCHDEV);
  // Two modes at once are refused; a hook switch takes one mode per call.
  EXPECT_EQ(phoneSetHookSwitch(handle_, PHONEHOOKSWITCHDEV_HANDSET, PHONEHOOKSWITCHMODE_MIC | PHONEHOOKSWITCHMODE_SPEAKER),
            PHONEERR_INVALHOOKSWITCHMODE);
}

TEST_F(LabPhoneTest, VolumeGainRingLampAndDisplay) {
  // Volume and gain answer synchronously with 0, while ring, lamp and display go through Reply as
  // asynchronous requests.
  EXPECT_EQ(phoneSetVolume(handle_, PHONEHOOKSWITCHDEV_HANDSET, 32768), 0);
  EXPECT_EQ(phoneSetGain(handle_, PHONEHOOKSWITCHDEV_SPEAKER, 70000), 0);  // above the range: the top
  EXPECT_EQ(phoneSetVolume(handle_, PHONEHOOKSWITCHDEV_HEADSET, 1), PHONEERR_INVALHOOKSWITCHDEV);
  EXPECT_EQ(Reply(phoneSetRing(handle_, 2, 1000)), 0);
  // Mode 2 is accepted and mode 4 refused against the three ring modes in the capabilities.
  EXPECT_EQ(phoneSetRing(handle_, 4, 1000), PHONEERR_INVALRINGMODE);
  EXPECT_EQ(Reply(phoneSetLamp(handle_, 3, PHONELAMPMODE_FLASH)), 0);
  // Four lamps give IDs 0 to 3, so 3 is accepted and 4 refused.
  EXPECT_EQ(phoneSetLamp(handle_, 4, PHONELAMPMODE_FLASH), PHONEERR_INVALBUTTONLAMPID);
  EXPECT_EQ(phoneSetLamp(handle_, 0, 0x100), PHONEERR_INVALLAMPMODE);
  EXPECT_EQ(Reply(phoneSetDisplay(handle_, 1, 14, "Hello", 5)), 0);
  // A two-row display has rows 0 and 1, so row 2 is refused outright.
  EXPECT_EQ(phoneSetDisplay(handle_, 2, 0, "x", 1), PHONEERR_INVALPARAM);

  const PHONESTATUS status = Status();
  EXPECT_EQ(status.dwHandsetVolume, 32768u);
  // The gain of 70000 set above reads back as 0xFFFF.
  EXPECT_EQ(status.dwSpeakerGain, 0xFFFFu);
  DWORD mode = 0, volume = 0;
  EXPECT_EQ(phoneGetRing(handle_, &mode, &volume), 0);
  EXPECT_EQ(mode, 2u);
  EXPECT_EQ(volume, 1000u);
  EXPECT_EQ(phoneGetLamp(handle_, 3, &mode), 0);
  EXPECT_EQ(mode, PHONELAMPMODE_FLASH);

  std::vector<std::uint8_t> buf(128);
  auto* display = reinterpret_cast<VARSTRING*>(buf.data());
  display->dwTotalSize = 128;
  ASSERT_EQ(phoneGetDisplay(handle_, display), 0);
  // Two rows of 16 columns make 32 bytes, one per cell, with no terminator.
  ASSERT_EQ(display->dwStringSize, 32u);
  const std::string text(reinterpret_cast<char*>(buf.data() + display->dwStringOffset), 32);
  // Row 1 column 14: "He" ends the display, the rest falls off.
  EXPECT_EQ(text.substr(30), "He");
  // Row 1 starts at byte 16, so column 14 is byte 30. Bytes 0 to 29, all of row 0 and the first 14
  // cells of row 1, stay blank.
  EXPECT_EQ(text.substr(0, 30), std::string(30, ' '));
  ASSERT_TRUE(WaitUntil([] {
    DWORD seen = 0;
    // Each change may come in its own message and in any order, so the p1 bits of all state
    // messages are ORed before checking.
    for (const Received& r : Recorder::Get().Of(PHONE_STATE)) seen |= static_cast<DWORD>(r.p1);
    return (seen & (PHONESTATE_RINGMODE | PHONESTATE_LAMP | PHONESTATE_DISPLAY)) ==
           (PHONESTATE_RINGMODE | PHONESTATE_LAMP | PHONESTATE_DISPLAY);
  }));
  // Volume and gain changes were not asked for in the status messages.
  for (const Received& r : Recorder::Get().Of(PHONE_STATE)) {
    EXPECT_EQ(r.p1 & (PHONESTATE_HANDSETVOLUME | PHONESTATE_SPEAKERGAIN), 0u);
  }
}

// A second owner is refused while handle_ owns the phone. A monitor may open but not change
// anything, and it counts in dwNumMonitors.
TEST_F(LabPhoneTest, MonitorsMayWatchButOnlyOneOwnerMayChange) {
  HPHONE second = 0;
  EXPECT_EQ(phoneOpen(phone_app_, 0, &second, kApiVersion22, 0, 0, PHONEPRIVILEGE_OWNER), PHONEERR_INUSE);
  ASSERT_EQ(phoneOpen(phone_app_, 0, &second, kApiVersion22, 0, 0, PHONEPRIVILEGE_MONITOR), 0);
  EXPECT_EQ(phoneSetLamp(second, 0, PHONELAMPMODE_STEADY), PHONEERR_NOTOWNER);
  EXPECT_EQ(Status().dwNumMonitors, 1u);
  EXPECT_EQ(phoneClose(second), 0);
  // A handle already closed is invalid on a second close.
  EXPECT_EQ(phoneClose(second), PHONEERR_INVALPHONEHANDLE);
  // An invalid privilege value is refused before anything is opened.
  EXPECT_EQ(phoneOpen(phone_app_, 0, &second, kApiVersion22, 0, 0, 3), PHONEERR_INVALPRIVILEGE);
}

TEST_F(LabPhoneTest, RemovedPhoneIsClosed) {
  lab_phone()->Remove();
  ASSERT_TRUE(WaitUntil([] { return !Recorder::Get().Of(PHONE_CLOSE).empty(); }));
  // The close notification names the handle the test opened.
  EXPECT_EQ(Recorder::Get().Of(PHONE_CLOSE)[0].device, handle_);
  EXPECT_EQ(phoneSetLamp(handle_, 0, PHONELAMPMODE_STEADY), PHONEERR_INVALPHONEHANDLE);
  // handle_ is cleared because it is no longer valid after PHONE_CLOSE.
  handle_ = 0;
}

}  // namespace
}  // namespace telvora::tapi::test
