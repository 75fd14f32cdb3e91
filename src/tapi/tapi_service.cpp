/*
 * Keeps the service's shared state, which is apps, lines, calls, phones, pending requests and the
 * device tables, all under mu_. InitializeApp, ShutdownApp, PhoneOpen and PhoneClose take gate_
 * before mu_, which lets them release mu_ while a provider opens or closes. Devices report through
 * LineSink and PhoneSink, which take only mu_ and drop reports from an earlier open by comparing a
 * generation. An asynchronous operation registers a Request whose positive id goes back to the
 * app; the device completes it, and CompleteRequestLocked posts the reply and then the call states
 * that waited for it. Closing collects devices in a Teardown that runs once mu_ is released. The
 * device tables are built for the first app and handed to a Teardown after the last one shuts
 * down.
 */
#include "tapi/tapi_service.h"

#include <QThread>

#include "tapi/device_configuration.h"

namespace telvora::tapi {
namespace {

// Steady-clock milliseconds truncated to 32 bits, so the value wraps; it fills the third parameter
// of monitor messages.
DWORD TickCount() {
  using namespace std::chrono;
  return static_cast<DWORD>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

// Reports of one opened line device. Each report is dropped when the device
// has been closed (or reopened) since this sink was made. Each takes mu_ and
// never gate_: a device may report while an open or a close holds gate_.
class TapiService::LineSink : public LineEventSink {
 public:
  // The generation is the device's count at the open that made this sink, and Current compares
  // against it.
  LineSink(TapiService& service, DWORD device, std::uint64_t generation)
      : s_(service), device_(device), generation_(generation) {}

  void CompleteRequest(DWORD request_id, LONG result) override {
    MutexLock lock(s_.mu_);
    if (!Current()) return;
    s_.CompleteRequestLocked(request_id, result);
  }

  void CallState(HCALL handle, DWORD state, DWORD mode) override {
    MutexLock lock(s_.mu_);
    if (!Current()) return;
    auto it = s_.calls_.find(handle);
    // Orphaned calls get no state changes.
    if (it == s_.calls_.end() || it->second.orphan) return;
    s_.SetCallStateLocked(it->second, state, mode);
  }

  // Returns the new call's handle, or 0 when the sink is stale or no line on the device can take
  // the call.
  HCALL OfferCall(const CallDetails& details) override {
    MutexLock lock(s_.mu_);
    if (!Current()) return 0;
    // The first owner line whose media modes take the call, else a monitor.
    const TapiService::Line* target = nullptr;
    // In lines_ order, the first owner line whose media modes accept the call wins at once.
    // Otherwise the first monitor line seen is kept. For example, with A a monitor, B an owner
    // without the mode and C an owner with it, C gets the call; without C, A does.
    for (auto& [handle, line] : s_.lines_) {
      if (line.device != device_) continue;
      const bool owner = (line.privileges & LINECALLPRIVILEGE_OWNER) != 0;
      const bool media_ok = details.media_mode == LINEMEDIAMODE_UNKNOWN ||
                            (line.media_modes & details.media_mode) != 0;
      if (owner && media_ok) {
        target = &line;
        break;
      }
      if (target == nullptr && (line.privileges & LINECALLPRIVILEGE_MONITOR) != 0) target = &line;
    }
    if (target == nullptr) return 0;
    TapiService::Call call;
    call.handle = s_.NewHandle();
    call.line = target->handle;
    call.device = device_;
    call.privilege = (target->privileges & LINECALLPRIVILEGE_OWNER) != 0 ? LINECALLPRIVILEGE_OWNER
                                                                          : LINECALLPRIVILEGE_MONITOR;
    call.details = details;
    // An unknown origin is reported as external.
    call.origin = details.origin == LINECALLORIGIN_UNKNOWN ? LINECALLORIGIN_EXTERNAL : details.origin;
    call.reason = details.reason;
    call.media_mode = details.media_mode;
    call.bearer_mode = details.bearer_mode;
    call.call_id = s_.NewCallId();
    const HCALL handle = call.handle;
    auto& stored = s_.calls_.emplace(handle, std::move(call)).first->second;
    // The call is already stored and marked OFFERING, so this first announcement carries the
    // privilege.
    s_.SetCallStateLocked(stored, LINECALLSTATE_OFFERING, 0);
    // Caller ID that came with the offer is announced right after the state.
    if ((details.caller.flags & (LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME)) != 0) {
      s_.PostToLine(*target, handle, LINE_CALLINFO, LINECALLINFOSTATE_CALLERID, 0, 0);
    }
    return handle;
  }

  // Copies only the fields whose bits are in states, then notifies with those same bits.
  void CallInfo(HCALL handle, DWORD states, const CallDetails& details) override {
    MutexLock lock(s_.mu_);
    if (!Current()) return;
    TapiService::Call* call = Known(handle);
    if (call == nullptr) return;
    if (states & LINECALLINFOSTATE_CALLERID) call->details.caller = details.caller;
    if (states & LINECALLINFOSTATE_CALLEDID) call->details.called = details.called;
    if (states & LINECALLINFOSTATE_DISPLAY) call->details.display = details.display;
    if (states & LINECALLINFOSTATE_USERUSERINFO) call->details.user_user_info = details.user_user_info;
    if (states & LINECALLINFOSTATE_ORIGIN) call->origin = details.origin;
    if (states & LINECALLINFOSTATE_REASON) call->reason = details.reason;
    if (states & LINECALLINFOSTATE_RATE) call->rate = details.rate;
    if (states & LINECALLINFOSTATE_BEARERMODE) call->bearer_mode = details.bearer_mode;
    if (states & LINECALLINFOSTATE_MEDIAMODE) call->media_mode = details.media_mode;
    Notify(*call, LINE_CALLINFO, states, 0, 0);
  }

  // Each line on this device that asked for RINGING gets LINE_LINEDEVSTATE with the ring mode and
  // count.
  void Ringing(DWORD ring_mode, DWORD ring_count) override {
    MutexLock lock(s_.mu_);
    if (!Current()) return;
    for (auto& [handle, line] : s_.lines_) {
      if (line.device == device_ && (line.line_states & LINEDEVSTATE_RINGING) != 0) {
        s_.PostToLine(line, handle, LINE_LINEDEVSTATE, LINEDEVSTATE_RINGING, ring_mode, ring_count);
      }
    }
  }

  void DigitDetected(HCALL handle, char digit, DWORD mode) override {
    MutexLock lock(s_.mu_);
    if (!Current()) return;
    TapiService::Call* call = Known(handle);
    if (call == nullptr || (call->monitor_digit_modes & mode) == 0) return;
    // The digit goes through unsigned char so values above 127 are not sign-extended.
    Notify(*call, LINE_MONITORDIGITS, static_cast<unsigned char>(digit), mode, TickCount());
  }

  void ToneDetected(HCALL handle, std::size_t index) override {
    MutexLock lock(s_.mu_);
    if (!Current()) return;
    TapiService::Call* call = Known(handle);
    if (call == nullptr || index >= call->tones.size()) return;
    // The index refers to the tones set on the call; param1 carries that entry's dwAppSpecific.
    Notify(*call, LINE_MONITORTONE, call->tones[index].dwAppSpecific, 0, TickCount());
  }

  void MediaDetected(HCALL handle, DWORD media_mode) override {
    MutexLock lock(s_.mu_);
    if (!Current()) return;
    TapiService::Call* call = Known(handle);
    if (call == nullptr || (call->monitor_media_modes & media_mode) == 0) return;
    Notify(*call, LINE_MONITORMEDIA, media_mode, 0, TickCount());
  }

  // Calls still active go idle first, so apps see them end before LINE_CLOSE. The device is not
  // closed here, because it is reporting from its own thread; needs_close makes a later
  // OpenLineDevice or DropDevicesIfUnused close it.
  void DeviceRemoved() override {
    MutexLock lock(s_.mu_);
    if (!Current()) return;
    TapiService::LineDev& dev = s_.line_devs_[device_];
    // Calls end (idle), then each line learns it was closed. The device's
    // own Close runs later, on a thread that is not the device's.
    for (auto& [handle, call] : s_.calls_) {
      // Calls still waiting for their creating request are skipped; CloseLineLocked erases them
      // along with the line.
      if (call.device != device_ || call.orphan || call.creating_request != 0) continue;
      if (call.state != LINECALLSTATE_IDLE && call.state != 0) {
        s_.SetCallStateLocked(call, LINECALLSTATE_IDLE, 0);
      }
    }
    // Handles are collected first because CloseLineLocked erases from lines_.
    std::vector<HLINE> closing;
    for (auto& [handle, line] : s_.lines_) {
      if (line.device == device_) closing.push_back(handle);
    }
    for (HLINE handle : closing) {
      s_.PostToLine(s_.lines_[handle], handle, LINE_CLOSE, 0, 0, 0);
    }
    TapiService::Teardown ignored;
    // The last close drops open_lines to 0 and bumps the generation, so every later report from
    // this sink fails Current. The teardown it fills is never run.
    for (HLINE handle : closing) s_.CloseLineLocked(handle, ignored);
    dev.needs_close = true;
  }

 private:
  // Stale when the device index is past the table (the tables were dropped), when the device was
  // reopened since, or when no lines are open.
  bool Current() const TELVORA_REQUIRES(s_.mu_) {
    return device_ < s_.line_devs_.size() && s_.line_devs_[device_].generation == generation_ &&
           s_.line_devs_[device_].open_lines > 0;
  }
  // Calls that are orphaned or still waiting for their creating request are invisible to reports.
  TapiService::Call* Known(HCALL handle) TELVORA_REQUIRES(s_.mu_) {
    auto it = s_.calls_.find(handle);
    if (it == s_.calls_.end() || it->second.orphan || it->second.creating_request != 0) {
      return nullptr;
    }
    return &it->second;
  }
  void Notify(const TapiService::Call& call, DWORD message, DWORD_PTR p1, DWORD_PTR p2,
              DWORD_PTR p3) TELVORA_REQUIRES(s_.mu_) {
    auto line = s_.lines_.find(call.line);
    if (line != s_.lines_.end()) s_.PostToLine(line->second, call.handle, message, p1, p2, p3);
  }

  TapiService& s_;
  DWORD device_;
  std::uint64_t generation_;
};

class TapiService::PhoneSink : public PhoneEventSink {
 public:
  PhoneSink(TapiService& service, DWORD device, std::uint64_t generation)
      : s_(service), device_(device), generation_(generation) {}

  void CompleteRequest(DWORD request_id, LONG result) override {
    MutexLock lock(s_.mu_);
    if (Current()) s_.CompleteRequestLocked(request_id, result);
  }

  // The device's state is read once for every phone. Each phone gets only the bits it subscribed
  // to, and param2 carries a mode only when the bits are exactly one hook-switch bit:
  // HANDSETHOOKSWITCH alone gives handset_mode, HANDSETHOOKSWITCH|RINGMODE gives 0.
  void StateChanged(DWORD states) override {
    MutexLock lock(s_.mu_);
    if (!Current()) return;
    const PhoneState now = s_.phone_devs_[device_].device->State();
    for (auto& [handle, phone] : s_.phones_) {
      if (phone.device != device_) continue;
      const DWORD bits = states & phone.phone_states;
      if (bits == 0) continue;
      DWORD detail = 0;
      if (bits == PHONESTATE_HANDSETHOOKSWITCH) detail = now.handset_mode;
      if (bits == PHONESTATE_SPEAKERHOOKSWITCH) detail = now.speaker_mode;
      Notification n;
      n.device = handle;
      n.message = PHONE_STATE;
      n.instance = phone.instance;
      n.param1 = bits;
      n.param2 = detail;
      s_.PostToApp(phone.app, std::move(n));
    }
  }

  void DeviceRemoved() override {
    MutexLock lock(s_.mu_);
    if (!Current()) return;
    std::vector<HPHONE> closing;
    for (auto& [handle, phone] : s_.phones_) {
      if (phone.device == device_) closing.push_back(handle);
    }
    TapiService::Teardown ignored;
    // The app and instance are read before ClosePhoneLocked erases the entry, so PHONE_CLOSE is
    // posted before each close.
    for (HPHONE handle : closing) {
      Notification n;
      n.device = handle;
      n.message = PHONE_CLOSE;
      n.instance = s_.phones_[handle].instance;
      s_.PostToApp(s_.phones_[handle].app, std::move(n));
      s_.ClosePhoneLocked(handle, ignored);
    }
    s_.phone_devs_[device_].needs_close = true;
  }

 private:
  bool Current() const TELVORA_REQUIRES(s_.mu_) {
    return device_ < s_.phone_devs_.size() && s_.phone_devs_[device_].generation == generation_ &&
           s_.phone_devs_[device_].open_phones > 0;
  }
  TapiService& s_;
  DWORD device_;
  std::uint64_t generation_;
};

TapiService& TapiService::Instance() {
  // Allocated on first use; C++ initializes a static local only once, even when first calls race.
  static TapiService* service = new TapiService();  // lives for the process
  return *service;
}

bool SupportedApiVersion(DWORD version) {
  return version == kApiVersion13 || version == kApiVersion14 || version == kApiVersion20 ||
         version == kApiVersion21 || version == kApiVersion22;
}

DWORD NegotiatedApiVersion(DWORD low, DWORD high) {
  // Tries the versions from highest to lowest and returns the first inside the inclusive range.
  for (DWORD version : {kApiVersion22, kApiVersion21, kApiVersion20, kApiVersion14, kApiVersion13}) {
    if (version >= low && version <= high) return version;
  }
  return 0;
}

// value & (value - 1) clears the lowest set bit: 8 gives 8 & 7 == 0, which passes, and 6 gives 6 &
// 5 == 4, which fails. 0 is excluded explicitly.
bool IsSingleBit(DWORD value) { return value != 0 && (value & (value - 1)) == 0; }

DWORD TapiService::NewRequestId() {
  // Positive, never 0, wrapping before the sign bit.
  last_request_ = last_request_ >= 0x7FFFFFFF ? 1 : last_request_ + 1;
  return last_request_;
}

void TapiService::EnsureDevices() {
  // Builds the tables only when no app exists, so device indexes stay fixed while any app lives. A
  // set factory_ takes the place of the configuration.
  if (!apps_.empty()) return;
  DeviceSet set = factory_ ? factory_() : DevicesFromConfiguration(LoadDeviceConfiguration());
  line_devs_.clear();
  phone_devs_.clear();
  for (auto& device : set.lines) {
    LineDev dev;
    // Caps are read once here, and later checks use this copy.
    dev.caps = device->Caps();
    dev.device = std::move(device);
    line_devs_.push_back(std::move(dev));
  }
  for (auto& device : set.phones) {
    PhoneDev dev;
    dev.caps = device->Caps();
    dev.device = std::move(device);
    phone_devs_.push_back(std::move(dev));
  }
}

void TapiService::Teardown::Run() {
  // Closes come first: these pointers point at devices owned by dead_lines and dead_phones, which
  // the clears then destroy.
  for (LineDevice* device : lines) device->Close();
  for (PhoneDevice* device : phones) device->Close();
  dead_lines.clear();
  dead_phones.clear();
}

// Erases the line and its calls, telling the device each call was deallocated, and marks the
// line's pending requests silent. When the device's last line goes, it bumps the generation,
// queues the device for closing and erases every silent line request.
void TapiService::CloseLineLocked(HLINE handle, Teardown& teardown) {
  auto it = lines_.find(handle);
  if (it == lines_.end()) return;
  const DWORD device = it->second.device;
  lines_.erase(it);
  // The line's calls_ go with it; a request still pending on the line is
  // answered to no one.
  for (auto call = calls_.begin(); call != calls_.end();) {
    if (call->second.line == handle) {
      line_devs_[device].device->CallDeallocated(call->first);
      call = calls_.erase(call);
    } else {
      ++call;
    }
  }
  for (auto& [id, request] : requests_) {
    // A silent request still settles the calls it creates when it completes, but posts no reply.
    if (request.kind == RequestKind::kLine && request.owner == handle) request.silent = true;
  }
  LineDev& dev = line_devs_[device];
  if (--dev.open_lines == 0) {
    ++dev.generation;
    teardown.lines.push_back(dev.device.get());
    for (auto r = requests_.begin(); r != requests_.end();) {
      const bool dead = r->second.kind == RequestKind::kLine && r->second.silent;
      r = dead ? requests_.erase(r) : std::next(r);
    }
  }
}

void TapiService::ClosePhoneLocked(HPHONE handle, Teardown& teardown) {
  auto it = phones_.find(handle);
  if (it == phones_.end()) return;
  const DWORD device = it->second.device;
  phones_.erase(it);
  // A closed phone's pending requests are erased outright, so a later completion finds no id and
  // is ignored.
  for (auto r = requests_.begin(); r != requests_.end();) {
    r = (r->second.kind == RequestKind::kPhone && r->second.owner == handle) ? requests_.erase(r)
                                                                              : std::next(r);
  }
  PhoneDev& dev = phone_devs_[device];
  if (--dev.open_phones == 0) {
    ++dev.generation;
    teardown.phones.push_back(dev.device.get());
  }
}

// Only after the last app is gone. Devices flagged needs_close are closed, and both tables move
// into the teardown so the devices are destroyed by Run outside mu_. The next InitializeApp
// rebuilds the tables.
void TapiService::DropDevicesIfUnused(Teardown& teardown) {
  if (!apps_.empty()) return;
  for (LineDev& dev : line_devs_) {
    if (dev.needs_close) teardown.lines.push_back(dev.device.get());
  }
  for (PhoneDev& dev : phone_devs_) {
    if (dev.needs_close) teardown.phones.push_back(dev.device.get());
  }
  teardown.dead_lines = std::move(line_devs_);
  teardown.dead_phones = std::move(phone_devs_);
  // A moved-from vector is valid but unspecified, so the tables are cleared explicitly.
  line_devs_.clear();
  phone_devs_.clear();
}

TapiService::App* TapiService::FindApp(DWORD handle, bool phone) {
  auto it = apps_.find(handle);
  // Line apps and phone apps share one handle space, and an app of the other kind counts as not
  // found.
  return it == apps_.end() || it->second.phone != phone ? nullptr : &it->second;
}

TapiService::Line* TapiService::FindLine(HLINE handle) {
  auto it = lines_.find(handle);
  return it == lines_.end() ? nullptr : &it->second;
}

TapiService::Call* TapiService::FindCall(HCALL handle) {
  auto it = calls_.find(handle);
  // Calls still waiting for their creating request are hidden until it completes.
  return it == calls_.end() || it->second.creating_request != 0 ? nullptr : &it->second;
}

TapiService::Phone* TapiService::FindPhone(HPHONE handle) {
  auto it = phones_.find(handle);
  return it == phones_.end() ? nullptr : &it->second;
}

void TapiService::PostToApp(HLINEAPP handle, Notification n) {
  auto it = apps_.find(handle);
  if (it == apps_.end() || it->second.notifier.isNull()) return;
  it->second.notifier->Post(std::move(n));
}

// device is the handle placed in the notification, which is a line or a call handle.
void TapiService::PostToLine(const Line& line, DWORD device, DWORD message, DWORD_PTR p1,
                             DWORD_PTR p2, DWORD_PTR p3) {
  Notification n;
  n.device = device;
  n.message = message;
  n.instance = line.instance;
  n.param1 = p1;
  n.param2 = p2;
  n.param3 = p3;
  PostToApp(line.app, std::move(n));
}

DWORD TapiService::RegisterRequest(RequestKind kind, DWORD owner, std::vector<HCALL> creates,
                                   std::vector<std::pair<HCALL*, HCALL>> writes) {
  Request request;
  request.id = NewRequestId();
  request.kind = kind;
  request.owner = owner;
  request.creates = std::move(creates);
  request.writes = std::move(writes);
  // calls_[call] creates the entry if absent. The mark keeps FindCall, Known and
  // SetCallStateLocked from exposing the call.
  for (HCALL call : request.creates) calls_[call].creating_request = request.id;
  const DWORD id = request.id;
  requests_[id] = std::move(request);
  return id;
}

void TapiService::CompleteRequestLocked(DWORD request_id, LONG result) {
  auto it = requests_.find(request_id);
  // An id already erased by a close, or never issued, is ignored.
  if (it == requests_.end()) return;
  Request request = std::move(it->second);
  requests_.erase(it);
  for (HCALL handle : request.creates) {
    auto call = calls_.find(handle);
    if (call == calls_.end()) continue;
    // On failure the created calls disappear; on success they become visible.
    if (result < 0) {
      calls_.erase(call);
    } else {
      call->second.creating_request = 0;
    }
  }
  if (request.silent) return;
  Notification n;
  n.message = request.kind == RequestKind::kLine ? LINE_REPLY : PHONE_REPLY;
  n.param1 = request.id;
  // A negative LONG goes through DWORD, so param2 holds its 32-bit pattern without sign extension
  // to 64 bits.
  n.param2 = static_cast<DWORD_PTR>(static_cast<DWORD>(result));
  // Handle writes are delivered only with a successful reply.
  if (result >= 0) n.handle_writes = std::move(request.writes);
  if (request.kind == RequestKind::kLine) {
    auto line = lines_.find(request.owner);
    if (line == lines_.end()) return;
    n.instance = line->second.instance;
    PostToApp(line->second.app, std::move(n));
  } else {
    auto phone = phones_.find(request.owner);
    if (phone == phones_.end()) return;
    n.instance = phone->second.instance;
    PostToApp(phone->second.app, std::move(n));
  }
  // Calls the request created may already have states the device reported
  // while it was pending; the owner learns them now, after the reply.
  for (HCALL handle : request.creates) {
    auto call = calls_.find(handle);
    if (result >= 0 && call != calls_.end() && call->second.state != 0 && !call->second.announced) {
      const DWORD state = call->second.state, mode = call->second.mode;
      // Resetting state to 0 defeats SetCallStateLocked's early return, and since the call is not
      // yet announced, the post carries its privilege.
      call->second.state = 0;
      SetCallStateLocked(call->second, state, mode);
    }
  }
}

void TapiService::SetCallStateLocked(Call& call, DWORD state, DWORD mode) {
  // Once announced, a repeat of the same state and mode is dropped. The first post carries the
  // privilege in param3, and later ones carry 0.
  if (call.state == state && call.mode == mode && call.announced) return;
  call.state = state;
  call.mode = mode;
  call.state_time = std::chrono::system_clock::now();
  // A call whose creating request is still pending reports its states once
  // the request completes (the caller cannot know its handle before).
  if (call.creating_request != 0) return;
  auto line = lines_.find(call.line);
  if (line == lines_.end()) return;
  const DWORD privilege = call.announced ? 0 : call.privilege;
  call.announced = true;
  PostToLine(line->second, call.handle, LINE_CALLSTATE, state, mode, privilege);
}

}  // namespace telvora::tapi

namespace telvora::tapi {

LONG TapiService::InitializeApp(bool phone, DWORD* app_out, LINECALLBACK callback, bool unicode,
                                DWORD* num_devs, DWORD* api_version,
                                const LINEINITIALIZEEXPARAMS* params) {
  // Argument checks come before any lock, and each error is from the line or phone family to match
  // the caller.
  const LONG invalid_pointer = phone ? PHONEERR_INVALPOINTER : LINEERR_INVALPOINTER;
  if (app_out == nullptr || num_devs == nullptr || callback == nullptr) return invalid_pointer;
  if (params != nullptr) {
    if (params->dwTotalSize < sizeof(LINEINITIALIZEEXPARAMS)) {
      return phone ? PHONEERR_STRUCTURETOOSMALL : LINEERR_STRUCTURETOOSMALL;
    }
    // Only callback delivery exists here (the hidden-window way); events
    // and completion ports have no stand-in.
    if (params->dwOptions != LINEINITIALIZEEXOPTION_USEHIDDENWINDOW) {
      return phone ? PHONEERR_OPERATIONUNAVAIL : LINEERR_OPERATIONUNAVAIL;
    }
  }
  if (api_version != nullptr) {
    // A requested version below kApiVersion20 is rejected; otherwise the value written back is
    // always kHighestApiVersion.
    if (*api_version < kApiVersion20) {
      return phone ? PHONEERR_INCOMPATIBLEAPIVERSION : LINEERR_INCOMPATIBLEAPIVERSION;
    }
    *api_version = kHighestApiVersion;
  }
  MutexLock gate_lock(gate_);
  MutexLock lock(mu_);
  EnsureDevices();
  App app;
  app.handle = NewHandle();
  app.phone = phone;
  app.unicode = unicode;
  // The notifier's thread is the initializing thread, which ShutdownApp compares against.
  app.notifier = new Notifier(callback);  // on the calling thread
  apps_[app.handle] = app;
  *app_out = app.handle;
  *num_devs = static_cast<DWORD>(phone ? phone_devs_.size() : line_devs_.size());
  return 0;
}

LONG TapiService::ShutdownApp(DWORD handle, bool phone) {
  Teardown teardown;
  {
    MutexLock gate_lock(gate_);
    {
      MutexLock lock(mu_);
      App* app = FindApp(handle, phone);
      if (app == nullptr) return phone ? PHONEERR_INVALAPPHANDLE : LINEERR_INVALAPPHANDLE;
      std::vector<DWORD> owned;
      if (phone) {
        for (auto& [h, p] : phones_) {
          if (p.app == handle) owned.push_back(h);
        }
        for (DWORD h : owned) ClosePhoneLocked(h, teardown);
      } else {
        for (auto& [h, l] : lines_) {
          if (l.app == handle) owned.push_back(h);
        }
        for (DWORD h : owned) CloseLineLocked(h, teardown);
      }
      if (Notifier* notifier = app->notifier.data()) {
        notifier->Close();
        // Deleted at once where that is safe, which also discards what is
        // still queued for it; from another thread, or from inside its own
        // callback, later (it delivers nothing more either way).
        if (notifier->thread() == QThread::currentThread() && !notifier->InCallback()) {
          delete notifier;
        } else {
          notifier->deleteLater();
        }
      }
      // The app is erased first so that DropDevicesIfUnused sees an empty apps_ when this was the
      // last one.
      apps_.erase(handle);
      DropDevicesIfUnused(teardown);
    }
    // Devices are closed after mu_ is released, while gate_ still keeps opens and closes out.
    teardown.Run();
  }
  return 0;
}

// Called with mu_ held. Its references into line_devs_ are fetched again after each relock, since
// other state may change while mu_ is released.
LONG TapiService::OpenLineDevice(DWORD device) {
  LineDev& dev = line_devs_[device];
  LineDevice* provider = dev.device.get();
  if (dev.needs_close) {
    mu_.Unlock();
    provider->Close();
    mu_.Lock();
    line_devs_[device].needs_close = false;
  }
  LineDev& again = line_devs_[device];
  // The generation is bumped before Open, so reports from every earlier sink are dropped. The old
  // sink is kept in retired_sinks rather than destroyed.
  ++again.generation;
  if (again.sink) again.retired_sinks.push_back(std::move(again.sink));
  again.sink = std::make_unique<LineSink>(*this, device, again.generation);
  LineEventSink* sink = again.sink.get();
  // Reports during Open see open_lines 0 and are dropped, except that the
  // device may not report before it is open anyway.
  mu_.Unlock();
  const LONG result = provider->Open(sink);
  mu_.Lock();
  return result;
}

// The same as OpenLineDevice for phone devices: a pending Close runs first, then a new sink with a
// bumped generation is handed to Open, with mu_ released around both provider calls.
LONG TapiService::OpenPhoneDevice(DWORD device) {
  PhoneDev& dev = phone_devs_[device];
  PhoneDevice* provider = dev.device.get();
  if (dev.needs_close) {
    mu_.Unlock();
    provider->Close();
    mu_.Lock();
    phone_devs_[device].needs_close = false;
  }
  PhoneDev& again = phone_devs_[device];
  ++again.generation;
  if (again.sink) again.retired_sinks.push_back(std::move(again.sink));
  again.sink = std::make_unique<PhoneSink>(*this, device, again.generation);
  PhoneEventSink* sink = again.sink.get();
  mu_.Unlock();
  const LONG result = provider->Open(sink);
  mu_.Lock();
  return result;
}

}  // namespace telvora::tapi
