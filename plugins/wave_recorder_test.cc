#include "plugins/wave_recorder.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace quillmere_plugins {
namespace {

namespace fs = std::filesystem;

// A stand-in input device (the test machines have none): it opens and starts as the test says, and records
// nothing.
struct FakeDevice {
  UINT devices = 1;
  MMRESULT open_result = MMSYSERR_NOERROR;
  MMRESULT start_result = MMSYSERR_NOERROR;
  bool open = false;
};
FakeDevice g_device;

UINT WINAPI FakeGetNumDevs() { return g_device.devices; }
MMRESULT WINAPI FakeOpen(LPHWAVEIN wave_in, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD) {
  if (g_device.open_result != MMSYSERR_NOERROR) return g_device.open_result;
  g_device.open = true;
  *wave_in = reinterpret_cast<HWAVEIN>(&g_device);
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI FakePrepare(HWAVEIN, LPWAVEHDR header, UINT) {
  header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI FakeUnprepare(HWAVEIN, LPWAVEHDR header, UINT) {
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI FakeAddBuffer(HWAVEIN, LPWAVEHDR, UINT) { return MMSYSERR_NOERROR; }
MMRESULT WINAPI FakeStart(HWAVEIN) { return g_device.start_result; }
MMRESULT WINAPI FakeReset(HWAVEIN) { return MMSYSERR_NOERROR; }
MMRESULT WINAPI FakeClose(HWAVEIN) {
  g_device.open = false;
  return MMSYSERR_NOERROR;
}
const WaveInApi kFakeApi = {&FakeGetNumDevs, &FakeOpen,  &FakePrepare, &FakeUnprepare,
                            &FakeAddBuffer,  &FakeStart, &FakeReset,   &FakeClose};

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class WaveRecorderTest : public testing::Test {
 protected:
  void SetUp() override {
    g_device = FakeDevice();
    folder_ = fs::temp_directory_path() / ("wave_recorder_test_" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(folder_);
    ASSERT_TRUE(fs::create_directories(folder_));
    target_ = folder_ / "take.wav";
    std::ofstream(target_, std::ios::binary) << kOld;
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Every file name in the folder.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().u8string());
    return names;
  }

  const std::string kOld = "an earlier recording";
  fs::path folder_;
  fs::path target_;  // holds kOld at the start of each test
};

TEST_F(WaveRecorderTest, AFailedStartLeavesTheFileAlreadyThereUntouched) {
  struct Case {
    const char* what;
    UINT devices;
    MMRESULT open_result;
    MMRESULT start_result;
    std::string code;
  };
  const Case cases[] = {
      {"no device", 0, MMSYSERR_NOERROR, MMSYSERR_NOERROR, "no_input_device"},
      {"the device cannot be opened", 1, MMSYSERR_ALLOCATED, MMSYSERR_NOERROR, "device_failed"},
      {"the device cannot start", 1, MMSYSERR_NOERROR, MMSYSERR_NODRIVER, "device_failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_device = FakeDevice{c.devices, c.open_result, c.start_result, false};
    WaveRecorder recorder(kFakeApi);
    RecordError error;
    EXPECT_FALSE(recorder.Start(target_.wstring(), 44100, 2, &error));
    EXPECT_EQ(error.code, c.code);
    EXPECT_FALSE(recorder.recording());
    EXPECT_FALSE(g_device.open);
    EXPECT_EQ(ReadBytes(target_), kOld);
    EXPECT_EQ(Files(), std::vector<std::string>{"take.wav"});
  }
}

TEST_F(WaveRecorderTest, ARecordingThatStartsReplacesTheFileAndAFolderThatIsMissingFailsCleanly) {
  {
    WaveRecorder recorder(kFakeApi);
    RecordError error;
    ASSERT_TRUE(recorder.Start(target_.wstring(), 16000, 1, &error)) << error.message;
    EXPECT_EQ(Files(), std::vector<std::string>{"take.wav"});
    EXPECT_TRUE(recorder.Stop(&error)) << error.message;
  }
  EXPECT_FALSE(g_device.open);
  const std::string wav = ReadBytes(target_);
  ASSERT_EQ(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(36, 4), "data");

  WaveRecorder recorder(kFakeApi);
  RecordError error;
  EXPECT_FALSE(recorder.Start((folder_ / "missing" / "take.wav").wstring(), 16000, 1, &error));
  EXPECT_EQ(error.code, "file_failed");
  EXPECT_FALSE(g_device.open);
  EXPECT_EQ(Files(), std::vector<std::string>{"take.wav"});
}

}  // namespace
}  // namespace quillmere_plugins
