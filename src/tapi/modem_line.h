#pragma once
// A line device on a Hayes-compatible modem at a serial port.
//
// Opening the line takes the port's UUCP lock (a busy port gives
// LINEERR_ALLOCATED) and opens the port in raw mode; no command is sent yet.
// Each call starts from a known modem: ATZ, ATE0, the configured init
// command (e.g. AT+FCLASS=1), then the speaker volume (ATL1..3) and mode
// (ATM0..3) from the device configuration, then the dial command: ATDT<digits>
// (ATDP when the configuration asks for pulse dialling), ending in ';' for
// voice media modes, so that the modem returns to command state once the
// number is dialled and the handset keeps the line. The make-call request
// completes when the dial command is written. A call made with the
// pass-through bearer mode dials nothing: after the reset the modem is the
// application's (its data channel through "comm/datamodem"), which dials
// for itself (a fax layer). A number that leaves nothing to dial is refused.
//
// The worker knows the modem's state, not just its last line:
//
//   command      results are read (modem_reply_reader.h); a voice call takes
//                further digits (lineDial, lineGenerateDigits: ATD<digits>;)
//   dialling     the dial's outcome is read
//   on line      bytes are the far end's data; a NO CARRIER among them is only
//                a hint: the modem must answer AT with OK before the call
//                counts as ended, else it is still on line and is escaped
//                and hung up first
//   pass-through the application's: nothing is read (lineSetCallParams with
//                the pass-through bearer mode enters it, another leaves it)
//
// Call states: DIALING when the dial is sent; a voice dial's OK gives
// PROCEEDING and CONNECTED (the modem hears nothing more); CONNECT gives
// CONNECTED; BUSY, NO DIALTONE, NO ANSWER, NO CARRIER and ERROR give
// DISCONNECTED with LINEDISCONNECTMODE_ BUSY, NODIALTONE, NOANSWER (NORMAL
// once connected), NOANSWER and BADADDRESS; silence past the dial time-out
// hangs up and gives DISCONNECTED/UNAVAIL.
//
// Hanging up is prompt in every state. A dial (after a short head start: an
// abort sent within milliseconds of the dial can be lost) is aborted with a
// CR; ATH follows as soon as the modem answers the abort, or after the abort
// wait when it does not (some modems never do, and the far end would ring
// on). On line: silence, "+++", silence, ATH. DTR is dropped where the
// device has it, and the modem must then answer AT with OK; one that does
// not is escaped and hung up once more. The call always ends IDLE, even from
// a modem that no longer answers. Closing the line hangs up a call the same
// way before the port is released.
//
// Modems differ, and all of these are taken in stride: echo left on (and the
// ATE0 itself echoed), verbose or numeric results, the ';' ignored (a voice
// dial then waits for a call-progress result), garbage lines, a busy line
// reported as NO DIALTONE, and no DTR or DCD on a pseudo-terminal. A port
// that goes away (read error, hang-up) ends the call and closes the line
// (DeviceRemoved); the next open starts afresh.
//
// Incoming calls: a RING while the line is idle offers a call (its media mode
// unknown) and reports the ring (LINE_LINEDEVSTATE, counted); answering sends
// ATA and the call goes on as a data call; rings that stop for the ring gap
// end the offered call (IDLE); dropping an offered call ignores the rest of
// its rings.
//
// Threads: one worker thread per open line owns the port; the service's
// calls only validate and queue commands for it, so none of them blocks
// (Close waits for the worker to hang up).

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tapi/device_config_block.h"
#include "tapi/device_configuration.h"
#include "tapi/line_device.h"
#include "tapi/modem_reply_reader.h"
#include "tapi/serial_port.h"
#include "tapi/uucp_lock.h"

namespace telvora::tapi {

class ModemLine : public LineDevice {
 public:
  explicit ModemLine(ModemOptions options);
  ~ModemLine() override;

  LineDeviceCaps Caps() const override;
  LONG Open(LineEventSink* sink) override;
  void Close() override;
  LONG MakeCall(DWORD request, HCALL call, const std::string& address,
                const CallRequest& params) override;
  LONG Drop(DWORD request, HCALL call) override;
  LONG Answer(DWORD request, HCALL call) override;
  LONG Dial(DWORD request, HCALL call, const std::string& address) override;
  LONG SetCallParams(DWORD request, HCALL call, DWORD bearer, DWORD min_rate, DWORD max_rate) override;
  LONG GenerateDigits(HCALL call, DWORD mode, const std::string& digits) override;
  LONG CommHandle(HCALL call, int* fd) override;
  std::vector<std::uint8_t> DevConfig() const override;
  LONG SetDevConfig(const std::vector<std::uint8_t>& config) override;

 private:
  struct Command {
    enum class Kind { kMakeCall, kAnswer, kDrop, kDial, kPassthrough } kind;
    DWORD request = 0;  // 0: no request (digits to generate)
    HCALL call = 0;
    std::string text;   // the dial command, without CR
    bool flag = false;  // make call: voice; pass-through: enter (else leave)
    bool passthrough = false;  // make call: no dial, the modem is the application's
  };
  enum class ModemState { kCommand, kDialing, kOnline, kPassthrough };
  enum class Wait { kResult, kCommand, kTimeout, kGone, kClosing };
  // What may end a wait early. A hang-up is never cut short.
  enum class Interrupt { kNever, kByClose, kByCommandOrClose };
  using Clock = std::chrono::steady_clock;

  void Run();
  // Runs one call from its dial (or its answer) to its end.
  void RunCall(const Command& start);
  // Resets and sets up the modem for a call; false when the call cannot go
  // on (the request is then completed, or the port is gone).
  bool SetUpModem(const Command& start, LineEventSink* sink);
  // Sends a command and waits for its answer (RING and NO CARRIER are no
  // answer to it). kResult with *result set, or why there is none.
  Wait SendCommand(const std::string& command, int timeout_ms, HayesResult* result,
                   Interrupt interrupt = Interrupt::kNever);
  bool CommandOk(const std::string& command);
  // Waits for the next result until the deadline. RING counts as a result
  // only with want_ring.
  Wait WaitFor(Clock::time_point deadline, Interrupt interrupt, HayesResult* result, bool want_ring = false);
  // Waits while the application owns the port: for a command, Close, or
  // the port going away.
  Wait WaitInPassthrough();
  bool Write(const std::string& bytes);
  // "+++" with the guard silence before and after; true when answered OK.
  bool Escape();
  // Ends whatever the modem is doing and leaves it on hook in command state.
  void HangUp(Clock::time_point dial_sent);
  // After a NO CARRIER while on line: the modem must answer AT in command
  // state; otherwise it is still on line, and is hung up.
  void ConfirmCallEnded();
  void SwitchPassthrough(bool enter);
  void Settings(ModemSettings* settings) const;
  void SetState(ModemState state);
  ModemState State() const;
  void SleepUntil(Clock::time_point when);
  bool PopCommand(Command* command);
  void Wake();
  void Removed();
  // REQUIRES: mu_ held. The check of a call operation that needs the modem
  // in command state on a voice call.
  LONG VoiceCommandState(HCALL call) const;

  const ModemOptions options_;
  std::string config_key_;

  mutable std::mutex mu_;
  std::deque<Command> commands_;
  LineEventSink* sink_ = nullptr;
  HCALL active_call_ = 0;  // the call the worker is running, 0 none
  bool call_voice_ = false;
  ModemState state_ = ModemState::kCommand;
  ModemState state_before_passthrough_ = ModemState::kCommand;
  bool gone_ = false;  // the port vanished; refuse calls until reopened
  std::vector<std::uint8_t> config_;

  std::atomic<bool> closing_{false};
  std::atomic<int> port_fd_{-1};
  int wake_pipe_[2] = {-1, -1};
  SerialPort port_;
  UucpLock lock_;
  ModemReplyReader reader_;
  Clock::time_point last_write_;
  std::thread worker_;
};

}  // namespace telvora::tapi
