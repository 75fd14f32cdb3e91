// Answering, picking up, ring counting, hold and the transfers of a call on
// the lab line, each operation's checks in their order, and what the calls
// report on the way.

#include <algorithm>

#include "support/telephony/tel_phone_fixture.h"

namespace telvora::telephony::test {
namespace {

using namespace tapi;
using std::chrono::milliseconds;

class CallFeaturesTest : public TelPhoneFixture {
 protected:
  // An incoming call offered on the open line; its handle once the
  // component has seen it.
  int OfferedCall() {
    CallDetails details;
    // The ADDRESS flag makes the caller number part of the offered call's party data.
    details.caller.flags = LINECALLPARTYID_ADDRESS;
    details.caller.number = "02155512345";
    const HCALL call = labs_[0]->Offer(details);
    // EXPECT rather than ASSERT, so the helper still returns the handle (possibly 0) for the
    // caller to check.
    EXPECT_NE(call, 0u);
    // Returns only after the component has reported csOffering for this exact handle; the
    // component's events carry handles as int.
    EXPECT_TRUE(WaitUntil([&] { return HasEvent(Call(csOffering, 0, 0, static_cast<int>(call))); }));
    return static_cast<int>(call);
  }

  bool LogHas(const std::string& entry) const {
    // Entries must match whole, so "Answer" does not match "AnswerX".
    const auto log = labs_[0]->Log();
    return std::find(log.begin(), log.end(), entry) != log.end();
  }

  int CountOf(TCallState state) const {
    // Counts only call-state events, so ring counts ignore line events.
    const auto calls = CallEvents();
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const Event& e) { return e.state == state; }));
  }
};

TEST_F(CallFeaturesTest, OperationsCheckTheLineFirst) {
  const std::function<int()> ops[] = {
      [&] { return phone_->Answer(0); },        [&] { return phone_->PickUp(0); },
      [&] { return phone_->Hold(); },           [&] { return phone_->Unhold(); },
      [&] { return phone_->Transfer("200"); },  [&] { return phone_->TransferAToB(1, 2); },
      [&] { return phone_->CreateConferenceCall(1, 2, 0); }, [&] { return phone_->ConsultCallComplete(); },
  };
  // With the line closed, every operation, even those that need a call, reports kResultNotActive:
  // the line check comes first.
  for (const auto& op : ops) EXPECT_EQ(op(), kResultNotActive);
  // Without a connected call, the line open: 161 (or, for answering, 110).
  ASSERT_EQ(phone_->LineActive(0, true), 0);
  // Answering with no offered call gives kResultNotOffered, not the disconnected code the others
  // give.
  EXPECT_EQ(phone_->Answer(0), kResultNotOffered);
  EXPECT_EQ(phone_->Hold(), kResultAlreadyDisconnected);
  EXPECT_EQ(phone_->Unhold(), kResultAlreadyDisconnected);
  EXPECT_EQ(phone_->Transfer("200"), kResultAlreadyDisconnected);
  EXPECT_EQ(phone_->TransferAToB(1, 2), kResultAlreadyDisconnected);
  EXPECT_EQ(phone_->CreateConferenceCall(1, 2, 0), kResultAlreadyDisconnected);
  EXPECT_EQ(phone_->ConsultCallDialNumber(true, "300"), kResultAlreadyDisconnected);
  EXPECT_EQ(phone_->GenerateDTMFDigits("123"), kResultAlreadyDisconnected);
  EXPECT_EQ(phone_->MonitorTones(1, 100, 440, 0, 0), kResultAlreadyDisconnected);
  EXPECT_EQ(phone_->Passthrough(true), kResultAlreadyDisconnected);
  // The consultation operations check for a consultation instead of a connected call.
  EXPECT_EQ(phone_->ConsultCallComplete(), kResultNoConsultation);
  EXPECT_EQ(phone_->ConsultCallCancel(), kResultNoConsultation);
}

TEST_F(CallFeaturesTest, ChecksComeInTheirOrder) {
  const int call = ConnectedCall();
  ASSERT_NE(call, 0);
  // A pending drop on the current call: "not connected" comes before
  // "request pending".
  labs_[0]->QueueReply(LabOp::kDrop, {0, 0, 60, false});
  ASSERT_EQ(phone_->Hangup(), 0);
  // The call already counts as not connected, and that check beats "request pending".
  EXPECT_EQ(phone_->Hold(), kResultAlreadyDisconnected);
  EXPECT_EQ(phone_->Transfer("200"), kResultAlreadyDisconnected);
  EXPECT_EQ(phone_->Passthrough(true), kResultAlreadyDisconnected);
  EXPECT_EQ(phone_->ConsultCallDialNumber(true, "300"), kResultAlreadyDisconnected);
  // The held-back drop must finish before the second part starts from no active calls.
  ASSERT_TRUE(WaitUntil([&] { return phone_->NumberOfActiveCalls() == 0; }));

  // A call still connected on a line that closed: "line not open" first.
  events_.clear();
  const int second = ConnectedCall();
  ASSERT_NE(second, 0);
  labs_[0]->QueueReply(LabOp::kHold, {0, 0, 0, true});
  ASSERT_EQ(phone_->Hold(), 0);
  // The line closes while the lab keeps the call connected, as IsConnected confirms next.
  ASSERT_EQ(phone_->LineActive(0, false), 0);
  ASSERT_TRUE(phone_->IsConnected());
  // Every operation now stops at the line check, even Answer and PickUp, which would otherwise
  // check for an offered call.
  EXPECT_EQ(phone_->Hold(), kResultNotActive);
  EXPECT_EQ(phone_->Unhold(), kResultNotActive);
  EXPECT_EQ(phone_->Transfer("200"), kResultNotActive);
  EXPECT_EQ(phone_->TransferAToB(second, second), kResultNotActive);
  EXPECT_EQ(phone_->Answer(0), kResultNotActive);
  EXPECT_EQ(phone_->PickUp(0), kResultNotActive);
  EXPECT_EQ(phone_->ConsultCallComplete(), kResultNotActive);
}

TEST_F(CallFeaturesTest, ASingleCallHearsTheRingWhateverItsState) {
  const int call = ConnectedCall();
  ASSERT_NE(call, 0);
  events_.clear();
  // With a single call, the ring is reported on it although it is connected, not offering.
  labs_[0]->Ring(1);
  ASSERT_TRUE(WaitUntil([&] { return CountOf(csRing) == 1; }));
  EXPECT_EQ(CallEvents(), (std::vector<Event>{Call(csRing, 1, 0, call)}));
}

TEST_F(CallFeaturesTest, FaxCallIsAnsweredByTheFaxLayerInPassthrough) {
  phone_->SetMediaMode(mmFax);
  ASSERT_EQ(phone_->LineActive(0, true), 0);
  const int call = OfferedCall();
  // In fax mode answering never calls lineAnswer; the call is switched to passthrough bearer at a
  // fixed 19200 rate for the fax layer to take over.
  ASSERT_EQ(phone_->Answer(3), 0);
  ASSERT_TRUE(WaitUntil([&] { return phone_->PendingRequestCount() == 0; }));
  EXPECT_FALSE(LogHas("Answer"));
  EXPECT_TRUE(LogHas("SetCallParams bearer=" + std::to_string(LINEBEARERMODE_PASSTHROUGH) + " rate=19200..19200"));
  EXPECT_TRUE(phone_->InPassthrough());
  // The fax layer picks the call up on the modem: it connects.
  labs_[0]->SetCallState(static_cast<HCALL>(call), LINECALLSTATE_CONNECTED);
  ASSERT_NE(WaitForCallState(csWaitingForFaxCommand), 0);
}

TEST_F(CallFeaturesTest, PickUpWhoseEmptyDialNeverCompletesIsHungUpAndReported) {
  // An 80 timeout bounds how long the never-completing dial may stay pending before the error
  // fires.
  phone_->SetTimeOut(80);
  ASSERT_EQ(phone_->LineActive(0, true), 0);
  labs_[0]->QueueReply(LabOp::kDial, {0, 0, 0, true});
  ASSERT_EQ(phone_->PickUp(0), 0);
  const int call = WaitForCallState(csDialTone);
  ASSERT_NE(call, 0);
  // On time-out the call gets csError with kResultTimeOut; then it is dropped, passing
  // csWaitingDisconnection, with a Drop logged.
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(Call(csError, kResultTimeOut, 0, call)); }));
  ASSERT_TRUE(WaitUntil([&] { return phone_->NumberOfActiveCalls() == 0; }));
  EXPECT_TRUE(HasEvent(Call(csWaitingDisconnection, 0, 0, call)));
  EXPECT_TRUE(LogHas("Drop"));
}

TEST_F(CallFeaturesTest, RingsCountFromTheInitialRingNumberAndAnswerConnectsWithItsCallParam) {
  // Counting starts at 3, so the lab's rings 1 and 2 arrive as 3 and 4.
  phone_->SetInitialRingNumber(3);
  ASSERT_EQ(phone_->LineActive(0, true), 0);
  const int call = OfferedCall();
  labs_[0]->Ring(1);
  labs_[0]->Ring(2);
  ASSERT_TRUE(WaitUntil([&] { return CountOf(csRing) == 2; }));
  EXPECT_TRUE(HasEvent(Call(csRing, 3, 0, call)));
  EXPECT_TRUE(HasEvent(Call(csRing, 4, 0, call)));
  EXPECT_EQ(phone_->CurrentCall(), call);

  // An answer still pending refuses a second one.
  labs_[0]->QueueReply(LabOp::kAnswer, {0, 0, 40, false});
  EXPECT_EQ(phone_->Answer(7), 0);
  EXPECT_EQ(phone_->Answer(7), kResultRequestPending);
  EXPECT_EQ(phone_->PickUp(7), kResultRequestPending);
  ASSERT_NE(WaitForCallState(csConnected), 0);
  // The connected event carries the answer's call parameter, 7, in its third field.
  EXPECT_TRUE(HasEvent(Call(csConnected, 0, 7, call)));
  // Once connected, Answer finds nothing offered while PickUp reports a call in progress.
  EXPECT_EQ(phone_->Answer(7), kResultNotOffered);
  EXPECT_EQ(phone_->PickUp(7), kResultCallInProgress);
}

TEST_F(CallFeaturesTest, AnswerFailuresMapToTheirCodes) {
  ASSERT_EQ(phone_->LineActive(0, true), 0);
  OfferedCall();
  // Each refusal is returned by Answer at once, mapped to the component's own code.
  const std::pair<LONG, int> cases[] = {
      {LINEERR_CALLUNAVAIL, kResultLineUnavailable},
      {LINEERR_NOTOWNER, kResultNotOwner},
      {LINEERR_OPERATIONFAILED, kResultAnswerFailed},
  };
  for (const auto& [error, code] : cases) {
    labs_[0]->QueueReply(LabOp::kAnswer, {error, 0, 0, false});
    EXPECT_EQ(phone_->Answer(0), code);
  }
  // Refused answers leave no pending request behind.
  EXPECT_EQ(phone_->PendingRequestCount(), 0);
}

TEST_F(CallFeaturesTest, PickUpAnswersARingingCall) {
  ASSERT_EQ(phone_->LineActive(0, true), 0);
  const int call = OfferedCall();
  labs_[0]->Ring(1);
  ASSERT_TRUE(WaitUntil([&] { return CountOf(csRing) == 1; }));
  // With an offered, ringing call, PickUp answers it (Answer appears in the log) and passes its
  // parameter 5 on to the connected event.
  EXPECT_EQ(phone_->PickUp(5), 0);
  ASSERT_NE(WaitForCallState(csConnected), 0);
  EXPECT_TRUE(HasEvent(Call(csConnected, 0, 5, call)));
  EXPECT_TRUE(LogHas("Answer"));
}

TEST_F(CallFeaturesTest, PickUpWithoutOfferedCallGoesOffHookWithoutReportingDialing) {
  phone_->SetWaitForDialTone(true);
  ASSERT_EQ(phone_->LineActive(0, true), 0);
  ASSERT_EQ(phone_->PickUp(4), 0);
  const int call = WaitForCallState(csDialTone);
  ASSERT_NE(call, 0);
  // The dial must be logged and its request finished before checking what was not reported.
  ASSERT_TRUE(WaitUntil([&] { return LogHas("Dial ") && phone_->PendingRequestCount() == 0; }));
  // 40 ms more pumping lets any late dialing state arrive before it is counted.
  Pump(milliseconds(40));
  // Neither the "W" of waiting for the dial tone nor a dialing state.
  const auto log = labs_[0]->Log();
  // The log entry format is "MakeCall <number> ...", so the double space means an empty number,
  // with no "W" even though waiting for the dial tone is set.
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& e) { return e.rfind("MakeCall  ", 0) == 0; }));
  EXPECT_EQ(CountOf(csDialing), 0);
  EXPECT_EQ(phone_->NumberOfActiveCalls(), 1);
  EXPECT_EQ(phone_->CurrentCall(), call);

  // A failed make-call of a pick-up is a line error.
  ASSERT_EQ(phone_->Hangup(), 0);
  ASSERT_TRUE(WaitUntil([&] { return phone_->NumberOfActiveCalls() == 0; }));
  events_.clear();
  // The make-call is accepted but its later reply fails; a pick-up reports that as a line error
  // with kResultTimeOut rather than a call error.
  labs_[0]->QueueReply(LabOp::kMakeCall, {0, LINEERR_CALLUNAVAIL, 0, false});
  ASSERT_EQ(phone_->PickUp(0), 0);
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(Line(lsError, kResultTimeOut)); }));
}

// The make-call's reply may come before the call's first state, and the
// service refuses to dial a call that has none: the pick-up's dial waits for
// the dial tone instead of failing.
TEST_F(CallFeaturesTest, PickUpWhoseDialToneComesAfterTheReplyStillGoesOffHook) {
  ASSERT_EQ(phone_->LineActive(0, true), 0);
  // The dial tone comes 150 after the make-call's reply, so the dial must wait for the call's
  // first state instead of failing.
  labs_[0]->SetDialToneDelay(150);
  ASSERT_EQ(phone_->PickUp(0), 0);
  const int call = WaitForCallState(csDialTone);
  ASSERT_NE(call, 0);
  ASSERT_TRUE(WaitUntil([&] { return LogHas("Dial ") && phone_->PendingRequestCount() == 0; }));
  // No time-out line error appears, unlike the failed make-call above.
  EXPECT_FALSE(HasEvent(Line(lsError, kResultTimeOut)));
  EXPECT_EQ(CountOf(csDialing), 0);
  EXPECT_EQ(phone_->NumberOfActiveCalls(), 1);
}

TEST_F(CallFeaturesTest, HoldAndUnholdReportOnHoldThenUnholdAndTheCallStaysConnected) {
  const int call = ConnectedCall();
  ASSERT_NE(call, 0);
  events_.clear();
  // A 30 delay keeps the hold pending for the next two checks.
  labs_[0]->QueueReply(LabOp::kHold, {0, 0, 30, false});
  ASSERT_EQ(phone_->Hold(), 0);
  // While the hold is pending, both another hold and a transfer are refused as pending.
  EXPECT_EQ(phone_->Hold(), kResultRequestPending);
  EXPECT_EQ(phone_->Transfer("200"), kResultRequestPending);
  ASSERT_NE(WaitForCallState(csOnHold), 0);
  // A call on hold still counts as connected.
  EXPECT_TRUE(phone_->IsConnected());
  ASSERT_TRUE(WaitUntil([&] { return phone_->PendingRequestCount() == 0; }));
  ASSERT_EQ(phone_->Unhold(), 0);
  ASSERT_NE(WaitForCallState(csUnhold), 0);
  // Exactly two events: csOnHold, then csUnhold, and no connected state in between.
  EXPECT_EQ(CallEvents(), (std::vector<Event>{Call(csOnHold, 0, 0, call), Call(csUnhold, 0, 0, call)}));
  EXPECT_TRUE(phone_->IsConnected());
  TCallState state = csError;
  // Call index 0 reports csUnhold as its state, not csConnected.
  ASSERT_EQ(phone_->GetCallState(0, state), 0);
  EXPECT_EQ(state, csUnhold);

  // Immediate refusals of the hold map to these codes and leave the call as it was.
  const std::pair<LONG, int> cases[] = {{LINEERR_RESOURCEUNAVAIL, kResultAllocated},
                                        {LINEERR_INVALMEDIAMODE, kResultMediaMode},
                                        {LINEERR_OPERATIONFAILED, kResultCallFailed}};
  for (const auto& [error, code] : cases) {
    labs_[0]->QueueReply(LabOp::kHold, {error, 0, 0, false});
    EXPECT_EQ(phone_->Hold(), code);
  }
  // A hold the exchange refuses later is an error of the call.
  events_.clear();
  // This reply is accepted first and fails afterwards, so Hold returns 0 and the failure arrives
  // as csError with kResultCallFailed.
  labs_[0]->QueueReply(LabOp::kHold, {0, LINEERR_OPERATIONFAILED, 0, false});
  ASSERT_EQ(phone_->Hold(), 0);
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(Call(csError, kResultCallFailed, 0, call)); }));
}

TEST_F(CallFeaturesTest, BlindTransferHandsTheCallAwayWithoutARemoteHangUp) {
  const int call = ConnectedCall();
  ASSERT_NE(call, 0);
  events_.clear();
  // The refused transfer of "x" maps LINEERR_INVALADDRESS to kResultInvalidNumber and leaves the
  // call in place for the next transfer.
  labs_[0]->QueueReply(LabOp::kBlindTransfer, {LINEERR_INVALADDRESS, 0, 0, false});
  EXPECT_EQ(phone_->Transfer("x"), kResultInvalidNumber);
  ASSERT_EQ(phone_->Transfer("200"), 0);
  ASSERT_TRUE(WaitUntil([&] { return phone_->NumberOfActiveCalls() == 0; }));
  EXPECT_TRUE(LogHas("BlindTransfer 200"));
  // The call ends with csDisconnected alone; no csRemotePartyDisconnected is reported for a
  // handed-away call.
  EXPECT_EQ(CallEvents(), (std::vector<Event>{Call(csDisconnected, 0, 0, call)}));
}

TEST_F(CallFeaturesTest, TransferAToBJoinsTwoConnectedCalls) {
  const int a = ConnectedCall();
  ASSERT_NE(a, 0);
  events_.clear();
  ASSERT_EQ(phone_->DialNumber("5550002", 0), 0);
  const int b = WaitForCallState(csConnected);
  ASSERT_NE(b, 0);
  // A handle that matches no call, on either side, is refused as already disconnected.
  EXPECT_EQ(phone_->TransferAToB(a, b + 1000), kResultAlreadyDisconnected);
  EXPECT_EQ(phone_->TransferAToB(b + 1000, b), kResultAlreadyDisconnected);
  events_.clear();
  ASSERT_EQ(phone_->TransferAToB(a, b), 0);
  // A second transfer of the same pair is refused while the first is pending.
  EXPECT_EQ(phone_->TransferAToB(a, b), kResultRequestPending);
  ASSERT_TRUE(WaitUntil([&] { return phone_->NumberOfActiveCalls() == 0; }));
  EXPECT_TRUE(LogHas("CompleteTransfer transfer"));
  // Both calls leave through csDisconnected, never as remote hang-ups.
  EXPECT_EQ(CountOf(csRemotePartyDisconnected), 0);
  EXPECT_TRUE(HasEvent(Call(csDisconnected, 0, 0, a)));
  EXPECT_TRUE(HasEvent(Call(csDisconnected, 0, 0, b)));
}

TEST_F(CallFeaturesTest, ConferenceOfTwoCallsJoinsTheListWithItsCallParam) {
  const int a = ConnectedCall();
  ASSERT_NE(a, 0);
  ASSERT_EQ(phone_->DialNumber("5550002", 0), 0);
  // Events are cleared after the dial and again after b connects, so the second WaitForCallState
  // finds the conference, not a or b.
  events_.clear();
  const int b = WaitForCallState(csConnected);
  ASSERT_NE(b, 0);
  events_.clear();
  ASSERT_EQ(phone_->CreateConferenceCall(a, b, 9), 0);
  // Both joined calls report csInConference before the conference call connects.
  ASSERT_TRUE(WaitUntil([&] { return CountOf(csInConference) == 2; }));
  const int conference = WaitForCallState(csConnected);
  ASSERT_NE(conference, 0);
  EXPECT_NE(conference, a);
  EXPECT_NE(conference, b);
  // The conference's connected event carries the conference parameter 9.
  EXPECT_TRUE(HasEvent(Call(csConnected, 1, 9, conference)));
  // a and b stay in the list beside the conference call: three in all.
  EXPECT_EQ(phone_->NumberOfActiveCalls(), 3);
  EXPECT_TRUE(phone_->IsCallConnected(a));
  EXPECT_TRUE(phone_->IsCallConnected(b));
}

TEST_F(CallFeaturesTest, DigitsAreGeneratedAndDetectedAndTonesMonitored) {
  std::vector<std::pair<char, int>> digits;
  std::vector<std::pair<int, int>> tones;
  phone_->OnDigitDetected = [&](TSender, char d, int call) { digits.emplace_back(d, call); };
  phone_->OnToneDetected = [&](TSender, int ref, int call) { tones.emplace_back(ref, call); };
  const int call = ConnectedCall();
  ASSERT_NE(call, 0);
  EXPECT_EQ(phone_->GenerateDTMFDigits("12#"), 0);
  EXPECT_TRUE(LogHas("GenerateDigits 12# mode=" + std::to_string(LINEDIGITMODE_DTMF)));
  // 'X' is no DTMF digit and is refused with kResultFailed; the queued LINEERR_RESOURCEUNAVAIL
  // reply then applies to the "5" request.
  EXPECT_EQ(phone_->GenerateDTMFDigits("12X"), kResultFailed);
  labs_[0]->QueueReply(LabOp::kGenerateDigits, {LINEERR_RESOURCEUNAVAIL, 0, 0, false});
  EXPECT_EQ(phone_->GenerateDTMFDigits("5"), kResultAllocated);

  labs_[0]->Digit(static_cast<HCALL>(call), '7');
  ASSERT_TRUE(WaitUntil([&] { return !digits.empty(); }));
  EXPECT_EQ(digits, (std::vector<std::pair<char, int>>{{'7', call}}));

  // Unwatched tones are not heard; a watched one comes with its RefNum.
  labs_[0]->Tone(static_cast<HCALL>(call), 0);
  // The RefNum 77 given here is what OnToneDetected reports.
  ASSERT_EQ(phone_->MonitorTones(77, 200, 440, 350, 0), 0);
  labs_[0]->Tone(static_cast<HCALL>(call), 0);
  ASSERT_TRUE(WaitUntil([&] { return !tones.empty(); }));
  ASSERT_EQ(phone_->MonitorTonesCancel(), 0);
  // After the cancel, this third tone is ignored; 30 ms of pumping gives it time to arrive before
  // the list is checked.
  labs_[0]->Tone(static_cast<HCALL>(call), 0);
  Pump(milliseconds(30));
  EXPECT_EQ(tones, (std::vector<std::pair<int, int>>{{77, call}}));
}

TEST_F(CallFeaturesTest, FaxTonesWithinThreeSecondsOfAReportAreDropped) {
  std::int64_t now = 100000;
  // The component reads time from this clock, so each step sets the exact millisecond.
  phone_->SetMillisecondClock([&] { return now; });
  std::vector<int> faxes;
  phone_->OnFaxToneDetected = [&](TSender, int call) { faxes.push_back(call); };
  const int call = ConnectedCall();
  ASSERT_NE(call, 0);
  struct Step {
    std::int64_t at;
    std::size_t reports;
  };
  // 1 s after a report: dropped; 3 s after it: still dropped; just over 3 s:
  // reported, and the quiet period counts from there.
  const Step steps[] = {{100000, 1}, {101000, 1}, {103000, 1}, {103001, 2}, {104000, 2}, {106002, 3}};
  for (const Step& s : steps) {
    now = s.at;
    labs_[0]->Media(static_cast<HCALL>(call), LINEMEDIAMODE_G3FAX);
    // 15 ms of pumping lets the media event reach the handler before the count is checked.
    Pump(milliseconds(15));
    EXPECT_EQ(faxes.size(), s.reports) << "at " << s.at;
  }
}

}  // namespace
}  // namespace telvora::telephony::test
