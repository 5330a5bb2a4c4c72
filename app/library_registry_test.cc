/*
 * Drives the process-wide library registry through its public functions and checks the user-agent
 * text, the recorded versions and the logged warnings. The registry outlives a single test, so the
 * fixture deletes it before and after each one, and the next use builds an empty one. Some tests
 * compare the address that GetUserAgent returns and not only its text, because callers may hold on
 * to those characters while nothing changes. The last two call the registry under its own lock and
 * from several threads.
 */
#include "app/library_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/core_registry_lock.h"
#include "base/log.h"
#include "base/test_log_capture.h"

namespace halden {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Name order, not the order of kBuiltInLibraries: hld-cpp leads because it is a prefix of the
// others. The map compares names alone; comparing whole pieces would put hld-cpp/ last, as '-'
// (0x2D) sorts before '/' (0x2F).
constexpr char kBuiltInAgent[] =
    "hld-cpp/13.9.0 hld-cpp-arch/x86_64 hld-cpp-buildsrc/github_action_built hld-cpp-os/windows hld-cpp-stl/MD";

// Each test starts from no registry and records the warnings that it causes.
class LibraryRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeleteLibraryRegistry();
    capture_.Start(std::nullopt, {&warnings_, TestLogCapture::Style::kMessage, kLogLevelWarning});
  }
  void TearDown() override {
    capture_.Stop();
    DeleteLibraryRegistry();
  }

  // Declared before capture_, which is given a pointer to it, so it is destroyed after the
  // capture.
  std::vector<std::string> warnings_;
  TestLogCapture capture_{TestLogCapture::kDeferred};
};

TEST_F(LibraryRegistryTest, NewRegistryHasAnEmptyAgentAndNoVersions) {
  EXPECT_STREQ(GetUserAgent(), "");
  EXPECT_EQ(GetLibraryVersion("hld-cpp"), "");
  // Starting from non-empty text shows that GetOutermostSdk clears its outputs when nothing is
  // recorded.
  std::string sdk = "stale", version = "stale";
  GetOutermostSdk(&sdk, &version);
  EXPECT_EQ(sdk, "");
  EXPECT_EQ(version, "");
}

TEST_F(LibraryRegistryTest, PluginAloneThenBuiltInsGiveTheStartUpStrings) {
  RegisterLibrary("weft-halden-core", "4.12.1", nullptr);
  EXPECT_STREQ(GetUserAgent(), "weft-halden-core/4.12.1");
  RegisterBuiltInLibraries(nullptr);
  EXPECT_EQ(std::string(GetUserAgent()), std::string(kBuiltInAgent) + " weft-halden-core/4.12.1");
  EXPECT_EQ(GetLibraryVersion("hld-cpp-stl"), "MD");
  EXPECT_THAT(warnings_, IsEmpty());
}

TEST_F(LibraryRegistryTest, SecondBuiltInRegistrationChangesNothingEvenAfterAnOverride) {
  RegisterBuiltInLibraries(nullptr);
  RegisterLibrary("hld-cpp-os", "linux", nullptr);
  // Drops the warning that the override just caused, so the last check sees the second built-in
  // call alone.
  warnings_.clear();
  const char* before = GetUserAgent();
  RegisterBuiltInLibraries(nullptr);
  // The registry remembers that its built-ins are in: "windows" is not put back.
  EXPECT_EQ(GetLibraryVersion("hld-cpp-os"), "linux");
  EXPECT_EQ(GetUserAgent(), before);
  EXPECT_THAT(warnings_, IsEmpty());
}

TEST_F(LibraryRegistryTest, OverrideWarnsWithOldAndNewVersionAndKeepsThePosition) {
  RegisterBuiltInLibraries(nullptr);
  RegisterLibrary("hld-cpp-os", "linux", nullptr);
  EXPECT_THAT(warnings_, ElementsAre("Library hld-cpp-os is already registered with version windows. This will "
                                     "be overridden with version linux."));
  EXPECT_STREQ(GetUserAgent(),
               "hld-cpp/13.9.0 hld-cpp-arch/x86_64 hld-cpp-buildsrc/github_action_built hld-cpp-os/linux "
               "hld-cpp-stl/MD");
}

TEST_F(LibraryRegistryTest, SameVersionAgainLeavesTheStringUntouchedAndSilent) {
  RegisterLibrary("a", "1", nullptr);
  const char* before = GetUserAgent();
  RegisterLibrary("a", "1", nullptr);
  // Not rebuilt: the very same characters are still handed out.
  EXPECT_EQ(GetUserAgent(), before);
  EXPECT_STREQ(GetUserAgent(), "a/1");
  EXPECT_THAT(warnings_, IsEmpty());
}

TEST_F(LibraryRegistryTest, UnchangedRegistrationsNeverRewriteTheHandedOutText) {
  // The handed-out characters stay valid until a registration changes the string, so a reader may keep using
  // them without the lock while nothing changes. A rebuild would rewrite them under that reader: a data race
  // for ThreadSanitizer, and a torn or briefly empty text in any build.
  RegisterBuiltInLibraries(nullptr);
  RegisterLibrary("weft-halden-core", "4.12.1", nullptr);
  const std::string expected = std::string(kBuiltInAgent) + " weft-halden-core/4.12.1";
  const char* agent = GetUserAgent();
  std::atomic<bool> done{false};
  // A plain int is enough: the reader thread alone writes it, and the main thread reads it after
  // join().
  int torn = 0;
  std::thread reader([&] {
    while (!done.load(std::memory_order_acquire)) {
      if (expected != agent) ++torn;
    }
  });
  // Each call in the loop repeats recorded values, so none may rebuild the text: RegisterLibrary
  // and the parser find equal versions, and RegisterBuiltInLibraries returns at its flag.
  for (int i = 0; i < 2000; ++i) {
    RegisterLibrary("weft-halden-core", "4.12.1", nullptr);
    RegisterLibrary("hld-cpp-os", "windows", nullptr);
    RegisterBuiltInLibraries(nullptr);
    ParseAndRegisterLibraries("hld-cpp/13.9.0 weft-halden-core/4.12.1");
  }
  done.store(true, std::memory_order_release);
  reader.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(GetUserAgent(), agent);
  EXPECT_THAT(warnings_, IsEmpty());
}

TEST_F(LibraryRegistryTest, EmptyVersionIsWrittenAsNameAndSlashAndReplacedWithoutWarning) {
  RegisterLibrary("m", "", nullptr);
  EXPECT_STREQ(GetUserAgent(), "m/");
  RegisterLibrary("a", "1", nullptr);
  EXPECT_STREQ(GetUserAgent(), "a/1 m/");
  RegisterLibrary("b", nullptr, nullptr);  // null counts as empty
  EXPECT_STREQ(GetUserAgent(), "a/1 b/ m/");
  // The recorded version of m is empty, and SetLibraryVersion warns only when it replaces a
  // non-empty one, so filling it in is silent.
  RegisterLibrary("m", "2", nullptr);
  EXPECT_STREQ(GetUserAgent(), "a/1 b/ m/2");
  EXPECT_THAT(warnings_, IsEmpty());
  RegisterLibrary(nullptr, "1", nullptr);
  EXPECT_STREQ(GetUserAgent(), "a/1 b/ m/2");
}

TEST_F(LibraryRegistryTest, NamesAreOrderedBytewiseWithPrefixesFirst) {
  RegisterLibrary("\xC3\xA9", "1", nullptr);  // a byte above 0x7F sorts after ASCII
  RegisterLibrary("ab", "1", nullptr);
  RegisterLibrary("a", "1", nullptr);
  RegisterLibrary("B", "1", nullptr);
  // B is 0x42 and a is 0x61; a ends where ab goes on; 0xC3 comes last because bytes compare as
  // unsigned, where a signed comparison would put it first.
  EXPECT_STREQ(GetUserAgent(), "B/1 a/1 ab/1 \xC3\xA9/1");
}

TEST_F(LibraryRegistryTest, ParseSplitsAtSpacesAndTheFirstSlash) {
  // Gives the pieces a/1, b/2/x and c. The trailing spaces leave find_first_not_of without a
  // match, which ends the loop instead of recording an empty name.
  ParseAndRegisterLibraries("  a/1   b/2/x c  ");
  EXPECT_EQ(GetLibraryVersion("a"), "1");
  EXPECT_EQ(GetLibraryVersion("b"), "2/x");
  EXPECT_EQ(GetLibraryVersion("c"), "");
  EXPECT_STREQ(GetUserAgent(), "a/1 b/2/x c/");
  ParseAndRegisterLibraries("a/9 a/1");  // text order: the last piece wins, each override warns
  EXPECT_EQ(GetLibraryVersion("a"), "1");
  EXPECT_EQ(warnings_.size(), 2u);
  ParseAndRegisterLibraries("   ");
  ParseAndRegisterLibraries(nullptr);
  EXPECT_STREQ(GetUserAgent(), "a/1 b/2/x c/");
}

TEST_F(LibraryRegistryTest, OutermostSdkFollowsThePriorityAndSkipsEmptyVersions) {
  RegisterBuiltInLibraries(nullptr);
  std::string sdk, version;
  GetOutermostSdk(&sdk, &version);
  EXPECT_EQ(sdk, "hld-cpp");
  EXPECT_EQ(version, "13.9.0");
  // Recorded but empty, so the first candidate is passed over and hld-mono is the answer below.
  RegisterLibrary("hld-unity", "", nullptr);
  RegisterLibrary("hld-mono", "6.1", nullptr);
  GetOutermostSdk(&sdk, &version);
  EXPECT_EQ(sdk, "hld-mono");
  EXPECT_EQ(version, "6.1");
  RegisterLibrary("hld-unity", "2022.3", nullptr);
  GetOutermostSdk(&sdk, &version);
  EXPECT_EQ(sdk, "hld-unity");
  EXPECT_EQ(version, "2022.3");
}

TEST_F(LibraryRegistryTest, DeletionStartsAgainFromNothingAndAllowsBuiltInsAgain) {
  RegisterLibrary("weft-halden-core", "4.12.1", nullptr);
  RegisterBuiltInLibraries(nullptr);
  DeleteLibraryRegistry();
  EXPECT_STREQ(GetUserAgent(), "");
  EXPECT_EQ(GetLibraryVersion("weft-halden-core"), "");
  // Works because the built-ins flag is a member of the deleted registry; a flag that survived
  // would make this call return early and leave the text empty.
  RegisterBuiltInLibraries(nullptr);
  EXPECT_STREQ(GetUserAgent(), kBuiltInAgent);
}

TEST_F(LibraryRegistryTest, CallableWhileTheCoreRegistryLockIsHeld) {
  MutexLock lock(CoreRegistryLock());
  // Locks twice more on this thread, once itself and once in each nested RegisterLibrary, which
  // would deadlock if the mutex were not recursive.
  RegisterBuiltInLibraries(nullptr);
  EXPECT_STREQ(GetUserAgent(), kBuiltInAgent);
}

TEST_F(LibraryRegistryTest, ConcurrentRegistrationsLoseNoEntry) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) {
        // Names such as lib2-17 differ between threads, 200 in all, so no registration overrides
        // another. The temporary string lives until the call returns, and the registry keeps its
        // own copy.
        RegisterLibrary(("lib" + std::to_string(t) + "-" + std::to_string(i)).c_str(), "1", nullptr);
        RegisterBuiltInLibraries(nullptr);
        // Other threads register meanwhile, so the text is copied while the lock is still held.
        MutexLock lock(CoreRegistryLock());
        std::string copy = GetUserAgent();
        EXPECT_FALSE(copy.empty());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(GetLibraryVersion(("lib" + std::to_string(t) + "-49").c_str()), "1");
  EXPECT_EQ(GetLibraryVersion("hld-cpp"), "13.9.0");
  EXPECT_THAT(warnings_, IsEmpty());
}

}  // namespace
}  // namespace halden
