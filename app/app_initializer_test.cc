/*
 * Checks registration, notification order, recorded results and the enable switches against the
 * real process-wide registry. The fake creation and destruction functions append a line to the
 * call list of the current LogCapture, which also collects log messages, so a test can compare
 * both exactly. Since registrations last for the whole process, the empty-registry test comes
 * first, the fixture registers its initializers once, and each test only resets their flags.
 */
#include "app/app_initializer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "base/test_log_capture.h"

namespace halden {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// Points at the call list of the live LogCapture and is null otherwise. The fake functions use it
// unchecked, so a notification that reaches them needs a LogCapture in scope.
std::vector<std::string>* g_calls = nullptr;

// The initializers only pass the app pointer on, so any address stands for an app.
App* FakeApp(int n) { return reinterpret_cast<App*>(static_cast<uintptr_t>(0x1000 + n)); }

// Undoes FakeApp: the address 0x1007 gives "7", which shows in the call list which app pointer was
// passed on.
std::string AppLabel(App* app) { return std::to_string(reinterpret_cast<uintptr_t>(app) - 0x1000); }

InitResult CreatedA(App* app) {
  g_calls->push_back("created a " + AppLabel(app));
  return kInitResultSuccess;
}
// Returns a failure so that the tests can see that it is recorded and does not stop the
// initializers after it.
InitResult CreatedB(App* app) {
  g_calls->push_back("created b " + AppLabel(app));
  return kInitResultFailedMissingDependency;
}
InitResult CreatedC(App* app) {
  g_calls->push_back("created c " + AppLabel(app));
  return kInitResultSuccess;
}
void DestroyedA(App* app) { g_calls->push_back("destroyed a " + AppLabel(app)); }
void DestroyedC(App* app) { g_calls->push_back("destroyed c " + AppLabel(app)); }

// Registered in the order b, a, d, c: the registry is process-wide and registrations are never removed.
AppInitializer g_b = {"b", CreatedB, nullptr, true};
AppInitializer g_a = {"a", CreatedA, DestroyedA, true};
AppInitializer g_d = {"d", nullptr, nullptr, true};  // no creation function: recorded as success
// Starts disabled, so its functions stay out of the call list until a test switches it on.
AppInitializer g_c = {"c", CreatedC, DestroyedC, false};
// Differs from the first "a" in both function and flag: had it replaced that one, "a" would read
// as disabled and CreatedC would run under its name.
AppInitializer g_a_again = {"a", CreatedC, nullptr, false};

// Collects log messages and initializer calls for the length of one scope. Only one may be live at
// a time, because each constructor redirects g_calls and each destructor sets it to null.
class LogCapture {
 public:
  LogCapture() {
    g_calls = &calls;
    capture.Start(kLogLevelVerbose, {&messages, TestLogCapture::Style::kLevelLetter, kLogLevelVerbose});
  }
  ~LogCapture() {
    capture.Stop();
    g_calls = nullptr;
  }
  std::vector<std::string> messages;
  std::vector<std::string> calls;
  // Declared after the vectors, so it is destroyed before them; capturing begins only with Start
  // in the constructor body.
  TestLogCapture capture{TestLogCapture::kDeferred};
};

// Runs first (suites run in the order they are defined): nothing has been registered yet.
TEST(AppInitializerEmptyTest, BeforeAnyRegistrationNothingHappensAndNothingIsLogged) {
  LogCapture capture;
  // A leftover entry proves that the results are cleared even though there is no registry to walk.
  InitResults results = {{"stale", kInitResultSuccess}};
  NotifyAppCreated(FakeApp(1), &results);
  NotifyAppDestroyed(FakeApp(1));
  SetAllAppInitializersEnabled(true);
  SetAppInitializerEnabled("a", true);
  EXPECT_FALSE(IsAppInitializerEnabled("a"));
  EXPECT_THAT(results, IsEmpty());
  EXPECT_THAT(capture.messages, IsEmpty());
}

class AppInitializerTest : public ::testing::Test {
 protected:
  // Runs once for the suite. Registering again before each test would only produce duplicate-name
  // warnings, as nothing removes a registration.
  static void SetUpTestSuite() {
    LogCapture capture;
    AddAppInitializer(&g_b);
    AddAppInitializer(&g_a);
    AddAppInitializer(&g_d);
    AddAppInitializer(&g_c);
    AddAppInitializer(&g_a_again);
    // Copied to the heap because the capture ends with this function, while the registration test
    // reads the messages later.
    registration_messages_ = new std::vector<std::string>(capture.messages);
  }
  static void TearDownTestSuite() {
    delete registration_messages_;
    registration_messages_ = nullptr;
  }
  // Every test starts from the registered flags.
  void SetUp() override {
    // Resets the flags directly in the structs, which works because the registry points at these
    // same objects.
    g_a.enabled = g_b.enabled = g_d.enabled = true;
    g_c.enabled = false;
  }
  static std::vector<std::string>* registration_messages_;
};

std::vector<std::string>* AppInitializerTest::registration_messages_ = nullptr;

TEST_F(AppInitializerTest, RegistrationLogsAndKeepsTheFirstOfTwoSameNames) {
  EXPECT_THAT(*registration_messages_,
              ElementsAre("D Registered app initializer b (enabled: 1)", "D Registered app initializer a (enabled: 1)",
                          "D Registered app initializer d (enabled: 1)", "D Registered app initializer c (enabled: 0)",
                          "W a is already registered for callbacks on app initialization,  ignoring."));
  EXPECT_TRUE(IsAppInitializerEnabled("a")) << "the second, disabled registration of a must not replace the first";
  EXPECT_FALSE(IsAppInitializerEnabled("c"));
  EXPECT_FALSE(IsAppInitializerEnabled("A")) << "names are case-sensitive";
  EXPECT_FALSE(IsAppInitializerEnabled(nullptr));
}

// Registered as b, a, d, c but run as a, b, d with c disabled. d has no creation function, so it
// shows up in the results and not in the calls.
TEST_F(AppInitializerTest, CreationRunsEnabledInitializersInNameOrderAndRecordsEveryResult) {
  LogCapture capture;
  InitResults results = {{"stale", kInitResultSuccess}};
  NotifyAppCreated(FakeApp(7), &results);
  EXPECT_THAT(capture.calls, ElementsAre("created a 7", "created b 7"));
  EXPECT_THAT(results, ElementsAre(Pair("a", kInitResultSuccess), Pair("b", kInitResultFailedMissingDependency),
                                   Pair("d", kInitResultSuccess)));
  NotifyAppCreated(FakeApp(8), nullptr);  // results are optional
  EXPECT_THAT(capture.calls, ElementsAre("created a 7", "created b 7", "created a 8", "created b 8"));
  EXPECT_THAT(capture.messages, IsEmpty());
}

TEST_F(AppInitializerTest, DestructionRunsEnabledDestroyFunctionsOnly) {
  LogCapture capture;
  NotifyAppDestroyed(FakeApp(3));
  EXPECT_THAT(capture.calls, ElementsAre("destroyed a 3"));  // c has one, but is disabled
}

TEST_F(AppInitializerTest, SwitchingOneInitializer) {
  LogCapture capture;
  // One switch on, one off and one unknown name, so that each of the three log messages appears
  // once.
  SetAppInitializerEnabled("c", true);
  SetAppInitializerEnabled("b", false);
  SetAppInitializerEnabled("missing", false);
  EXPECT_THAT(capture.messages, ElementsAre("D Enabling app initializer c", "D Disabling app initializer b",
                                            "D App initializer missing not found, failed to enable."));
  EXPECT_THAT(capture.calls, IsEmpty()) << "enabling must not run the creation function for existing apps";
  EXPECT_TRUE(IsAppInitializerEnabled("c"));
  EXPECT_FALSE(IsAppInitializerEnabled("b"));

  // With c on and b off, the next app reaches a, c and d; b is absent from the results, although
  // it would have recorded a failure.
  InitResults results;
  NotifyAppCreated(FakeApp(2), &results);
  EXPECT_THAT(capture.calls, ElementsAre("created a 2", "created c 2"));
  EXPECT_THAT(results, ElementsAre(Pair("a", kInitResultSuccess), Pair("c", kInitResultSuccess),
                                   Pair("d", kInitResultSuccess)));
}

TEST_F(AppInitializerTest, SwitchingAllInitializers) {
  LogCapture capture;
  SetAllAppInitializersEnabled(false);
  EXPECT_THAT(capture.messages, ElementsAre("D Disabling all app initializers", "D Disable a", "D Disable b",
                                            "D Disable c", "D Disable d"));
  // The registry is not empty here, but with each initializer disabled the old entry is cleared
  // and nothing replaces it.
  InitResults results = {{"stale", kInitResultSuccess}};
  NotifyAppCreated(FakeApp(4), &results);
  NotifyAppDestroyed(FakeApp(4));
  EXPECT_THAT(results, IsEmpty());
  EXPECT_THAT(capture.calls, IsEmpty());

  capture.messages.clear();
  SetAllAppInitializersEnabled(true);
  // The names come out in map order, and c is switched on as well although it was registered
  // disabled.
  EXPECT_THAT(capture.messages, ElementsAre("D Enabling all app initializers", "D Enable a", "D Enable b",
                                            "D Enable c", "D Enable d"));
  EXPECT_TRUE(IsAppInitializerEnabled("c"));
}

}  // namespace
}  // namespace halden
