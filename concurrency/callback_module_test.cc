#include "concurrency/callback_module.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/test_log_capture.h"
#include "concurrency/callback_dispatcher.h"
#include "concurrency/callback_test_support.h"
#include "base/mutex.h"
#include "base/semaphore.h"

namespace halden {
namespace callback {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using callback_internal::ReferenceCount;

// Records runs and deletions in one shared journal, so that their interleaving can be checked.
class Journal {
 public:
  void Add(const std::string& event) {
    MutexLock lock(mutex_);
    events_.push_back(event);
  }
  std::vector<std::string> events() {
    MutexLock lock(mutex_);
    return events_;
  }

 private:
  Mutex mutex_;
  std::vector<std::string> events_;
};

class Recorded : public Callback {
 public:
  Recorded(Journal* journal, std::string name, std::function<void()> work = nullptr)
      : journal_(journal), name_(std::move(name)), work_(std::move(work)) {}
  ~Recorded() override { journal_->Add("delete " + name_); }
  void Run() override {
    journal_->Add("run " + name_);
    if (work_) work_();
  }

 private:
  Journal* journal_;
  std::string name_;
  std::function<void()> work_;
};

// Every test starts and must end with the module shut down: the module is process-wide.
class CallbackModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ReferenceCount(), 0);
    capture_.Start(kLogLevelDebug, {&messages_, TestLogCapture::Style::kMessage, kLogLevelDebug});
  }
  void TearDown() override {
    capture_.Stop();
    EXPECT_EQ(ReferenceCount(), 0);
    EXPECT_FALSE(IsInitialized());
  }
  void OnOtherThread(const std::function<void()>& work) { std::thread(work).join(); }

  Journal journal_;
  std::vector<std::string> messages_;
  TestLogCapture capture_{TestLogCapture::kDeferred};
};

TEST_F(CallbackModuleTest, PollRunsQueuedCallbacksInOrderAndDeletesEachAfterItRuns) {
  Initialize();  // an app's reference
  OnOtherThread([this] {
    for (const char* name : {"a", "b", "c"}) AddCallback(new Recorded(&journal_, name));
  });
  EXPECT_EQ(ReferenceCount(), 4) << "each queued callback holds a reference";
  EXPECT_THAT(journal_.events(), IsEmpty());
  PollCallbacks();
  EXPECT_THAT(journal_.events(), ElementsAre("run a", "delete a", "run b", "delete b", "run c", "delete c"));
  EXPECT_EQ(ReferenceCount(), 1);

  PollCallbacks();  // an empty queue: the poll releases exactly the reference it took
  EXPECT_EQ(ReferenceCount(), 1);
  Terminate(false);
  EXPECT_THAT(messages_, IsEmpty());
}

TEST_F(CallbackModuleTest, CallbacksQueuedDuringAPollRunInTheSamePoll) {
  Initialize();
  AddCallback(new Recorded(&journal_, "outer", [this] { AddCallback(new Recorded(&journal_, "inner")); }));
  PollCallbacks();
  EXPECT_THAT(journal_.events(), ElementsAre("run outer", "delete outer", "run inner", "delete inner"));
  EXPECT_EQ(ReferenceCount(), 1);
  Terminate(true);
}

TEST_F(CallbackModuleTest, RemovedCallbackIsDeletedAtOnceAndItsEntryStillCountsInThePoll) {
  Initialize();
  void* removed = AddCallback(new Recorded(&journal_, "removed"));
  AddCallback(new Recorded(&journal_, "kept"));
  RemoveCallback(removed);
  EXPECT_THAT(journal_.events(), ElementsAre("delete removed"));
  EXPECT_EQ(ReferenceCount(), 3) << "the removed entry keeps its reference until it leaves the queue";
  PollCallbacks();
  EXPECT_THAT(journal_.events(), ElementsAre("delete removed", "run kept", "delete kept"));
  EXPECT_EQ(ReferenceCount(), 1);

  // A reference whose callback has already run, and a null one, are ignored.
  RemoveCallback(removed);
  RemoveCallback(nullptr);
  EXPECT_EQ(ReferenceCount(), 1);
  Terminate(false);
  RemoveCallback(removed);  // module shut down: nothing at all happens
  EXPECT_THAT(journal_.events(), ElementsAre("delete removed", "run kept", "delete kept"));
}

TEST_F(CallbackModuleTest, StaleReferenceNeverNamesALaterCallback) {
  // The allocator readily hands a freed entry's memory to the next one, which a reference must not follow.
  Initialize();
  for (int round = 0; round < 20; ++round) {
    const std::string name = "later " + std::to_string(round);
    void* stale = AddCallback(new Recorded(&journal_, "early"));
    PollCallbacks();
    AddCallback(new Recorded(&journal_, name));
    RemoveCallback(stale);
    PollCallbacks();
    ASSERT_THAT(journal_.events(), testing::Contains("run " + name));
  }
  EXPECT_EQ(ReferenceCount(), 1);
  Terminate(false);
}

TEST_F(CallbackModuleTest, ThreadCheckRunsInlineOnlyOnThePollingThread) {
  Initialize();
  PollCallbacks();  // this thread becomes the polling thread
  EXPECT_EQ(AddCallbackWithThreadCheck(new Recorded(&journal_, "inline")), nullptr);
  EXPECT_THAT(journal_.events(), ElementsAre("run inline", "delete inline"));

  void* queued = nullptr;
  OnOtherThread([&] { queued = AddCallbackWithThreadCheck(new Recorded(&journal_, "queued")); });
  EXPECT_NE(queued, nullptr);
  EXPECT_EQ(journal_.events().size(), 2u);
  PollCallbacks();
  EXPECT_THAT(journal_.events(), ElementsAre("run inline", "delete inline", "run queued", "delete queued"));
  Terminate(false);
}

TEST_F(CallbackModuleTest, FlushReleasesTheQueuedReferencesAndDeletesTheCallbacksUnrun) {
  Initialize();
  AddCallback(new Recorded(&journal_, "x"));
  AddCallback(new Recorded(&journal_, "y"));
  ASSERT_EQ(ReferenceCount(), 3);
  Terminate(true);
  EXPECT_THAT(journal_.events(), ElementsAre("delete x", "delete y"));
  EXPECT_FALSE(IsInitialized());
  EXPECT_THAT(messages_, IsEmpty());

  Terminate(false);
  EXPECT_THAT(messages_, ElementsAre("Callback module already shut down"));
  EXPECT_EQ(ReferenceCount(), 0);
}

TEST_F(CallbackModuleTest, ReleasingTheLastReferenceWithCallbacksQueuedDeletesThemWithAWarning) {
  Initialize();
  AddCallback(new Recorded(&journal_, "p"));
  AddCallback(new Recorded(&journal_, "q"));
  Terminate(false);
  Terminate(false);
  EXPECT_THAT(messages_, IsEmpty());
  Terminate(false);  // count 0 with two entries left: newest deleted first
  EXPECT_THAT(messages_, ElementsAre("Callback dispatcher shut down with 2 pending callbacks"));
  EXPECT_THAT(journal_.events(), ElementsAre("delete q", "delete p"));
}

TEST_F(CallbackModuleTest, ReleaseBelowZeroIsClampedAndTearsTheModuleDown) {
  Initialize();
  AddCallback(new Recorded(&journal_, "z"));
  Terminate(false);  // leaves only the entry's reference
  Terminate(true);   // releases 1 + 1 flushed from a count of 1
  EXPECT_THAT(messages_, ElementsAre("WARNING: Callback module ref count = -1"));
  EXPECT_THAT(journal_.events(), ElementsAre("delete z"));
  EXPECT_EQ(ReferenceCount(), 0);
}

TEST_F(CallbackModuleTest, PollDoesNothingWhileShutDown) {
  PollCallbacks();
  EXPECT_EQ(ReferenceCount(), 0);
  EXPECT_THAT(messages_, IsEmpty());
}

TEST_F(CallbackModuleTest, BlockingCallbackReturnsAfterItRanOrWasDiscarded) {
  Initialize();
  PollCallbacks();  // this thread polls from now on
  std::atomic<bool> returned{false};
  std::thread caller([&] {
    AddBlockingCallback(new Recorded(&journal_, "blocking"));
    // The wrapped callback is gone before the caller is released.
    EXPECT_THAT(journal_.events(), ElementsAre("run blocking", "delete blocking"));
    returned = true;
  });
  while (ReferenceCount() < 2) std::this_thread::yield();  // queued
  EXPECT_FALSE(returned);
  PollCallbacks();
  caller.join();
  EXPECT_TRUE(returned);

  // Discarded by a flush: the caller is released without the callback running.
  std::thread discarded([&] { AddBlockingCallback(new Recorded(&journal_, "flushed")); });
  while (ReferenceCount() < 2) std::this_thread::yield();
  Terminate(true);
  discarded.join();
  EXPECT_THAT(journal_.events(), ElementsAre("run blocking", "delete blocking", "delete flushed"));

  // On the polling thread the callback runs inline; the module need not even be up.
  AddBlockingCallback(new Recorded(&journal_, "inline"));
  EXPECT_THAT(journal_.events(), ElementsAre("run blocking", "delete blocking", "delete flushed", "run inline",
                                             "delete inline"));
}

TEST_F(CallbackModuleTest, RemovalWhileTheCallbackRunsLeavesItAlone) {
  Initialize();
  Semaphore started(0), finish(0);
  void* reference = AddCallback(new Recorded(&journal_, "slow", [&] {
    started.Post();
    finish.Wait();
  }));
  std::thread poller([] { PollCallbacks(); });
  started.Wait();
  RemoveCallback(reference);  // the callback is running: not deleted now
  EXPECT_THAT(journal_.events(), ElementsAre("run slow"));
  finish.Post();
  poller.join();
  EXPECT_THAT(journal_.events(), ElementsAre("run slow", "delete slow"));
  Terminate(true);
}

// A removed callback is deleted on the remover's thread. Its destructor here waits for another thread that queues
// a follow-up: that only finishes if the removal holds no module or queue lock while it deletes.
TEST_F(CallbackModuleTest, RemovalDeletesTheCallbackWithNoQueueLockHeld) {
  class QueuesFromAnotherThread : public Callback {
   public:
    QueuesFromAnotherThread(Journal* journal, std::thread* helper) : journal_(journal), helper_(helper) {}
    ~QueuesFromAnotherThread() override {
      auto queued = std::make_shared<Semaphore>(0);  // shared: a blocked helper posts after this returns
      Journal* journal = journal_;
      *helper_ = std::thread([journal, queued] {
        AddCallback(new Recorded(journal, "follow-up"));
        queued->Post();
      });
      // Generous bound: the helper needs the queue lock only for an append. A blocked helper is joined by the
      // test once the removal has returned.
      const bool in_time = queued->TimedWait(20000);
      journal_->Add(in_time ? "follow-up queued" : "follow-up blocked");
      if (in_time) helper_->join();
    }
    void Run() override { journal_->Add("run removed"); }

   private:
    Journal* journal_;
    std::thread* helper_;
  };
  Initialize();
  std::thread helper;
  void* reference = AddCallback(new QueuesFromAnotherThread(&journal_, &helper));
  RemoveCallback(reference);
  if (helper.joinable()) helper.join();
  EXPECT_THAT(journal_.events(), ElementsAre("follow-up queued"));
  PollCallbacks();
  EXPECT_THAT(journal_.events(), ElementsAre("follow-up queued", "run follow-up", "delete follow-up"));
  EXPECT_EQ(ReferenceCount(), 1);
  Terminate(true);
}

// Flushed callbacks, and those a dispatcher still holds when it goes, are deleted with no module or queue lock
// held: each destructor here waits for another thread that needs one of them.
TEST_F(CallbackModuleTest, FlushedAndLeftOverCallbacksAreDeletedWithNoLockHeld) {
  std::thread helper;
  std::string outcome;
  Initialize();
  AddCallback(new DeletionWaitsForAnotherThread([this] { AddCallback(new Recorded(&journal_, "follow-up")); },
                                                &helper, &outcome));
  Terminate(true);
  if (helper.joinable()) helper.join();
  EXPECT_EQ(outcome, "finished") << "flushed under the module lock";
  PollCallbacks();  // the follow-up took the module up again; running it takes the module down
  EXPECT_THAT(journal_.events(), ElementsAre("run follow-up", "delete follow-up"));

  auto* dispatcher = new CallbackDispatcher();
  dispatcher->AddCallback(new DeletionWaitsForAnotherThread([dispatcher] { dispatcher->size(); }, &helper,
                                                            &outcome));
  outcome.clear();
  delete dispatcher;
  if (helper.joinable()) helper.join();
  EXPECT_EQ(outcome, "finished") << "deleted under the queue lock";
  EXPECT_THAT(messages_, ElementsAre("Callback dispatcher shut down with 1 pending callbacks"));
}

TEST_F(CallbackModuleTest, ConcurrentProducersRemoversAndAPollerLoseNothing) {
  Initialize();
  std::atomic<int> runs{0}, deletions{0};
  class Counted : public Callback {
   public:
    Counted(std::atomic<int>* runs, std::atomic<int>* deletions) : runs_(runs), deletions_(deletions) {}
    ~Counted() override { ++*deletions_; }
    void Run() override { ++*runs_; }

   private:
    std::atomic<int>* runs_;
    std::atomic<int>* deletions_;
  };
  constexpr int kProducers = 3, kPerProducer = 300;
  std::atomic<bool> stop{false};
  std::thread poller([&] {
    while (!stop) PollCallbacks();
    PollCallbacks();
  });
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&] {
      for (int i = 0; i < kPerProducer; ++i) {
        void* reference = AddCallback(new Counted(&runs, &deletions));
        if (i % 3 == 0) RemoveCallback(reference);  // may already have run: then it is ignored
      }
    });
  }
  for (auto& producer : producers) producer.join();
  stop = true;
  poller.join();
  EXPECT_EQ(deletions, kProducers * kPerProducer);
  EXPECT_LE(runs, kProducers * kPerProducer);
  EXPECT_GE(runs, kProducers * kPerProducer * 2 / 3);
  EXPECT_EQ(ReferenceCount(), 1);
  Terminate(true);
}

}  // namespace
}  // namespace callback
}  // namespace halden
