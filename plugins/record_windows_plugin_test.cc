/*
 * Drives the record plugin through its exported registration function and encoded requests on a
 * headless engine. The fixture registers the plugin before a test and picks a path at which no
 * file may appear. The tests then look at the refusals of start and at the state left behind; none
 * of them carries a recording through.
 */
#include "plugins/record_windows_plugin.h"

#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/windows_headers.h"
#include "plugins/plugin_test_engine.h"

#include <mmsystem.h>

namespace quillmere_plugins {
namespace {

namespace fs = std::filesystem;
using weft::EncodableValue;

class RecordPluginTest : public testing::Test {
 protected:
  void SetUp() override {
    RecordWindowsPluginCApiRegisterWithRegistrar(engine_.Registrar(RECORD_WINDOWS_PLUGIN_NAME));
    // The process id keeps test programs that run at the same time from sharing a file name.
    path_ = fs::temp_directory_path() / ("record_plugin_test_" + std::to_string(GetCurrentProcessId()) + ".wav");
  }
  // fs::remove does not treat an absent file as an error, and absent is the expected case here.
  void TearDown() override { fs::remove(path_); }

  EncodableValue Call(const char* channel, weft::EncodableList args) {
    return engine_.Call(channel, EncodableValue(std::move(args)));
  }

  HeadlessPluginEngine engine_;
  fs::path path_;
};

// The helper builds engines of its own, so the plugin already registered on the fixture's engine
// does not disturb its "unhandled before registration" check. Its requests are empty lists, which
// start refuses for the missing path.
TEST_F(RecordPluginTest, RegistersItsChannelsThroughTheExportedFunction) {
  ExpectRegistersChannels(&RecordWindowsPluginCApiRegisterWithRegistrar, RECORD_WINDOWS_PLUGIN_NAME,
                          {RECORD_WINDOWS_CHANNEL_HAS_INPUT_DEVICE, RECORD_WINDOWS_CHANNEL_IS_RECORDING,
                           RECORD_WINDOWS_CHANNEL_START, RECORD_WINDOWS_CHANNEL_STOP});
}

// The test runs with Wine's audio drivers disabled; on a machine that still shows a device the refusal cannot
// be seen without opening it, which a test must not do.
TEST_F(RecordPluginTest, WithoutAnInputDeviceNothingIsRecordedOrCreated) {
  // Asked of the system directly, to have a value to hold the plugin's reply against.
  const bool has_device = waveInGetNumDevs() > 0;
  EXPECT_EQ(Call(RECORD_WINDOWS_CHANNEL_HAS_INPUT_DEVICE, {}), Success(EncodableValue(has_device)));
  if (has_device) GTEST_SKIP() << "an audio input device is present";

  const std::string path = path_.u8string();
  // Both requests pass the argument checks, so the refusal comes from the recorder. The second
  // mixes a 32-bit rate with a 64-bit channel count, since either width must be accepted.
  for (const weft::EncodableList& args :
       {Args({EncodableValue(path), EncodableValue(), EncodableValue()}),
        Args({EncodableValue(path), EncodableValue(int32_t{16000}), EncodableValue(int64_t{2})})}) {
    const EncodableValue reply = Call(RECORD_WINDOWS_CHANNEL_START, args);
    EXPECT_EQ(ErrorCode(reply), "no_input_device");
    EXPECT_FALSE(fs::exists(path_));
  }
  EXPECT_EQ(Call(RECORD_WINDOWS_CHANNEL_IS_RECORDING, {}), Success(EncodableValue(false)));
  // A plain null also shows that the path of the refused starts was not remembered.
  EXPECT_EQ(Call(RECORD_WINDOWS_CHANNEL_STOP, {}), Success(EncodableValue()));
}

// The expected texts hold with or without a device: if the recorder were asked first, a machine
// without one would answer "no_input_device" instead.
TEST_F(RecordPluginTest, BadStartArgumentsGetAnErrorReplyBeforeAnyDeviceIsLookedFor) {
  const EncodableValue path(path_.u8string());
  struct Case {
    EncodableValue request;
    std::string text;
  };
  // The numbers lie just outside the limits: 7999 and 192001 for the rate, 0 and 3 for the
  // channels. The low 32 bits of 1 << 40 are all zero, so that case covers a value too wide for
  // int. 1.0 is a double and is refused by kind although its value would fit.
  const std::vector<Case> cases = {
      {weft::EncodableList{}, "invalid vector subscript"},
      {Args({path}), "invalid vector subscript"},
      {Args({EncodableValue(), EncodableValue(), EncodableValue()}), "path_arg unexpectedly null."},
      {Args({EncodableValue(int32_t{1}), EncodableValue(), EncodableValue()}), "bad variant access"},
      {Args({path, EncodableValue("44100"), EncodableValue()}), "bad variant access"},
      {Args({path, EncodableValue(7999), EncodableValue()}), "sampleRate_arg out of range."},
      {Args({path, EncodableValue(int64_t{192001}), EncodableValue()}), "sampleRate_arg out of range."},
      {Args({path, EncodableValue(int64_t{1} << 40), EncodableValue()}), "sampleRate_arg out of range."},
      {Args({path, EncodableValue(44100), EncodableValue(int32_t{0})}), "channels_arg out of range."},
      {Args({path, EncodableValue(44100), EncodableValue(3)}), "channels_arg out of range."},
      {Args({path, EncodableValue(44100), EncodableValue(1.0)}), "bad variant access"},
      {path, "bad variant access"},
  };
  for (const Case& c : cases) {
    // Sent through the engine because the fixture's Call takes only a list, and the last case is a
    // bare string.
    const EncodableValue reply = engine_.Call(RECORD_WINDOWS_CHANNEL_START, c.request);
    EXPECT_EQ(reply, RequestError(c.text)) << c.text << " got " << ErrorCode(reply);
  }
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_EQ(Call(RECORD_WINDOWS_CHANNEL_IS_RECORDING, {}), Success(EncodableValue(false)));
}

}  // namespace
}  // namespace quillmere_plugins
