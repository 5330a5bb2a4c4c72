/*
 * Runs real controllers against heartbeat files in a test folder, with a date and a list of user
 * agents that each test sets. A test queues record tasks, waits for the worker, then reads the
 * file back through a separate store, so it judges what reached the disk and not what the
 * controller remembers. The wait must come before the read, because recording happens on the
 * controller's own thread. Several tests build a second controller to drop the remembered date and
 * make the file alone decide.
 */
#include "heartbeat/heartbeat_controller.h"

#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/semaphore.h"
#include "base/test_log_capture.h"
#include "base/tick_count.h"
#include "heartbeat/fake_date_provider.h"
#include "heartbeat/heartbeat_test_util.h"
#include "heartbeat/pending_heartbeats.h"

namespace halden {
namespace heartbeat {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::FakeDateProvider;
using testing::HeartbeatFolderTest;
namespace fs = std::filesystem;

class HeartbeatControllerTest : public HeartbeatFolderTest {
 protected:
  void SetUp() override {
    HeartbeatFolderTest::SetUp();
    // Cleared first, so that the agent text is exactly "hld-cpp/1.0", the key the tests look up.
    agents_.Clear();
    agents_.Register("hld-cpp", "1.0", nullptr);
  }
  void TearDown() override {
    agents_.Clear();
    HeartbeatFolderTest::TearDown();
  }

  std::unique_ptr<HeartbeatController> NewController(const std::string& identifier) {
    return std::make_unique<HeartbeatController>(identifier, logger_, dates_, &agents_);
  }
  // The worker runs tasks in order, so the wait's own task ends only after the record task has. A
  // failed ASSERT here leaves just this helper: the test is marked failed but goes on.
  static void Record(HeartbeatController& controller) {
    controller.RecordHeartbeat();
    ASSERT_TRUE(controller.WaitForTasksForTesting(10000));
  }
  StoredHeartbeats Stored(const std::string& identifier) {
    HeartbeatFileStore store(identifier, logger_);
    StoredHeartbeats record;
    EXPECT_TRUE(store.Load(record));
    return record;
  }
  // Two digits keep byte order equal to calendar order, which the controller's comparisons rely
  // on: day 2 gives "2024-01-02", below "2024-01-10".
  static std::string Day(int day) {
    char text[16];
    std::snprintf(text, sizeof(text), "2024-01-%02d", day);
    return text;
  }

  // Controllers keep a reference to this, so it lives in the fixture and outlasts those that the
  // test bodies hold.
  FakeDateProvider dates_;
};

TEST_F(HeartbeatControllerTest, OneHeartbeatPerDayWhateverTheAgent) {
  auto controller = NewController("app");
  Record(*controller);
  Record(*controller);
  agents_.Register("weft", "3.2", nullptr);  // a different user agent on the same day
  Record(*controller);
  StoredHeartbeats stored = Stored("app");
  EXPECT_EQ(stored.last_logged_date, "2024-03-07");
  // The remembered date stops the second and third task before the agent text is used, so "weft"
  // adds no entry.
  EXPECT_EQ(stored.dates_by_agent.size(), 1u);
  EXPECT_THAT(stored.dates_by_agent["hld-cpp/1.0"], ElementsAre("2024-03-07"));

  dates_.Set("2024-03-08");
  Record(*controller);
  stored = Stored("app");
  EXPECT_EQ(stored.last_logged_date, "2024-03-08");
  EXPECT_THAT(stored.dates_by_agent["hld-cpp/1.0 weft/3.2"], ElementsAre("2024-03-08"));
  EXPECT_THAT(stored.dates_by_agent["hld-cpp/1.0"], ElementsAre("2024-03-07"));
  EXPECT_THAT(capture_.messages(), IsEmpty());
}

TEST_F(HeartbeatControllerTest, LeftoversOfInterruptedSavesGoOnTheWorkerAfterTheFirstTask) {
  { HeartbeatFileStore first("app", logger_); }  // makes the folder
  const std::string leftover = "heartbeats-app.tmp-4000000000-1";  // no process has this id
  WriteBytes(folder() / leftover, "half a buffer");
  auto controller = NewController("app");
  EXPECT_THAT(StrayFiles(), ElementsAre(leftover));  // building the controller lists no folder
  // The leftovers go inside the record task but after its heartbeat has stopped counting as
  // pending. Waiting for the whole task, as Record does, is therefore needed before the folder is
  // checked.
  Record(*controller);
  EXPECT_THAT(StrayFiles(), IsEmpty());
  EXPECT_EQ(Stored("app").last_logged_date, "2024-03-07");
  EXPECT_THAT(capture_.messages(), IsEmpty());
}

TEST_F(HeartbeatControllerTest, KeepsTheThirtyLatestDatesPerAgent) {
  auto controller = NewController("cap");
  agents_.Register("other", "1", nullptr);
  // Earlier than every January date below, since a stored date on or after today would block those
  // records.
  dates_.Set("2023-12-31");
  Record(*controller);  // the other agent's single date must survive the trimming
  agents_.Clear();
  agents_.Register("hld-cpp", "1.0", nullptr);
  // The 31st record makes the list one too long, and its first entry is erased: days 2 to 31
  // remain.
  for (int day = 1; day <= 31; ++day) {
    dates_.Set(Day(day));
    Record(*controller);
  }
  StoredHeartbeats stored = Stored("cap");
  const std::vector<std::string>& dates = stored.dates_by_agent["hld-cpp/1.0"];
  ASSERT_EQ(dates.size(), 30u);
  EXPECT_EQ(dates.front(), Day(2));
  EXPECT_EQ(dates.back(), Day(31));
  EXPECT_THAT(stored.dates_by_agent["hld-cpp/1.0 other/1"], ElementsAre("2023-12-31"));
}

TEST_F(HeartbeatControllerTest, StoredDateAfterTodayBlocksUntilTheClockPassesIt) {
  {
    HeartbeatFileStore store("moved", logger_);
    StoredHeartbeats future;
    future.last_logged_date = "2024-03-10";
    future.dates_by_agent["hld-cpp/1.0"] = {"2024-03-10"};
    ASSERT_TRUE(store.Save(future));
  }
  auto controller = NewController("moved");
  // The first day lies before the stored date and the second equals it; both are refused, as the
  // check is "on or after today".
  for (const char* day : {"2024-03-07", "2024-03-10"}) {
    dates_.Set(day);
    Record(*controller);
    EXPECT_THAT(Stored("moved").dates_by_agent["hld-cpp/1.0"], ElementsAre("2024-03-10")) << day;
  }
  dates_.Set("2024-03-11");
  Record(*controller);
  EXPECT_THAT(Stored("moved").dates_by_agent["hld-cpp/1.0"], ElementsAre("2024-03-10", "2024-03-11"));
}

TEST_F(HeartbeatControllerTest, LearnsTodayFromTheFileAndThenStopsReadingIt) {
  {
    // Destroyed at the end of this block, so that the next controller starts with no remembered
    // date.
    auto first = NewController("learn");
    Record(*first);
  }
  auto controller = NewController("learn");
  Record(*controller);  // finds today in the file and remembers it
  EXPECT_THAT(Stored("learn").dates_by_agent["hld-cpp/1.0"], ElementsAre("2024-03-07"));
  // Were the file read again, this oversized file would be reported.
  WriteBytes(FileFor("learn"), std::string(512001, 'x'));
  capture_.Clear();
  Record(*controller);
  EXPECT_THAT(capture_.messages(), IsEmpty());
}

TEST_F(HeartbeatControllerTest, IdentifiersThatShareAFileShareTheDailyLimit) {
  auto first = NewController("com.example.one");
  auto second = NewController("com.example:one");
  Record(*first);
  agents_.Register("weft", "3.2", nullptr);
  // The second controller remembers nothing yet, so only the date in the shared file can stop it.
  Record(*second);
  StoredHeartbeats stored = Stored("comexampleone");
  EXPECT_EQ(stored.dates_by_agent.size(), 1u);
  EXPECT_THAT(stored.dates_by_agent["hld-cpp/1.0"], ElementsAre("2024-03-07"));
}

TEST_F(HeartbeatControllerTest, CorruptFileIsReplacedByAFreshRecord) {
  auto controller = NewController("corrupt");
  // Written after the controller is built, so the damage is met by the record task's load. That
  // load has to succeed with an empty record, because the task saves nothing after a failed one.
  WriteBytes(FileFor("corrupt"), "\x10\x00\x00\x00garbage-garbage");
  Record(*controller);
  StoredHeartbeats stored = Stored("corrupt");
  EXPECT_EQ(stored.last_logged_date, "2024-03-07");
  EXPECT_EQ(stored.dates_by_agent.size(), 1u);
  EXPECT_THAT(stored.dates_by_agent["hld-cpp/1.0"], ElementsAre("2024-03-07"));
}

TEST_F(HeartbeatControllerTest, StorageFailuresAreLoggedAndRecordNothing) {
  // A plain file where the base folder should be.
  const fs::path blocker = root_ / "blocker";
  WriteBytes(blocker, "x");
  std::u16string blocked = blocker.u16string();
  // The store looks for its folder while it is being built, so the override is needed only around
  // the constructor. Restoring it afterwards does not give this controller a file.
  SetLocalAppDataDirOverrideForTesting(&blocked);
  auto controller = NewController("nowhere");
  SetLocalAppDataDirOverrideForTesting(&base_);
  capture_.Clear();
  Record(*controller);
  Record(*controller);  // nothing was remembered: the next task tries again
  EXPECT_THAT(capture_.messages(),
              ElementsAre("Unable to open '' for reading.", "Unable to open '' for reading."));

  // A save that fails leaves today unrecorded, so the next task tries again.
  auto saving = NewController("failing");
  SetSaveFaultForTesting(kSaveFaultReplace);
  // Record returns once the task is over, so the fault is switched off only after the failed save.
  Record(*saving);
  SetSaveFaultForTesting(kSaveFaultNone);
  EXPECT_THAT(Stored("failing").dates_by_agent, IsEmpty());
  Record(*saving);
  EXPECT_THAT(Stored("failing").dates_by_agent["hld-cpp/1.0"], ElementsAre("2024-03-07"));
}

TEST_F(HeartbeatControllerTest, DestroyingWithQueuedTasksIsSafe) {
  for (int i = 0; i < 20; ++i) {
    auto controller = NewController("gone");
    for (int k = 0; k < 5; ++k) controller->RecordHeartbeat();
  }
  StoredHeartbeats stored = Stored("gone");
  // All tasks share one date, so at most one is stored. None is possible too, if each controller
  // went before its tasks ran.
  EXPECT_LE(stored.dates_by_agent["hld-cpp/1.0"].size(), 1u);
}

// The end of the process waits for the record tasks already scheduled: those that end in time are stored, one
// that cannot end within the bound is named in a warning, and the wait returns at the bound.
TEST_F(HeartbeatControllerTest, TheWaitAtExitCoversScheduledRecordsAndNamesThoseLeftPending) {
  TestLogCapture log(kLogLevelWarning);
  auto stuck = NewController("stuck");
  auto quick = NewController("quick");
  Semaphore release(0);
  // Holds this worker until the semaphore is posted, so the two records behind it cannot start.
  // The other controller has its own worker and is not held up.
  stuck->RunOnWorkerForTesting([&release] { release.Wait(); });
  stuck->RecordHeartbeat();
  stuck->RecordHeartbeat();
  quick->RecordHeartbeat();
  const uint64_t start = GetTickCountMs();
  // Each queued record counts separately, so the same identifier is listed twice.
  EXPECT_THAT(WaitForPendingHeartbeats(300), ElementsAre("stuck", "stuck"));
  EXPECT_GE(GetTickCountMs() - start, 300u);
  EXPECT_EQ(Stored("quick").last_logged_date, "2024-03-07");
  EXPECT_THAT(log.Texts(kLogLevelWarning),
              ElementsAre(HasSubstr("2 heartbeat(s) still pending after 300 ms, lost: stuck, stuck")));

  release.Post();
  EXPECT_THAT(WaitForPendingHeartbeats(30000), IsEmpty());
  // A record stops counting as pending only after its save, so the file can be read as soon as the
  // wait returns empty.
  EXPECT_EQ(Stored("stuck").last_logged_date, "2024-03-07");
  // A task dropped unrun with its controller is no longer waited for.
  auto dropped = NewController("dropped");
  dropped->RunOnWorkerForTesting([] {});
  dropped->RecordHeartbeat();
  // The destructor lets a running task finish and drops queued ones, and a dropped task releases
  // its pending entry. Whichever happened here, nothing is left, so a wait of 0 ms is enough.
  dropped.reset();
  EXPECT_THAT(WaitForPendingHeartbeats(0), IsEmpty());
}

}  // namespace
}  // namespace heartbeat
}  // namespace halden
