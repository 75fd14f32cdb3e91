// Which devices exist: the environment and the configuration file, and the
// modem configuration block's field offsets.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

#include "support/tapi/tapi_test_support.h"
#include "support/temp_dir.h"
#include "tapi/device_config_block.h"
#include "tapi/device_configuration.h"

namespace telvora::tapi {
namespace {

// Each test runs with the five variables the configuration reads unset and XDG_CONFIG_HOME
// pointing at a temporary directory, so neither the machine's settings nor an earlier test leak
// in; TearDown restores each saved value or unsets it again.
class DeviceConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_CONFIG_HOME", "TELVORA_MODEMS", "TELVORA_LAB_LINES",
                             "TELVORA_MODEM_LOCK_DIR", "TELVORA_INTERNATIONAL_PREFIX"}) {
      const char* value = std::getenv(name);
      // Kept as optional so that a variable absent before the test is unset afterwards rather than
      // set to an empty string.
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
      ::unsetenv(name);
    }
    ::setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  // Writes telvora/telephony.ini under the temporary config home that SetUp put in
  // XDG_CONFIG_HOME; the loader finds it there.
  void WriteFile(const std::string& text) {
    std::filesystem::create_directories(dir_.path() / "telvora");
    std::ofstream(dir_.path() / "telvora" / "telephony.ini") << text;
  }
  telvora::test::TempDir dir_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// With no file and no variables, there are no modems and no lab lines, and the device set has
// neither lines nor phones.
TEST_F(DeviceConfigurationTest, NothingConfiguredMeansNoDevices) {
  const DeviceConfiguration config = LoadDeviceConfiguration();
  EXPECT_TRUE(config.modems.empty());
  EXPECT_EQ(config.lab_lines, 0);
  const DeviceSet set = DevicesFromConfiguration(config);
  EXPECT_TRUE(set.lines.empty());
  EXPECT_TRUE(set.phones.empty());
}

// The file names two modems that share the [modems] settings; the environment then replaces the
// device list, the lab line count and the lock directory, while settings it does not name, such as
// the international prefix, still come from the file.
TEST_F(DeviceConfigurationTest, FileNamesModemsAndLabLinesAndTheEnvironmentWins) {
  WriteFile(
      "[modems]\ndevices=/dev/ttyACM0, /dev/ttyUSB0\nlock_dir=/run/lock\n"
      "international_prefix=011\ncommand_timeout_ms=1500\nspeed=57600\n[lab]\nlines=2\n");
  DeviceConfiguration config = LoadDeviceConfiguration();
  ASSERT_EQ(config.modems.size(), 2u);
  EXPECT_EQ(config.modems[1].device, "/dev/ttyUSB0");
  EXPECT_EQ(config.modems[0].lock_dir, "/run/lock");
  EXPECT_EQ(config.modems[0].international_prefix, "011");
  EXPECT_EQ(config.modems[0].command_timeout_ms, 1500);
  EXPECT_EQ(config.modems[0].speed, 57600u);
  EXPECT_EQ(config.lab_lines, 2);

  ::setenv("TELVORA_MODEMS", "/dev/ttyS0", 1);
  ::setenv("TELVORA_LAB_LINES", "1", 1);
  ::setenv("TELVORA_MODEM_LOCK_DIR", "/tmp", 1);
  config = LoadDeviceConfiguration();
  ASSERT_EQ(config.modems.size(), 1u);
  EXPECT_EQ(config.modems[0].device, "/dev/ttyS0");
  EXPECT_EQ(config.modems[0].lock_dir, "/tmp");
  EXPECT_EQ(config.modems[0].international_prefix, "011");
  EXPECT_EQ(config.lab_lines, 1);

  // Modems first, then the lab lines; the first lab line has the phone.
  const DeviceSet set = DevicesFromConfiguration(config);
  // One modem and one lab line make two lines, modems first: the modem is named after the last
  // part of its device path, and the lab line points at phone 0, the only phone.
  ASSERT_EQ(set.lines.size(), 2u);
  EXPECT_EQ(set.lines[0]->Caps().name, "Modem on ttyS0");
  EXPECT_EQ(set.lines[1]->Caps().phone_device, 0);
  EXPECT_EQ(set.phones.size(), 1u);

  // Only ',' separates devices: a stable device name keeps its ':'.
  ::setenv("TELVORA_MODEMS", "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0, /dev/ttyS0", 1);
  config = LoadDeviceConfiguration();
  ASSERT_EQ(config.modems.size(), 2u);
  EXPECT_EQ(config.modems[0].device, "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0");
  EXPECT_EQ(config.modems[1].device, "/dev/ttyS0");
}

// With nothing configured, initialisation reports zero devices and device 0 cannot be opened;
// devices starts at 99 so that a count never written cannot pass. After TELVORA_LAB_LINES is set,
// a fresh initialisation finds one line that connects an outgoing call without any script.
TEST_F(DeviceConfigurationTest, TheServiceOffersWhatIsConfigured) {
  test::QtApp();
  HLINEAPP app = 0;
  DWORD devices = 99, version = kApiVersion22;
  ASSERT_EQ(lineInitializeExW(&app, nullptr, &test::Recorder::Callback, nullptr, &devices, &version, nullptr), 0);
  EXPECT_EQ(devices, 0u);
  HLINE line = 0;
  EXPECT_EQ(lineOpen(app, 0, &line, kApiVersion22, 0, 0, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_DATAMODEM, nullptr),
            LINEERR_BADDEVICEID);
  ASSERT_EQ(lineShutdown(app), 0);

  // A lab line chosen by configuration places calls by itself.
  ::setenv("TELVORA_LAB_LINES", "1", 1);
  ASSERT_EQ(lineInitializeExW(&app, nullptr, &test::Recorder::Callback, nullptr, &devices, &version, nullptr), 0);
  EXPECT_EQ(devices, 1u);
  ASSERT_EQ(lineOpen(app, 0, &line, kApiVersion22, 0, 0, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_DATAMODEM, nullptr), 0);
  HCALL call = 0;
  ASSERT_GT(lineMakeCall(line, &call, "5551234", 0, nullptr), 0);
  EXPECT_TRUE(test::WaitUntil([&] {
    const auto states = test::Recorder::Get().StatesOf(call);
    return call != 0 && !states.empty() && states.back() == LINECALLSTATE_CONNECTED;
  }));
  ASSERT_EQ(lineShutdown(app), 0);
  test::Recorder::Get().Clear();
}

// Encodes the settings into a block of the fixed size, reads fields back at their byte offsets and
// decodes them again; a block cut to its first 100 bytes must fail to decode.
TEST(DeviceConfigBlockTest, FieldsSitAtTheirOffsets) {
  ModemSettings s;
  s.options = kConfigOptionLaunchLights;
  s.baud_rate = 57600;
  s.speaker_volume = MDMVOL_HIGH;
  s.speaker_mode = MDMSPKR_CALLSETUP;
  const auto block = EncodeDeviceConfig(s);
  ASSERT_EQ(block.size(), kDeviceConfigSize);
  // Joins four bytes least significant first: the bytes 00 E1 00 00 at offset 24 give 0xE100,
  // which is 57600.
  auto dword = [&](std::size_t at) {
    return DWORD{block[at]} | DWORD{block[at + 1]} << 8 | DWORD{block[at + 2]} << 16 | DWORD{block[at + 3]} << 24;
  };
  EXPECT_EQ(block[8] | block[9] << 8, 8);
  EXPECT_EQ(dword(24), 57600u);
  EXPECT_EQ(dword(48), PST_MODEM);
  EXPECT_EQ(dword(84), MDMVOL_HIGH);
  EXPECT_EQ(dword(88), MDMSPKR_CALLSETUP);
  const auto decoded = DecodeDeviceConfig(block);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->speaker_mode, MDMSPKR_CALLSETUP);
  EXPECT_EQ(decoded->baud_rate, 57600u);
  EXPECT_FALSE(DecodeDeviceConfig(std::span(block).first(100)));
}

}  // namespace
}  // namespace telvora::tapi
