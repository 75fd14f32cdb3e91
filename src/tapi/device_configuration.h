#pragma once
// Which telephony devices this machine has: platform configuration, never
// the phone book's. Read when the service starts (the first application
// initialises):
//
//   environment                         file ($XDG_CONFIG_HOME/telvora/telephony.ini,
//                                       else ~/.config/telvora/telephony.ini)
//   TELVORA_MODEMS=/dev/ttyACM0,...     [modems] devices=/dev/ttyACM0,/dev/ttyUSB0
//   TELVORA_LAB_LINES=N                 [lab] lines=N
//   TELVORA_MODEM_LOCK_DIR=/var/lock    [modems] lock_dir=/var/lock
//   TELVORA_INTERNATIONAL_PREFIX=00     [modems] international_prefix=00
//                                       [modems] speed (bit/s; else the device
//                                       configuration's), init (one AT command sent after the
//                                       reset, e.g. AT+FCLASS=1), command_timeout_ms,
//                                       dial_timeout_ms, dial_settle_ms, escape_guard_ms,
//                                       abort_wait_ms, ring_gap_ms
//
// Time-outs are milliseconds from 0 to kLongestModemWaitMs; values outside
// are brought into that range.
//
// Devices are separated by ',' only (a device path may contain ':'). The
// environment wins over the file. Modems come first (line devices 0,
// 1, ...), lab lines after them; the first lab line has a lab phone (phone
// device 0). With nothing configured the service has no devices.
//
// Pure functions of the environment and the file; any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tapi/tapi.h"

namespace telvora::tapi {

// The longest any modem time-out may be (a day): longer ones mean a typing
// slip, and keeping to it keeps every deadline sum far from overflow.
inline constexpr int kLongestModemWaitMs = 24 * 60 * 60 * 1000;

struct ModemOptions {
  std::string device;
  std::string init_command;       // sent after the reset when not empty; must be answered OK
  std::string lock_dir = "/var/lock";
  std::string international_prefix = "00";
  unsigned speed = 0;             // bit/s; 0: the device configuration's speed
  int command_timeout_ms = 3000;  // a command's result
  int dial_timeout_ms = 0;        // 0: the configuration's call set-up time + a margin
  int dial_settle_ms = 500;       // the dial's head start before an abort
  int escape_guard_ms = 1100;     // silence around "+++"
  int abort_wait_ms = 300;        // the answer to a dial's abort, before ATH goes anyway
  int ring_gap_ms = 8000;         // no RING for this long: the caller gave up
};

struct DeviceConfiguration {
  std::vector<ModemOptions> modems;
  int lab_lines = 0;
};

std::filesystem::path DeviceConfigurationFile();
DeviceConfiguration LoadDeviceConfiguration();
DeviceSet DevicesFromConfiguration(const DeviceConfiguration& configuration);

// What is wrong with TELVORA_LAB_LINES or TELVORA_MODEMS, naming the
// variable, or nothing when both are absent or well formed. The service
// reads such values as best it can (a count brought into range, a path
// that will not open); a command-line program asks first and refuses.
std::optional<std::string> DeviceEnvironmentProblem();

}  // namespace telvora::tapi
