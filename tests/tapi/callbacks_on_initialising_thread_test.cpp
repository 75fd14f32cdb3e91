// Notifications reach the callback on the thread that initialised the
// service, in the order of the changes they report, with the handle cells
// already written when the reply that completes them arrives.

#include <QThread>

#include "support/tapi/tapi_test_support.h"

namespace telvora::tapi::test {
namespace {

using CallbackTest = LabFixture;

TEST_F(CallbackTest, ArriveInOrderWithTheLinesInstanceAndTheCellWritten) {
  const HLINE line = OpenLine(0, 0xCAFE);
  HCALL call = 0;
  // Starts at 1 rather than 0, so neither a hook that never fires nor a cell still empty at the
  // reply can match the handle checked later.
  HCALL cell_at_reply = 1;
  LONG request = 0;
  Recorder::Get().SetHook([&](const Received& r) {
    // Callbacks are delivered only when this thread runs the event loop, which happens after
    // lineMakeCall has returned and request holds its id, so matching p1 picks this request's
    // reply and no other.
    if (r.message == LINE_REPLY && static_cast<LONG>(r.p1) == request) cell_at_reply = call;
  });
  request = lineMakeCall(line, &call, "5551234", 0, nullptr);
  ASSERT_GT(request, 0);
  EXPECT_EQ(call, 0u);  // not before the reply
  // The cell must have been written, and the last state recorded for that handle must be
  // CONNECTED.
  ASSERT_TRUE(WaitUntil([&] {
    const auto s = Recorder::Get().StatesOf(call);
    return call != 0 && !s.empty() && s.back() == LINECALLSTATE_CONNECTED;
  }));
  EXPECT_EQ(cell_at_reply, call);
  // The drop's request id must be larger than the make-call's, so ids grow from one request to the
  // next.
  const LONG drop = lineDrop(call, nullptr, 0);
  ASSERT_GT(drop, request);
  ASSERT_TRUE(WaitUntil([&] { return Recorder::Get().StatesOf(call).back() == LINECALLSTATE_IDLE; }));

  struct Expected {
    DWORD message;
    DWORD_PTR p1;
  };
  // Seven messages in order: each reply comes before the states its request brings about, and the
  // size check below fails on any extra notification.
  const std::vector<Expected> expected = {
      {LINE_REPLY, static_cast<DWORD_PTR>(request)}, {LINE_CALLSTATE, LINECALLSTATE_DIALING},
      {LINE_CALLSTATE, LINECALLSTATE_PROCEEDING},    {LINE_CALLSTATE, LINECALLSTATE_RINGBACK},
      {LINE_CALLSTATE, LINECALLSTATE_CONNECTED},     {LINE_REPLY, static_cast<DWORD_PTR>(drop)},
      {LINE_CALLSTATE, LINECALLSTATE_IDLE},
  };
  // Every message must also carry the instance passed to OpenLine and have been delivered on this
  // test's thread.
  const auto all = Recorder::Get().All();
  ASSERT_EQ(all.size(), expected.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(all[i].message, expected[i].message);
    EXPECT_EQ(all[i].p1, expected[i].p1);
    EXPECT_EQ(all[i].instance, 0xCAFEu);
    EXPECT_EQ(all[i].thread, QThread::currentThread());
  }
  // The first state of a new call tells the privilege; later ones do not.
  EXPECT_EQ(all[1].p3, LINECALLPRIVILEGE_OWNER);
  EXPECT_EQ(all[2].p3, 0u);
  EXPECT_EQ(lineDeallocateCall(call), 0);
}

// Builds its own device set of one lab line instead of using the fixture, and initialises the
// service from a second thread, so the initialising thread is not the one making requests.
TEST(CallbackThreadTest, DeliveredOnTheInitialisingThreadNotTheCallers) {
  QtApp();
  Recorder::Get().Clear();
  LabLine* lab = nullptr;
  // The factory runs when the service initialises; the set owns the line, and lab keeps a plain
  // pointer to it for ringing.
  SetDeviceFactory([&lab] {
    DeviceSet set;
    auto line = std::make_unique<LabLine>(LabLine::DefaultCaps(0, false));
    lab = line.get();
    set.lines.push_back(std::move(line));
    return set;
  });
  QThread worker;
  worker.start();
  // Lambdas queued to an object living on the worker run there; BlockingQueuedConnection holds
  // this thread until the lambda returns, so app is set before lineOpen uses it.
  QObject context;
  context.moveToThread(&worker);
  HLINEAPP app = 0;
  DWORD devices = 0, version = kApiVersion22;
  QMetaObject::invokeMethod(&context, [&] {
    ASSERT_EQ(lineInitializeExW(&app, nullptr, &Recorder::Callback, nullptr, &devices, &version, nullptr), 0);
  }, Qt::BlockingQueuedConnection);

  // Requests from this thread, reports from the lab's own thread: the
  // callback still runs on the worker.
  HLINE line = 0;
  ASSERT_EQ(lineOpen(app, 0, &line, kApiVersion22, 0, 1, LINECALLPRIVILEGE_OWNER,
                     LINEMEDIAMODE_INTERACTIVEVOICE, nullptr), 0);
  ASSERT_EQ(lineSetStatusMessages(line, LINEDEVSTATE_RINGING, 0), 0);
  HCALL call = 0;
  ASSERT_GT(lineMakeCall(line, &call, "123", 0, nullptr), 0);
  lab->Ring(1);
  ASSERT_TRUE(WaitUntil([] {
    const auto s = Recorder::Get().Of(LINE_CALLSTATE);
    return !s.empty() && s.back().p1 == LINECALLSTATE_CONNECTED;
  }));
  const auto all = Recorder::Get().All();
  EXPECT_GE(all.size(), 6u);
  // Whatever thread caused a message, each one must have been delivered on the worker.
  for (const Received& r : all) EXPECT_EQ(r.thread, &worker);

  // Shutdown runs on the worker too; then the thread stops, and the factory and recorder are reset
  // so later tests see neither this device set nor its messages.
  QMetaObject::invokeMethod(&context, [&] { lineShutdown(app); }, Qt::BlockingQueuedConnection);
  worker.quit();
  worker.wait();
  SetDeviceFactory({});
  Recorder::Get().Clear();
}

// Both rings are still queued when the service shuts down; pumping afterwards must deliver
// neither.
TEST_F(CallbackTest, NothingArrivesAfterShutdown) {
  const HLINE line = OpenLine();
  ASSERT_EQ(lineSetStatusMessages(line, LINEDEVSTATE_RINGING, 0), 0);
  labs_[0]->Ring(1);
  labs_[0]->Ring(2);  // posted, not yet delivered
  ASSERT_EQ(lineShutdown(app_), 0);
  app_ = 0;
  Pump();
  EXPECT_TRUE(Recorder::Get().All().empty());
}

// The hook shuts the service down on the first message it sees; of the three rings queued, seen
// must still be one after pumping.
TEST_F(CallbackTest, ShutdownFromInsideTheCallbackEndsDelivery) {
  const HLINE line = OpenLine();
  ASSERT_EQ(lineSetStatusMessages(line, LINEDEVSTATE_RINGING, 0), 0);
  int seen = 0;
  Recorder::Get().SetHook([&](const Received&) {
    if (++seen == 1) {
      EXPECT_EQ(lineShutdown(app_), 0);
      app_ = 0;
    }
  });
  labs_[0]->Ring(1);
  labs_[0]->Ring(2);
  labs_[0]->Ring(3);
  ASSERT_TRUE(WaitUntil([&] { return seen > 0; }));
  Pump();
  EXPECT_EQ(seen, 1);
}

// The extended entry point refuses the event option, a params block whose stated size is too
// small, and a null callback, each with its own error; the 1.x entry point then gives a second app
// handle beside the fixture's, with the same line count, that cannot be shut down twice.
TEST_F(CallbackTest, InitialisationChecksItsArguments) {
  HLINEAPP app = 0;
  DWORD devices = 0, version = kApiVersion22;
  LINEINITIALIZEEXPARAMS params{};
  params.dwTotalSize = sizeof params;
  params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
  EXPECT_EQ(lineInitializeExW(&app, nullptr, &Recorder::Callback, nullptr, &devices, &version, &params),
            LINEERR_OPERATIONUNAVAIL);
  params.dwTotalSize = 8;
  EXPECT_EQ(lineInitializeExW(&app, nullptr, &Recorder::Callback, nullptr, &devices, &version, &params),
            LINEERR_STRUCTURETOOSMALL);
  EXPECT_EQ(lineInitializeExW(&app, nullptr, nullptr, nullptr, &devices, &version, nullptr),
            LINEERR_INVALPOINTER);
  // The 1.x entry point, as the fallback of the extended one.
  ASSERT_EQ(lineInitialize(&app, nullptr, &Recorder::Callback, "test", &devices), 0);
  EXPECT_EQ(devices, static_cast<DWORD>(kLines));
  EXPECT_NE(app, app_);
  EXPECT_EQ(lineShutdown(app), 0);
  EXPECT_EQ(lineShutdown(app), LINEERR_INVALAPPHANDLE);
}

}  // namespace
}  // namespace telvora::tapi::test
