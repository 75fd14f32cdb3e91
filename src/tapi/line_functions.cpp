// The line functions of tapi.h: the service's work for each (TapiService's
// Line... methods), then the functions themselves, which hand over to it.

#include <cstring>
#include <ctime>

#include "tapi/device_config_block.h"
#include "tapi/tapi.h"
#include "tapi/tapi_service.h"
#include "tapi/var_struct.h"

namespace telvora::tapi {
namespace {

TapiService& Service() { return TapiService::Instance(); }

constexpr DWORD kValidPrivilegeMask = LINECALLPRIVILEGE_NONE | LINECALLPRIVILEGE_MONITOR |
                                      LINECALLPRIVILEGE_OWNER;
// Digits lineGenerateDigits can send.
constexpr const char* kDtmfDigits = "0123456789*#ABCDabcd,";
constexpr const char* kPulseDigits = "0123456789,";
constexpr DWORD kNumAddresses = 1;
// Every state but idle.
constexpr DWORD kAnyLiveState = ~static_cast<DWORD>(LINECALLSTATE_IDLE);
constexpr DWORD kLineFeatureMakeCall = 0x00000008;  // LINEFEATURE_MAKECALL
// The call states a line of ours can report.
constexpr DWORD kReportedCallStates =
    LINECALLSTATE_IDLE | LINECALLSTATE_OFFERING | LINECALLSTATE_DIALTONE | LINECALLSTATE_DIALING |
    LINECALLSTATE_PROCEEDING | LINECALLSTATE_RINGBACK | LINECALLSTATE_BUSY |
    LINECALLSTATE_CONNECTED | LINECALLSTATE_ONHOLD | LINECALLSTATE_CONFERENCED |
    LINECALLSTATE_ONHOLDPENDCONF | LINECALLSTATE_ONHOLDPENDTRANSFER | LINECALLSTATE_DISCONNECTED;

std::string AddressText(const char* address) { return address == nullptr ? std::string() : address; }

// The features a call in `state` offers, limited to what the line can do.
DWORD CallFeatures(DWORD state, DWORD line_features) {
  DWORD features = 0;
  switch (state) {
    case LINECALLSTATE_OFFERING:
      features = LINECALLFEATURE_ANSWER | LINECALLFEATURE_DROP | LINECALLFEATURE_ACCEPT;
      break;
    case LINECALLSTATE_DIALTONE:
    case LINECALLSTATE_DIALING:
    case LINECALLSTATE_PROCEEDING:
    case LINECALLSTATE_RINGBACK:
      features = LINECALLFEATURE_DIAL | LINECALLFEATURE_DROP;
      break;
    case LINECALLSTATE_CONNECTED:
      features = LINECALLFEATURE_DROP | LINECALLFEATURE_HOLD | LINECALLFEATURE_BLINDTRANSFER |
                 LINECALLFEATURE_SETUPTRANSFER | LINECALLFEATURE_SETUPCONF |
                 LINECALLFEATURE_GENERATEDIGITS | LINECALLFEATURE_MONITORDIGITS |
                 LINECALLFEATURE_MONITORMEDIA | LINECALLFEATURE_MONITORTONES |
                 LINECALLFEATURE_SETCALLPARAMS | LINECALLFEATURE_DIAL;
      break;
    case LINECALLSTATE_ONHOLD:
    case LINECALLSTATE_ONHOLDPENDTRANSFER:
    case LINECALLSTATE_ONHOLDPENDCONF:
      features = LINECALLFEATURE_UNHOLD | LINECALLFEATURE_DROP | LINECALLFEATURE_COMPLETETRANSF |
                 LINECALLFEATURE_ADDTOCONF;
      break;
    case LINECALLSTATE_BUSY:
    case LINECALLSTATE_DISCONNECTED:
    case LINECALLSTATE_CONFERENCED:
      features = LINECALLFEATURE_DROP;
      break;
    default:
      break;
  }
  return features & line_features;
}

// Checks the caller's call parameters and turns them into the device's.
LONG ReadCallParams(const LINECALLPARAMS* params, const LineDeviceCaps& caps, CallRequest& out,
                    TapiService::Call& call) {
  // Without parameters a call is interactive voice, as on Windows, or the
  // line's lowest media mode when it has no voice.
  const DWORD lowest_mode = caps.media_modes & (0u - caps.media_modes);
  out.media_mode = (caps.media_modes & LINEMEDIAMODE_INTERACTIVEVOICE) != 0
                       ? LINEMEDIAMODE_INTERACTIVEVOICE
                       : lowest_mode;
  out.bearer_mode = LINEBEARERMODE_VOICE;
  if (params == nullptr) return 0;
  if (params->dwTotalSize < kMinCallParamsSize) return LINEERR_STRUCTURETOOSMALL;
  if (params->dwBearerMode != 0) {
    if (!IsSingleBit(params->dwBearerMode)) return LINEERR_INVALBEARERMODE;
    if ((params->dwBearerMode & caps.bearer_modes) == 0) return LINEERR_BEARERMODEUNAVAIL;
    out.bearer_mode = params->dwBearerMode;
  }
  if (params->dwMediaMode != 0) {
    if ((params->dwMediaMode & ~kAllMediaModes) != 0 ||
        (params->dwMediaMode & ~(caps.media_modes | LINEMEDIAMODE_UNKNOWN)) != 0) {
      return LINEERR_INVALMEDIAMODE;
    }
    out.media_mode = params->dwMediaMode;
  }
  if (params->dwMinRate > params->dwMaxRate && params->dwMaxRate != 0) return LINEERR_INVALRATE;
  if (params->dwAddressMode == LINEADDRESSMODE_ADDRESSID || params->dwAddressMode == 0) {
    if (params->dwAddressID >= kNumAddresses) return LINEERR_INVALADDRESSID;
  } else if (params->dwAddressMode != LINEADDRESSMODE_DIALABLEADDR) {
    return LINEERR_INVALADDRESSMODE;
  }
  out.address_id = 0;
  out.wait_for_dialtone = params->DialParams.dwWaitForDialtone != 0;
  call.call_param_flags = params->dwCallParamFlags;
  call.dial_params = params->DialParams;
  return 0;
}

bool StateIn(const TapiService::Call& call, DWORD states) { return (call.state & states) != 0; }

bool KnownDeviceClass(const char* device_class) {
  if (device_class == nullptr) return false;
  return std::strcmp(device_class, "comm/datamodem") == 0 || std::strcmp(device_class, "comm") == 0 ||
         std::strcmp(device_class, "tapi/line") == 0;
}

LONG FillVarString(VARSTRING* out, const std::vector<std::uint8_t>& data, DWORD format) {
  if (out == nullptr) return LINEERR_INVALPOINTER;
  VarStruct v(sizeof(VARSTRING), sizeof(VARSTRING));
  v.Fixed<VARSTRING>().dwStringFormat = format;
  v.AddBytes(offsetof(VARSTRING, dwStringSize), data);
  return v.CopyTo(out, LINEERR_STRUCTURETOOSMALL);
}

std::vector<std::uint8_t> DwordBytes(DWORD value) {
  std::vector<std::uint8_t> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

}  // namespace

TapiService::Call TapiService::NewCall(const Line& line) {
  Call call;
  call.handle = NewHandle();
  call.line = line.handle;
  call.device = line.device;
  call.call_id = NewCallId();
  return call;
}

LONG TapiService::OwnedCall(HCALL handle, Call*& call) {
  call = FindCall(handle);
  if (call == nullptr || call->orphan) return LINEERR_INVALCALLHANDLE;
  if (call->privilege != LINECALLPRIVILEGE_OWNER) return LINEERR_NOTOWNER;
  return 0;
}

template <class Op>
LONG TapiService::AsyncOnCall(HCALL hCall, DWORD allowed_states, Op op) {
  MutexLock lock(mu_);
  Call* call;
  if (const LONG r = OwnedCall(hCall, call); r != 0) return r;
  if (!StateIn(*call, allowed_states)) return LINEERR_INVALCALLSTATE;
  const DWORD id = RegisterRequest(RequestKind::kLine, call->line);
  const LONG result = op(DevOf(*call), id, *call);
  if (result < 0) {
    requests_.erase(id);
    return result;
  }
  return static_cast<LONG>(id);
}

LONG TapiService::LineGetDevCaps(HLINEAPP app, DWORD device, DWORD version, DWORD ext,
                                 LINEDEVCAPS* out, bool wide) {
  MutexLock lock(mu_);
  if (FindApp(app, false) == nullptr) return LINEERR_INVALAPPHANDLE;
  if (device >= line_devs_.size()) return LINEERR_BADDEVICEID;
  if (!SupportedApiVersion(version)) return LINEERR_INCOMPATIBLEAPIVERSION;
  if (ext != 0) return LINEERR_INCOMPATIBLEEXTVERSION;
  if (out == nullptr) return LINEERR_INVALPOINTER;
  const LineDeviceCaps& caps = line_devs_[device].caps;
  const DWORD format = wide ? STRINGFORMAT_UNICODE : caps.string_format;
  VarStruct v(sizeof(LINEDEVCAPS), LineDevCapsFixedSize(version));
  auto& c = v.Fixed<LINEDEVCAPS>();
  c.dwPermanentLineID = device;
  c.dwStringFormat = format;
  c.dwAddressModes = LINEADDRESSMODE_ADDRESSID;
  c.dwNumAddresses = kNumAddresses;
  c.dwBearerModes = caps.bearer_modes;
  c.dwMaxRate = caps.max_rate;
  c.dwMediaModes = caps.media_modes;
  c.dwGenerateDigitModes = caps.generate_digit_modes;
  c.dwMonitorDigitModes = caps.monitor_digit_modes;
  c.dwMonitorToneMaxNumFreq = caps.monitor_tone_max_freq;
  c.dwMonitorToneMaxNumEntries = caps.monitor_tone_max_entries;
  c.dwDevCapFlags = caps.dev_cap_flags;
  c.dwMaxNumActiveCalls = caps.max_active_calls;
  c.dwAnswerMode = LINEANSWERMODE_NONE;
  c.dwRingModes = 1;
  c.dwLineStates = caps.line_states;
  c.dwLineFeatures = kLineFeatureMakeCall;
  c.PermanentLineGuid.data[0] = device;
  v.AddText(offsetof(LINEDEVCAPS, dwProviderInfoSize), caps.provider_info, format);
  v.AddText(offsetof(LINEDEVCAPS, dwLineNameSize), caps.name, format);
  return v.CopyTo(out, LINEERR_STRUCTURETOOSMALL);
}

LONG TapiService::LineGetAddressCaps(HLINEAPP app, DWORD device, DWORD address, DWORD version,
                                     DWORD ext, LINEADDRESSCAPS* out, bool wide) {
  MutexLock lock(mu_);
  if (FindApp(app, false) == nullptr) return LINEERR_INVALAPPHANDLE;
  if (device >= line_devs_.size()) return LINEERR_BADDEVICEID;
  if (address >= kNumAddresses) return LINEERR_INVALADDRESSID;
  if (!SupportedApiVersion(version)) return LINEERR_INCOMPATIBLEAPIVERSION;
  if (ext != 0) return LINEERR_INCOMPATIBLEEXTVERSION;
  if (out == nullptr) return LINEERR_INVALPOINTER;
  const LineDeviceCaps& caps = line_devs_[device].caps;
  const DWORD format = wide ? STRINGFORMAT_UNICODE : caps.string_format;
  VarStruct v(sizeof(LINEADDRESSCAPS), LineAddressCapsFixedSize(version));
  auto& c = v.Fixed<LINEADDRESSCAPS>();
  c.dwLineDeviceID = device;
  c.dwAddressSharing = LINEADDRESSSHARING_PRIVATE;
  c.dwCallInfoStates = LINECALLINFOSTATE_CALLERID | LINECALLINFOSTATE_CALLEDID |
                       LINECALLINFOSTATE_DISPLAY | LINECALLINFOSTATE_USERUSERINFO |
                       LINECALLINFOSTATE_ORIGIN | LINECALLINFOSTATE_REASON;
  c.dwCallerIDFlags = caps.caller_id_flags;
  c.dwCalledIDFlags = caps.called_id_flags;
  c.dwConnectedIDFlags = LINECALLPARTYID_UNAVAIL;
  c.dwRedirectionIDFlags = LINECALLPARTYID_UNAVAIL;
  c.dwRedirectingIDFlags = LINECALLPARTYID_UNAVAIL;
  c.dwCallStates = kReportedCallStates;
  c.dwDialToneModes = LINEDIALTONEMODE_UNAVAIL;
  c.dwBusyModes = LINEBUSYMODE_UNKNOWN;
  c.dwDisconnectModes = LINEDISCONNECTMODE_NORMAL | LINEDISCONNECTMODE_BUSY |
                        LINEDISCONNECTMODE_NOANSWER | LINEDISCONNECTMODE_NODIALTONE |
                        LINEDISCONNECTMODE_UNAVAIL | LINEDISCONNECTMODE_BADADDRESS;
  c.dwMaxNumActiveCalls = caps.max_active_calls;
  c.dwMaxNumConference = caps.max_conference;
  c.dwCallFeatures = caps.call_features;
  c.dwTransferModes = caps.transfer_modes;
  c.dwAvailableMediaModes = caps.media_modes;
  v.AddText(offsetof(LINEADDRESSCAPS, dwAddressSize), caps.address, format);
  return v.CopyTo(out, LINEERR_STRUCTURETOOSMALL);
}

LONG TapiService::LineNegotiateApiVersion(HLINEAPP hLineApp, DWORD dwDeviceID,
                                          DWORD dwAPILowVersion, DWORD dwAPIHighVersion,
                                          DWORD* lpdwAPIVersion, LINEEXTENSIONID* lpExtensionID) {
  MutexLock lock(mu_);
  if (FindApp(hLineApp, false) == nullptr) return LINEERR_INVALAPPHANDLE;
  if (dwDeviceID >= line_devs_.size()) return LINEERR_BADDEVICEID;
  if (lpdwAPIVersion == nullptr || lpExtensionID == nullptr) return LINEERR_INVALPOINTER;
  const DWORD version = NegotiatedApiVersion(dwAPILowVersion, dwAPIHighVersion);
  if (version == 0) return LINEERR_INCOMPATIBLEAPIVERSION;
  *lpdwAPIVersion = version;
  *lpExtensionID = LINEEXTENSIONID{};
  return 0;
}

LONG TapiService::LineOpen(HLINEAPP hLineApp, DWORD dwDeviceID, HLINE* lphLine, DWORD dwAPIVersion,
                           DWORD dwExtVersion, DWORD_PTR dwCallbackInstance, DWORD dwPrivileges,
                           DWORD dwMediaModes) {
  MutexLock gate_lock(gate_);
  MutexLock lock(mu_);
  if (FindApp(hLineApp, false) == nullptr) return LINEERR_INVALAPPHANDLE;
  if (dwDeviceID >= line_devs_.size()) return LINEERR_BADDEVICEID;
  if (lphLine == nullptr) return LINEERR_INVALPOINTER;
  if (!SupportedApiVersion(dwAPIVersion)) return LINEERR_INCOMPATIBLEAPIVERSION;
  if (dwExtVersion != 0) return LINEERR_INCOMPATIBLEEXTVERSION;
  if ((dwPrivileges & ~kValidPrivilegeMask) != 0 || dwPrivileges == 0 ||
      ((dwPrivileges & LINECALLPRIVILEGE_NONE) != 0 && dwPrivileges != LINECALLPRIVILEGE_NONE)) {
    return LINEERR_INVALPRIVSELECT;
  }
  const LineDeviceCaps& caps = line_devs_[dwDeviceID].caps;
  if ((dwPrivileges & LINECALLPRIVILEGE_OWNER) != 0) {
    if (dwMediaModes == 0 || (dwMediaModes & ~kAllMediaModes) != 0 ||
        (dwMediaModes & ~(caps.media_modes | LINEMEDIAMODE_UNKNOWN)) != 0) {
      return LINEERR_INVALMEDIAMODE;
    }
  }
  if (line_devs_[dwDeviceID].open_lines == 0) {
    const LONG result = OpenLineDevice(dwDeviceID);
    if (result != 0) return result;
  }
  Line line;
  line.handle = NewHandle();
  line.app = hLineApp;
  line.device = dwDeviceID;
  line.instance = dwCallbackInstance;
  line.privileges = dwPrivileges;
  line.media_modes = dwMediaModes;
  line.version = dwAPIVersion;
  lines_[line.handle] = line;
  ++line_devs_[dwDeviceID].open_lines;
  *lphLine = line.handle;
  return 0;
}

LONG TapiService::LineClose(HLINE hLine) {
  Teardown teardown;
  MutexLock gate_lock(gate_);
  {
    MutexLock lock(mu_);
    if (FindLine(hLine) == nullptr) return LINEERR_INVALLINEHANDLE;
    CloseLineLocked(hLine, teardown);
  }
  teardown.Run();
  return 0;
}

LONG TapiService::LineSetStatusMessages(HLINE hLine, DWORD dwLineStates) {
  MutexLock lock(mu_);
  Line* line = FindLine(hLine);
  if (line == nullptr) return LINEERR_INVALLINEHANDLE;
  if ((dwLineStates & ~kAllLineDevStates) != 0) return LINEERR_INVALLINESTATE;
  line->line_states = dwLineStates & line_devs_[line->device].caps.line_states;
  return 0;
}

LONG TapiService::LineGetId(HLINE hLine, DWORD dwAddressID, HCALL hCall, DWORD dwSelect,
                            VARSTRING* lpDeviceID, const char* lpszDeviceClass) {
  MutexLock lock(mu_);
  if (lpDeviceID == nullptr || lpszDeviceClass == nullptr) return LINEERR_INVALPOINTER;
  DWORD device = 0;
  HCALL call = 0;
  if (dwSelect == LINECALLSELECT_LINE || dwSelect == LINECALLSELECT_ADDRESS) {
    Line* line = FindLine(hLine);
    if (line == nullptr) return LINEERR_INVALLINEHANDLE;
    if (dwSelect == LINECALLSELECT_ADDRESS && dwAddressID >= kNumAddresses) {
      return LINEERR_INVALADDRESSID;
    }
    device = line->device;
  } else if (dwSelect == LINECALLSELECT_CALL) {
    Call* c = FindCall(hCall);
    if (c == nullptr || c->orphan) return LINEERR_INVALCALLHANDLE;
    device = c->device;
    call = c->handle;
  } else {
    return LINEERR_INVALCALLSELECT;
  }
  const LineDeviceCaps& caps = line_devs_[device].caps;
  const std::string cls = lpszDeviceClass;
  if (cls == "tapi/line") return FillVarString(lpDeviceID, DwordBytes(device), STRINGFORMAT_BINARY);
  if (cls == "tapi/phone" && caps.phone_device >= 0) {
    return FillVarString(lpDeviceID, DwordBytes(static_cast<DWORD>(caps.phone_device)),
                         STRINGFORMAT_BINARY);
  }
  if ((cls == "wave/in" || cls == "wave/out") && caps.has_wave) {
    return FillVarString(lpDeviceID, DwordBytes(cls == "wave/in" ? caps.wave_in_id : caps.wave_out_id),
                         STRINGFORMAT_BINARY);
  }
  if ((cls == "comm" || cls == "comm/datamodem/portname") && caps.has_datamodem) {
    return FillVarString(lpDeviceID, EncodeText(caps.port_name, STRINGFORMAT_ASCII),
                         STRINGFORMAT_ASCII);
  }
  if (cls == "comm/datamodem" && caps.has_datamodem) {
    // A call gets a descriptor of its data channel (the caller closes it);
    // the line or an address gets the line's device id, telling that a
    // data modem belongs to the line. The port name follows either.
    std::vector<std::uint8_t> data;
    if (call != 0) {
      // Size the buffer before handing out a descriptor that would leak.
      const std::size_t needed = sizeof(VARSTRING) + sizeof(DWORD) + caps.port_name.size() + 1;
      if (lpDeviceID->dwTotalSize < needed) {
        if (lpDeviceID->dwTotalSize < sizeof(VARSTRING)) return LINEERR_STRUCTURETOOSMALL;
        lpDeviceID->dwNeededSize = static_cast<DWORD>(needed);
        lpDeviceID->dwUsedSize = sizeof(VARSTRING);
        lpDeviceID->dwStringFormat = STRINGFORMAT_BINARY;
        lpDeviceID->dwStringSize = 0;
        lpDeviceID->dwStringOffset = 0;
        return 0;
      }
      int fd = -1;
      const LONG result = line_devs_[device].device->CommHandle(call, &fd);
      if (result != 0) return result;
      data = DwordBytes(static_cast<DWORD>(fd));
    } else {
      data = DwordBytes(device);
    }
    const auto name = EncodeText(caps.port_name, STRINGFORMAT_ASCII);
    data.insert(data.end(), name.begin(), name.end());
    return FillVarString(lpDeviceID, data, STRINGFORMAT_BINARY);
  }
  return LINEERR_INVALDEVICECLASS;
}

LONG TapiService::LineGetDevConfig(DWORD dwDeviceID, VARSTRING* lpDeviceConfig,
                                   const char* lpszDeviceClass) {
  MutexLock lock(mu_);
  if (apps_.empty()) return LINEERR_UNINITIALIZED;
  if (dwDeviceID >= line_devs_.size()) return LINEERR_BADDEVICEID;
  if (lpDeviceConfig == nullptr) return LINEERR_INVALPOINTER;
  if (!KnownDeviceClass(lpszDeviceClass)) return LINEERR_INVALDEVICECLASS;
  return FillVarString(lpDeviceConfig, line_devs_[dwDeviceID].device->DevConfig(),
                       STRINGFORMAT_BINARY);
}

LONG TapiService::LineSetDevConfig(DWORD dwDeviceID, const void* lpDeviceConfig, DWORD dwSize,
                                   const char* lpszDeviceClass) {
  MutexLock lock(mu_);
  if (apps_.empty()) return LINEERR_UNINITIALIZED;
  if (dwDeviceID >= line_devs_.size()) return LINEERR_BADDEVICEID;
  if (lpDeviceConfig == nullptr) return LINEERR_INVALPOINTER;
  if (!KnownDeviceClass(lpszDeviceClass)) return LINEERR_INVALDEVICECLASS;
  const auto* bytes = static_cast<const std::uint8_t*>(lpDeviceConfig);
  const LONG result =
      line_devs_[dwDeviceID].device->SetDevConfig(std::vector<std::uint8_t>(bytes, bytes + dwSize));
  if (result != 0) return result;
  for (auto& [handle, line] : lines_) {
    if (line.device == dwDeviceID && (line.line_states & LINEDEVSTATE_CONFIGCHANGE) != 0) {
      PostToLine(line, handle, LINE_LINEDEVSTATE, LINEDEVSTATE_CONFIGCHANGE, 0, 0);
    }
  }
  return 0;
}

LONG TapiService::LineConfigDialog(DWORD dwDeviceID, HWND hwndOwner, const char* lpszDeviceClass) {
  ConfigDialogHandler handler;
  std::vector<std::uint8_t> config;
  {
    MutexLock lock(mu_);
    if (apps_.empty()) return LINEERR_UNINITIALIZED;
    if (dwDeviceID >= line_devs_.size()) return LINEERR_BADDEVICEID;
    if (lpszDeviceClass != nullptr && !KnownDeviceClass(lpszDeviceClass)) {
      return LINEERR_INVALDEVICECLASS;
    }
    if (!config_dialog_) return LINEERR_OPERATIONUNAVAIL;
    handler = config_dialog_;
    config = line_devs_[dwDeviceID].device->DevConfig();
  }
  // The dialog runs without the lock: it may take as long as the user does.
  const LONG result = handler(dwDeviceID, hwndOwner, config);
  if (result != 0) return result;
  return LineSetDevConfig(dwDeviceID, config.data(), static_cast<DWORD>(config.size()),
                          "comm/datamodem");
}

LONG TapiService::LineMakeCall(HLINE hLine, HCALL* lphCall, const char* lpszDestAddress,
                               const LINECALLPARAMS* lpCallParams) {
  MutexLock lock(mu_);
  Line* line = FindLine(hLine);
  if (line == nullptr) return LINEERR_INVALLINEHANDLE;
  if (lphCall == nullptr) return LINEERR_INVALPOINTER;
  const LineDev& dev = line_devs_[line->device];
  Call call = NewCall(*line);
  CallRequest request;
  if (const LONG r = ReadCallParams(lpCallParams, dev.caps, request, call); r != 0) return r;
  DWORD active = 0;
  for (auto& [h, c] : calls_) {
    if (c.device == line->device && !c.orphan && c.state != LINECALLSTATE_IDLE) ++active;
  }
  if (active >= dev.caps.max_active_calls) return LINEERR_CALLUNAVAIL;
  call.address = AddressText(lpszDestAddress);
  call.media_mode = request.media_mode;
  call.bearer_mode = request.bearer_mode;
  call.origin = LINECALLORIGIN_OUTBOUND;
  call.details.called.flags = call.address.empty() ? LINECALLPARTYID_UNKNOWN : LINECALLPARTYID_ADDRESS;
  call.details.called.number = call.address;
  const HCALL handle = call.handle;
  calls_[handle] = std::move(call);
  const DWORD id = RegisterRequest(RequestKind::kLine, hLine, {handle},
                                       {{lphCall, handle}});
  const LONG result = dev.device->MakeCall(id, handle, AddressText(lpszDestAddress), request);
  if (result < 0) {
    requests_.erase(id);
    calls_.erase(handle);
    return result;
  }
  return static_cast<LONG>(id);
}

LONG TapiService::LineDial(HCALL hCall, const char* lpszDestAddress) {
  MutexLock lock(mu_);
  Call* call;
  if (const LONG r = OwnedCall(hCall, call); r != 0) return r;
  if (lpszDestAddress == nullptr) return LINEERR_INVALPOINTER;
  if (StateIn(*call, LINECALLSTATE_IDLE | LINECALLSTATE_OFFERING | LINECALLSTATE_DISCONNECTED |
                         LINECALLSTATE_BUSY) || call->state == 0) {
    return LINEERR_INVALCALLSTATE;
  }
  const DWORD id = RegisterRequest(RequestKind::kLine, call->line);
  const LONG result = DevOf(*call).device->Dial(id, hCall, lpszDestAddress);
  if (result < 0) {
    requests_.erase(id);
    return result;
  }
  call->address += lpszDestAddress;
  return static_cast<LONG>(id);
}

LONG TapiService::LineDrop(HCALL hCall) {
  return AsyncOnCall(hCall, kAnyLiveState, [](LineDev& d, DWORD id, Call& c) {
    return d.device->Drop(id, c.handle);
  });
}

LONG TapiService::LineAnswer(HCALL hCall) {
  return AsyncOnCall(hCall, LINECALLSTATE_OFFERING | LINECALLSTATE_ACCEPTED,
                     [](LineDev& d, DWORD id, Call& c) { return d.device->Answer(id, c.handle); });
}

LONG TapiService::LineHold(HCALL hCall) {
  return AsyncOnCall(hCall, LINECALLSTATE_CONNECTED,
                     [](LineDev& d, DWORD id, Call& c) { return d.device->Hold(id, c.handle); });
}

LONG TapiService::LineUnhold(HCALL hCall) {
  return AsyncOnCall(hCall, LINECALLSTATE_ONHOLD, [](LineDev& d, DWORD id, Call& c) {
    return d.device->Unhold(id, c.handle);
  });
}

LONG TapiService::LineBlindTransfer(HCALL hCall, const char* lpszDestAddress) {
  if (lpszDestAddress == nullptr) return LINEERR_INVALPOINTER;
  const std::string address = lpszDestAddress;
  return AsyncOnCall(hCall, LINECALLSTATE_CONNECTED,
                     [&address](LineDev& d, DWORD id, Call& c) {
                       return d.device->BlindTransfer(id, c.handle, address);
                     });
}

LONG TapiService::LineSetCallParams(HCALL hCall, DWORD dwBearerMode, DWORD dwMinRate,
                                    DWORD dwMaxRate, const LINEDIALPARAMS* lpDialParams) {
  if (!IsSingleBit(dwBearerMode)) return LINEERR_INVALBEARERMODE;
  if (dwMinRate > dwMaxRate) return LINEERR_INVALRATE;
  return AsyncOnCall(hCall, kAnyLiveState & ~static_cast<DWORD>(LINECALLSTATE_DISCONNECTED),
                     [&](LineDev& d, DWORD id, Call& c) {
                       if ((dwBearerMode & d.caps.bearer_modes) == 0) return LINEERR_BEARERMODEUNAVAIL;
                       const LONG r =
                           d.device->SetCallParams(id, c.handle, dwBearerMode, dwMinRate, dwMaxRate);
                       if (r == 0) {
                         c.bearer_mode = dwBearerMode;
                         if (lpDialParams != nullptr) c.dial_params = *lpDialParams;
                       }
                       return r;
                     });
}

LONG TapiService::LineSetupTransfer(HCALL hCall, HCALL* lphConsultCall) {
  MutexLock lock(mu_);
  Call* call;
  if (const LONG r = OwnedCall(hCall, call); r != 0) return r;
  if (lphConsultCall == nullptr) return LINEERR_INVALPOINTER;
  if (!StateIn(*call, LINECALLSTATE_CONNECTED)) return LINEERR_INVALCALLSTATE;
  Call consult = NewCall(lines_[call->line]);
  consult.related_call_id = call->call_id;
  const HCALL consult_handle = consult.handle;
  const HCALL primary = call->handle;
  const HLINE line = call->line;
  LineDevice& device = *DevOf(*call).device;
  calls_[consult_handle] = std::move(consult);
  const DWORD id = RegisterRequest(RequestKind::kLine, line, {consult_handle},
                                       {{lphConsultCall, consult_handle}});
  const LONG result = device.SetupTransfer(id, primary, consult_handle);
  if (result < 0) {
    requests_.erase(id);
    calls_.erase(consult_handle);
    return result;
  }
  return static_cast<LONG>(id);
}

LONG TapiService::LineCompleteTransfer(HCALL hCall, HCALL hConsultCall, HCALL* lphConfCall,
                                       DWORD dwTransferMode) {
  MutexLock lock(mu_);
  Call* call;
  if (const LONG r = OwnedCall(hCall, call); r != 0) return r;
  Call* consult = FindCall(hConsultCall);
  if (consult == nullptr || consult->line != call->line) return LINEERR_INVALCONSULTCALLHANDLE;
  if (dwTransferMode != LINETRANSFERMODE_TRANSFER && dwTransferMode != LINETRANSFERMODE_CONFERENCE) {
    return LINEERR_INVALTRANSFERMODE;
  }
  if (dwTransferMode == LINETRANSFERMODE_CONFERENCE && lphConfCall == nullptr) {
    return LINEERR_INVALPOINTER;
  }
  if (StateIn(*call, LINECALLSTATE_IDLE | LINECALLSTATE_DISCONNECTED) ||
      StateIn(*consult, LINECALLSTATE_IDLE | LINECALLSTATE_DISCONNECTED)) {
    return LINEERR_INVALCALLSTATE;
  }
  const HCALL primary = call->handle;
  const HLINE line = call->line;
  LineDevice& device = *DevOf(*call).device;
  HCALL conference = 0;
  std::vector<HCALL> creates;
  std::vector<std::pair<HCALL*, HCALL>> writes;
  if (dwTransferMode == LINETRANSFERMODE_CONFERENCE) {
    Call conf = NewCall(lines_[line]);
    conf.origin = LINECALLORIGIN_CONFERENCE;
    conference = conf.handle;
    calls_[conference] = std::move(conf);
    creates.push_back(conference);
    writes.emplace_back(lphConfCall, conference);
  }
  const DWORD id = RegisterRequest(RequestKind::kLine, line, creates, writes);
  const LONG result = device.CompleteTransfer(id, primary, hConsultCall, conference);
  if (result < 0) {
    requests_.erase(id);
    if (conference != 0) calls_.erase(conference);
    return result;
  }
  return static_cast<LONG>(id);
}

LONG TapiService::LineSetupConference(HCALL hCall, HLINE hLine, HCALL* lphConfCall,
                                      HCALL* lphConsultCall, DWORD dwNumParties) {
  MutexLock lock(mu_);
  Call* call = nullptr;
  HLINE line_handle = hLine;
  if (hCall != 0) {
    if (const LONG r = OwnedCall(hCall, call); r != 0) return r;
    if (!StateIn(*call, LINECALLSTATE_CONNECTED)) return LINEERR_INVALCALLSTATE;
    line_handle = call->line;
  } else if (FindLine(hLine) == nullptr) {
    return LINEERR_INVALLINEHANDLE;
  }
  if (lphConfCall == nullptr || lphConsultCall == nullptr) return LINEERR_INVALPOINTER;
  const LineDev& dev = line_devs_[lines_[line_handle].device];
  if (dwNumParties < 2 || (dev.caps.max_conference != 0 && dwNumParties > dev.caps.max_conference)) {
    return LINEERR_INVALPARAM;
  }
  Call conf = NewCall(lines_[line_handle]);
  conf.origin = LINECALLORIGIN_CONFERENCE;
  Call consult = NewCall(lines_[line_handle]);
  const HCALL conf_handle = conf.handle, consult_handle = consult.handle;
  calls_[conf_handle] = std::move(conf);
  calls_[consult_handle] = std::move(consult);
  const DWORD id = RegisterRequest(RequestKind::kLine, line_handle,
                                       {conf_handle, consult_handle},
                                       {{lphConfCall, conf_handle}, {lphConsultCall, consult_handle}});
  const LONG result = dev.device->SetupConference(id, hCall, conf_handle, consult_handle);
  if (result < 0) {
    requests_.erase(id);
    calls_.erase(conf_handle);
    calls_.erase(consult_handle);
    return result;
  }
  return static_cast<LONG>(id);
}

LONG TapiService::LineAddToConference(HCALL hConfCall, HCALL hConsultCall) {
  MutexLock lock(mu_);
  Call* conf;
  if (OwnedCall(hConfCall, conf) != 0 || conf->origin != LINECALLORIGIN_CONFERENCE) {
    return LINEERR_INVALCONFCALLHANDLE;
  }
  Call* consult = FindCall(hConsultCall);
  if (consult == nullptr || consult->line != conf->line) return LINEERR_INVALCONSULTCALLHANDLE;
  if (StateIn(*consult, LINECALLSTATE_IDLE | LINECALLSTATE_DISCONNECTED | LINECALLSTATE_CONFERENCED)) {
    return LINEERR_INVALCALLSTATE;
  }
  const DWORD id = RegisterRequest(RequestKind::kLine, conf->line);
  const LONG result = DevOf(*conf).device->AddToConference(id, hConfCall, hConsultCall);
  if (result < 0) {
    requests_.erase(id);
    return result;
  }
  return static_cast<LONG>(id);
}

LONG TapiService::LineDeallocateCall(HCALL hCall) {
  MutexLock lock(mu_);
  Call* call = FindCall(hCall);
  if (call == nullptr) return LINEERR_INVALCALLHANDLE;
  // The only owner must let the call go idle first (drop it).
  if (call->privilege == LINECALLPRIVILEGE_OWNER && !call->orphan && call->state != LINECALLSTATE_IDLE &&
      call->state != 0) {
    return LINEERR_INVALCALLSTATE;
  }
  if (!call->orphan) DevOf(*call).device->CallDeallocated(hCall);
  calls_.erase(hCall);
  return 0;
}

LONG TapiService::LineGetCallInfo(HCALL hCall, LINECALLINFO* lpCallInfo) {
  MutexLock lock(mu_);
  Call* call = FindCall(hCall);
  if (call == nullptr) return LINEERR_INVALCALLHANDLE;
  if (lpCallInfo == nullptr) return LINEERR_INVALPOINTER;
  auto line = lines_.find(call->line);
  const DWORD version = line == lines_.end() ? kHighestApiVersion : line->second.version;
  // The call's texts come in the line's own string format, the one
  // lineGetDevCaps reports: an application reads both by the same rule.
  const DWORD format = line_devs_[call->device].caps.string_format;
  VarStruct v(sizeof(LINECALLINFO), LineCallInfoFixedSize(version));
  auto& c = v.Fixed<LINECALLINFO>();
  c.hLine = call->line;
  c.dwLineDeviceID = call->device;
  c.dwAddressID = 0;
  c.dwBearerMode = call->bearer_mode;
  c.dwRate = call->rate;
  c.dwMediaMode = call->media_mode;
  c.dwCallID = call->call_id;
  c.dwRelatedCallID = call->related_call_id;
  c.dwCallParamFlags = call->call_param_flags;
  c.dwCallStates = kReportedCallStates;
  c.dwMonitorDigitModes = call->monitor_digit_modes;
  c.dwMonitorMediaModes = call->monitor_media_modes;
  c.DialParams = call->dial_params;
  c.dwOrigin = call->origin;
  c.dwReason = call->reason;
  c.dwNumOwners = call->privilege == LINECALLPRIVILEGE_OWNER ? 1 : 0;
  c.dwNumMonitors = call->privilege == LINECALLPRIVILEGE_MONITOR ? 1 : 0;
  c.dwCallerIDFlags = call->details.caller.flags;
  c.dwCalledIDFlags = call->details.called.flags;
  c.dwConnectedIDFlags = LINECALLPARTYID_UNKNOWN;
  c.dwRedirectionIDFlags = LINECALLPARTYID_UNKNOWN;
  c.dwRedirectingIDFlags = LINECALLPARTYID_UNKNOWN;
  const auto text = [&](std::size_t field, const std::string& value) {
    if (!value.empty()) v.AddText(field, value, format);
  };
  text(offsetof(LINECALLINFO, dwCallerIDSize), call->details.caller.number);
  text(offsetof(LINECALLINFO, dwCallerIDNameSize), call->details.caller.name);
  text(offsetof(LINECALLINFO, dwCalledIDSize), call->details.called.number);
  text(offsetof(LINECALLINFO, dwCalledIDNameSize), call->details.called.name);
  text(offsetof(LINECALLINFO, dwDisplayableAddressSize), call->address);
  text(offsetof(LINECALLINFO, dwDisplaySize), call->details.display);
  if (!call->details.user_user_info.empty()) {
    v.Add(offsetof(LINECALLINFO, dwUserUserInfoSize), call->details.user_user_info.data(),
          call->details.user_user_info.size());
  }
  return v.CopyTo(lpCallInfo, LINEERR_STRUCTURETOOSMALL);
}

LONG TapiService::LineGetCallStatus(HCALL hCall, LINECALLSTATUS* lpCallStatus) {
  MutexLock lock(mu_);
  Call* call = FindCall(hCall);
  if (call == nullptr) return LINEERR_INVALCALLHANDLE;
  if (lpCallStatus == nullptr) return LINEERR_INVALPOINTER;
  auto line = lines_.find(call->line);
  const DWORD version = line == lines_.end() ? kHighestApiVersion : line->second.version;
  VarStruct v(sizeof(LINECALLSTATUS), LineCallStatusFixedSize(version));
  auto& c = v.Fixed<LINECALLSTATUS>();
  c.dwCallState = call->state == 0 ? LINECALLSTATE_UNKNOWN : call->state;
  c.dwCallStateMode = call->mode;
  c.dwCallPrivilege = call->privilege;
  c.dwCallFeatures = call->privilege == LINECALLPRIVILEGE_OWNER && !call->orphan
                         ? CallFeatures(call->state, line_devs_[call->device].caps.call_features)
                         : 0;
  const std::time_t t = std::chrono::system_clock::to_time_t(call->state_time);
  std::tm tm{};
  gmtime_r(&t, &tm);
  c.tStateEntryTime = {static_cast<WORD>(tm.tm_year + 1900), static_cast<WORD>(tm.tm_mon + 1),
                       static_cast<WORD>(tm.tm_wday), static_cast<WORD>(tm.tm_mday),
                       static_cast<WORD>(tm.tm_hour), static_cast<WORD>(tm.tm_min),
                       static_cast<WORD>(tm.tm_sec), 0};
  return v.CopyTo(lpCallStatus, LINEERR_STRUCTURETOOSMALL);
}

LONG TapiService::LineGenerateDigits(HCALL hCall, DWORD dwDigitMode, const char* lpszDigits) {
  MutexLock lock(mu_);
  Call* call;
  if (const LONG r = OwnedCall(hCall, call); r != 0) return r;
  const LineDeviceCaps& caps = line_devs_[call->device].caps;
  if (!IsSingleBit(dwDigitMode) || (dwDigitMode & caps.generate_digit_modes) == 0) {
    return LINEERR_INVALDIGITMODE;
  }
  if (!StateIn(*call, LINECALLSTATE_CONNECTED)) return LINEERR_INVALCALLSTATE;
  if (lpszDigits == nullptr) return 0;  // cancels a generation in progress: none lasts here
  const char* allowed = dwDigitMode == LINEDIGITMODE_PULSE ? kPulseDigits : kDtmfDigits;
  for (const char* p = lpszDigits; *p != '\0'; ++p) {
    if (std::strchr(allowed, *p) == nullptr) return LINEERR_INVALDIGITS;
  }
  return DevOf(*call).device->GenerateDigits(hCall, dwDigitMode, lpszDigits);
}

LONG TapiService::LineMonitorDigits(HCALL hCall, DWORD dwDigitModes) {
  MutexLock lock(mu_);
  Call* call = FindCall(hCall);
  if (call == nullptr || call->orphan) return LINEERR_INVALCALLHANDLE;
  if ((dwDigitModes & ~line_devs_[call->device].caps.monitor_digit_modes) != 0) {
    return LINEERR_INVALDIGITMODE;
  }
  if (call->state == LINECALLSTATE_IDLE) return LINEERR_INVALCALLSTATE;
  call->monitor_digit_modes = dwDigitModes;
  return 0;
}

LONG TapiService::LineMonitorMedia(HCALL hCall, DWORD dwMediaModes) {
  MutexLock lock(mu_);
  Call* call = FindCall(hCall);
  if (call == nullptr || call->orphan) return LINEERR_INVALCALLHANDLE;
  if ((dwMediaModes & ~(line_devs_[call->device].caps.media_modes | LINEMEDIAMODE_UNKNOWN)) != 0) {
    return LINEERR_INVALMEDIAMODE;
  }
  if (call->state == LINECALLSTATE_IDLE) return LINEERR_INVALCALLSTATE;
  call->monitor_media_modes = dwMediaModes;
  return 0;
}

LONG TapiService::LineMonitorTones(HCALL hCall, const LINEMONITORTONE* lpToneList,
                                   DWORD dwNumEntries) {
  MutexLock lock(mu_);
  Call* call = FindCall(hCall);
  if (call == nullptr || call->orphan) return LINEERR_INVALCALLHANDLE;
  if (call->state == LINECALLSTATE_IDLE) return LINEERR_INVALCALLSTATE;
  if (lpToneList == nullptr) {
    call->tones.clear();
    return 0;
  }
  const LineDeviceCaps& caps = line_devs_[call->device].caps;
  if (dwNumEntries == 0 || dwNumEntries > caps.monitor_tone_max_entries) return LINEERR_INVALTONELIST;
  call->tones.assign(lpToneList, lpToneList + dwNumEntries);
  return 0;
}

void TapiService::SetDeviceFactory(DeviceFactory factory) {
  MutexLock lock(mu_);
  factory_ = std::move(factory);
}

void TapiService::SetConfigDialogHandler(ConfigDialogHandler handler) {
  MutexLock lock(mu_);
  config_dialog_ = std::move(handler);
}

// ---- tapi.h's line functions ----

LONG lineInitializeExW(HLINEAPP* lphLineApp, HINSTANCE, LINECALLBACK lpfnCallback, const char16_t*,
                       DWORD* lpdwNumDevs, DWORD* lpdwAPIVersion,
                       LINEINITIALIZEEXPARAMS* lpLineInitializeExParams) {
  if (lpdwAPIVersion == nullptr) return LINEERR_INVALPOINTER;
  return Service().InitializeApp(false, lphLineApp, lpfnCallback, true, lpdwNumDevs,
                                 lpdwAPIVersion, lpLineInitializeExParams);
}

LONG lineInitialize(HLINEAPP* lphLineApp, HINSTANCE, LINECALLBACK lpfnCallback, const char*,
                    DWORD* lpdwNumDevs) {
  return Service().InitializeApp(false, lphLineApp, lpfnCallback, false, lpdwNumDevs, nullptr,
                                 nullptr);
}

LONG lineShutdown(HLINEAPP hLineApp) { return Service().ShutdownApp(hLineApp, false); }

LONG lineNegotiateAPIVersion(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPILowVersion,
                             DWORD dwAPIHighVersion, DWORD* lpdwAPIVersion,
                             LINEEXTENSIONID* lpExtensionID) {
  return Service().LineNegotiateApiVersion(hLineApp, dwDeviceID, dwAPILowVersion, dwAPIHighVersion,
                                           lpdwAPIVersion, lpExtensionID);
}

LONG lineGetDevCaps(HLINEAPP a, DWORD d, DWORD v, DWORD e, LINEDEVCAPS* c) {
  return Service().LineGetDevCaps(a, d, v, e, c, false);
}
LONG lineGetDevCapsW(HLINEAPP a, DWORD d, DWORD v, DWORD e, LINEDEVCAPS* c) {
  return Service().LineGetDevCaps(a, d, v, e, c, true);
}
LONG lineGetAddressCaps(HLINEAPP a, DWORD d, DWORD id, DWORD v, DWORD e, LINEADDRESSCAPS* c) {
  return Service().LineGetAddressCaps(a, d, id, v, e, c, false);
}
LONG lineGetAddressCapsW(HLINEAPP a, DWORD d, DWORD id, DWORD v, DWORD e, LINEADDRESSCAPS* c) {
  return Service().LineGetAddressCaps(a, d, id, v, e, c, true);
}

LONG lineOpen(HLINEAPP hLineApp, DWORD dwDeviceID, HLINE* lphLine, DWORD dwAPIVersion,
              DWORD dwExtVersion, DWORD_PTR dwCallbackInstance, DWORD dwPrivileges,
              DWORD dwMediaModes, const LINECALLPARAMS*) {
  return Service().LineOpen(hLineApp, dwDeviceID, lphLine, dwAPIVersion, dwExtVersion,
                            dwCallbackInstance, dwPrivileges, dwMediaModes);
}

LONG lineClose(HLINE hLine) { return Service().LineClose(hLine); }

LONG lineSetStatusMessages(HLINE hLine, DWORD dwLineStates, DWORD) {
  return Service().LineSetStatusMessages(hLine, dwLineStates);
}

LONG lineGetID(HLINE hLine, DWORD dwAddressID, HCALL hCall, DWORD dwSelect, VARSTRING* lpDeviceID,
               const char* lpszDeviceClass) {
  return Service().LineGetId(hLine, dwAddressID, hCall, dwSelect, lpDeviceID, lpszDeviceClass);
}

LONG lineGetDevConfig(DWORD dwDeviceID, VARSTRING* lpDeviceConfig, const char* lpszDeviceClass) {
  return Service().LineGetDevConfig(dwDeviceID, lpDeviceConfig, lpszDeviceClass);
}

LONG lineSetDevConfig(DWORD dwDeviceID, const void* lpDeviceConfig, DWORD dwSize,
                      const char* lpszDeviceClass) {
  return Service().LineSetDevConfig(dwDeviceID, lpDeviceConfig, dwSize, lpszDeviceClass);
}

LONG lineConfigDialog(DWORD dwDeviceID, HWND hwndOwner, const char* lpszDeviceClass) {
  return Service().LineConfigDialog(dwDeviceID, hwndOwner, lpszDeviceClass);
}

LONG lineMakeCall(HLINE hLine, HCALL* lphCall, const char* lpszDestAddress, DWORD,
                  const LINECALLPARAMS* lpCallParams) {
  return Service().LineMakeCall(hLine, lphCall, lpszDestAddress, lpCallParams);
}

LONG lineDial(HCALL hCall, const char* lpszDestAddress, DWORD) {
  return Service().LineDial(hCall, lpszDestAddress);
}

LONG lineDrop(HCALL hCall, const char*, DWORD) { return Service().LineDrop(hCall); }

LONG lineAnswer(HCALL hCall, const char*, DWORD) { return Service().LineAnswer(hCall); }

LONG lineHold(HCALL hCall) { return Service().LineHold(hCall); }

LONG lineUnhold(HCALL hCall) { return Service().LineUnhold(hCall); }

LONG lineBlindTransfer(HCALL hCall, const char* lpszDestAddress, DWORD) {
  return Service().LineBlindTransfer(hCall, lpszDestAddress);
}

LONG lineSetCallParams(HCALL hCall, DWORD dwBearerMode, DWORD dwMinRate, DWORD dwMaxRate,
                       const LINEDIALPARAMS* lpDialParams) {
  return Service().LineSetCallParams(hCall, dwBearerMode, dwMinRate, dwMaxRate, lpDialParams);
}

LONG lineSetupTransfer(HCALL hCall, HCALL* lphConsultCall, const LINECALLPARAMS*) {
  return Service().LineSetupTransfer(hCall, lphConsultCall);
}

LONG lineCompleteTransfer(HCALL hCall, HCALL hConsultCall, HCALL* lphConfCall,
                          DWORD dwTransferMode) {
  return Service().LineCompleteTransfer(hCall, hConsultCall, lphConfCall, dwTransferMode);
}

LONG lineSetupConference(HCALL hCall, HLINE hLine, HCALL* lphConfCall, HCALL* lphConsultCall,
                         DWORD dwNumParties, const LINECALLPARAMS*) {
  return Service().LineSetupConference(hCall, hLine, lphConfCall, lphConsultCall, dwNumParties);
}

LONG lineAddToConference(HCALL hConfCall, HCALL hConsultCall) {
  return Service().LineAddToConference(hConfCall, hConsultCall);
}

LONG lineDeallocateCall(HCALL hCall) { return Service().LineDeallocateCall(hCall); }

LONG lineGetCallInfo(HCALL hCall, LINECALLINFO* lpCallInfo) {
  return Service().LineGetCallInfo(hCall, lpCallInfo);
}

LONG lineGetCallStatus(HCALL hCall, LINECALLSTATUS* lpCallStatus) {
  return Service().LineGetCallStatus(hCall, lpCallStatus);
}

LONG lineGenerateDigits(HCALL hCall, DWORD dwDigitMode, const char* lpszDigits, DWORD) {
  return Service().LineGenerateDigits(hCall, dwDigitMode, lpszDigits);
}

LONG lineMonitorDigits(HCALL hCall, DWORD dwDigitModes) {
  return Service().LineMonitorDigits(hCall, dwDigitModes);
}

LONG lineMonitorMedia(HCALL hCall, DWORD dwMediaModes) {
  return Service().LineMonitorMedia(hCall, dwMediaModes);
}

LONG lineMonitorTones(HCALL hCall, const LINEMONITORTONE* lpToneList, DWORD dwNumEntries) {
  return Service().LineMonitorTones(hCall, lpToneList, dwNumEntries);
}

void SetDeviceFactory(DeviceFactory factory) { Service().SetDeviceFactory(std::move(factory)); }

void SetConfigDialogHandler(ConfigDialogHandler handler) {
  Service().SetConfigDialogHandler(std::move(handler));
}

}  // namespace telvora::tapi
