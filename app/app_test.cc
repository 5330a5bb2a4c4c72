/*
 * Exercises creating, finding, listing and deleting apps together with the process-wide state they
 * share: the registry, the callback module, the library registry and the heartbeat files. The
 * fixture redirects the configuration and data folders, captures the log and destroys all apps at
 * the end, so each test starts from an empty registry. CompleteOptions supplies what App::Create
 * requires without a configuration file. Heartbeat tasks run on worker threads, so the test that
 * reads a stored heartbeat waits for its task first.
 */
#include "app/app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app_registry.h"
#include "app/library_registry.h"
#include "base/log.h"
#include "base/test_log_capture.h"
#include "base/logger.h"
#include "concurrency/callback_module.h"
#include "concurrency/callback_test_support.h"
#include "concurrency/cleanup_notifier.h"
#include "heartbeat/heartbeat_file_store.h"
#include "heartbeat/test_utc_date.h"
#include "platform/os.h"
#include "values/app_data_dir.h"
#include "values/test_app_data_dir.h"

namespace halden {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Distinctive text, so that a plain substring search over the captured log is enough to show
// whether the key was written there.
constexpr char kApiKey[] = "secret-api-key-4711";

// Sets the three required fields, so App::Create needs no configuration file. The project ID is a
// parameter so that a test can tell two sets of options apart. The package name becomes the first
// part of the heartbeat identifier, and so of the heartbeat file name.
AppOptions CompleteOptions(const char* project_id = "proj-1") {
  AppOptions options;
  options.set_app_id("1:100:desktop:abc");
  options.set_api_key(kApiKey);
  options.set_project_id(project_id);
  options.set_database_url("https://db.example.net");
  options.set_messaging_sender_id("100");
  options.set_storage_bucket("bucket.example.net");
  options.set_package_name("net.example.quill");
  return options;
}

// Must match the registry's own log format: the low 32 bits, zero-padded to eight digits. A 64-bit
// address 0x00007f1200abcdef gives "0x00abcdef", ten characters plus the terminator.
std::string AddressText(const void* app) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08x",
                static_cast<unsigned int>(reinterpret_cast<uintptr_t>(app) & 0xFFFFFFFFu));
  return text;
}

// Every test gets an empty configuration folder and a temporary application-data folder, so that neither a
// stray configuration file nor the user's own folders are touched, and ends with no app left.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.ok());
    ASSERT_TRUE(fs::create_directories(root_ / "config"));
    // The path needs no trailing separator, since SetConfigDirectory appends one. The folder stays
    // empty unless a test copies a file into it.
    SetConfigDirectory((root_ / "config").u8string().c_str());
    log_.Start(kLogLevelDebug);
  }

  void TearDown() override {
    // Has to come first: the registry and the callback module go away only with the last app, and
    // destroying an app waits for its heartbeat worker, which may still be using the temporary
    // folder and the log capture.
    DestroyAllApps();
    EXPECT_FALSE(app_registry_internal::RegistryExists());
    EXPECT_FALSE(callback::IsInitialized());
    log_.Stop();
    // Null resets the directory to an empty prefix, so later lookups no longer point into the
    // temporary folder.
    SetConfigDirectory(nullptr);
  }

  fs::path HeartbeatFolder() const { return root_ / "data" / "halden-heartbeat"; }

  ScopedTestAppDataDir temp_{"quillmere_app", "data"};
  // Must stay below temp_: members are initialised in declaration order, and this reference is
  // taken from it.
  const fs::path& root_ = temp_.root();
  // Heartbeat workers log too; the capture is locked.
  TestLogCapture log_{TestLogCapture::kDeferred};
};

TEST_F(AppTest, CreatingANameTwiceReturnsTheFirstAppWithItsOptions) {
  App* first = App::Create(CompleteOptions("first"), "a");
  ASSERT_NE(first, nullptr);
  // Drops whatever the first creation logged, so the error list below belongs to the second call
  // alone.
  log_.Clear();
  App* second = App::Create(CompleteOptions("second"), "a");
  EXPECT_EQ(second, first);
  EXPECT_EQ(first->options().project_id(), "first");
  EXPECT_THAT(log_.Texts(kLogLevelError), ElementsAre("App a already created, options will not be applied."));
  EXPECT_THAT(App::GetAll(), ElementsAre(first));
}

TEST_F(AppTest, MissingRequiredOptionsWithoutAConfigFileCreateNothing) {
  AppOptions options = CompleteOptions();
  options.set_project_id("");
  EXPECT_EQ(App::Create(options, "a"), nullptr);
  EXPECT_EQ(App::Create(), nullptr) << "no configuration file to load the default app's options from";
  EXPECT_THAT(App::GetAll(), IsEmpty());
  // A refused creation must leave nothing behind, so this and the next checks look at each kind of
  // shared state that a successful one would set up.
  EXPECT_FALSE(app_registry_internal::RegistryExists());
  EXPECT_STREQ(GetUserAgent(), "") << "the built-in libraries must not be registered";
  EXPECT_FALSE(fs::exists(HeartbeatFolder())) << "no heartbeat storage for an app that was not made";
  EXPECT_FALSE(callback::IsInitialized());
  // Contains rather than ElementsAre, because the failed search for a configuration file logs
  // errors of its own.
  EXPECT_THAT(log_.Texts(kLogLevelError), Contains("App ID, API key, and Project ID must be specified in App options."));
}

TEST_F(AppTest, DefaultCreationLoadsTheConfigFile) {
  // Stored under the second candidate name only, so the loader has to pass over the absent desktop
  // file before it finds this one.
  fs::copy_file(fs::path(QUILLMERE_TEST_DATA_DIR) / "halden-services-alternate.json",
                root_ / "config" / "halden-services.json");
  App* app = App::Create();
  ASSERT_NE(app, nullptr);
  EXPECT_STREQ(app->name(), "__HLDAPP_DEFAULT");
  EXPECT_EQ(App::GetDefault(), app);
  EXPECT_EQ(app->options().project_id(), "project-from-second-file");
  EXPECT_EQ(app->options().api_key(), "key-from-second-file");

  // Options that lack a required field are completed from the same file; set fields stay.
  AppOptions partial;
  partial.set_project_id("own-project");
  App* completed = App::Create(partial, "partial");
  ASSERT_NE(completed, nullptr);
  EXPECT_EQ(completed->options().project_id(), "own-project");
  EXPECT_EQ(completed->options().api_key(), "key-from-second-file");
  EXPECT_EQ(partial.api_key(), "") << "the caller's options are copied, not completed in place";
}

TEST_F(AppTest, ListOrderIsByteWiseWithTheDefaultAppLast) {
  // "__HLDAPP_DEFAULT" sorts between the upper- and lower-case names, yet is listed last.
  const char* const creation_order[] = {"b", "__HLDAPP_DEFAULT", "a", "A", "\xc3\xa9", "ab"};
  std::vector<App*> apps;
  for (const char* name : creation_order) {
    if (IsDefaultAppName(name)) {
      // Only "b" exists at this point. App::GetDefault reports just a real default app, while
      // GetDefaultApp falls back to the first entry of the name map.
      EXPECT_EQ(App::GetDefault(), nullptr) << "no default app while only others exist";
      EXPECT_EQ(GetDefaultApp(), App::Find("b")) << "the smallest name stands in for the default";
    }
    apps.push_back(App::Create(CompleteOptions(), name));
    ASSERT_NE(apps.back(), nullptr) << name;
  }
  // The indexes follow creation_order, not the sorted order.
  App* b = apps[0];
  App* default_app = apps[1];
  App* a = apps[2];
  App* upper_a = apps[3];
  App* e_acute = apps[4];
  App* ab = apps[5];
  EXPECT_NE(a, upper_a) << "names differing only in case are two apps";
  // Names compare as unsigned bytes: 'A' is 0x41, 'a' 0x61, 'b' 0x62 and the first byte of the
  // accented name 0xC3. A prefix goes first, so "a" precedes "ab". With signed bytes 0xC3 would be
  // negative and the accented name would lead the list.
  EXPECT_THAT(App::GetAll(), ElementsAre(upper_a, a, ab, b, e_acute, default_app));
  EXPECT_EQ(App::GetDefault(), default_app);
  EXPECT_EQ(GetDefaultApp(), default_app);
  EXPECT_EQ(App::Find("a"), a);
  EXPECT_EQ(App::Find("A"), upper_a);
  // Lookup is exact; a trailing space makes it another name.
  EXPECT_EQ(App::Find("a "), nullptr);
  EXPECT_EQ(App::Find(""), nullptr);
  EXPECT_EQ(App::Find(nullptr), nullptr);

  // Removal also clears the stored default pointer, so the fallback applies again and now yields
  // "A", the smallest remaining name.
  delete default_app;
  EXPECT_EQ(App::GetDefault(), nullptr);
  EXPECT_EQ(GetDefaultApp(), upper_a);
  EXPECT_THAT(App::GetAll(), ElementsAre(upper_a, a, ab, b, e_acute));
}

TEST_F(AppTest, HeartbeatIdentifierIsPackageNameDotName) {
  AppOptions no_package = CompleteOptions();
  no_package.set_package_name("");
  App* x = App::Create(no_package, "x");
  App* y = App::Create(CompleteOptions(), "y");
  ASSERT_NE(x, nullptr);
  ASSERT_NE(y, nullptr);
  // The dot is kept even when the package name is empty.
  EXPECT_EQ(x->heartbeat_identifier_for_testing(), ".x");
  EXPECT_EQ(y->heartbeat_identifier_for_testing(), "net.example.quill.y");
  EXPECT_TRUE(fs::exists(HeartbeatFolder() / "heartbeats-x"));
  // The file name drops the dots of the identifier: "net.example.quill.y" becomes
  // "netexamplequilly".
  EXPECT_TRUE(fs::exists(HeartbeatFolder() / "heartbeats-netexamplequilly"));
}

TEST_F(AppTest, CreationAndDeletionLogTheirStepsWithTheAddressButNeverTheApiKey) {
  App* app = App::Create(CompleteOptions(), "logged");
  ASSERT_NE(app, nullptr);
  // Once the heartbeat task has finished, its log lines are also part of what is searched for the
  // key below.
  ASSERT_TRUE(app->WaitForHeartbeatForTesting(30000));
  // Taken before the deletion, because the pointer value must not be used afterwards.
  const std::string address = AddressText(app);
  delete app;

  const std::vector<std::string> debug = log_.Texts(kLogLevelDebug);
  EXPECT_THAT(debug, Contains("Creating Halden App logged for Halden C++ 13.9.0"));
  EXPECT_THAT(debug, Contains("Validating semaphore creation."));
  EXPECT_THAT(debug, Contains("Added app name=logged: options, app_id=1:100:desktop:abc, "
                              "database_url=https://db.example.net, messaging_sender_id=100, "
                              "storage_bucket=bucket.example.net, project_id=proj-1 (" + address + ")"));
  EXPECT_THAT(debug, Contains("Deleting app logged (" + address + ")"));
  EXPECT_EQ(address.size(), 10u);
  // Searches the lines of all levels, not just the debug lines collected above.
  EXPECT_THAT(log_.AllTexts(), Not(Contains(HasSubstr(kApiKey))));
}

TEST_F(AppTest, RemovingTheLastAppDeletesTheRegistriesAndTheNextAppRebuildsThem) {
  // Registered before any app exists: heartbeat tasks read the user-agent text, so no library is registered
  // while one may run.
  RegisterLibrary("extra-lib", "1.0", nullptr);
  App* first = App::Create(CompleteOptions(), "first");
  ASSERT_NE(first, nullptr);
  const std::string agent_with_extra = GetUserAgent();
  EXPECT_THAT(agent_with_extra, HasSubstr("extra-lib/1.0"));
  // Each registered app holds one callback-module reference, so the count goes 1, 2, 1 through
  // this test and the module ends with the last app.
  EXPECT_EQ(callback::callback_internal::ReferenceCount(), 1);
  App* second = App::Create(CompleteOptions(), "second");
  EXPECT_EQ(callback::callback_internal::ReferenceCount(), 2);

  delete first;
  EXPECT_TRUE(app_registry_internal::RegistryExists());
  EXPECT_EQ(callback::callback_internal::ReferenceCount(), 1);
  EXPECT_EQ(GetUserAgent(), agent_with_extra) << "the library registry lives while an app does";

  delete second;
  EXPECT_FALSE(app_registry_internal::RegistryExists());
  EXPECT_FALSE(callback::IsInitialized());
  // The library registry goes with the last app, including the library registered before there was
  // any app.
  EXPECT_STREQ(GetUserAgent(), "");

  App* again = App::Create(CompleteOptions(), "again");
  ASSERT_NE(again, nullptr);
  // The built-in libraries are registered anew, and the extra one is gone.
  std::string expected;
  // Derives the expected text from the earlier one, so the test need not know the built-in
  // libraries: "x/1 extra-lib/1.0 y/2" would become "x/1 y/2". This relies on the built-in ones
  // being registered in the same order again.
  for (const std::string& piece : SplitString(agent_with_extra, ' ')) {
    if (piece == "extra-lib/1.0") continue;
    expected += (expected.empty() ? "" : " ") + piece;
  }
  // Without this check, two empty strings would pass the comparison below.
  EXPECT_THAT(expected, Not(IsEmpty()));
  EXPECT_EQ(GetUserAgent(), expected);
}

// The destruction order seen from outside: the app's cleanup dependents, then the app initializers.
std::vector<std::string>* g_teardown = nullptr;
// Runs from CleanupAll inside RemoveApp, while the app is being destroyed but its name can still
// be read.
void RecordDependent(void* object) {
  if (g_teardown != nullptr) g_teardown->push_back("dependent of " + std::string(static_cast<App*>(object)->name()));
}
// Looking the app up here takes the registry lock again on the same thread, which works because
// that lock is recursive. The "(registered)" suffix appears only if AddApp stored the record
// before running the initializers.
InitResult RecordCreated(App* app) {
  // Runs under the registry lock, after the app is registered.
  if (g_teardown != nullptr) g_teardown->push_back(std::string("created ") + app->name() +
                                                   (App::Find(app->name()) == app ? " (registered)" : ""));
  return kInitResultSuccess;
}
void RecordDestroyed(App* app) {
  if (g_teardown != nullptr) g_teardown->push_back(std::string("destroyed ") + app->name());
}

TEST_F(AppTest, DeletionRunsCleanupDependentsThenInitializersAndDestroyAllGoesInListOrder) {
  // Registered for the rest of this process; inert while g_teardown is null.
  static AppInitializer recorder = {"app_test_recorder", RecordCreated, RecordDestroyed, true};
  AddAppInitializer(&recorder);  // a warning only, when the test is repeated
  SetAppInitializerEnabled("app_test_recorder", true);
  std::vector<std::string> events;
  g_teardown = &events;
  for (const char* name : {"__HLDAPP_DEFAULT", "m", "c"}) {
    App* app = App::Create(CompleteOptions(), name);
    ASSERT_NE(app, nullptr);
    CleanupNotifier* notifier = CleanupNotifier::FindByOwner(app);
    ASSERT_NE(notifier, nullptr);
    // The app serves as its own dependent object, so the callback can tell which app is being torn
    // down.
    notifier->RegisterObject(app, RecordDependent);
  }
  EXPECT_THAT(events, ElementsAre("created __HLDAPP_DEFAULT (registered)", "created m (registered)",
                                  "created c (registered)"));
  events.clear();
  DestroyAllApps();
  // The recorder outlives this test while events does not, so the pointer is cleared before the
  // vector goes out of scope.
  g_teardown = nullptr;
  SetAppInitializerEnabled("app_test_recorder", false);
  // The apps were created as default, m, c but go in list order: c, m, then the default. Within
  // each app, RemoveApp runs the cleanup notifier before the initializers' destruction functions.
  EXPECT_THAT(events, ElementsAre("dependent of c", "destroyed c", "dependent of m", "destroyed m",
                                  "dependent of __HLDAPP_DEFAULT", "destroyed __HLDAPP_DEFAULT"));
  EXPECT_THAT(App::GetAll(), IsEmpty());
}

TEST_F(AppTest, AddingAnAppUnderATakenNameFailsItsAssertion) {
  App* app = App::Create(CompleteOptions(), "taken");
  ASSERT_NE(app, nullptr);
  log_.Clear();
  InitResults results;
  // Calls the registry directly, since App::Create would return the existing app and never reach
  // the assertion.
  EXPECT_EQ(AddApp(app, &results), nullptr);  // the capture sink lets the process go on
  EXPECT_THAT(log_.Texts(kLogLevelAssert), ElementsAre("!existing_app"));
  EXPECT_THAT(App::GetAll(), ElementsAre(app));
  // AddApp returns before it takes a callback-module reference. An extra one would keep the module
  // alive after the last app is removed.
  EXPECT_EQ(callback::callback_internal::ReferenceCount(), 1);
}

TEST_F(AppTest, CreatingTheSameNameFromSeveralThreadsYieldsOneApp) {
  constexpr int kThreads = 4;
  App* created[kThreads] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&created, t] {
      // Each thread writes only its own slot and the slots are read after the joins, so the array
      // needs no lock.
      created[t] = App::Create(CompleteOptions(), "shared");
      App::Create(CompleteOptions(), ("own-" + std::to_string(t)).c_str());
    });
  }
  for (auto& thread : threads) thread.join();
  for (App* app : created) EXPECT_EQ(app, created[0]);
  // One shared app plus one own app per thread: 1 + 4 = 5.
  EXPECT_EQ(App::GetAll().size(), 1u + kThreads);
  // An "!existing_app" assertion here would mean that two threads both found the name free and
  // both tried to register it.
  EXPECT_THAT(log_.Texts(kLogLevelAssert), IsEmpty());
}

TEST_F(AppTest, AnAppIsCompleteBeforeAnyOtherThreadCanReachIt) {
  // One thread creates "r" over and over while another destroys every app, or creates "r" too and deletes the
  // app it got. Neither may get hold of an app that its creator is still building.
  const std::pair<const char*, void (*)()> others[] = {
      {"destroys all apps", [] { DestroyAllApps(); }},
      {"deletes the app it got", [] { delete App::Create(CompleteOptions(), "r"); }},
  };
  for (const auto& [what, other] : others) {
    SCOPED_TRACE(what);
    std::atomic<bool> done{false};
    // The init-capture copies the function pointer, because C++17 lambdas cannot capture a
    // structured binding directly.
    std::thread other_thread([&done, other = other] {
      while (!done.load()) other();
    });
    // The returned pointer is ignored on purpose: the other thread may already have deleted that
    // app. Only the other thread deletes during the rounds, so no app is deleted twice.
    for (int round = 0; round < 1000; ++round) App::Create(CompleteOptions(), "r");
    done = true;
    other_thread.join();
    // The last round may leave an "r" behind; removing it lets the next case start without apps.
    DestroyAllApps();
  }
  EXPECT_THAT(log_.Texts(kLogLevelAssert), IsEmpty());
}

TEST_F(AppTest, RemovingTheLastAppDeletesTheFlushedCallbacksWithoutTheRegistryLock) {
  // The queued callback's destructor waits for another thread that needs the registry lock.
  App* app = App::Create(CompleteOptions(), "last");
  ASSERT_NE(app, nullptr);
  std::thread helper;
  std::string outcome;
  // App::GetAll on the helper thread needs the registry lock. If RemoveApp deleted this callback
  // with the lock held, the destructor would wait for the helper and the helper for the lock; the
  // lock being recursive helps only the thread that holds it.
  callback::AddCallback(new callback::DeletionWaitsForAnotherThread([] { App::GetAll(); }, &helper, &outcome));
  delete app;
  // The join makes reading outcome safe from a race; joining a thread that was never started would
  // throw, hence the test.
  if (helper.joinable()) helper.join();
  EXPECT_EQ(outcome, "finished");
  EXPECT_FALSE(callback::IsInitialized());
}

using heartbeat::UtcDateForTesting;

TEST_F(AppTest, CreatingAnAppRecordsTodaysHeartbeatUnderTheCurrentUserAgent) {
  const std::string before = UtcDateForTesting();
  App* app = App::Create(CompleteOptions(), "end-to-end");
  ASSERT_NE(app, nullptr);
  ASSERT_TRUE(app->WaitForHeartbeatForTesting(30000));
  const std::string after = UtcDateForTesting();
  const std::string agent = GetUserAgent();

  const fs::path file = HeartbeatFolder() / "heartbeats-netexamplequillend-to-end";
  ASSERT_TRUE(fs::exists(file));
  Logger logger(&GetSystemLogger());
  // A second store with the same identifier reads the file the app's worker wrote, which is why
  // the wait above is needed.
  heartbeat::HeartbeatFileStore store("net.example.quill.end-to-end", logger);
  heartbeat::StoredHeartbeats stored;
  ASSERT_TRUE(store.Load(stored));
  // The data folder is new for this test, so one creation must leave exactly one user agent with
  // one date.
  ASSERT_EQ(stored.dates_by_agent.size(), 1u);
  const auto& [stored_agent, dates] = *stored.dates_by_agent.begin();
  EXPECT_EQ(stored_agent, agent);
  ASSERT_EQ(dates.size(), 1u);
  EXPECT_TRUE(dates[0] == before || dates[0] == after) << dates[0];  // a UTC midnight may fall in between
  EXPECT_EQ(stored.last_logged_date, dates[0]);
  EXPECT_THAT(log_.Texts(kLogLevelError), IsEmpty());
}

}  // namespace
}  // namespace halden
