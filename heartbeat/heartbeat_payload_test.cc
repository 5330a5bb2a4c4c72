#include "heartbeat/heartbeat_payload.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/semaphore.h"
#include "heartbeat/base64.h"
#include "heartbeat/fake_date_provider.h"
#include "heartbeat/heartbeat_controller.h"
#include "heartbeat/heartbeat_test_util.h"
#include "heartbeat/zlib_codec.h"

namespace halden {
namespace heartbeat {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::FakeDateProvider;
using testing::HeartbeatFolderTest;

std::atomic<int64_t> g_now{1700000000};
int64_t FakeNow() { return g_now.load(); }

TEST(BuildHeartbeatJsonTest, AgentsInOrderWithTheirDatesAndTheVersion) {
  StoredHeartbeats record;
  record.last_logged_date = "2024-03-07";
  record.dates_by_agent["b\"q"] = {"2024-03-07"};
  record.dates_by_agent["a"] = {"2024-03-06", "2024-03-07"};
  record.dates_by_agent["c"] = {};
  EXPECT_EQ(BuildHeartbeatJson(record),
            "{\"heartbeats\":[{\"agent\":\"a\",\"dates\":[\"2024-03-06\",\"2024-03-07\"]},"
            "{\"agent\":\"b\\\"q\",\"dates\":[\"2024-03-07\"]},{\"agent\":\"c\",\"dates\":[]}],\"version\":\"2\"}");
  EXPECT_EQ(BuildHeartbeatJson(StoredHeartbeats()), "{\"heartbeats\":[],\"version\":\"2\"}");
}

class HeartbeatPayloadTest : public HeartbeatFolderTest {
 protected:
  void SetUp() override {
    HeartbeatFolderTest::SetUp();
    agents_.Clear();
    agents_.Register("hld-cpp", "1.0", nullptr);
    g_now = 1700000000;
    SetTakeClockForTesting(FakeNow);
    // Long enough that only the tests which hold the worker see a caller give up.
    SetTakeWaitForTesting(60000);
    controller_ = std::make_unique<HeartbeatController>("app", logger_, dates_, &agents_);
    two_agents_.last_logged_date = "2024-03-07";
    two_agents_.dates_by_agent["hld-cpp/1.0"] = {"2024-03-05", "2024-03-07"};
    two_agents_.dates_by_agent["hld-cpp/1.0 weft/3.2"] = {"2024-03-06"};
  }
  void TearDown() override {
    controller_.reset();
    SetTakeClockForTesting(nullptr);
    SetTakeWaitForTesting(0);
    SetTakeClaimedHookForTesting(nullptr);
    agents_.Clear();
    HeartbeatFolderTest::TearDown();
  }

  void Store(const StoredHeartbeats& record) {
    HeartbeatFileStore store("app", logger_);
    ASSERT_TRUE(store.Save(record));
  }
  StoredHeartbeats Stored() {
    HeartbeatFileStore store("app", logger_);
    StoredHeartbeats record;
    EXPECT_TRUE(store.Load(record));
    return record;
  }
  std::string FileBytes() { return ReadBytes(FileFor("app")); }
  // Past the rate limit of both take operations.
  static void Later() { g_now += 30; }

  // The JSON text inside a payload token, or "(not a token)".
  static std::string Decode(const std::string& token) {
    std::string member;
    if (!Base64Decode(token, &member)) return "(not a token)";
    ZLib zlib;
    zlib.EnableGzipFraming();
    std::unique_ptr<uint8_t[]> text;
    uint32_t size = 1 << 20;
    if (zlib.UncompressGzipToNewBuffer(&text, &size, reinterpret_cast<const uint8_t*>(member.data()),
                                       static_cast<uint32_t>(member.size())) != 0) {
      return "(not a token)";
    }
    return std::string(reinterpret_cast<char*>(text.get()), size);
  }

  FakeDateProvider dates_;
  std::unique_ptr<HeartbeatController> controller_;
  StoredHeartbeats two_agents_;
};

TEST_F(HeartbeatPayloadTest, PayloadHandsOutEverythingOncePerDayAndKeepsTheLoggedDate) {
  Store(two_agents_);
  const std::string token = controller_->TakeHeartbeatPayload();
  EXPECT_EQ(Decode(token), BuildHeartbeatJson(two_agents_));
  StoredHeartbeats stored = Stored();
  EXPECT_EQ(stored.last_logged_date, "2024-03-07");
  EXPECT_THAT(stored.dates_by_agent, IsEmpty());

  // The kept date stops today's heartbeat from being recorded again.
  controller_->RecordHeartbeat();
  ASSERT_TRUE(controller_->WaitForTasksForTesting(10000));
  EXPECT_THAT(Stored().dates_by_agent, IsEmpty());

  // Another writer's heartbeats: not handed out again on the same day, however long after the rate limit.
  Store(two_agents_);
  EXPECT_EQ(controller_->TakeHeartbeatPayload(), "");
  Later();
  EXPECT_EQ(controller_->TakeHeartbeatPayload(), "");
  EXPECT_EQ(controller_->TakeTodaysHeartbeat(), "");  // nor today's heartbeat after a payload
  dates_.Set("2024-03-08");
  Later();
  EXPECT_EQ(Decode(controller_->TakeHeartbeatPayload()), BuildHeartbeatJson(two_agents_));
  EXPECT_THAT(capture_.messages(), IsEmpty());
}

TEST_F(HeartbeatPayloadTest, NothingStoredGivesNothingAndLeavesTheDayOpen) {
  const std::string empty_file = FileBytes();
  EXPECT_EQ(controller_->TakeHeartbeatPayload(), "");
  EXPECT_EQ(FileBytes(), empty_file);

  StoredHeartbeats no_agents;
  no_agents.last_logged_date = "2024-03-07";
  Store(no_agents);
  const std::string no_agents_file = FileBytes();
  Later();
  EXPECT_EQ(controller_->TakeHeartbeatPayload(), "");
  EXPECT_EQ(controller_->TakeTodaysHeartbeat(), "");
  EXPECT_EQ(FileBytes(), no_agents_file);

  // The rate limit counts from the last call that got past it, at 30 whole seconds.
  Store(two_agents_);
  g_now += 29;
  EXPECT_EQ(controller_->TakeHeartbeatPayload(), "");
  EXPECT_EQ(Stored().dates_by_agent, two_agents_.dates_by_agent);
  g_now += 1;
  EXPECT_EQ(Decode(controller_->TakeHeartbeatPayload()), BuildHeartbeatJson(two_agents_));
}

TEST_F(HeartbeatPayloadTest, TodaysHeartbeatIsTheFirstAgentWithTodayAndOnlyThatDateGoes) {
  StoredHeartbeats record;
  record.last_logged_date = "2024-03-07";
  record.dates_by_agent["b"] = {"2024-03-07"};
  record.dates_by_agent["a-old"] = {"2024-03-01"};
  record.dates_by_agent["a"] = {"2024-03-05", "2024-03-07"};
  Store(record);
  EXPECT_EQ(controller_->TakeTodaysHeartbeat(), "a");
  StoredHeartbeats stored = Stored();
  EXPECT_EQ(stored.last_logged_date, "2024-03-07");
  EXPECT_THAT(stored.dates_by_agent["a"], ElementsAre("2024-03-05"));
  EXPECT_THAT(stored.dates_by_agent["a-old"], ElementsAre("2024-03-01"));
  EXPECT_THAT(stored.dates_by_agent["b"], ElementsAre("2024-03-07"));

  Later();
  EXPECT_EQ(controller_->TakeTodaysHeartbeat(), "");  // once per day
  dates_.Set("2024-03-01");
  Later();
  EXPECT_EQ(controller_->TakeTodaysHeartbeat(), "a-old");

  // An empty agent first in order ends the search: nothing is handed out and the file stays.
  record.dates_by_agent[""] = {"2024-03-02"};
  record.dates_by_agent["c"] = {"2024-03-02"};
  Store(record);
  const std::string before = FileBytes();
  dates_.Set("2024-03-02");
  Later();
  EXPECT_EQ(controller_->TakeTodaysHeartbeat(), "");
  EXPECT_EQ(FileBytes(), before);
}

TEST_F(HeartbeatPayloadTest, CallerThatGaveUpLeavesTheFileWholeForTheNextTake) {
  Store(two_agents_);
  const std::string before = FileBytes();
  SetTakeWaitForTesting(20);
  // The worker is busy until the test lets it go, so both callers give up before their tasks run.
  auto release = std::make_shared<Semaphore>(0);
  controller_->RunOnWorkerForTesting([release] { release->Wait(); });
  EXPECT_EQ(controller_->TakeHeartbeatPayload(), "");
  EXPECT_EQ(controller_->TakeTodaysHeartbeat(), "");
  release->Post();
  ASSERT_TRUE(controller_->WaitForTasksForTesting(10000));
  EXPECT_EQ(FileBytes(), before);

  SetTakeWaitForTesting(60000);
  Later();
  EXPECT_EQ(controller_->TakeTodaysHeartbeat(), "hld-cpp/1.0");
  EXPECT_THAT(Stored().dates_by_agent["hld-cpp/1.0"], ElementsAre("2024-03-05"));
  EXPECT_NE(controller_->TakeHeartbeatPayload(), "");
  EXPECT_THAT(Stored().dates_by_agent, IsEmpty());
}

void SlowSave() { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); }

TEST_F(HeartbeatPayloadTest, CallerWhoseTaskIsSavingWaitsForWhatItRemoves) {
  // The task holds its caller and saves after the caller's wait has run out: the caller still gets what the
  // file loses. (On a machine too slow to reach the save within a second the wait simply does not run out.)
  Store(two_agents_);
  SetTakeWaitForTesting(1000);
  SetTakeClaimedHookForTesting(SlowSave);
  EXPECT_EQ(Decode(controller_->TakeHeartbeatPayload()), BuildHeartbeatJson(two_agents_));
  EXPECT_THAT(Stored().dates_by_agent, IsEmpty());
}

TEST_F(HeartbeatPayloadTest, OneTakeCalledFromManyThreadsAtOnceHandsOutOnce) {
  constexpr int kThreads = 6;
  for (int round = 0; round < 2; ++round) {
    // Round 0 takes the payload, round 1 on the next day today's heartbeat.
    StoredHeartbeats record = two_agents_;
    if (round == 1) {
      dates_.Set("2024-03-08");
      record.dates_by_agent["hld-cpp/1.0"].push_back("2024-03-08");
    }
    Store(record);
    Later();
    std::atomic<int> ready{0};
    std::vector<std::string> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        results[i] = round == 0 ? controller_->TakeHeartbeatPayload() : controller_->TakeTodaysHeartbeat();
      });
    }
    for (std::thread& thread : threads) thread.join();
    int handed_out = 0;
    for (const std::string& result : results) handed_out += result.empty() ? 0 : 1;
    EXPECT_EQ(handed_out, 1) << "round " << round;
  }
}

}  // namespace
}  // namespace heartbeat
}  // namespace halden
