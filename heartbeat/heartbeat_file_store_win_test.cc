// Windows will not replace a file that a reader holds open; a save must still get through once the reader has
// let go, and keep the old file whole while it has not.
#include <stdio.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "heartbeat/heartbeat_file_store.h"
#include "heartbeat/heartbeat_test_util.h"

namespace halden {
namespace heartbeat {
namespace {

using HeartbeatFileStoreWinTest = testing::HeartbeatFolderTest;

StoredHeartbeats RecordOf(const std::string& date) {
  StoredHeartbeats record;
  record.last_logged_date = date;
  record.dates_by_agent["agent"] = {date};
  return record;
}

TEST_F(HeartbeatFileStoreWinTest, SaveWaitsForAReaderToLetGo) {
  HeartbeatFileStore store("shared", logger_);
  ASSERT_TRUE(store.Save(RecordOf("2024-01-01")));
  // Opened like any CRT reader, without delete sharing.
  FILE* reader = _wfopen(reinterpret_cast<const wchar_t*>(store.path().c_str()), L"rb");
  ASSERT_NE(reader, nullptr);
  std::thread closer([reader] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    fclose(reader);
  });
  const bool saved = store.Save(RecordOf("2024-01-02"));
  closer.join();
  EXPECT_TRUE(saved);
  StoredHeartbeats loaded;
  ASSERT_TRUE(store.Load(loaded));
  EXPECT_EQ(loaded.last_logged_date, "2024-01-02");
  EXPECT_TRUE(StrayFiles().empty());
}

TEST_F(HeartbeatFileStoreWinTest, ReaderThatNeverLetsGoFailsTheSaveAndKeepsTheOldFile) {
  HeartbeatFileStore store("held", logger_);
  ASSERT_TRUE(store.Save(RecordOf("2024-01-01")));
  FILE* reader = _wfopen(reinterpret_cast<const wchar_t*>(store.path().c_str()), L"rb");
  ASSERT_NE(reader, nullptr);
  EXPECT_FALSE(store.Save(RecordOf("2024-01-02")));
  fclose(reader);
  EXPECT_EQ(capture_.messages(), std::vector<std::string>{"Unable to replace '" + NativeToUtf8(store.path()) + "'."});
  StoredHeartbeats loaded;
  ASSERT_TRUE(store.Load(loaded));
  EXPECT_EQ(loaded.last_logged_date, "2024-01-01");
  EXPECT_TRUE(StrayFiles().empty());
}

}  // namespace
}  // namespace heartbeat
}  // namespace halden
