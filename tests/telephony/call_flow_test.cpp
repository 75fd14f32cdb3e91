// Placing and ending calls on a lab line: the states a call goes through,
// the automatic drop, Hangup's results, the call queries and the
// notification window's messages.

#include <stdexcept>

#include "support/telephony/tel_phone_fixture.h"
#include "telephony/exception_handler.h"

namespace telvora::telephony::test {
namespace {

using namespace tapi;
using std::chrono::milliseconds;

using CallFlowTest = TelPhoneFixture;

// Matches whole entries of the given lab line's log.
bool LogHas(const LabLine* lab, const std::string& entry) {
  for (const std::string& e : lab->Log()) {
    if (e == entry) return true;
  }
  return false;
}

TEST_F(CallFlowTest, DataCallGoesThroughItsStatesAndLeavesTheListWhenIdle) {
  phone_->SetMediaMode(mmData);
  ASSERT_EQ(phone_->LineActive(0, true), 0);
  // The lab plays these states for the next outgoing call, in this order.
  labs_[0]->SetOutgoingProgress({{LINECALLSTATE_DIALTONE, LINEDIALTONEMODE_NORMAL, 2},
                                 {LINECALLSTATE_DIALING, 0, 2},
                                 {LINECALLSTATE_PROCEEDING, 0, 2},
                                 {LINECALLSTATE_RINGBACK, 0, 2},
                                 {LINECALLSTATE_CONNECTED, 0, 2}});
  events_.clear();
  ASSERT_EQ(phone_->DialNumber("5551234", 42), 0);
  // The make-call's reply has not arrived yet, so one request is pending right after DialNumber
  // returns.
  EXPECT_EQ(phone_->PendingRequestCount(), 1);
  const int call = WaitForCallState(csConnected);
  ASSERT_NE(call, 0);
  EXPECT_TRUE(LogHas(labs_[0], "MakeCall 5551234 media=16"));
  EXPECT_EQ(CallEvents(), (std::vector<Event>{Call(csDialTone, 0, 0, call), Call(csDialing, 0, 0, call),
                                              Call(csProceeding, 0, 0, call), Call(csRingBack, 0, 0, call),
                                              Call(csConnected, 1, 42, call)}));
  EXPECT_EQ(phone_->PendingRequestCount(), 0);
  EXPECT_TRUE(phone_->IsConnected());
  EXPECT_TRUE(phone_->IsCallConnected(call));
  EXPECT_EQ(phone_->NumberOfActiveCalls(), 1);
  TCallState state = csError;
  EXPECT_EQ(phone_->GetCallState(0, state), 0);
  EXPECT_EQ(state, csConnected);
  int handle = 0;
  EXPECT_EQ(phone_->GetCallHandle(0, handle), 0);
  EXPECT_EQ(handle, call);
  // With one call only index 0 exists; index 1 and -1 are bad arguments.
  EXPECT_EQ(phone_->GetCallState(1, state), kResultBadArgument);
  EXPECT_EQ(phone_->GetCallHandle(-1, handle), kResultBadArgument);
  int address = -1;
  EXPECT_EQ(phone_->GetAddressID(call, address), 0);
  EXPECT_EQ(address, 0);
  // An unknown handle gets kResultBadCallHandle, not kResultBadArgument.
  EXPECT_EQ(phone_->GetAddressID(call + 1000, address), kResultBadCallHandle);

  events_.clear();
  EXPECT_EQ(phone_->Hangup(), 0);
  // The "before" event for the call is delivered inside Hangup, ahead of any state change.
  EXPECT_EQ(events_.front(), (Event{"before", 0, 0, 0, call}));
  ASSERT_TRUE(WaitUntil([&] { return phone_->NumberOfActiveCalls() == 0; }));
  EXPECT_EQ(CallEvents(), (std::vector<Event>{Call(csWaitingDisconnection, 0, 0, call),
                                              Call(csDisconnected, 0, 0, call)}));
  EXPECT_FALSE(phone_->IsConnected());
  // Once nothing is pending, the request timer stops.
  EXPECT_TRUE(WaitUntil([&] { return !phone_->RequestTimerRunning(); }));
}

TEST_F(CallFlowTest, VoiceAndFaxConnectionsReportTheirOwnWay) {
  int call = ConnectedCall(mmVoice, 7);
  ASSERT_NE(call, 0);
  EXPECT_TRUE(HasEvent(Call(csConnected, 0, 7, call)));
  ASSERT_EQ(phone_->Hangup(), 0);
  ASSERT_TRUE(WaitUntil([&] { return phone_->NumberOfActiveCalls() == 0; }));
  // The line is closed before the media mode changes and then reopened in fax mode.
  ASSERT_EQ(phone_->LineActive(0, false), 0);

  events_.clear();
  phone_->SetMediaMode(mmFax);
  ASSERT_EQ(phone_->LineActive(0, true), 0);
  ASSERT_EQ(phone_->DialNumber("5551234", 7), 0);
  // An empty dial takes the line off hook; the fax layer dials through the
  // modem, and the call connects.
  call = WaitForCallState(csDialTone);
  ASSERT_NE(call, 0);
  labs_[0]->SetCallState(static_cast<HCALL>(call), LINECALLSTATE_CONNECTED);
  ASSERT_NE(WaitForCallState(csWaitingForFaxCommand), 0);
  EXPECT_TRUE(HasEvent(Call(csWaitingForFaxCommand, 0, 0, call)));
  // No connected event with the dial's parameter is sent for a fax call.
  EXPECT_FALSE(HasEvent(Call(csConnected, 0, 7, call)));
  // The recorded state stays connected.
  EXPECT_TRUE(phone_->IsConnected());
  EXPECT_TRUE(LogHas(labs_[0], "MakeCall  media=16"));
  // The number skipped by the empty dial goes to the fax layer as an ATD command ending in a
  // carriage return.
  EXPECT_EQ(phone_->FaxDialString(), "ATD5551234\r");
}

TEST_F(CallFlowTest, UnansweredOutcomesAreDroppedWithAutoDisconnect) {
  struct Case {
    const char* name;
    DWORD mode;
    TCallState state;
  };
  const Case cases[] = {
      {"busy", LINEDISCONNECTMODE_BUSY, csBusy},
      {"no dial tone", LINEDISCONNECTMODE_NODIALTONE, csNoDialTone},
  };
  ASSERT_EQ(phone_->LineActive(0, true), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lab dials, then disconnects with this mode.
    labs_[0]->SetOutgoingProgress({{LINECALLSTATE_DIALING, 0, 2}, {LINECALLSTATE_DISCONNECTED, c.mode, 2}});
    events_.clear();
    ASSERT_EQ(phone_->DialNumber("5551234", 0), 0);
    // The 1 ms wait inside WaitUntil polls the events instead of blocking on them.
    ASSERT_TRUE(WaitUntil([&] { return WaitForCallState(csDisconnected, milliseconds(1)) != 0; }));
    // Events were cleared before dialing, so the first event belongs to the new call.
    const int call = events_.front().call;
    // The outcome state comes first; then automatic disconnection drops the call through
    // csWaitingDisconnection.
    EXPECT_EQ(CallEvents(), (std::vector<Event>{Call(csDialing, 0, 0, call), Call(c.state, 0, 0, call),
                                                Call(csWaitingDisconnection, 0, 0, call),
                                                Call(csDisconnected, 0, 0, call)}));
    EXPECT_EQ(phone_->NumberOfActiveCalls(), 0);
  }
}

TEST_F(CallFlowTest, RemoteHangUpIsDroppedAtOnceOnlyWithAutoDisconnect) {
  const int call = ConnectedCall(mmData);
  ASSERT_NE(call, 0);
  events_.clear();
  // With automatic disconnection on, the remote hang-up is dropped at once, giving three events.
  labs_[0]->RemoteDisconnect(static_cast<HCALL>(call));
  ASSERT_NE(WaitForCallState(csDisconnected), 0);
  EXPECT_EQ(CallEvents(), (std::vector<Event>{Call(csRemotePartyDisconnected, 0, 0, call),
                                              Call(csWaitingDisconnection, 0, 0, call),
                                              Call(csDisconnected, 0, 0, call)}));

  // The automatic drop must finish before the setting changes.
  ASSERT_TRUE(WaitUntil([&] { return phone_->PendingRequestCount() == 0; }));
  phone_->SetAutoDisconnect(false);
  events_.clear();
  ASSERT_EQ(phone_->DialNumber("5551234", 0), 0);
  const int second = WaitForCallState(csConnected);
  ASSERT_NE(second, 0);
  events_.clear();
  labs_[0]->RemoteDisconnect(static_cast<HCALL>(second));
  ASSERT_NE(WaitForCallState(csRemotePartyDisconnected), 0);
  // 50 ms of pumping shows that no drop follows the remote hang-up.
  Pump(milliseconds(50));
  EXPECT_EQ(CallEvents(), (std::vector<Event>{Call(csRemotePartyDisconnected, 0, 0, second)}));
  TCallState state = csError;
  ASSERT_EQ(phone_->GetCallState(0, state), 0);
  EXPECT_EQ(state, csRemotePartyDisconnected);
  // A call whose remote party hung up no longer counts as connected, yet it stays in the list
  // until hung up here.
  EXPECT_FALSE(phone_->IsConnected());
  EXPECT_EQ(phone_->Hangup(), 0);
  ASSERT_NE(WaitForCallState(csDisconnected), 0);
  EXPECT_EQ(phone_->NumberOfActiveCalls(), 0);
}

TEST_F(CallFlowTest, HangupResultsWithoutACallAndTwice) {
  // Both with the line closed and with it open but holding no call, Hangup gives
  // kResultAlreadyDisconnected.
  EXPECT_EQ(phone_->Hangup(), kResultAlreadyDisconnected);
  ASSERT_EQ(phone_->LineActive(0, true), 0);
  EXPECT_EQ(phone_->Hangup(), kResultAlreadyDisconnected);

  const int call = ConnectedCall(mmData);
  ASSERT_NE(call, 0);
  // The drop's reply is held back: the call stays waiting for disconnection.
  labs_[0]->QueueReply(LabOp::kDrop, {0, 0, 300, false});
  events_.clear();
  EXPECT_EQ(phone_->Hangup(), 0);
  // A second Hangup while the drop is pending also returns 0 and adds no second
  // csWaitingDisconnection event.
  EXPECT_EQ(phone_->Hangup(), 0);
  EXPECT_EQ(CallEvents(), (std::vector<Event>{Call(csWaitingDisconnection, 0, 0, call)}));
  // A disconnection of a call being dropped is no remote hang-up.
  labs_[0]->RemoteDisconnect(static_cast<HCALL>(call));
  // The disconnection goes straight to csDisconnected because the call was already being dropped.
  ASSERT_NE(WaitForCallState(csDisconnected), 0);
  EXPECT_FALSE(HasEvent(Call(csRemotePartyDisconnected, 0, 0, call)));
  // The call is gone: nothing is left to hang up.
  ASSERT_TRUE(WaitUntil([&] { return phone_->PendingRequestCount() == 0; }));
  EXPECT_EQ(phone_->Hangup(), kResultAlreadyDisconnected);
}

TEST_F(CallFlowTest, HangupRightAfterDialingActsOnThePreviousCurrentCall) {
  ASSERT_EQ(phone_->LineActive(0, true), 0);
  // The make-call's reply is held back, so the new call has no state yet.
  labs_[0]->QueueReply(LabOp::kMakeCall, {0, 0, 100, false});
  ASSERT_EQ(phone_->DialNumber("5551234", 0), 0);
  // No state was reported for the new call yet: there is no current call.
  EXPECT_EQ(phone_->Hangup(), kResultAlreadyDisconnected);
  // The delayed make-call is still the one pending request.
  EXPECT_EQ(phone_->PendingRequestCount(), 1);
  ASSERT_NE(WaitForCallState(csConnected), 0);
}

TEST_F(CallFlowTest, DialNumberChecksTheLineAndTheAddressBeforeCallingTapi) {
  EXPECT_EQ(phone_->DialNumber("5551234", 0), kResultNotActive);
  ASSERT_EQ(phone_->LineActive(0, true), 0);
  // Address -1 is refused before any make-call, as the log check below shows.
  phone_->SetAddressID(-1);
  EXPECT_EQ(phone_->DialNumber("5551234", 0), kResultAddressId);
  for (const std::string& entry : labs_[0]->Log()) EXPECT_EQ(entry.rfind("MakeCall", 0), std::string::npos);
  EXPECT_EQ(phone_->PendingRequestCount(), 0);
  phone_->SetAddressID(0);
  phone_->SetWaitForDialTone(true);
  ASSERT_EQ(phone_->DialNumber("5551234", 0), 0);
  // Waiting for the dial tone puts a "W" before the number.
  EXPECT_TRUE(LogHas(labs_[0], "MakeCall W5551234 media=10"));
  EXPECT_EQ(phone_->LastCallParams().DialParams.dwWaitForDialtone, 4u);
}

TEST_F(CallFlowTest, DialRefusalsMapToResultCodesAndLeaveNoTrace) {
  struct Case {
    LONG error;
    int expected;
  };
  const Case cases[] = {
      {LINEERR_ALLOCATED, kResultAllocated},
      {LINEERR_RESOURCEUNAVAIL, kResultAllocated},
      {LINEERR_CALLUNAVAIL, kResultLineUnavailable},
      {LINEERR_INVALADDRESS, kResultInvalidNumber},
      {LINEERR_INVALADDRESSID, kResultAddressId},
      {LINEERR_INVALMEDIAMODE, kResultMediaMode},
      {LINEERR_OPERATIONFAILED, kResultCallFailed},
  };
  ASSERT_EQ(phone_->LineActive(0, true), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    labs_[0]->QueueReply(LabOp::kMakeCall, {c.error, 0, 0, false});
    EXPECT_EQ(phone_->DialNumber("5551234", 0), c.expected);
    // A refused dial leaves no pending request and no call.
    EXPECT_EQ(phone_->PendingRequestCount(), 0);
    EXPECT_EQ(phone_->NumberOfActiveCalls(), 0);
  }
  // A request refused at once never starts the request timer.
  EXPECT_FALSE(phone_->RequestTimerRunning());
}

TEST_F(CallFlowTest, HangupRefusalsMapToResultCodes) {
  struct Case {
    LONG error;
    int expected;
  };
  const Case cases[] = {
      {LINEERR_ALLOCATED, kResultAllocated},
      {LINEERR_INUSE, kResultAllocated},
      {LINEERR_RESOURCEUNAVAIL, kResultAllocated},
      {LINEERR_INVALCALLHANDLE, kResultBadCallHandle},
      {LINEERR_NODEVICE, kResultNoLineDevice},
      {LINEERR_NOMEM, kResultNoMemory},
      {LINEERR_NOTOWNER, kResultNotOwner},
      {LINEERR_OPERATIONFAILED, kResultHangupFailed},
  };
  const int call = ConnectedCall(mmData);
  ASSERT_NE(call, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // Each refusal is returned by Hangup at once and mapped to a code.
    labs_[0]->QueueReply(LabOp::kDrop, {c.error, 0, 0, false});
    EXPECT_EQ(phone_->Hangup(), c.expected);
    // A refused drop leaves the call as it was.
    EXPECT_TRUE(phone_->IsConnected());
  }
}

TEST_F(CallFlowTest, FailedDropReplyIsReportedAsAnErrorOfTheCall) {
  const int call = ConnectedCall(mmData);
  ASSERT_NE(call, 0);
  // The drop is accepted but its later reply fails.
  labs_[0]->QueueReply(LabOp::kDrop, {0, LINEERR_OPERATIONFAILED, 0, false});
  events_.clear();
  EXPECT_EQ(phone_->Hangup(), 0);
  ASSERT_NE(WaitForCallState(csError), 0);
  EXPECT_TRUE(HasEvent(Call(csError, kResultHangupFailed, 0, call)));
  // The call whose drop failed stays the current call.
  EXPECT_EQ(phone_->CurrentCall(), call);
}

TEST_F(CallFlowTest, CompanionMessagesReachTheNotificationWindow) {
  const int call = ConnectedCall(mmData, 5);
  ASSERT_NE(call, 0);
  events_.clear();
  // SendMessage runs the handler before returning, so the connected event is already in events_;
  // it carries 2 and the call's own parameter 5.
  SendMessage(phone_->Handle(), kLineNotifyMessage, kLineNotifyConnected, 0);
  EXPECT_EQ(events_, (std::vector<Event>{Call(csConnected, 2, 5, call)}));
  events_.clear();
  // The hang-up message returns the Hangup result as the message result: an unknown handle gives
  // kResultAlreadyDisconnected.
  EXPECT_EQ(SendMessage(phone_->Handle(), kHangupCallMessage, 0, static_cast<LPARAM>(call + 1000)),
            kResultAlreadyDisconnected);
  EXPECT_EQ(SendMessage(phone_->Handle(), kHangupCallMessage, 0, static_cast<LPARAM>(call)), 0);
  ASSERT_NE(WaitForCallState(csDisconnected), 0);
}

TEST_F(CallFlowTest, CompanionBusyAndNoDialToneMessagesActOnTheCurrentCall) {
  // Automatic disconnection is off so the busy message does not drop the call before the second
  // message.
  phone_->SetAutoDisconnect(false);
  const int call = ConnectedCall(mmData);
  ASSERT_NE(call, 0);
  events_.clear();
  SendMessage(phone_->Handle(), kLineNotifyMessage, kLineNotifyBusy, 0);
  SendMessage(phone_->Handle(), kLineNotifyMessage, kLineNotifyNoDialTone, 0);
  // Both messages act on the current call, one event each, in order.
  EXPECT_EQ(events_, (std::vector<Event>{Call(csBusy, 0, 0, call), Call(csNoDialTone, 0, 0, call)}));
}

TEST_F(CallFlowTest, AnExceptionInAnEventHandlerGoesToTheApplicationsHandler) {
  std::vector<std::string> handled;
  // The handler records each exception's message.
  SetApplicationExceptionHandler([&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      handled.push_back(x.what());
    }
  });
  // Only the dialing state throws, so the later states are still delivered.
  phone_->OnCallState = [](TSender, TCallState state, int, int, int) {
    if (state == csDialing) throw std::runtime_error("handler failed");
  };
  ASSERT_EQ(phone_->LineActive(0, true), 0);
  ASSERT_EQ(phone_->DialNumber("5551234", 0), 0);
  // The call still connects after the handler threw.
  ASSERT_TRUE(WaitUntil([&] { return phone_->IsConnected(); }));
  // The handler is removed before the checks, so it cannot outlive the captured vector.
  SetApplicationExceptionHandler({});
  EXPECT_EQ(handled, (std::vector<std::string>{"handler failed"}));
  // Still usable.
  EXPECT_EQ(phone_->Hangup(), 0);
  ASSERT_TRUE(WaitUntil([&] { return phone_->NumberOfActiveCalls() == 0; }));
}

}  // namespace
}  // namespace telvora::telephony::test
