// The phone functions of tapi.h: the service's work for each (TapiService's
// Phone... methods), then the functions themselves, which hand over to it.

#include "tapi/tapi.h"
#include "tapi/tapi_service.h"
#include "tapi/var_struct.h"

namespace telvora::tapi {
namespace {

// Every phone function hands its work to the one process-wide service instance.
TapiService& Service() { return TapiService::Instance(); }

// Volume, gain and ring volume above this are clamped with std::min rather than rejected; for
// example, 0x20000 becomes 0xFFFF.
constexpr DWORD kMaxLevel = 0xFFFF;  // volumes and gains run 0..0xFFFF
// The modes a hook-switch request may name. PhoneSetHookSwitch also requires that exactly one of
// them is set.
constexpr DWORD kHookSwitchModes = PHONEHOOKSWITCHMODE_ONHOOK | PHONEHOOKSWITCHMODE_MIC |
                                   PHONEHOOKSWITCHMODE_SPEAKER | PHONEHOOKSWITCHMODE_MICSPEAKER;

// Maps one hook-switch device bit to the modes its caps list. Anything other than exactly one of
// the three known bits yields 0, so every mode check against it fails.
DWORD ModesOf(const PhoneDeviceCaps& caps, DWORD dev) {
  switch (dev) {
    case PHONEHOOKSWITCHDEV_HANDSET: return caps.handset_modes;
    case PHONEHOOKSWITCHDEV_SPEAKER: return caps.speaker_modes;
    case PHONEHOOKSWITCHDEV_HEADSET: return caps.headset_modes;
    default: return 0;
  }
}

}  // namespace

// Fills found with the phone and its device entry. On failure found.dev is left unset, so callers
// return at once on a nonzero result. The owner check comes before the device lookup, so a monitor
// handle gets PHONEERR_NOTOWNER. Every caller shown holds mu_ for as long as it uses the pointers.
LONG TapiService::FindPhoneDev(HPHONE handle, PhoneFound& found, bool need_owner) {
  found.phone = FindPhone(handle);
  if (found.phone == nullptr) return PHONEERR_INVALPHONEHANDLE;
  if (need_owner && found.phone->privilege != PHONEPRIVILEGE_OWNER) return PHONEERR_NOTOWNER;
  found.dev = &phone_devs_[found.phone->device];
  return 0;
}

// The request is registered before op runs so that op can hand its id to the device. If op returns
// a negative error, the request is erased and the error is returned. Otherwise the positive id is
// the function's result, and the reply comes later through CompleteRequestLocked.
template <class Op>
LONG TapiService::AsyncOnPhone(HPHONE handle, Op op) {
  const DWORD id = RegisterRequest(RequestKind::kPhone, handle);
  const LONG result = op(id);
  if (result < 0) {
    requests_.erase(id);
    return result;
  }
  return static_cast<LONG>(id);
}

// Checks the app, the device index and then the pointers, in that order. The extension id is
// always zeroed.
LONG TapiService::PhoneNegotiateApiVersion(HPHONEAPP hPhoneApp, DWORD dwDeviceID,
                                           DWORD dwAPILowVersion, DWORD dwAPIHighVersion,
                                           DWORD* lpdwAPIVersion, PHONEEXTENSIONID* lpExtensionID) {
  MutexLock lock(mu_);
  if (FindApp(hPhoneApp, true) == nullptr) return PHONEERR_INVALAPPHANDLE;
  if (dwDeviceID >= phone_devs_.size()) return PHONEERR_BADDEVICEID;
  if (lpdwAPIVersion == nullptr || lpExtensionID == nullptr) return PHONEERR_INVALPOINTER;
  // The highest of the five known versions that lies within [low, high]. It is 0 when none does,
  // for example when low is above high.
  const DWORD version = NegotiatedApiVersion(dwAPILowVersion, dwAPIHighVersion);
  if (version == 0) return PHONEERR_INCOMPATIBLEAPIVERSION;
  *lpdwAPIVersion = version;
  *lpExtensionID = PHONEEXTENSIONID{};
  return 0;
}

// Builds a variable-size PHONECAPS and copies it into the caller's structure. Strings use Unicode
// for apps that initialized through the wide entry point, otherwise the device's own format.
LONG TapiService::PhoneGetDevCaps(HPHONEAPP hPhoneApp, DWORD dwDeviceID, DWORD dwAPIVersion,
                                  DWORD dwExtVersion, PHONECAPS* lpPhoneCaps) {
  MutexLock lock(mu_);
  App* app = FindApp(hPhoneApp, true);
  if (app == nullptr) return PHONEERR_INVALAPPHANDLE;
  if (dwDeviceID >= phone_devs_.size()) return PHONEERR_BADDEVICEID;
  if (!SupportedApiVersion(dwAPIVersion)) return PHONEERR_INCOMPATIBLEAPIVERSION;
  if (dwExtVersion != 0) return PHONEERR_INCOMPATIBLEEXTVERSION;
  if (lpPhoneCaps == nullptr) return PHONEERR_INVALPOINTER;
  const PhoneDeviceCaps& caps = phone_devs_[dwDeviceID].caps;
  const DWORD format = app->unicode ? STRINGFORMAT_UNICODE : caps.string_format;
  VarStruct v(sizeof(PHONECAPS), PhoneCapsFixedSize(dwAPIVersion));
  auto& c = v.Fixed<PHONECAPS>();
  c.dwPermanentPhoneID = dwDeviceID;
  c.dwStringFormat = format;
  c.dwPhoneStates = kAllPhoneStates;
  c.dwHookSwitchDevs = caps.hook_switch_devs;
  c.dwHandsetHookSwitchModes = caps.handset_modes;
  c.dwSpeakerHookSwitchModes = caps.speaker_modes;
  c.dwHeadsetHookSwitchModes = caps.headset_modes;
  c.dwVolumeFlags = caps.volume_flags;
  c.dwGainFlags = caps.gain_flags;
  c.dwDisplayNumRows = caps.display_rows;
  c.dwDisplayNumColumns = caps.display_columns;
  c.dwNumRingModes = caps.ring_modes;
  c.dwNumButtonLamps = caps.lamps;
  // Settable and monitored modes repeat the device's modes, so every mode it lists is reported as
  // both settable and monitored.
  c.dwSettableHandsetHookSwitchModes = caps.handset_modes;
  c.dwSettableSpeakerHookSwitchModes = caps.speaker_modes;
  c.dwSettableHeadsetHookSwitchModes = caps.headset_modes;
  c.dwMonitoredHandsetHookSwitchModes = caps.handset_modes;
  c.dwMonitoredSpeakerHookSwitchModes = caps.speaker_modes;
  c.dwMonitoredHeadsetHookSwitchModes = caps.headset_modes;
  v.AddText(offsetof(PHONECAPS, dwProviderInfoSize), caps.provider_info, format);
  v.AddText(offsetof(PHONECAPS, dwPhoneNameSize), caps.name, format);
  // One lamp-mode DWORD per lamp, each advertising kAllLampModes. With no lamps the array is left
  // out.
  if (caps.lamps > 0) {
    const std::vector<DWORD> lamp_modes(caps.lamps, kAllLampModes);
    v.Add(offsetof(PHONECAPS, dwLampModesSize), lamp_modes.data(), lamp_modes.size() * sizeof(DWORD));
  }
  return v.CopyTo(lpPhoneCaps, PHONEERR_STRUCTURETOOSMALL);
}

// gate_ is taken before mu_ and held throughout, because opening a device's first handle releases
// mu_ while the provider opens, and gate_ keeps other opens and closes from interleaving.
LONG TapiService::PhoneOpen(HPHONEAPP hPhoneApp, DWORD dwDeviceID, HPHONE* lphPhone,
                            DWORD dwAPIVersion, DWORD dwExtVersion, DWORD_PTR dwCallbackInstance,
                            DWORD dwPrivilege) {
  MutexLock gate_lock(gate_);
  MutexLock lock(mu_);
  if (FindApp(hPhoneApp, true) == nullptr) return PHONEERR_INVALAPPHANDLE;
  if (dwDeviceID >= phone_devs_.size()) return PHONEERR_BADDEVICEID;
  if (lphPhone == nullptr) return PHONEERR_INVALPOINTER;
  if (!SupportedApiVersion(dwAPIVersion)) return PHONEERR_INCOMPATIBLEAPIVERSION;
  if (dwExtVersion != 0) return PHONEERR_INCOMPATIBLEEXTVERSION;
  if (dwPrivilege != PHONEPRIVILEGE_OWNER && dwPrivilege != PHONEPRIVILEGE_MONITOR) {
    return PHONEERR_INVALPRIVILEGE;
  }
  // One owner at a time, as on Windows.
  if (dwPrivilege == PHONEPRIVILEGE_OWNER) {
    // Any number of monitors may share a device with its owner.
    for (auto& [h, p] : phones_) {
      if (p.device == dwDeviceID && p.privilege == PHONEPRIVILEGE_OWNER) return PHONEERR_INUSE;
    }
  }
  // Only the first handle on a device opens the provider. If that fails, nothing is recorded and
  // open_phones stays 0, so the next PhoneOpen tries again.
  if (phone_devs_[dwDeviceID].open_phones == 0) {
    const LONG result = OpenPhoneDevice(dwDeviceID);
    if (result != 0) return result;
  }
  Phone phone;
  phone.handle = NewHandle();
  phone.app = hPhoneApp;
  phone.device = dwDeviceID;
  phone.instance = dwCallbackInstance;
  phone.privilege = dwPrivilege;
  phone.version = dwAPIVersion;
  phones_[phone.handle] = phone;
  // open_phones counts the handles on the device. ClosePhoneLocked tears the device down when the
  // count reaches 0, and PhoneSink drops reports while it is 0.
  ++phone_devs_[dwDeviceID].open_phones;
  *lphPhone = phone.handle;
  return 0;
}

LONG TapiService::PhoneClose(HPHONE hPhone) {
  // The teardown is filled under mu_ and run after mu_ is released, because a device's reports
  // take mu_. gate_ is still held, so no open of the same device can start while it closes.
  Teardown teardown;
  MutexLock gate_lock(gate_);
  {
    MutexLock lock(mu_);
    if (FindPhone(hPhone) == nullptr) return PHONEERR_INVALPHONEHANDLE;
    ClosePhoneLocked(hPhone, teardown);
  }
  teardown.Run();
  return 0;
}

// Any handle may set this, not just the owner. Bits outside kAllPhoneStates are rejected, and 0
// stops every PHONE_STATE message for this handle, since StateChanged masks with phone_states.
LONG TapiService::PhoneSetStatusMessages(HPHONE hPhone, DWORD dwPhoneStates) {
  MutexLock lock(mu_);
  Phone* phone = FindPhone(hPhone);
  if (phone == nullptr) return PHONEERR_INVALPHONEHANDLE;
  if ((dwPhoneStates & ~kAllPhoneStates) != 0) return PHONEERR_INVALPARAM;
  phone->phone_states = dwPhoneStates;
  return 0;
}

// Owner only. Devices must be a nonempty subset of the caps, the mode a single bit of
// kHookSwitchModes, and each named device must support that mode. For example, HANDSET|SPEAKER
// with MIC fails when speaker_modes lacks MIC.
LONG TapiService::PhoneSetHookSwitch(HPHONE hPhone, DWORD dwHookSwitchDevs,
                                     DWORD dwHookSwitchMode) {
  MutexLock lock(mu_);
  PhoneFound f;
  if (const LONG r = FindPhoneDev(hPhone, f, true); r != 0) return r;
  if (dwHookSwitchDevs == 0 || (dwHookSwitchDevs & ~f.dev->caps.hook_switch_devs) != 0) {
    return PHONEERR_INVALHOOKSWITCHDEV;
  }
  if (!IsSingleBit(dwHookSwitchMode) || (dwHookSwitchMode & kHookSwitchModes) == 0) {
    return PHONEERR_INVALHOOKSWITCHMODE;
  }
  // Walks the single bits 1, 2, 4 and so on up to the headset bit, checking each requested device
  // in turn.
  for (DWORD dev = 1; dev <= PHONEHOOKSWITCHDEV_HEADSET; dev <<= 1) {
    if ((dwHookSwitchDevs & dev) != 0 && (ModesOf(f.dev->caps, dev) & dwHookSwitchMode) == 0) {
      return PHONEERR_INVALHOOKSWITCHMODE;
    }
  }
  // The lambda captures by reference, but AsyncOnPhone calls it before returning, so device and
  // the arguments are still alive.
  PhoneDevice* device = f.dev->device.get();
  return AsyncOnPhone(hPhone, [&](DWORD id) {
    return device->SetHookSwitch(id, dwHookSwitchDevs, dwHookSwitchMode);
  });
}

LONG TapiService::PhoneGetHookSwitch(HPHONE hPhone, DWORD* lpdwHookSwitchDevs) {
  MutexLock lock(mu_);
  PhoneFound f;
  if (const LONG r = FindPhoneDev(hPhone, f, false); r != 0) return r;
  if (lpdwHookSwitchDevs == nullptr) return PHONEERR_INVALPOINTER;
  // The result is the set of devices whose current mode is anything but on-hook, limited to those
  // the caps list.
  const PhoneState state = f.dev->device->State();
  DWORD off_hook = 0;
  if (state.handset_mode != PHONEHOOKSWITCHMODE_ONHOOK) off_hook |= PHONEHOOKSWITCHDEV_HANDSET;
  if (state.speaker_mode != PHONEHOOKSWITCHMODE_ONHOOK) off_hook |= PHONEHOOKSWITCHDEV_SPEAKER;
  if (state.headset_mode != PHONEHOOKSWITCHMODE_ONHOOK) off_hook |= PHONEHOOKSWITCHDEV_HEADSET;
  *lpdwHookSwitchDevs = off_hook & f.dev->caps.hook_switch_devs;
  return 0;
}

LONG TapiService::PhoneGetStatus(HPHONE hPhone, PHONESTATUS* lpPhoneStatus) {
  MutexLock lock(mu_);
  PhoneFound f;
  // The counts below include every handle open on this device, the caller's own among them.
  if (const LONG r = FindPhoneDev(hPhone, f, false); r != 0) return r;
  if (lpPhoneStatus == nullptr) return PHONEERR_INVALPOINTER;
  const PhoneState state = f.dev->device->State();
  // The fixed part is chosen by the version this handle was opened with, not the newest one.
  VarStruct v(sizeof(PHONESTATUS), PhoneStatusFixedSize(f.phone->version));
  auto& c = v.Fixed<PHONESTATUS>();
  c.dwStatusFlags = PHONESTATUSFLAGS_CONNECTED;
  for (auto& [h, p] : phones_) {
    if (p.device != f.phone->device) continue;
    (p.privilege == PHONEPRIVILEGE_OWNER ? c.dwNumOwners : c.dwNumMonitors)++;
  }
  c.dwRingMode = state.ring_mode;
  c.dwRingVolume = state.ring_volume;
  c.dwHandsetHookSwitchMode = state.handset_mode;
  c.dwHandsetVolume = state.handset_volume;
  c.dwHandsetGain = state.handset_gain;
  c.dwSpeakerHookSwitchMode = state.speaker_mode;
  c.dwSpeakerVolume = state.speaker_volume;
  c.dwSpeakerGain = state.speaker_gain;
  c.dwHeadsetHookSwitchMode = state.headset_mode;
  c.dwHeadsetVolume = state.headset_volume;
  c.dwHeadsetGain = state.headset_gain;
  // Display bytes go out as the device holds them. The lamp array is added only when the device
  // reports lamp modes.
  v.AddBytes(offsetof(PHONESTATUS, dwDisplaySize), state.display);
  if (!state.lamp_modes.empty()) {
    v.Add(offsetof(PHONESTATUS, dwLampModesSize), state.lamp_modes.data(),
          state.lamp_modes.size() * sizeof(DWORD));
  }
  return v.CopyTo(lpPhoneStatus, PHONEERR_STRUCTURETOOSMALL);
}

// Unlike hook switch, ring, lamp and display, volume and gain are set synchronously: the device's
// result is returned directly and no request id is issued.
LONG TapiService::PhoneSetVolume(HPHONE hPhone, DWORD dwHookSwitchDev, DWORD dwVolume) {
  MutexLock lock(mu_);
  PhoneFound f;
  if (const LONG r = FindPhoneDev(hPhone, f, true); r != 0) return r;
  if (!IsSingleBit(dwHookSwitchDev) || (dwHookSwitchDev & f.dev->caps.volume_flags) == 0) {
    return PHONEERR_INVALHOOKSWITCHDEV;
  }
  return f.dev->device->SetVolume(dwHookSwitchDev, std::min(dwVolume, kMaxLevel));
}

LONG TapiService::PhoneSetGain(HPHONE hPhone, DWORD dwHookSwitchDev, DWORD dwGain) {
  MutexLock lock(mu_);
  PhoneFound f;
  if (const LONG r = FindPhoneDev(hPhone, f, true); r != 0) return r;
  if (!IsSingleBit(dwHookSwitchDev) || (dwHookSwitchDev & f.dev->caps.gain_flags) == 0) {
    return PHONEERR_INVALHOOKSWITCHDEV;
  }
  return f.dev->device->SetGain(dwHookSwitchDev, std::min(dwGain, kMaxLevel));
}

LONG TapiService::PhoneSetRing(HPHONE hPhone, DWORD dwRingMode, DWORD dwVolume) {
  MutexLock lock(mu_);
  PhoneFound f;
  if (const LONG r = FindPhoneDev(hPhone, f, true); r != 0) return r;
  if (f.dev->caps.ring_modes == 0) return PHONEERR_OPERATIONUNAVAIL;
  // Ring modes are checked only against the upper bound, so with 3 modes the values 0 to 3 pass
  // and 4 is rejected.
  if (dwRingMode > f.dev->caps.ring_modes) return PHONEERR_INVALRINGMODE;
  PhoneDevice* device = f.dev->device.get();
  // The clamped volume is kept in a local so the by-reference lambda passes that value rather than
  // the caller's.
  const DWORD volume = std::min(dwVolume, kMaxLevel);
  return AsyncOnPhone(hPhone, [&](DWORD id) { return device->SetRing(id, dwRingMode, volume); });
}

LONG TapiService::PhoneGetRing(HPHONE hPhone, DWORD* lpdwRingMode, DWORD* lpdwVolume) {
  MutexLock lock(mu_);
  PhoneFound f;
  if (const LONG r = FindPhoneDev(hPhone, f, false); r != 0) return r;
  if (lpdwRingMode == nullptr || lpdwVolume == nullptr) return PHONEERR_INVALPOINTER;
  // Both pointers are checked before the device's lack of ring modes is reported.
  if (f.dev->caps.ring_modes == 0) return PHONEERR_OPERATIONUNAVAIL;
  const PhoneState state = f.dev->device->State();
  *lpdwRingMode = state.ring_mode;
  *lpdwVolume = state.ring_volume;
  return 0;
}

LONG TapiService::PhoneSetLamp(HPHONE hPhone, DWORD dwButtonLampID, DWORD dwLampMode) {
  MutexLock lock(mu_);
  PhoneFound f;
  if (const LONG r = FindPhoneDev(hPhone, f, true); r != 0) return r;
  // Lamp ids start at 0, so with 4 lamps the ids 0 to 3 are valid.
  if (dwButtonLampID >= f.dev->caps.lamps) return PHONEERR_INVALBUTTONLAMPID;
  if (!IsSingleBit(dwLampMode) || (dwLampMode & kAllLampModes) == 0) return PHONEERR_INVALLAMPMODE;
  PhoneDevice* device = f.dev->device.get();
  return AsyncOnPhone(hPhone,
                      [&](DWORD id) { return device->SetLamp(id, dwButtonLampID, dwLampMode); });
}

LONG TapiService::PhoneGetLamp(HPHONE hPhone, DWORD dwButtonLampID, DWORD* lpdwLampMode) {
  MutexLock lock(mu_);
  PhoneFound f;
  if (const LONG r = FindPhoneDev(hPhone, f, false); r != 0) return r;
  if (lpdwLampMode == nullptr) return PHONEERR_INVALPOINTER;
  const PhoneState state = f.dev->device->State();
  // The bound here comes from the device's current lamp_modes, not from caps.lamps as in
  // PhoneSetLamp.
  if (dwButtonLampID >= state.lamp_modes.size()) return PHONEERR_INVALBUTTONLAMPID;
  *lpdwLampMode = state.lamp_modes[dwButtonLampID];
  return 0;
}

LONG TapiService::PhoneSetDisplay(HPHONE hPhone, DWORD dwRow, DWORD dwColumn,
                                  const char* lpsDisplay, DWORD dwSize) {
  MutexLock lock(mu_);
  PhoneFound f;
  if (const LONG r = FindPhoneDev(hPhone, f, true); r != 0) return r;
  const PhoneDeviceCaps& caps = f.dev->caps;
  // A display needs both rows and columns. Row and column are zero-based and must lie inside them.
  if (caps.display_rows == 0 || caps.display_columns == 0) return PHONEERR_OPERATIONUNAVAIL;
  if (dwRow >= caps.display_rows || dwColumn >= caps.display_columns) return PHONEERR_INVALPARAM;
  if (lpsDisplay == nullptr && dwSize != 0) return PHONEERR_INVALPOINTER;
  // A null pointer is accepted only with size 0, which gives an empty text. The caller's bytes are
  // copied into text before the request is made.
  std::vector<std::uint8_t> text(lpsDisplay, lpsDisplay + dwSize);
  PhoneDevice* device = f.dev->device.get();
  return AsyncOnPhone(hPhone,
                      [&](DWORD id) { return device->SetDisplay(id, dwRow, dwColumn, text); });
}

LONG TapiService::PhoneGetDisplay(HPHONE hPhone, VARSTRING* lpDisplay) {
  MutexLock lock(mu_);
  PhoneFound f;
  if (const LONG r = FindPhoneDev(hPhone, f, false); r != 0) return r;
  if (lpDisplay == nullptr) return PHONEERR_INVALPOINTER;
  if (f.dev->caps.display_rows == 0 || f.dev->caps.display_columns == 0) {
    return PHONEERR_OPERATIONUNAVAIL;
  }
  VarStruct v(sizeof(VARSTRING), sizeof(VARSTRING));
  // The format comes from the device caps, not from the app's Unicode flag that PhoneGetDevCaps
  // uses.
  v.Fixed<VARSTRING>().dwStringFormat = f.dev->caps.string_format;
  v.AddBytes(offsetof(VARSTRING, dwStringSize), f.dev->device->State().display);
  return v.CopyTo(lpDisplay, PHONEERR_STRUCTURETOOSMALL);
}

// ---- tapi.h's phone functions ----

LONG phoneInitializeExW(HPHONEAPP* lphPhoneApp, HINSTANCE, PHONECALLBACK lpfnCallback,
                        const char16_t*, DWORD* lpdwNumDevs, DWORD* lpdwAPIVersion,
                        PHONEINITIALIZEEXPARAMS* lpPhoneInitializeExParams) {
  // The extended entry point requires a version pointer. InitializeApp rejects versions below
  // kApiVersion20 and writes back kHighestApiVersion.
  if (lpdwAPIVersion == nullptr) return PHONEERR_INVALPOINTER;
  return Service().InitializeApp(true, lphPhoneApp, lpfnCallback, true, lpdwNumDevs,
                                 lpdwAPIVersion, lpPhoneInitializeExParams);
}

LONG phoneInitialize(HPHONEAPP* lphPhoneApp, HINSTANCE, PHONECALLBACK lpfnCallback, const char*,
                     DWORD* lpdwNumDevs) {
  // With no version pointer and no params, InitializeApp does no version check, and the app is
  // registered as non-Unicode.
  return Service().InitializeApp(true, lphPhoneApp, lpfnCallback, false, lpdwNumDevs, nullptr,
                                 nullptr);
}

LONG phoneShutdown(HPHONEAPP hPhoneApp) { return Service().ShutdownApp(hPhoneApp, true); }

LONG phoneNegotiateAPIVersion(HPHONEAPP hPhoneApp, DWORD dwDeviceID, DWORD dwAPILowVersion,
                              DWORD dwAPIHighVersion, DWORD* lpdwAPIVersion,
                              PHONEEXTENSIONID* lpExtensionID) {
  return Service().PhoneNegotiateApiVersion(hPhoneApp, dwDeviceID, dwAPILowVersion,
                                            dwAPIHighVersion, lpdwAPIVersion, lpExtensionID);
}

LONG phoneGetDevCaps(HPHONEAPP hPhoneApp, DWORD dwDeviceID, DWORD dwAPIVersion, DWORD dwExtVersion,
                     PHONECAPS* lpPhoneCaps) {
  return Service().PhoneGetDevCaps(hPhoneApp, dwDeviceID, dwAPIVersion, dwExtVersion, lpPhoneCaps);
}

LONG phoneOpen(HPHONEAPP hPhoneApp, DWORD dwDeviceID, HPHONE* lphPhone, DWORD dwAPIVersion,
               DWORD dwExtVersion, DWORD_PTR dwCallbackInstance, DWORD dwPrivilege) {
  return Service().PhoneOpen(hPhoneApp, dwDeviceID, lphPhone, dwAPIVersion, dwExtVersion,
                             dwCallbackInstance, dwPrivilege);
}

LONG phoneClose(HPHONE hPhone) { return Service().PhoneClose(hPhone); }

// The last two arguments are accepted and ignored.
LONG phoneSetStatusMessages(HPHONE hPhone, DWORD dwPhoneStates, DWORD, DWORD) {
  return Service().PhoneSetStatusMessages(hPhone, dwPhoneStates);
}

LONG phoneSetHookSwitch(HPHONE hPhone, DWORD dwHookSwitchDevs, DWORD dwHookSwitchMode) {
  return Service().PhoneSetHookSwitch(hPhone, dwHookSwitchDevs, dwHookSwitchMode);
}

LONG phoneGetHookSwitch(HPHONE hPhone, DWORD* lpdwHookSwitchDevs) {
  return Service().PhoneGetHookSwitch(hPhone, lpdwHookSwitchDevs);
}

LONG phoneGetStatus(HPHONE hPhone, PHONESTATUS* lpPhoneStatus) {
  return Service().PhoneGetStatus(hPhone, lpPhoneStatus);
}

LONG phoneSetVolume(HPHONE hPhone, DWORD dwHookSwitchDev, DWORD dwVolume) {
  return Service().PhoneSetVolume(hPhone, dwHookSwitchDev, dwVolume);
}

LONG phoneSetGain(HPHONE hPhone, DWORD dwHookSwitchDev, DWORD dwGain) {
  return Service().PhoneSetGain(hPhone, dwHookSwitchDev, dwGain);
}

LONG phoneSetRing(HPHONE hPhone, DWORD dwRingMode, DWORD dwVolume) {
  return Service().PhoneSetRing(hPhone, dwRingMode, dwVolume);
}

LONG phoneGetRing(HPHONE hPhone, DWORD* lpdwRingMode, DWORD* lpdwVolume) {
  return Service().PhoneGetRing(hPhone, lpdwRingMode, lpdwVolume);
}

LONG phoneSetLamp(HPHONE hPhone, DWORD dwButtonLampID, DWORD dwLampMode) {
  return Service().PhoneSetLamp(hPhone, dwButtonLampID, dwLampMode);
}

LONG phoneGetLamp(HPHONE hPhone, DWORD dwButtonLampID, DWORD* lpdwLampMode) {
  return Service().PhoneGetLamp(hPhone, dwButtonLampID, lpdwLampMode);
}

LONG phoneSetDisplay(HPHONE hPhone, DWORD dwRow, DWORD dwColumn, const char* lpsDisplay,
                     DWORD dwSize) {
  return Service().PhoneSetDisplay(hPhone, dwRow, dwColumn, lpsDisplay, dwSize);
}

LONG phoneGetDisplay(HPHONE hPhone, VARSTRING* lpDisplay) {
  return Service().PhoneGetDisplay(hPhone, lpDisplay);
}

}  // namespace telvora::tapi
