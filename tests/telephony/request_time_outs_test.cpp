// The pending-request list: replies by kind, time-outs reported once, and
// the request timer running exactly while requests are pending.

#include <limits>

#include "support/telephony/tel_phone_fixture.h"

namespace telvora::telephony::test {
namespace {

using namespace tapi;
using std::chrono::milliseconds;

using RequestTimeOutsTest = TelPhoneFixture;

// Time-out in milliseconds for the tests that expect a request to expire; the 400 ms reply delays
// and 300–500 ms pumps below are all longer than it.
constexpr int kShortTimeOut = 150;

// Counts the events equal to e, so a test can check that a report appears exactly once while other
// events may also be in the log.
int CountOf(const std::vector<Event>& events, const Event& e) {
  int n = 0;
  for (const Event& x : events) n += x == e ? 1 : 0;
  return n;
}

TEST_F(RequestTimeOutsTest, MakeCallWithoutReplyIsReportedOnceAfterTheTimeOut) {
  phone_->SetTimeOut(kShortTimeOut);
  ASSERT_EQ(phone_->LineActive(0, true), 0);
  labs_[0]->QueueReply(LabOp::kMakeCall, {0, 0, 0, true});
  // Cleared after activation and before the dial, so the exact comparison below sees only what the
  // dial produced.
  events_.clear();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(phone_->DialNumber("5551234", 0), 0);
  // The timer must be on as soon as the request is pending, before any tick has happened.
  EXPECT_TRUE(phone_->RequestTimerRunning());
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(Line(lsError, kResultTimeOut)); }));
  // The report must not come early: the time since dialling has to reach the time-out.
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(kShortTimeOut));
  // Several more ticks: no second report.
  Pump(milliseconds(500));
  // Exact equality: the time-out is the only event, and it is still reported once after the extra
  // ticks.
  EXPECT_EQ(events_, (std::vector<Event>{Line(lsError, kResultTimeOut)}));
  EXPECT_EQ(phone_->NumberOfActiveCalls(), 0);
  // Reported and dropped: nothing is pending, the timer is off, and the line
  // can be reactivated.
  EXPECT_EQ(phone_->PendingRequestCount(), 0);
  EXPECT_FALSE(phone_->RequestTimerRunning());
  EXPECT_EQ(phone_->LineReactivate(true), 0);
}

TEST_F(RequestTimeOutsTest, TheLongestTimeOutWithItsExtraTimeDoesNotExpireAtOnce) {
  // A data answer gets 40 s on top of TimeOut; with TimeOut at its largest
  // the sum must saturate, not wrap into a deadline already past.
  phone_->SetTimeOut(std::numeric_limits<int>::max());
  phone_->SetMediaMode(mmData);
  ASSERT_EQ(phone_->LineActive(0, true), 0);
  CallDetails details;
  const HCALL call = labs_[0]->Offer(details);
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(Call(csOffering, 0, 0, static_cast<int>(call))); }));
  labs_[0]->QueueReply(LabOp::kAnswer, {0, 0, 0, true});
  events_.clear();
  ASSERT_EQ(phone_->Answer(0), 0);
  Pump(milliseconds(400));  // a few timer ticks
  // No event and a request still pending after several ticks show that the deadline lies in the
  // future.
  EXPECT_EQ(events_, std::vector<Event>{});
  EXPECT_EQ(phone_->PendingRequestCount(), 1);
}

TEST_F(RequestTimeOutsTest, CallWhoseReplyCameTooLateIsStillTrackedByItsStates) {
  phone_->SetTimeOut(kShortTimeOut);
  ASSERT_EQ(phone_->LineActive(0, true), 0);
  // The reply arrives 400 ms later, after the 150 ms time-out, so the request has already expired
  // when it comes.
  labs_[0]->QueueReply(LabOp::kMakeCall, {0, 0, 400, false});
  events_.clear();
  ASSERT_EQ(phone_->DialNumber("5551234", 9), 0);
  const int call = WaitForCallState(csConnected);
  ASSERT_NE(call, 0);
  // The expiry is reported once, even though the call connects afterwards.
  EXPECT_EQ(CountOf(events_, Line(lsError, kResultTimeOut)), 1);
  // The reply found no request any more, so the call's CallParam is lost;
  // its states still put it in the list.
  EXPECT_TRUE(HasEvent(Call(csConnected, 0, 0, call)));
  EXPECT_EQ(phone_->NumberOfActiveCalls(), 1);
  EXPECT_EQ(phone_->PendingRequestCount(), 0);
  EXPECT_FALSE(phone_->RequestTimerRunning());
}

TEST_F(RequestTimeOutsTest, TimerStopsWhenTheListEmptiesAndRestartsWithTheNextRequest) {
  ASSERT_EQ(phone_->LineActive(0, true), 0);
  EXPECT_FALSE(phone_->RequestTimerRunning());
  // A successful reply after 50 ms, so the dial completes well within the default time-out.
  labs_[0]->QueueReply(LabOp::kMakeCall, {0, 0, 50, false});
  ASSERT_EQ(phone_->DialNumber("5551234", 0), 0);
  EXPECT_TRUE(phone_->RequestTimerRunning());
  EXPECT_EQ(phone_->PendingRequestCount(), 1);
  // The reply takes the request off the list, and the timer stops with it.
  ASSERT_TRUE(WaitUntil([&] { return phone_->PendingRequestCount() == 0; }));
  EXPECT_FALSE(phone_->RequestTimerRunning());
  ASSERT_NE(WaitForCallState(csConnected), 0);

  labs_[0]->QueueReply(LabOp::kDrop, {0, 0, 50, false});
  ASSERT_EQ(phone_->Hangup(), 0);
  // A new request turns the timer back on after it stopped when the dial completed.
  EXPECT_TRUE(phone_->RequestTimerRunning());
  ASSERT_TRUE(WaitUntil([&] { return phone_->PendingRequestCount() == 0; }));
  EXPECT_FALSE(phone_->RequestTimerRunning());
}

TEST_F(RequestTimeOutsTest, DropWithoutReplyIsReportedForTheCallAndLeavesTheList) {
  const int call = ConnectedCall(mmData);
  ASSERT_NE(call, 0);
  // Set after the call is connected, so only the drop runs under the short time-out.
  phone_->SetTimeOut(kShortTimeOut);
  labs_[0]->QueueReply(LabOp::kDrop, {0, 0, 0, true});
  events_.clear();
  ASSERT_EQ(phone_->Hangup(), 0);
  // A drop that times out is reported as a call event for that call, not as a line error as for
  // the dial.
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(Call(csError, kResultTimeOut, 0, call)); }));
  // The call stays current after its drop expired.
  EXPECT_EQ(phone_->CurrentCall(), call);
  EXPECT_EQ(phone_->PendingRequestCount(), 0);
  // Polled rather than checked at once, unlike after the dial's expiry.
  EXPECT_TRUE(WaitUntil([&] { return !phone_->RequestTimerRunning(); }));
  Pump(milliseconds(300));
  // After more ticks there is still exactly one report for the call.
  EXPECT_EQ(CountOf(events_, Call(csError, kResultTimeOut, 0, call)), 1);
}

TEST_F(RequestTimeOutsTest, FailedMakeCallRepliesUseErrorCodeA) {
  struct Case {
    LONG error;
    int expected;
  };
  // Each reply error maps to one result code; two different errors both map to kResultCallFailed.
  const Case cases[] = {
      {LINEERR_CALLUNAVAIL, kResultLineUnavailable},
      {LINEERR_INVALADDRESS, kResultInvalidNumber},
      {LINEERR_OPERATIONFAILED, kResultCallFailed},
      {LINEERR_NOMEM, kResultCallFailed},
  };
  ASSERT_EQ(phone_->LineActive(0, true), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    events_.clear();
    // The reply's second field carries the error that the dial should translate.
    labs_[0]->QueueReply(LabOp::kMakeCall, {0, c.error, 0, false});
    ASSERT_EQ(phone_->DialNumber("5551234", 0), 0);
    // Waits for the first event, then pumps briefly so that any second event would also show up in
    // the exact comparison.
    ASSERT_TRUE(WaitUntil([&] { return !events_.empty(); }));
    Pump(milliseconds(20));
    EXPECT_EQ(events_, (std::vector<Event>{Line(lsError, c.expected)}));
    EXPECT_EQ(phone_->NumberOfActiveCalls(), 0);
    EXPECT_EQ(phone_->PendingRequestCount(), 0);
    EXPECT_FALSE(phone_->RequestTimerRunning());
  }
}

TEST_F(RequestTimeOutsTest, ReplyForARequestNoLongerPendingChangesNothing) {
  const int call = ConnectedCall(mmData);
  ASSERT_NE(call, 0);
  phone_->SetTimeOut(kShortTimeOut);
  // The drop expires and leaves the list; its failed reply comes later.
  labs_[0]->QueueReply(LabOp::kDrop, {0, LINEERR_OPERATIONFAILED, 400, false});
  events_.clear();
  ASSERT_EQ(phone_->Hangup(), 0);
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(Call(csError, kResultTimeOut, 0, call)); }));
  EXPECT_EQ(phone_->PendingRequestCount(), 0);
  Pump(milliseconds(500));
  // The late failure reply must not add a hang-up failure for a request that was already reported
  // as timed out.
  EXPECT_FALSE(HasEvent(Call(csError, kResultHangupFailed, 0, call)));
  EXPECT_EQ(phone_->PendingRequestCount(), 0);
  EXPECT_FALSE(phone_->RequestTimerRunning());
}

}  // namespace
}  // namespace telvora::telephony::test
