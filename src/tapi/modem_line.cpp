#include "tapi/modem_line.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/registry.h"
#include "tapi/dial_string.h"

namespace telvora::tapi {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kConfigKeyPrefix = "Software\\Telvora\\Telephony\\Modems\\";
constexpr const char* kConfigValue = "DevConfig";
// Our own watchdog runs this much longer than the modem's call set-up timer,
// so that the modem's NO ANSWER normally comes first.
constexpr int kDialTimeoutMarginMs = 10000;
constexpr int kIdleWaitMs = 60000;
constexpr Clock::duration kNoDeadline = std::chrono::hours(24 * 365);
// Holds the modem for an incoming call while the service is told of it.
constexpr HCALL kOfferPending = 0xFFFFFFFF;
constexpr const char* kEscape = "+++";

// `from` plus ms, with ms brought into [0, the longest modem wait]: no
// configured value can overflow a deadline or make it lie in the past.
Clock::time_point After(Clock::time_point from, long long ms) {
  return from + milliseconds(std::clamp<long long>(ms, 0, kLongestModemWaitMs));
}

// What may be sent as one command line: "AT" and printable ASCII, within the
// modem's buffer (the init command comes from configuration).
bool SafeCommand(const std::string& command) {
  if (command.size() < 2 || command.size() > kModemCommandMaxLength) return false;
  if ((command[0] != 'A' && command[0] != 'a') || (command[1] != 'T' && command[1] != 't')) return false;
  return std::all_of(command.begin(), command.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

const char* VolumeCommand(DWORD volume) {
  switch (volume) {
    case MDMVOL_LOW: return "ATL1";
    case MDMVOL_MEDIUM: return "ATL2";
    case MDMVOL_HIGH: return "ATL3";
    default: return nullptr;
  }
}

const char* SpeakerModeCommand(DWORD mode) {
  switch (mode) {
    case MDMSPKR_OFF: return "ATM0";
    case MDMSPKR_DIAL: return "ATM1";
    case MDMSPKR_ON: return "ATM2";
    case MDMSPKR_CALLSETUP: return "ATM3";
    default: return nullptr;
  }
}

DWORD DisconnectModeOf(HayesResult result, bool connected) {
  switch (result) {
    case HayesResult::kBusy: return LINEDISCONNECTMODE_BUSY;
    case HayesResult::kNoDialtone: return LINEDISCONNECTMODE_NODIALTONE;
    case HayesResult::kNoAnswer: return LINEDISCONNECTMODE_NOANSWER;
    case HayesResult::kNoCarrier: return connected ? LINEDISCONNECTMODE_NORMAL : LINEDISCONNECTMODE_NOANSWER;
    case HayesResult::kError: return LINEDISCONNECTMODE_BADADDRESS;
    default: return LINEDISCONNECTMODE_UNAVAIL;
  }
}

std::string ConfigKeyOf(const std::string& device) {
  std::string name = device;
  for (char& c : name) {
    if (c == '/' || c == '\\') c = '_';
  }
  while (!name.empty() && name.front() == '_') name.erase(name.begin());
  return kConfigKeyPrefix + (name.empty() ? std::string("modem") : name);
}

}  // namespace

ModemLine::ModemLine(ModemOptions options)
    : options_(std::move(options)), config_key_(ConfigKeyOf(options_.device)) {
  config_ = EncodeDeviceConfig(ModemSettings{});
  try {
    auto key = platform::RegistryKey::Open(platform::RegistryRoot::CurrentUser, config_key_, false);
    if (key) {
      auto value = key->ReadValue(kConfigValue);
      if (value && DecodeDeviceConfig(value->data)) config_ = value->data;
    }
  } catch (const platform::RegistryError&) {
    // An unusable store leaves the defaults.
  }
}

ModemLine::~ModemLine() { Close(); }

LineDeviceCaps ModemLine::Caps() const {
  LineDeviceCaps caps;
  const std::string base = std::filesystem::path(options_.device).filename().string();
  caps.name = "Modem on " + base;
  caps.provider_info = "Telvora modem provider (Hayes AT commands)";
  caps.address = base;
  caps.media_modes = LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_DATAMODEM;
  caps.bearer_modes = LINEBEARERMODE_VOICE | LINEBEARERMODE_DATA | LINEBEARERMODE_PASSTHROUGH;
  ModemSettings settings;
  Settings(&settings);
  caps.max_rate = options_.speed != 0 ? options_.speed : settings.baud_rate;
  caps.dev_cap_flags = LINEDEVCAPFLAGS_CLOSEDROP | LINEDEVCAPFLAGS_DIALQUIET | LINEDEVCAPFLAGS_DIALDIALTONE;
  caps.max_active_calls = 1;
  // A voice call in command state dials further digits (and so generates
  // them); the pass-through bearer mode hands the modem to the application.
  caps.generate_digit_modes = LINEDIGITMODE_DTMF | LINEDIGITMODE_PULSE;
  caps.call_features = LINECALLFEATURE_DROP | LINECALLFEATURE_ANSWER | LINECALLFEATURE_DIAL |
                       LINECALLFEATURE_GENERATEDIGITS | LINECALLFEATURE_SETCALLPARAMS;
  caps.has_datamodem = true;
  caps.port_name = options_.device;
  return caps;
}

void ModemLine::Settings(ModemSettings* settings) const {
  std::lock_guard lock(mu_);
  if (auto decoded = DecodeDeviceConfig(config_)) *settings = *decoded;
}

std::vector<std::uint8_t> ModemLine::DevConfig() const {
  std::lock_guard lock(mu_);
  return config_;
}

LONG ModemLine::SetDevConfig(const std::vector<std::uint8_t>& config) {
  if (config.size() < kDeviceConfigSize || config.size() > kDeviceConfigMaxSize) return LINEERR_INVALPARAM;
  try {
    auto key = platform::RegistryKey::Open(platform::RegistryRoot::CurrentUser, config_key_, true);
    if (!key) return LINEERR_OPERATIONFAILED;
    key->WriteBinary(kConfigValue, config);
  } catch (const platform::RegistryError&) {
    return LINEERR_OPERATIONFAILED;
  }
  std::lock_guard lock(mu_);
  config_ = config;
  return 0;
}

LONG ModemLine::Open(LineEventSink* sink) {
  Close();
  long holder = 0;
  switch (lock_.Acquire(options_.lock_dir, options_.device, &holder)) {
    case UucpLock::Result::kTaken: break;
    case UucpLock::Result::kBusy: return LINEERR_ALLOCATED;
    case UucpLock::Result::kFailed: return LINEERR_RESOURCEUNAVAIL;
  }
  ModemSettings settings;
  Settings(&settings);
  const int err = port_.Open(options_.device, options_.speed != 0 ? options_.speed : settings.baud_rate);
  if (err != 0) {
    lock_.Release();
    if (err == ENOENT || err == ENODEV || err == ENXIO || err == EIO) return LINEERR_NODEVICE;
    if (err == EBUSY) return LINEERR_ALLOCATED;
    return LINEERR_RESOURCEUNAVAIL;
  }
  if (::pipe2(wake_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    port_.Close();
    lock_.Release();
    return LINEERR_NOMEM;
  }
  port_fd_ = port_.fd();
  {
    std::lock_guard lock(mu_);
    sink_ = sink;
    gone_ = false;
    active_call_ = 0;
    state_ = ModemState::kCommand;
    commands_.clear();
  }
  closing_ = false;
  reader_ = ModemReplyReader();
  last_write_ = Clock::time_point();
  worker_ = std::thread([this] { Run(); });
  return 0;
}

void ModemLine::Close() {
  // The worker hangs up a call in progress before it ends.
  closing_ = true;
  Wake();
  if (worker_.joinable()) worker_.join();
  port_fd_ = -1;
  port_.Close();
  lock_.Release();
  for (int& fd : wake_pipe_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  std::lock_guard lock(mu_);
  sink_ = nullptr;
  commands_.clear();
  active_call_ = 0;
}

LONG ModemLine::MakeCall(DWORD request, HCALL call, const std::string& address, const CallRequest& params) {
  ModemSettings settings;
  Settings(&settings);
  const bool voice = (params.media_mode & LINEMEDIAMODE_DATAMODEM) == 0;
  const bool pulse = (settings.preferred_options & MDM_TONE_DIAL) == 0;
  const bool passthrough = params.bearer_mode == LINEBEARERMODE_PASSTHROUGH;
  std::string dial;
  if (!passthrough) {
    // Nothing reaches the modem from a refused number, and a number that
    // leaves no digits would dial nothing (a data modem then goes off hook
    // and listens for a carrier no one sends).
    const std::optional<std::string> digits = NormalizeDialString(address, options_.international_prefix);
    if (!digits || digits->empty()) return LINEERR_INVALADDRESS;
    const std::optional<std::string> command = DialCommand(address, options_.international_prefix, pulse, voice);
    if (!command) return LINEERR_INVALADDRESS;
    dial = *command;
  }
  if (!options_.init_command.empty() && !SafeCommand(options_.init_command)) return LINEERR_OPERATIONFAILED;
  std::lock_guard lock(mu_);
  if (gone_ || sink_ == nullptr) return LINEERR_NODEVICE;
  if (active_call_ != 0) return LINEERR_CALLUNAVAIL;
  active_call_ = call;
  call_voice_ = voice;
  commands_.push_back({Command::Kind::kMakeCall, request, call, dial, voice, passthrough});
  Wake();
  return 0;
}

LONG ModemLine::Drop(DWORD request, HCALL call) {
  std::lock_guard lock(mu_);
  if (gone_ || sink_ == nullptr) return LINEERR_NODEVICE;
  commands_.push_back({Command::Kind::kDrop, request, call, {}, false, false});
  Wake();
  return 0;
}

LONG ModemLine::Answer(DWORD request, HCALL call) {
  std::lock_guard lock(mu_);
  if (gone_ || sink_ == nullptr) return LINEERR_NODEVICE;
  if (call != active_call_) return LINEERR_INVALCALLSTATE;
  call_voice_ = false;
  commands_.push_back({Command::Kind::kAnswer, request, call, {}, false, false});
  Wake();
  return 0;
}

LONG ModemLine::VoiceCommandState(HCALL call) const {
  if (gone_ || sink_ == nullptr) return LINEERR_NODEVICE;
  if (call != active_call_) return LINEERR_INVALCALLSTATE;
  // A data modem on line, or one handed to the application, cannot dial.
  if (!call_voice_ || state_ == ModemState::kPassthrough) return LINEERR_OPERATIONUNAVAIL;
  if (state_ != ModemState::kCommand) return LINEERR_INVALCALLSTATE;  // still dialling
  return 0;
}

LONG ModemLine::Dial(DWORD request, HCALL call, const std::string& address) {
  const std::optional<std::string> digits = NormalizeDialString(address, options_.international_prefix);
  if (!digits || digits->empty()) return LINEERR_INVALADDRESS;
  // The modem's own dialling mode (set by the first dial) applies.
  const std::string command = "ATD" + *digits + ";";
  if (command.size() > kModemCommandMaxLength) return LINEERR_INVALADDRESS;
  std::lock_guard lock(mu_);
  if (const LONG r = VoiceCommandState(call); r != 0) return r;
  commands_.push_back({Command::Kind::kDial, request, call, command, false, false});
  Wake();
  return 0;
}

LONG ModemLine::GenerateDigits(HCALL call, DWORD mode, const std::string& digits) {
  if (digits.empty()) return 0;
  const std::string command = std::string(mode == LINEDIGITMODE_PULSE ? "ATDP" : "ATDT") + digits + ";";
  if (command.size() > kModemCommandMaxLength) return LINEERR_INVALDIGITS;
  std::lock_guard lock(mu_);
  if (const LONG r = VoiceCommandState(call); r != 0) return r;
  commands_.push_back({Command::Kind::kDial, 0, call, command, false, false});
  Wake();
  return 0;
}

LONG ModemLine::SetCallParams(DWORD request, HCALL call, DWORD bearer, DWORD, DWORD) {
  // The rates are the modem's to negotiate; only the bearer mode means
  // something here: pass-through hands the modem to the application.
  std::lock_guard lock(mu_);
  if (gone_ || sink_ == nullptr) return LINEERR_NODEVICE;
  if (call != active_call_) return LINEERR_INVALCALLSTATE;
  if (state_ == ModemState::kDialing) return LINEERR_INVALCALLSTATE;
  commands_.push_back(
      {Command::Kind::kPassthrough, request, call, {}, bearer == LINEBEARERMODE_PASSTHROUGH, false});
  Wake();
  return 0;
}

LONG ModemLine::CommHandle(HCALL call, int* fd) {
  {
    std::lock_guard lock(mu_);
    if (call != active_call_ || (state_ != ModemState::kOnline && state_ != ModemState::kPassthrough)) {
      return LINEERR_INVALCALLSTATE;
    }
  }
  const int port = port_fd_;
  if (port < 0) return LINEERR_NODEVICE;
  *fd = ::fcntl(port, F_DUPFD_CLOEXEC, 0);
  return *fd < 0 ? LINEERR_RESOURCEUNAVAIL : 0;
}

void ModemLine::Wake() {
  if (wake_pipe_[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_pipe_[1], &byte, 1);
  }
}

bool ModemLine::PopCommand(Command* command) {
  std::lock_guard lock(mu_);
  if (commands_.empty()) return false;
  *command = commands_.front();
  commands_.pop_front();
  return true;
}

void ModemLine::SetState(ModemState state) {
  std::lock_guard lock(mu_);
  state_ = state;
}

ModemLine::ModemState ModemLine::State() const {
  std::lock_guard lock(mu_);
  return state_;
}

void ModemLine::Removed() {
  LineEventSink* sink;
  {
    std::lock_guard lock(mu_);
    gone_ = true;
    sink = sink_;
    active_call_ = 0;
    state_ = ModemState::kCommand;
    commands_.clear();
  }
  // Let go of the port and its lock at once: the device is gone, and
  // whoever brings it back must find it free.
  port_fd_ = -1;
  port_.Close();
  lock_.Release();
  if (sink != nullptr) sink->DeviceRemoved();
}

void ModemLine::SleepUntil(Clock::time_point when) {
  while (Clock::now() < when) {
    std::this_thread::sleep_for(std::min<Clock::duration>(when - Clock::now(), milliseconds(20)));
  }
}

bool ModemLine::Write(const std::string& bytes) {
  const bool written = port_.Write(bytes);
  last_write_ = Clock::now();
  return written;
}

ModemLine::Wait ModemLine::WaitFor(Clock::time_point deadline, Interrupt interrupt, HayesResult* result,
                                   bool want_ring) {
  for (;;) {
    while (std::optional<HayesResult> parsed = reader_.Next()) {
      if (want_ring || *parsed != HayesResult::kRing) {
        *result = *parsed;
        return Wait::kResult;
      }
    }
    if (interrupt != Interrupt::kNever && closing_) return Wait::kClosing;
    if (interrupt == Interrupt::kByCommandOrClose) {
      std::lock_guard lock(mu_);
      if (!commands_.empty()) return Wait::kCommand;
    }
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return Wait::kTimeout;
    std::string input;
    switch (port_.Read(&input, static_cast<int>(std::min<long long>(left, kIdleWaitMs)), wake_pipe_[0])) {
      case SerialPort::ReadStatus::kGone: return Wait::kGone;
      case SerialPort::ReadStatus::kWoken: {
        char drain[64];
        while (::read(wake_pipe_[0], drain, sizeof drain) > 0) {
        }
        break;
      }
      case SerialPort::ReadStatus::kData: reader_.Append(input); break;
      case SerialPort::ReadStatus::kTimeout: break;
    }
  }
}

ModemLine::Wait ModemLine::WaitInPassthrough() {
  for (;;) {
    if (closing_) return Wait::kClosing;
    {
      std::lock_guard lock(mu_);
      if (!commands_.empty()) return Wait::kCommand;
    }
    switch (port_.WaitGone(kIdleWaitMs, wake_pipe_[0])) {
      case SerialPort::ReadStatus::kGone: return Wait::kGone;
      case SerialPort::ReadStatus::kWoken: {
        char drain[64];
        while (::read(wake_pipe_[0], drain, sizeof drain) > 0) {
        }
        break;
      }
      default: break;
    }
  }
}

ModemLine::Wait ModemLine::SendCommand(const std::string& command, int timeout_ms, HayesResult* result,
                                       Interrupt interrupt) {
  reader_.StartAnswer();
  if (!Write(command + "\r")) return Wait::kGone;
  const Clock::time_point deadline = After(Clock::now(), timeout_ms);
  for (;;) {
    const Wait wait = WaitFor(deadline, interrupt, result);
    // A NO CARRIER here is left over from an aborted dial or a call that
    // just ended, never the answer to a command.
    if (wait != Wait::kResult || *result != HayesResult::kNoCarrier) return wait;
  }
}

bool ModemLine::CommandOk(const std::string& command) {
  HayesResult result = HayesResult::kNone;
  return SendCommand(command, options_.command_timeout_ms, &result) == Wait::kResult &&
         result == HayesResult::kOk;
}

bool ModemLine::Escape() {
  // The modem takes "+++" as the escape only after a silence, and answers
  // only after another one.
  SleepUntil(After(last_write_, options_.escape_guard_ms));
  reader_.StartAnswer();
  if (!Write(kEscape)) return false;
  const Clock::time_point deadline =
      After(Clock::now(), static_cast<long long>(options_.escape_guard_ms) + options_.command_timeout_ms);
  for (;;) {
    HayesResult result = HayesResult::kNone;
    const Wait wait = WaitFor(deadline, Interrupt::kNever, &result);
    if (wait != Wait::kResult) return false;
    if (result == HayesResult::kOk) return true;
  }
}

void ModemLine::HangUp(Clock::time_point dial_sent) {
  const ModemState state = State();
  bool was_online = state == ModemState::kOnline;
  if (state == ModemState::kDialing) {
    // Give the modem time to take the dial in; then a CR aborts it. ATH
    // follows once the modem has answered the abort, or after the abort
    // wait at the latest: some modems never answer it, and their far end
    // rings on until ATH.
    SleepUntil(After(dial_sent, options_.dial_settle_ms));
    reader_.StartAnswer();
    if (!Write("\r")) return;
    HayesResult result = HayesResult::kNone;
    const Wait wait = WaitFor(After(Clock::now(), options_.abort_wait_ms), Interrupt::kNever, &result);
    if (wait == Wait::kGone) return;
    if (wait == Wait::kResult && result == HayesResult::kConnect) {
      was_online = true;  // it connected meanwhile
      Escape();
    }
  } else if (state == ModemState::kOnline) {
    Escape();
  } else if (state == ModemState::kPassthrough) {
    // The application may have taken the modem on line: ask it.
    if (!CommandOk("AT")) {
      was_online = true;
      Escape();
    }
  }
  CommandOk("ATH");
  // A modem that missed the escape or the ATH hangs up on DTR, where the
  // device has that line.
  if (was_online) port_.PulseDtr();
  if (!CommandOk("AT")) {
    // Still on line (or deaf): once more, then DTR.
    Escape();
    CommandOk("ATH");
    port_.PulseDtr();
  }
  SetState(ModemState::kCommand);
}

void ModemLine::SwitchPassthrough(bool enter) {
  std::lock_guard lock(mu_);
  if (enter && state_ != ModemState::kPassthrough) {
    state_before_passthrough_ = state_;
    state_ = ModemState::kPassthrough;
  } else if (!enter && state_ == ModemState::kPassthrough) {
    state_ = state_before_passthrough_;
    reader_.StartAnswer();  // what the application left unread is not ours
  }
}

void ModemLine::ConfirmCallEnded() {
  // A modem back in command state answers AT; one still on line passes it
  // on as data to the far end, whose bytes posed as the result.
  if (CommandOk("AT")) {
    SetState(ModemState::kCommand);
    return;
  }
  HangUp(Clock::time_point());
}

bool ModemLine::SetUpModem(const Command& start, LineEventSink* sink) {
  ModemSettings settings;
  Settings(&settings);
  ::tcflush(port_.fd(), TCIFLUSH);
  reader_ = ModemReplyReader();  // the reset's answer tells the result mode
  // A known modem first. A silent modem fails the request after the
  // command time-out instead of holding it for ever.
  struct Step {
    std::string command;
    bool required;
  };
  std::vector<Step> setup = {{"ATZ", true}, {"ATE0", true}};
  if (!options_.init_command.empty()) setup.push_back({options_.init_command, true});
  // A modem may refuse a speaker setting.
  if (const char* volume = VolumeCommand(settings.speaker_volume)) setup.push_back({volume, false});
  if (const char* mode = SpeakerModeCommand(settings.speaker_mode)) setup.push_back({mode, false});
  for (const Step& step : setup) {
    HayesResult result = HayesResult::kNone;
    // Closing the line cuts the set-up short: no call is up yet.
    const Wait wait = SendCommand(step.command, options_.command_timeout_ms, &result, Interrupt::kByClose);
    if (wait == Wait::kGone) {
      sink->CompleteRequest(start.request, LINEERR_NODEVICE);
      Removed();
      return false;
    }
    if (wait != Wait::kResult || (step.required && result != HayesResult::kOk) || closing_) {
      {
        std::lock_guard lock(mu_);
        active_call_ = 0;
      }
      sink->CompleteRequest(start.request, LINEERR_OPERATIONFAILED);
      return false;
    }
  }
  return true;
}

void ModemLine::RunCall(const Command& start) {
  LineEventSink* sink;
  {
    std::lock_guard lock(mu_);
    sink = sink_;
  }
  ModemSettings settings;
  Settings(&settings);
  bool voice = start.flag;
  if (start.kind == Command::Kind::kAnswer) {
    // The modem is ringing in command state: it answers, no reset first.
    reader_.StartAnswer();
    if (!Write("ATA\r")) {
      sink->CompleteRequest(start.request, LINEERR_NODEVICE);
      Removed();
      return;
    }
    SetState(ModemState::kDialing);
    sink->CompleteRequest(start.request, 0);
  } else {
    if (!SetUpModem(start, sink)) return;
    if (start.passthrough) {
      {
        std::lock_guard lock(mu_);
        state_before_passthrough_ = ModemState::kCommand;
        state_ = ModemState::kPassthrough;
      }
      sink->CompleteRequest(start.request, 0);
      sink->CallState(start.call, LINECALLSTATE_CONNECTED, 0);
    } else {
      reader_.StartAnswer();
      if (!Write(start.text + "\r")) {
        sink->CompleteRequest(start.request, LINEERR_NODEVICE);
        Removed();
        return;
      }
      SetState(ModemState::kDialing);
      sink->CompleteRequest(start.request, 0);
      sink->CallState(start.call, LINECALLSTATE_DIALING, 0);
    }
  }
  const Clock::time_point dial_sent = Clock::now();

  const long long dial_timeout = options_.dial_timeout_ms > 0
                                     ? options_.dial_timeout_ms
                                     : static_cast<long long>(settings.call_setup_fail_timer) * 1000 +
                                           kDialTimeoutMarginMs;
  const Clock::time_point dial_deadline = After(dial_sent, dial_timeout);
  bool ended = false;
  for (;;) {
    const ModemState state = State();
    const Clock::time_point deadline = state == ModemState::kDialing ? dial_deadline : Clock::now() + kNoDeadline;
    HayesResult result = HayesResult::kNone;
    const Wait wait = state == ModemState::kPassthrough ? WaitInPassthrough() : WaitFor(deadline, Interrupt::kByCommandOrClose, &result);
    switch (wait) {
      case Wait::kResult:
        if (state == ModemState::kDialing) {
          if (result == HayesResult::kOk && voice) {
            // The number is dialled and the modem is back in command state;
            // the handset has the line now.
            SetState(ModemState::kCommand);
            sink->CallState(start.call, LINECALLSTATE_PROCEEDING, 0);
            sink->CallState(start.call, LINECALLSTATE_CONNECTED, 0);
          } else if (result == HayesResult::kConnect) {
            SetState(ModemState::kOnline);
            {
              // A voice dial answered with CONNECT went on line as data.
              std::lock_guard lock(mu_);
              call_voice_ = voice = false;
            }
            sink->CallState(start.call, LINECALLSTATE_CONNECTED, 0);
          } else if (result != HayesResult::kOk) {  // a stray OK of a data dial: keep waiting
            SetState(ModemState::kCommand);
            ended = true;
            sink->CallState(start.call, LINECALLSTATE_DISCONNECTED, DisconnectModeOf(result, false));
          }
        } else if (state == ModemState::kOnline && result == HayesResult::kNoCarrier) {
          ConfirmCallEnded();
          ended = true;
          sink->CallState(start.call, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NORMAL);
        }
        break;
      case Wait::kTimeout:
        // The modem said nothing within its own time and ours.
        HangUp(dial_sent);
        ended = true;
        sink->CallState(start.call, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_UNAVAIL);
        break;
      case Wait::kCommand: {
        Command command;
        if (!PopCommand(&command)) break;
        switch (command.kind) {
          case Command::Kind::kMakeCall:
          case Command::Kind::kAnswer:
            sink->CompleteRequest(command.request, LINEERR_CALLUNAVAIL);
            break;
          case Command::Kind::kDial: {
            // Further digits of a voice call (checked when queued).
            const bool ok = State() == ModemState::kCommand && CommandOk(command.text);
            if (command.request != 0) sink->CompleteRequest(command.request, ok ? 0 : LINEERR_OPERATIONFAILED);
            break;
          }
          case Command::Kind::kPassthrough:
            SwitchPassthrough(command.flag);
            sink->CompleteRequest(command.request, 0);
            break;
          case Command::Kind::kDrop:
            if (!ended) HangUp(dial_sent);
            {
              std::lock_guard lock(mu_);
              active_call_ = 0;
            }
            sink->CompleteRequest(command.request, 0);
            sink->CallState(start.call, LINECALLSTATE_IDLE, 0);
            return;
        }
        break;
      }
      case Wait::kGone:
        Removed();
        return;
      case Wait::kClosing:
        // The line is closing: the call ends as a drop would end it, so
        // that the far end sees it end before the port is let go.
        if (!ended) HangUp(dial_sent);
        return;
    }
  }
}

void ModemLine::Run() {
  HCALL offered = 0;  // the incoming call, until answered or gone
  DWORD rings = 0;
  Clock::time_point last_ring;
  Clock::time_point ignore_rings_until;  // a dropped offered call keeps ringing
  const milliseconds ring_gap(std::clamp(options_.ring_gap_ms, 0, kLongestModemWaitMs));
  LineEventSink* sink;
  {
    std::lock_guard lock(mu_);
    sink = sink_;
  }
  while (!closing_) {
    Command command;
    if (PopCommand(&command)) {
      if (command.kind == Command::Kind::kMakeCall ||
          (command.kind == Command::Kind::kAnswer && command.call == offered)) {
        offered = 0;
        RunCall(command);
        if (!port_.is_open()) return;  // the device went away
      } else if (command.kind == Command::Kind::kDrop) {
        // A drop for a call that has already ended, or for the offered
        // call, whose further rings are then let go by.
        if (command.call == offered) {
          offered = 0;
          ignore_rings_until = Clock::now() + ring_gap;
          std::lock_guard lock(mu_);
          active_call_ = 0;
        }
        sink->CompleteRequest(command.request, 0);
        sink->CallState(command.call, LINECALLSTATE_IDLE, 0);
      } else if (command.request != 0) {
        sink->CompleteRequest(command.request, LINEERR_INVALCALLSTATE);
      }
      continue;
    }
    // Idle: watch for rings and for the port's disappearance.
    const Clock::time_point deadline = offered != 0 ? last_ring + ring_gap : Clock::now() + milliseconds(kIdleWaitMs);
    HayesResult result = HayesResult::kNone;
    const Wait wait = WaitFor(deadline, Interrupt::kByCommandOrClose, &result, true);
    if (wait == Wait::kGone) {
      Removed();
      return;
    }
    const Clock::time_point now = Clock::now();
    if (wait == Wait::kResult && result == HayesResult::kRing) {
      if (now < ignore_rings_until) {
        ignore_rings_until = now + ring_gap;
        continue;
      }
      if (offered == 0) {
        {
          std::lock_guard lock(mu_);
          if (active_call_ != 0) continue;  // a dial of ours is starting
          active_call_ = kOfferPending;
        }
        CallDetails details;
        details.media_mode = LINEMEDIAMODE_UNKNOWN;
        details.origin = LINECALLORIGIN_EXTERNAL;
        offered = sink->OfferCall(details);
        std::lock_guard lock(mu_);
        active_call_ = offered;
        if (offered == 0) {
          ignore_rings_until = now + ring_gap;  // no one takes calls
          continue;
        }
        rings = 0;
      }
      last_ring = now;
      sink->Ringing(0, ++rings);
    } else if (wait == Wait::kTimeout && offered != 0 && now >= last_ring + ring_gap) {
      // The caller gave up before anyone answered.
      {
        std::lock_guard lock(mu_);
        active_call_ = 0;
      }
      sink->CallState(offered, LINECALLSTATE_IDLE, 0);
      offered = 0;
    }
  }
}

}  // namespace telvora::tapi
