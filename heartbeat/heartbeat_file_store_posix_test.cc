// A process killed in the middle of a save must never leave a heartbeat file behind that fails verification.
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "heartbeat/heartbeat_file_store.h"
#include "heartbeat/heartbeat_record_generated.h"
#include "heartbeat/heartbeat_test_util.h"

namespace halden {
namespace heartbeat {
namespace {

using testing::HeartbeatFolderTest;

// Day numbers stay between 10 and 29, so they always have two digits: 40 agents give "2024-05-10",
// 1 agent gives "2024-05-11". The 40 padding characters make the file larger, and with it the time
// spent writing.
StoredHeartbeats RecordOfSize(int agents, int dates) {
  StoredHeartbeats record;
  record.last_logged_date = "2024-05-" + std::to_string(10 + agents % 20);
  for (int a = 0; a < agents; ++a) {
    std::vector<std::string>& list = record.dates_by_agent["agent-" + std::to_string(a) + std::string(40, 'x')];
    for (int d = 0; d < dates; ++d) list.push_back("2024-04-" + std::to_string(10 + d % 20));
  }
  return record;
}

using HeartbeatFileStoreKillTest = HeartbeatFolderTest;

TEST_F(HeartbeatFileStoreKillTest, KilledWriterNeverLeavesAnUnreadableFile) {
  HeartbeatFileStore store("killed", logger_);
  // Puts a valid record in place first; a child killed before its first save would otherwise leave
  // the constructor's empty file, which does not verify.
  ASSERT_TRUE(store.Save(RecordOfSize(1, 1)));
  // The fixed seed gives the same series of delays on each run.
  std::mt19937 random(42);
  constexpr int kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Alternate a large and a small record, so a torn write would show as a bad buffer.
      const StoredHeartbeats large = RecordOfSize(40, 30);
      const StoredHeartbeats small = RecordOfSize(2, 3);
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      // Normally ends by the parent's kill; the deadline stops a child whose parent has gone.
      for (int i = 0; std::chrono::steady_clock::now() < give_up; ++i) store.Save(i % 2 == 0 ? large : small);
      // Skips the exit handlers and the stream flushing that the child inherited from the test
      // process.
      _exit(0);
    }
    // Waits 500 to 15499 microseconds, so the kills land at different points of a save.
    std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 15000));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    // Once this returns the child is gone and nothing writes to the file during the checks.
    ASSERT_EQ(waitpid(child, &status, 0), child);

    const std::string bytes = ReadBytes(FileFor("killed"));
    flatbuffers::Verifier verifier(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // Verifies the raw bytes because Load also returns true for a corrupt file, with an empty
    // record.
    ASSERT_TRUE(heartbeat_schema::VerifyHeartbeatRecordBuffer(verifier)) << "round " << round;
    StoredHeartbeats loaded;
    ASSERT_TRUE(store.Load(loaded));
    EXPECT_FALSE(loaded.dates_by_agent.empty()) << "round " << round;
  }
}

using HeartbeatFileStoreProcessTest = HeartbeatFolderTest;

TEST_F(HeartbeatFileStoreProcessTest, TemporaryFileOfAnEndedWriterGoesAndOneOfARunningWriterStays) {
  { HeartbeatFileStore first("app", logger_); }  // makes the folder
  const pid_t ended = fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) _exit(0);
  // The ended child has to be waited for: until then its id still exists and its file would be
  // kept.
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  const pid_t running = fork();
  ASSERT_GE(running, 0);
  if (running == 0) {
    // Sleeps until the parent's signal, which keeps the id in use while the store is built.
    pause();
    _exit(0);
  }
  const std::string of_ended = "heartbeats-app.tmp-" + std::to_string(ended) + "-1";
  const std::string of_running = "heartbeats-app.tmp-" + std::to_string(running) + "-1";
  WriteBytes(folder() / of_ended, "half a buffer");
  WriteBytes(folder() / of_running, "half a buffer");

  // Both files must exist by now, since the cleanup under test happens in this constructor.
  HeartbeatFileStore store("app", logger_);
  kill(running, SIGKILL);
  waitpid(running, nullptr, 0);
  EXPECT_EQ(StrayFiles(), std::vector<std::string>{of_running});
}

}  // namespace
}  // namespace heartbeat
}  // namespace halden
