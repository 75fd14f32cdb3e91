#include "tapi/device_configuration.h"

#include <QSettings>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "tapi/lab_line.h"
#include "tapi/lab_phone.h"
#include "tapi/modem_line.h"

namespace telvora::tapi {
namespace {

constexpr int kMaxLabLines = 16;

// Devices are separated by ',' only: stable device names such as
// /dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0 contain ':'.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> out;
  std::string item;
  for (char c : text + ",") {
    if (c == ',') {
      while (!item.empty() && item.back() == ' ') item.pop_back();
      std::size_t start = item.find_first_not_of(' ');
      if (start != std::string::npos) out.push_back(item.substr(start));
      item.clear();
    } else {
      item += c;
    }
  }
  return out;
}

// A lab line count as written in the environment: digits only, within
// range; nothing otherwise.
std::optional<int> LabLineCount(const std::string& text) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const int count = std::stoi(text);
  if (count > kMaxLabLines) return std::nullopt;
  return count;
}

int WaitMs(const QSettings& ini, const char* key, int fallback) {
  bool ok = false;
  const qlonglong value = ini.value(key, fallback).toLongLong(&ok);
  if (!ok) return fallback;
  return static_cast<int>(std::clamp<qlonglong>(value, 0, kLongestModemWaitMs));
}

const char* Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

std::optional<std::string> DeviceEnvironmentProblem() {
  if (const char* lab = Env("TELVORA_LAB_LINES"); lab != nullptr && !LabLineCount(lab)) {
    return "TELVORA_LAB_LINES must be a whole number from 0 to " + std::to_string(kMaxLabLines) + ", not '" + lab +
           "'";
  }
  if (const char* modems = Env("TELVORA_MODEMS")) {
    const std::vector<std::string> devices = SplitList(modems);
    if (devices.empty()) return std::string("TELVORA_MODEMS names no device: '") + modems + "'";
    for (const std::string& device : devices) {
      if (device.front() != '/') {
        return "TELVORA_MODEMS: '" + device + "' is not a device path (such as /dev/ttyACM0)";
      }
      // ':' belongs to stable device names, but never before another
      // absolute path: that is a list separated the wrong way.
      if (device.find(":/") != std::string::npos) {
        return "TELVORA_MODEMS: '" + device + "' looks like several devices; separate them with ','";
      }
    }
  }
  return std::nullopt;
}

std::filesystem::path DeviceConfigurationFile() {
  std::filesystem::path base;
  if (const char* xdg = Env("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = Env("HOME")) {
    base = std::filesystem::path(home) / ".config";
  } else {
    return {};
  }
  return base / "telvora" / "telephony.ini";
}

DeviceConfiguration LoadDeviceConfiguration() {
  DeviceConfiguration config;
  ModemOptions defaults;
  std::vector<std::string> devices;
  const std::filesystem::path file = DeviceConfigurationFile();
  std::error_code ec;
  if (!file.empty() && std::filesystem::exists(file, ec)) {
    QSettings ini(QString::fromStdString(file.string()), QSettings::IniFormat);
    devices = SplitList(ini.value("modems/devices").toStringList().join(',').toStdString());
    defaults.lock_dir = ini.value("modems/lock_dir", QString::fromStdString(defaults.lock_dir)).toString().toStdString();
    defaults.international_prefix =
        ini.value("modems/international_prefix", QString::fromStdString(defaults.international_prefix))
            .toString()
            .toStdString();
    defaults.speed = ini.value("modems/speed", 0).toUInt();
    defaults.init_command = ini.value("modems/init").toString().toStdString();
    defaults.command_timeout_ms = WaitMs(ini, "modems/command_timeout_ms", defaults.command_timeout_ms);
    defaults.dial_timeout_ms = WaitMs(ini, "modems/dial_timeout_ms", defaults.dial_timeout_ms);
    defaults.dial_settle_ms = WaitMs(ini, "modems/dial_settle_ms", defaults.dial_settle_ms);
    defaults.escape_guard_ms = WaitMs(ini, "modems/escape_guard_ms", defaults.escape_guard_ms);
    defaults.abort_wait_ms = WaitMs(ini, "modems/abort_wait_ms", defaults.abort_wait_ms);
    defaults.ring_gap_ms = WaitMs(ini, "modems/ring_gap_ms", defaults.ring_gap_ms);
    config.lab_lines = ini.value("lab/lines", 0).toInt();
  }
  if (const char* modems = Env("TELVORA_MODEMS")) devices = SplitList(modems);
  if (const char* lock_dir = Env("TELVORA_MODEM_LOCK_DIR")) defaults.lock_dir = lock_dir;
  if (const char* prefix = Env("TELVORA_INTERNATIONAL_PREFIX")) defaults.international_prefix = prefix;
  if (const char* lab = Env("TELVORA_LAB_LINES")) config.lab_lines = LabLineCount(lab).value_or(std::atoi(lab));
  if (config.lab_lines < 0) config.lab_lines = 0;
  if (config.lab_lines > kMaxLabLines) config.lab_lines = kMaxLabLines;
  for (const std::string& device : devices) {
    ModemOptions options = defaults;
    options.device = device;
    config.modems.push_back(options);
  }
  return config;
}

DeviceSet DevicesFromConfiguration(const DeviceConfiguration& configuration) {
  DeviceSet set;
  for (const ModemOptions& options : configuration.modems) {
    set.lines.push_back(std::make_unique<ModemLine>(options));
  }
  for (int i = 0; i < configuration.lab_lines; ++i) {
    LineDeviceCaps caps = LabLine::DefaultCaps(i, i == 0);
    caps.phone_device = i == 0 ? 0 : -1;
    set.lines.push_back(std::make_unique<LabLine>(caps));
  }
  if (configuration.lab_lines > 0) set.phones.push_back(std::make_unique<LabPhone>(LabPhone::DefaultCaps(0)));
  return set;
}

}  // namespace telvora::tapi
