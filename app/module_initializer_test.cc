/*
 * Runs ModuleInitializer with plain functions as steps and checks which ones ran, the state of the
 * future and what was logged at the assert level. The steps share one StepRun, passed as the
 * context pointer, and append to its event list, so a single comparison covers both the steps that
 * ran and their order. The last test covers the per-app futures of app/app_futures.h and uses no
 * initializer.
 */
#include "app/module_initializer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_futures.h"
#include "base/test_log_capture.h"

namespace halden {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The initializer only passes the app on to its steps, so any distinct addresses serve as apps.
char g_app_storage[2];
App* const kApp = reinterpret_cast<App*>(&g_app_storage[0]);
App* const kOtherApp = reinterpret_cast<App*>(&g_app_storage[1]);

// The context of a run. `initializer` must be set before StepTwo runs, as that step calls through
// it; `second_result` is what StepTwo answers, which lets a test stop the run in the middle.
struct StepRun {
  std::vector<std::string> events;
  ModuleInitializer* initializer = nullptr;
  InitResult second_result = kInitResultSuccess;
};

InitResult StepOne(App* app, void* context) {
  EXPECT_EQ(app, kApp);
  static_cast<StepRun*>(context)->events.push_back("one");
  return kInitResultSuccess;
}
// Also asks, while the run is under way, to be told when it completes.
InitResult StepTwo(App*, void* context) {
  auto* run = static_cast<StepRun*>(context);
  run->events.push_back("two");
  // Already valid here because Initialize allocates the future before it calls the first step.
  Future running = run->initializer->LastInitializeResult();
  EXPECT_EQ(running.status(), kFutureStatusPending);
  // Called from Complete() after the last step has succeeded, which puts "completed" after
  // "three". The lambda keeps the raw `run` pointer, so the StepRun must still exist then.
  running.OnCompletion([run](const Future& done) {
    EXPECT_EQ(done.error(), 0);
    EXPECT_STREQ(done.error_message(), "");
    run->events.push_back("completed");
  });
  return run->second_result;
}
InitResult StepThree(App*, void* context) {
  static_cast<StepRun*>(context)->events.push_back("three");
  return kInitResultSuccess;
}

const ModuleInitializer::StepFunction kSteps[] = {StepOne, StepTwo, StepThree};

class ModuleInitializerTest : public ::testing::Test {
 protected:
  std::vector<std::string> Asserts() const {
    std::vector<std::string> texts;
    for (const auto& message : log_.messages()) {
      if (message.first == kLogLevelAssert) texts.push_back(message.second);
    }
    return texts;
  }

  TestLogCapture log_;
  ModuleInitializer initializer_;
  StepRun run_;
};

TEST_F(ModuleInitializerTest, StepsRunInOrderOnceAndCompleteTheFuture) {
  run_.initializer = &initializer_;
  EXPECT_EQ(initializer_.LastInitializeResult().status(), kFutureStatusInvalid);
  Future result = initializer_.Initialize(kApp, &run_, kSteps, 3);
  EXPECT_THAT(run_.events, ElementsAre("one", "two", "three", "completed"));
  EXPECT_EQ(result.status(), kFutureStatusComplete);
  EXPECT_EQ(result.error(), 0);
  EXPECT_EQ(initializer_.LastInitializeResult().handle().id(), result.handle().id());

  // A finished run blocks a new one too, since the initializer's own handle keeps the future's
  // backing. StepThree would have added a second "three".
  Future again = initializer_.Initialize(kApp, &run_, StepThree);
  EXPECT_THAT(run_.events, ElementsAre("one", "two", "three", "completed"));
  EXPECT_EQ(again.handle().id(), result.handle().id());
  EXPECT_THAT(Asserts(), IsEmpty());
}

TEST_F(ModuleInitializerTest, AFailingStepStopsTheRunAndLeavesTheFuturePending) {
  struct Case {
    const char* name;
    InitResult second_result;
    std::vector<std::string> asserts;
  };
  // Both results end the loop at the second step, but only a missing dependency is also reported
  // at the assert level.
  const Case cases[] = {
      {"missing dependency", kInitResultFailedMissingDependency,
       {"init_result != kInitResultFailedMissingDependency"}},
      {"other failure", static_cast<InitResult>(7), {}},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    // A new one for each case: the pending future of the case before would make Initialize return
    // without running a step.
    ModuleInitializer initializer;
    StepRun run;
    run.initializer = &initializer;
    run.second_result = test_case.second_result;
    log_.clear();
    Future result = initializer.Initialize(kApp, &run, kSteps, 3);
    EXPECT_THAT(run.events, ElementsAre("one", "two"));
    EXPECT_EQ(result.status(), kFutureStatusPending);
    EXPECT_EQ(Asserts(), test_case.asserts);

    // The pending future is still referenced, so nothing runs again.
    Future again = initializer.Initialize(kApp, &run, kSteps, 3);
    EXPECT_THAT(run.events, ElementsAre("one", "two"));
    EXPECT_EQ(again.handle().id(), result.handle().id());
    EXPECT_EQ(again.status(), kFutureStatusPending);
  }
}

TEST_F(ModuleInitializerTest, NullArgumentsAreReportedAndRunNothing) {
  struct Case {
    const char* name;
    Future (*initialize)(ModuleInitializer&, StepRun&);
    std::vector<std::string> asserts;
  };
  const Case cases[] = {
      {"no app in the list form",
       [](ModuleInitializer& init, StepRun& run) { return init.Initialize(nullptr, &run, kSteps, 3); },
       {"app != nullptr"}},
      {"no steps", [](ModuleInitializer& init, StepRun& run) { return init.Initialize(kApp, &run, nullptr, 0); },
       {"init_fns != nullptr"}},
      {"no app in the single form",
       [](ModuleInitializer& init, StepRun& run) { return init.Initialize(nullptr, &run, StepOne); },
       {"app != nullptr"}},
      {"no step",
       [](ModuleInitializer& init, StepRun& run) {
         // The single form has to check this itself: it passes on the address of its parameter,
         // which is never null, so the list form's check would not notice.
         return init.Initialize(kApp, &run, static_cast<ModuleInitializer::StepFunction>(nullptr));
       },
       {"init_fn != nullptr"}},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    log_.clear();
    Future result = test_case.initialize(initializer_, run_);
    EXPECT_EQ(result.status(), kFutureStatusInvalid);
    EXPECT_EQ(Asserts(), test_case.asserts);
  }
  EXPECT_THAT(run_.events, IsEmpty());
  // The null checks return before a future is allocated, so the initializer shared by the cases
  // still has no run to report.
  EXPECT_EQ(initializer_.LastInitializeResult().status(), kFutureStatusInvalid);
}

TEST_F(ModuleInitializerTest, DestroyingTheInitializerInvalidatesItsFuturesQuietly) {
  Future result;
  {
    ModuleInitializer initializer;
    result = initializer.Initialize(kApp, &run_, StepOne);
    EXPECT_EQ(result.status(), kFutureStatusComplete);
  }
  EXPECT_EQ(result.status(), kFutureStatusInvalid);
  EXPECT_THAT(log_.messages(), IsEmpty());  // no backing was left behind to warn about
}

TEST(AppFuturesTest, OneImplementationPerAppUntilDestroyed) {
  ReferenceCountedFutureImpl* futures = GetAppFutures(kApp, 1);
  ASSERT_NE(futures, nullptr);
  // The count matters on creation only: asking for 5 finds the implementation made with 1.
  EXPECT_EQ(GetAppFutures(kApp, 5), futures);
  EXPECT_EQ(futures->last_result_count(), 1);
  ReferenceCountedFutureImpl* other = GetAppFutures(kOtherApp, 2);
  EXPECT_NE(other, futures);

  Future outstanding(futures, futures->Alloc(0));
  DestroyAppFutures(kApp);
  EXPECT_EQ(outstanding.status(), kFutureStatusInvalid);
  DestroyAppFutures(kApp);  // nothing left to destroy
  // The count of 3 in place of 1 shows a new implementation. Comparing addresses would not do, as
  // the allocator may hand out the old one again.
  EXPECT_EQ(GetAppFutures(kApp, 3)->last_result_count(), 3);
  EXPECT_EQ(GetAppFutures(kOtherApp, 9), other);

  // Implementations last until they are destroyed, so a later test using the same app addresses
  // would find leftovers.
  DestroyAppFutures(kApp);
  DestroyAppFutures(kOtherApp);
}

}  // namespace
}  // namespace halden
