// Test program: writes distinct keys through the secure storage plugin, to show that two processes writing
// the same file at once lose none of the writes they were told had succeeded.
//
// Usage: secure_storage_writer FOLDER PREFIX COUNT READY START
//   FOLDER  the local application-data folder to use
//   PREFIX  the keys are PREFIX0 ... PREFIX<COUNT-1>, each with the value "value of <key>"
//   READY   a named semaphore released once the plugin is set up
//   START   a named manual-reset event waited for (30 s at most) before the first write
// Exit code: 0 when every write was answered with success; 1 otherwise (each failure is printed); 2 on bad use.
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "engine/encodable_value.h"
#include "engine/standard_codec.h"
#include "engine/weft_windows.h"
#include "platform/windows_headers.h"
#include "plugins/secure_storage_windows_plugin.h"

namespace {

using weft::EncodableList;
using weft::EncodableValue;

void CollectReply(const uint8_t* data, size_t size, void* user_data) {
  if (size == WEFT_DESKTOP_NO_REPLY) return;
  static_cast<std::vector<uint8_t>*>(user_data)->assign(data, data + size);
}

// The reply's error code, or "" for a success reply [null].
std::string Write(WeftDesktopEngineRef engine, const std::string& key, const std::string& value) {
  const weft::StandardMessageCodec& codec = weft::StandardMessageCodec::GetInstance();
  const std::vector<uint8_t> request =
      codec.EncodeMessage(EncodableValue(EncodableList{EncodableValue(key), EncodableValue(value)}));
  std::vector<uint8_t> reply_bytes;
  WeftDesktopEngineSendUiMessage(engine, SECURE_STORAGE_WINDOWS_CHANNEL_WRITE, request.data(), request.size(),
                                 &CollectReply, &reply_bytes);
  EncodableValue reply;
  if (!codec.DecodeMessage(reply_bytes.data(), reply_bytes.size(), &reply)) return "no decodable reply";
  if (reply == EncodableValue(EncodableList{EncodableValue()})) return std::string();
  const auto* list = std::get_if<EncodableList>(&reply);
  if (list != nullptr && list->size() == 3) {
    const auto* code = std::get_if<std::string>(&(*list)[0]);
    const auto* message = std::get_if<std::string>(&(*list)[1]);
    if (code != nullptr) return *code + (message != nullptr ? ": " + *message : std::string());
  }
  return "an unexpected reply";
}

std::string Narrow(const wchar_t* text) {
  std::string result;
  for (; *text != L'\0'; ++text) result.push_back(static_cast<char>(*text));
  return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: secure_storage_writer FOLDER PREFIX COUNT READY START\n");
    return 2;
  }
  const std::string prefix = Narrow(argv[2]);
  const int count = static_cast<int>(std::wcstol(argv[3], nullptr, 10));
  HANDLE ready = OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, argv[4]);
  HANDLE start = OpenEventW(SYNCHRONIZE, FALSE, argv[5]);
  if (ready == nullptr || start == nullptr) {
    std::fprintf(stderr, "secure_storage_writer: the semaphore or the event cannot be opened\n");
    return 2;
  }
  SecureStorageWindowsPluginSetLocalAppDataDirForTesting(argv[1]);
  WeftDesktopEngineRef engine = WeftDesktopEngineCreateHeadless();
  SecureStorageWindowsPluginRegisterWithRegistrar(
      WeftDesktopEngineGetPluginRegistrar(engine, SECURE_STORAGE_WINDOWS_PLUGIN_NAME));
  ReleaseSemaphore(ready, 1, nullptr);
  if (WaitForSingleObject(start, 30000) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "secure_storage_writer: never told to start\n");
    return 2;
  }
  int failures = 0;
  for (int i = 0; i < count; ++i) {
    const std::string key = prefix + std::to_string(i);
    const std::string failure = Write(engine, key, "value of " + key);
    if (!failure.empty()) {
      ++failures;
      std::fprintf(stderr, "secure_storage_writer: writing %s failed: %s\n", key.c_str(), failure.c_str());
    }
  }
  WeftDesktopEngineDestroy(engine);
  CloseHandle(start);
  CloseHandle(ready);
  return failures == 0 ? 0 : 1;
}
