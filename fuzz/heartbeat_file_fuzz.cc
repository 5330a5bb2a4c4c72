// Heartbeat files may be written by other programs: any bytes in the file must load as a record or be
// refused, never crash or read out of bounds. A record that loads must survive a save and a second load
// unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/log.h"
#include "base/logger.h"
#include "heartbeat/heartbeat_file_store.h"
#include "values/app_data_dir.h"
#include "values/text_encoding.h"

namespace {

void DropMessages(halden::LogLevel, const char*, void*) {}

struct Fixture {
  Fixture() : logger(&halden::GetSystemLogger()) {
    halden::SetLogCallback(DropMessages, nullptr);
    char folder_template[] = "/tmp/heartbeat-fuzz-XXXXXX";
    const char* folder = mkdtemp(folder_template);
    if (folder == nullptr) abort();
    app_data = halden::Utf8ToNative(folder);
    halden::SetLocalAppDataDirOverrideForTesting(&app_data);
    store = new halden::heartbeat::HeartbeatFileStore("fuzz", logger);
    path = halden::NativeToUtf8(store->path());
    if (path.empty()) abort();
  }

  std::u16string app_data;
  halden::Logger logger;
  halden::heartbeat::HeartbeatFileStore* store;
  std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture* fixture = new Fixture;
  FILE* file = fopen(fixture->path.c_str(), "wb");
  if (file == nullptr) abort();
  if (size > 0 && fwrite(data, 1, size, file) != size) abort();
  fclose(file);

  halden::heartbeat::StoredHeartbeats record;
  if (!fixture->store->Load(record)) return 0;
  if (!fixture->store->Save(record)) abort();
  halden::heartbeat::StoredHeartbeats reloaded;
  if (!fixture->store->Load(reloaded)) abort();
  if (reloaded.last_logged_date != record.last_logged_date || reloaded.dates_by_agent != record.dates_by_agent) {
    abort();
  }
  return 0;
}
