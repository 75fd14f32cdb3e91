#pragma once
// The state behind the line and phone functions (tapi.h): applications,
// devices, open lines and phones, calls and pending requests, one instance
// per process as TAPI is one service per machine.
//
// Invariants: every handle (application, line, phone, call) is unique for
// the process's life and never 0; a call belongs to exactly one open line; a
// call created by an asynchronous request is invisible to the caller (its
// handle unknown) until the request completes, and a failed request removes
// it. Notifications are posted under the lock, so their order is the order of
// the changes they report.
//
// Any thread may call the public functions; each takes the service's locks
// itself (the lock order is written next to them, below).

#include <QPointer>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tapi/annotated_mutex.h"
#include "tapi/notifier.h"
#include "tapi/tapi.h"
#include "tapi/thread_annotations.h"

namespace telvora::tapi {

class TapiService {
 public:
  static TapiService& Instance();

  struct App {
    DWORD handle = 0;
    bool phone = false;      // a phone application (phoneInitialize*)
    bool unicode = false;    // initialised through a "W" function
    QPointer<Notifier> notifier;
  };
  struct Line {
    HLINE handle = 0;
    HLINEAPP app = 0;
    DWORD device = 0;
    DWORD_PTR instance = 0;
    DWORD privileges = 0;
    DWORD media_modes = 0;
    DWORD version = 0;
    DWORD line_states = 0;
  };
  struct Call {
    HCALL handle = 0;
    HLINE line = 0;
    DWORD device = 0;
    DWORD state = 0;  // 0 until the device reports one
    DWORD mode = 0;
    DWORD privilege = LINECALLPRIVILEGE_OWNER;
    DWORD creating_request = 0;  // the request that makes it, while pending
    bool announced = false;      // the owner has had a LINE_CALLSTATE for it
    bool orphan = false;         // its line was closed under it
    std::chrono::system_clock::time_point state_time;
    std::string address;  // the number dialled
    DWORD media_mode = 0, bearer_mode = LINEBEARERMODE_VOICE, rate = 0;
    DWORD call_param_flags = 0;
    DWORD origin = LINECALLORIGIN_OUTBOUND, reason = LINECALLREASON_DIRECT;
    DWORD call_id = 0, related_call_id = 0;
    DWORD monitor_digit_modes = 0, monitor_media_modes = 0;
    std::vector<LINEMONITORTONE> tones;
    LINEDIALPARAMS dial_params{};
    CallDetails details;
  };
  enum class RequestKind { kLine, kPhone };
  struct Request {
    DWORD id = 0;
    RequestKind kind = RequestKind::kLine;
    DWORD owner = 0;  // the HLINE or HPHONE it was made on
    std::vector<HCALL> creates;
    std::vector<std::pair<HCALL*, HCALL>> writes;
    bool silent = false;  // made by the service itself; no LINE_REPLY
  };
  struct LineDev {
    std::unique_ptr<LineDevice> device;
    LineDeviceCaps caps;
    int open_lines = 0;
    std::uint64_t generation = 0;  // moves on at every open and close
    bool needs_close = false;      // removed while open: Close before reopening
    // The current session's sink. Earlier ones are kept, not destroyed: a
    // device may still be calling one it fetched just before the close.
    std::unique_ptr<LineEventSink> sink;
    std::vector<std::unique_ptr<LineEventSink>> retired_sinks;
  };
  struct Phone {
    HPHONE handle = 0;
    HPHONEAPP app = 0;
    DWORD device = 0;
    DWORD_PTR instance = 0;
    DWORD privilege = 0;
    DWORD version = 0;
    DWORD phone_states = 0;
  };
  struct PhoneDev {
    std::unique_ptr<PhoneDevice> device;
    PhoneDeviceCaps caps;
    int open_phones = 0;
    std::uint64_t generation = 0;
    bool needs_close = false;
    std::unique_ptr<PhoneEventSink> sink;  // earlier ones retired as for lines
    std::vector<std::unique_ptr<PhoneEventSink>> retired_sinks;
  };

  // ---- The applications (tapi_service.cpp): lineInitialize*/phoneInitialize*
  // (`phone`: which of them) and lineShutdown/phoneShutdown.
  // REQUIRES: neither lock held.
  LONG InitializeApp(bool phone, DWORD* app_out, LINECALLBACK callback, bool unicode,
                     DWORD* num_devs, DWORD* api_version, const LINEINITIALIZEEXPARAMS* params)
      TELVORA_EXCLUDES(gate_, mu_);
  LONG ShutdownApp(DWORD handle, bool phone) TELVORA_EXCLUDES(gate_, mu_);

  // ---- Line functions (line_functions.cpp): the work of tapi.h's line*
  // functions, each taking the locks it needs. REQUIRES: neither lock held.
  LONG LineNegotiateApiVersion(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPILowVersion,
                               DWORD dwAPIHighVersion, DWORD* lpdwAPIVersion,
                               LINEEXTENSIONID* lpExtensionID) TELVORA_EXCLUDES(mu_);
  // `wide`: texts in 16 bits whatever the line's own string format.
  LONG LineGetDevCaps(HLINEAPP app, DWORD device, DWORD version, DWORD ext, LINEDEVCAPS* out,
                      bool wide) TELVORA_EXCLUDES(mu_);
  LONG LineGetAddressCaps(HLINEAPP app, DWORD device, DWORD address, DWORD version, DWORD ext,
                          LINEADDRESSCAPS* out, bool wide) TELVORA_EXCLUDES(mu_);
  LONG LineOpen(HLINEAPP hLineApp, DWORD dwDeviceID, HLINE* lphLine, DWORD dwAPIVersion,
                DWORD dwExtVersion, DWORD_PTR dwCallbackInstance, DWORD dwPrivileges,
                DWORD dwMediaModes) TELVORA_EXCLUDES(gate_, mu_);
  LONG LineClose(HLINE hLine) TELVORA_EXCLUDES(gate_, mu_);
  LONG LineSetStatusMessages(HLINE hLine, DWORD dwLineStates) TELVORA_EXCLUDES(mu_);
  LONG LineGetId(HLINE hLine, DWORD dwAddressID, HCALL hCall, DWORD dwSelect, VARSTRING* lpDeviceID,
                 const char* lpszDeviceClass) TELVORA_EXCLUDES(mu_);
  LONG LineGetDevConfig(DWORD dwDeviceID, VARSTRING* lpDeviceConfig, const char* lpszDeviceClass)
      TELVORA_EXCLUDES(mu_);
  LONG LineSetDevConfig(DWORD dwDeviceID, const void* lpDeviceConfig, DWORD dwSize,
                        const char* lpszDeviceClass) TELVORA_EXCLUDES(mu_);
  LONG LineConfigDialog(DWORD dwDeviceID, HWND hwndOwner, const char* lpszDeviceClass)
      TELVORA_EXCLUDES(mu_);
  LONG LineMakeCall(HLINE hLine, HCALL* lphCall, const char* lpszDestAddress,
                    const LINECALLPARAMS* lpCallParams) TELVORA_EXCLUDES(mu_);
  LONG LineDial(HCALL hCall, const char* lpszDestAddress) TELVORA_EXCLUDES(mu_);
  LONG LineDrop(HCALL hCall) TELVORA_EXCLUDES(mu_);
  LONG LineAnswer(HCALL hCall) TELVORA_EXCLUDES(mu_);
  LONG LineHold(HCALL hCall) TELVORA_EXCLUDES(mu_);
  LONG LineUnhold(HCALL hCall) TELVORA_EXCLUDES(mu_);
  LONG LineBlindTransfer(HCALL hCall, const char* lpszDestAddress) TELVORA_EXCLUDES(mu_);
  LONG LineSetCallParams(HCALL hCall, DWORD dwBearerMode, DWORD dwMinRate, DWORD dwMaxRate,
                         const LINEDIALPARAMS* lpDialParams) TELVORA_EXCLUDES(mu_);
  LONG LineSetupTransfer(HCALL hCall, HCALL* lphConsultCall) TELVORA_EXCLUDES(mu_);
  LONG LineCompleteTransfer(HCALL hCall, HCALL hConsultCall, HCALL* lphConfCall,
                            DWORD dwTransferMode) TELVORA_EXCLUDES(mu_);
  LONG LineSetupConference(HCALL hCall, HLINE hLine, HCALL* lphConfCall, HCALL* lphConsultCall,
                           DWORD dwNumParties) TELVORA_EXCLUDES(mu_);
  LONG LineAddToConference(HCALL hConfCall, HCALL hConsultCall) TELVORA_EXCLUDES(mu_);
  LONG LineDeallocateCall(HCALL hCall) TELVORA_EXCLUDES(mu_);
  LONG LineGetCallInfo(HCALL hCall, LINECALLINFO* lpCallInfo) TELVORA_EXCLUDES(mu_);
  LONG LineGetCallStatus(HCALL hCall, LINECALLSTATUS* lpCallStatus) TELVORA_EXCLUDES(mu_);
  LONG LineGenerateDigits(HCALL hCall, DWORD dwDigitMode, const char* lpszDigits)
      TELVORA_EXCLUDES(mu_);
  LONG LineMonitorDigits(HCALL hCall, DWORD dwDigitModes) TELVORA_EXCLUDES(mu_);
  LONG LineMonitorMedia(HCALL hCall, DWORD dwMediaModes) TELVORA_EXCLUDES(mu_);
  LONG LineMonitorTones(HCALL hCall, const LINEMONITORTONE* lpToneList, DWORD dwNumEntries)
      TELVORA_EXCLUDES(mu_);
  void SetDeviceFactory(DeviceFactory factory) TELVORA_EXCLUDES(mu_);
  void SetConfigDialogHandler(ConfigDialogHandler handler) TELVORA_EXCLUDES(mu_);

  // ---- Phone functions (phone_functions.cpp), as the line functions.
  LONG PhoneNegotiateApiVersion(HPHONEAPP hPhoneApp, DWORD dwDeviceID, DWORD dwAPILowVersion,
                                DWORD dwAPIHighVersion, DWORD* lpdwAPIVersion,
                                PHONEEXTENSIONID* lpExtensionID) TELVORA_EXCLUDES(mu_);
  LONG PhoneGetDevCaps(HPHONEAPP hPhoneApp, DWORD dwDeviceID, DWORD dwAPIVersion,
                       DWORD dwExtVersion, PHONECAPS* lpPhoneCaps) TELVORA_EXCLUDES(mu_);
  LONG PhoneOpen(HPHONEAPP hPhoneApp, DWORD dwDeviceID, HPHONE* lphPhone, DWORD dwAPIVersion,
                 DWORD dwExtVersion, DWORD_PTR dwCallbackInstance, DWORD dwPrivilege)
      TELVORA_EXCLUDES(gate_, mu_);
  LONG PhoneClose(HPHONE hPhone) TELVORA_EXCLUDES(gate_, mu_);
  LONG PhoneSetStatusMessages(HPHONE hPhone, DWORD dwPhoneStates) TELVORA_EXCLUDES(mu_);
  LONG PhoneSetHookSwitch(HPHONE hPhone, DWORD dwHookSwitchDevs, DWORD dwHookSwitchMode)
      TELVORA_EXCLUDES(mu_);
  LONG PhoneGetHookSwitch(HPHONE hPhone, DWORD* lpdwHookSwitchDevs) TELVORA_EXCLUDES(mu_);
  LONG PhoneGetStatus(HPHONE hPhone, PHONESTATUS* lpPhoneStatus) TELVORA_EXCLUDES(mu_);
  LONG PhoneSetVolume(HPHONE hPhone, DWORD dwHookSwitchDev, DWORD dwVolume) TELVORA_EXCLUDES(mu_);
  LONG PhoneSetGain(HPHONE hPhone, DWORD dwHookSwitchDev, DWORD dwGain) TELVORA_EXCLUDES(mu_);
  LONG PhoneSetRing(HPHONE hPhone, DWORD dwRingMode, DWORD dwVolume) TELVORA_EXCLUDES(mu_);
  LONG PhoneGetRing(HPHONE hPhone, DWORD* lpdwRingMode, DWORD* lpdwVolume) TELVORA_EXCLUDES(mu_);
  LONG PhoneSetLamp(HPHONE hPhone, DWORD dwButtonLampID, DWORD dwLampMode) TELVORA_EXCLUDES(mu_);
  LONG PhoneGetLamp(HPHONE hPhone, DWORD dwButtonLampID, DWORD* lpdwLampMode) TELVORA_EXCLUDES(mu_);
  LONG PhoneSetDisplay(HPHONE hPhone, DWORD dwRow, DWORD dwColumn, const char* lpsDisplay,
                       DWORD dwSize) TELVORA_EXCLUDES(mu_);
  LONG PhoneGetDisplay(HPHONE hPhone, VARSTRING* lpDisplay) TELVORA_EXCLUDES(mu_);

 private:
  class LineSink;
  class PhoneSink;
  struct PhoneFound {
    Phone* phone = nullptr;
    PhoneDev* dev = nullptr;
  };

  TapiService() = default;

  // ---- Helpers of the functions and sinks. REQUIRES: mu_ held, unless
  // the comment of one says otherwise (each one's annotation says the same).
  DWORD NewHandle() TELVORA_REQUIRES(mu_) { return ++last_handle_; }
  DWORD NewRequestId() TELVORA_REQUIRES(mu_);
  DWORD NewCallId() TELVORA_REQUIRES(mu_) { return ++last_call_id_; }
  // A call of `line`, not yet stored.
  Call NewCall(const Line& line) TELVORA_REQUIRES(mu_);

  // Builds the device set when the first application initialises.
  void EnsureDevices() TELVORA_REQUIRES(mu_);
  // Devices to Close (outside mu_) and, when the last application left, the
  // set to destroy afterwards.
  struct Teardown {
    std::vector<LineDevice*> lines;
    std::vector<PhoneDevice*> phones;
    std::vector<LineDev> dead_lines;
    std::vector<PhoneDev> dead_phones;
    // REQUIRES: gate_ held and mu_ not held (a provider's Close may block).
    void Run();
  };
  void CloseLineLocked(HLINE line, Teardown& teardown) TELVORA_REQUIRES(mu_);
  void ClosePhoneLocked(HPHONE phone, Teardown& teardown) TELVORA_REQUIRES(mu_);
  void DropDevicesIfUnused(Teardown& teardown) TELVORA_REQUIRES(mu_);
  // Opens the device's provider for a first line or phone; mu_ is released
  // around the provider's Open and Close, which may block.
  // REQUIRES: gate_ and mu_ held.
  LONG OpenLineDevice(DWORD device) TELVORA_REQUIRES(gate_, mu_);
  LONG OpenPhoneDevice(DWORD device) TELVORA_REQUIRES(gate_, mu_);

  App* FindApp(DWORD handle, bool phone) TELVORA_REQUIRES(mu_);
  Line* FindLine(HLINE handle) TELVORA_REQUIRES(mu_);
  // Only calls the caller may know (not pending).
  Call* FindCall(HCALL handle) TELVORA_REQUIRES(mu_);
  Phone* FindPhone(HPHONE handle) TELVORA_REQUIRES(mu_);
  // The owner's usual checks for an operation on a known call: 0 or the error.
  LONG OwnedCall(HCALL handle, Call*& call) TELVORA_REQUIRES(mu_);
  LineDev& DevOf(const Call& call) TELVORA_REQUIRES(mu_) { return line_devs_[call.device]; }
  // The phone and its device, checked as phone functions check them.
  LONG FindPhoneDev(HPHONE handle, PhoneFound& found, bool need_owner) TELVORA_REQUIRES(mu_);

  void PostToApp(HLINEAPP app, Notification n) TELVORA_REQUIRES(mu_);
  void PostToLine(const Line& line, DWORD device, DWORD message, DWORD_PTR p1, DWORD_PTR p2,
                  DWORD_PTR p3) TELVORA_REQUIRES(mu_);

  DWORD RegisterRequest(RequestKind kind, DWORD owner, std::vector<HCALL> creates = {},
                        std::vector<std::pair<HCALL*, HCALL>> writes = {}) TELVORA_REQUIRES(mu_);
  void CompleteRequestLocked(DWORD request_id, LONG result) TELVORA_REQUIRES(mu_);
  // The shape of most asynchronous call operations: the owner's checks, a
  // request, the device's answer; `op(dev, request_id, call)` returns the
  // device's result. REQUIRES: mu_ not held (it takes it).
  template <class Op>
  LONG AsyncOnCall(HCALL handle, DWORD allowed_states, Op op) TELVORA_EXCLUDES(mu_);
  // A phone request whose checks the caller has made; `op(request_id)`.
  template <class Op>
  LONG AsyncOnPhone(HPHONE handle, Op op) TELVORA_REQUIRES(mu_);

  // Device reports, routed by the sinks after their generation check.
  void SetCallStateLocked(Call& call, DWORD state, DWORD mode) TELVORA_REQUIRES(mu_);

  // Lock order: gate_, then mu_ (clang checks the order only with
  // -Wthread-safety-beta; the annotation below records it). gate_ serialises opening and closing of
  // devices (provider Open and Close may block and run without mu_); mu_
  // guards the rest. Device sinks take only mu_.
  Mutex gate_;
  Mutex mu_ TELVORA_ACQUIRED_AFTER(gate_);

  std::map<DWORD, App> apps_ TELVORA_GUARDED_BY(mu_);
  std::vector<LineDev> line_devs_ TELVORA_GUARDED_BY(mu_);
  std::vector<PhoneDev> phone_devs_ TELVORA_GUARDED_BY(mu_);
  std::map<HLINE, Line> lines_ TELVORA_GUARDED_BY(mu_);
  std::map<HPHONE, Phone> phones_ TELVORA_GUARDED_BY(mu_);
  std::map<HCALL, Call> calls_ TELVORA_GUARDED_BY(mu_);
  std::map<DWORD, Request> requests_ TELVORA_GUARDED_BY(mu_);
  DeviceFactory factory_ TELVORA_GUARDED_BY(mu_);
  ConfigDialogHandler config_dialog_ TELVORA_GUARDED_BY(mu_);
  DWORD last_handle_ TELVORA_GUARDED_BY(mu_) = 0x10000;
  DWORD last_request_ TELVORA_GUARDED_BY(mu_) = 0;
  DWORD last_call_id_ TELVORA_GUARDED_BY(mu_) = 0;
};

// Checks shared by the function files.
bool SupportedApiVersion(DWORD version);
// The highest version we support within [low, high]; 0 when there is none.
DWORD NegotiatedApiVersion(DWORD low, DWORD high);
bool IsSingleBit(DWORD value);

}  // namespace telvora::tapi
