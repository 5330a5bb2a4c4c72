/*
 * Exercises both halves of CleanupNotifier: the map of objects with their cleanup functions, and
 * the process-wide registry that leads from an owner to its notifier. For the first half, the
 * fixture points a global log at its own vector, the recording functions append a tag and the
 * object's name, and the tests compare the resulting sequence. For the second, addresses of local
 * ints serve as owner keys. Checks that the registry is gone hold only while no live notifier has
 * an owner in it.
 */
#include "concurrency/cleanup_notifier.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace halden {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Cleanup functions are plain function pointers, so the calls are recorded in a global log.
std::vector<std::string>* g_calls = nullptr;

struct Dependent {
  std::string name;
  CleanupNotifier* notifier = nullptr;  // set for functions that act on the notifier
  Dependent* victim = nullptr;          // unregistered by UnregisterVictim
};

void RecordFirst(void* object) { g_calls->push_back("first:" + static_cast<Dependent*>(object)->name); }
void RecordSecond(void* object) { g_calls->push_back("second:" + static_cast<Dependent*>(object)->name); }
// Logs with the same tag as RecordFirst, then erases the victim from the map while CleanupAll is
// still looping over it on this thread.
void UnregisterVictim(void* object) {
  auto* self = static_cast<Dependent*>(object);
  g_calls->push_back("first:" + self->name);
  self->notifier->UnregisterObject(self->victim);
}

class CleanupNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override { g_calls = &calls_; }
  // Notifiers local to a test body are destroyed before this runs, so functions called from their
  // destructors still find the log.
  void TearDown() override { g_calls = nullptr; }
  std::vector<std::string> calls_;
};

TEST_F(CleanupNotifierTest, CallsLowestAddressFirstAndOnlyOnce) {
  Dependent objects[3] = {{"a"}, {"b"}, {"c"}};  // array order is address order
  {
    CleanupNotifier notifier;
    // Registered in the order c, a, b, so the expected a, b, c can come only from address order.
    notifier.RegisterObject(&objects[2], RecordFirst);
    notifier.RegisterObject(&objects[0], RecordFirst);
    notifier.RegisterObject(&objects[1], RecordFirst);
    EXPECT_FALSE(notifier.cleaned_up());
    notifier.CleanupAll();
    EXPECT_THAT(calls_, ElementsAre("first:a", "first:b", "first:c"));
    EXPECT_TRUE(notifier.cleaned_up());

    // Registration after cleanup is accepted but never called, not even by a second CleanupAll or destruction.
    notifier.RegisterObject(&objects[0], RecordSecond);
    // This call and the destructor's both return early because cleanup has already run, leaving
    // the new entry uncalled.
    notifier.CleanupAll();
  }
  EXPECT_THAT(calls_, ElementsAre("first:a", "first:b", "first:c"));
}

TEST_F(CleanupNotifierTest, RegistrationReplacesAndUnregistrationRemoves) {
  Dependent twice{"twice"}, gone{"gone"};
  {
    CleanupNotifier notifier;
    notifier.RegisterObject(&twice, RecordFirst);
    // The map is keyed by address, so this overwrites the function and leaves one entry, called
    // once.
    notifier.RegisterObject(&twice, RecordSecond);
    notifier.RegisterObject(&gone, RecordFirst);
    notifier.UnregisterObject(&gone);
    notifier.UnregisterObject(&gone);  // not registered any more: no effect
  }  // destruction runs the cleanup
  EXPECT_THAT(calls_, ElementsAre("second:twice"));
}

TEST_F(CleanupNotifierTest, FunctionMayUnregisterAnObjectNotYetCalled) {
  CleanupNotifier notifier;
  Dependent objects[2];
  objects[0] = {"low", &notifier, &objects[1]};
  objects[1] = {"high"};
  // The call for low erases high; once low's own entry is erased too, the loop finds the map empty
  // and RecordFirst never runs.
  notifier.RegisterObject(&objects[0], UnregisterVictim);
  notifier.RegisterObject(&objects[1], RecordFirst);
  notifier.CleanupAll();  // the recursive mutex lets the function re-enter the notifier
  EXPECT_THAT(calls_, ElementsAre("first:low"));
}

TEST_F(CleanupNotifierTest, OwnerMovesToTheNotifierItWasLastRegisteredWith) {
  int owner = 0, other = 0;
  CleanupNotifier first, second;
  EXPECT_EQ(CleanupNotifier::FindByOwner(&owner), nullptr);
  first.RegisterOwner(&owner);
  first.RegisterOwner(&other);
  EXPECT_EQ(CleanupNotifier::FindByOwner(&owner), &first);

  // The move removes the owner from first's list before storing second in the registry, so first
  // keeps only other.
  second.RegisterOwner(&owner);
  EXPECT_EQ(CleanupNotifier::FindByOwner(&owner), &second);
  EXPECT_THAT(first.owners(), ElementsAre(&other));
  EXPECT_THAT(second.owners(), ElementsAre(&owner));

  CleanupNotifier::UnregisterOwner(&owner);
  CleanupNotifier::UnregisterOwner(&owner);  // no longer registered: no effect
  EXPECT_EQ(CleanupNotifier::FindByOwner(&owner), nullptr);
  EXPECT_THAT(second.owners(), IsEmpty());

  first.UnregisterAllOwners();
  EXPECT_EQ(CleanupNotifier::FindByOwner(&other), nullptr);
  EXPECT_THAT(first.owners(), IsEmpty());
}

TEST_F(CleanupNotifierTest, DestructionUnregistersOwnersAndTheLastOneDeletesTheRegistry) {
  int owner_a = 0, owner_b = 0;
  auto a = std::make_unique<CleanupNotifier>();
  auto b = std::make_unique<CleanupNotifier>();
  a->RegisterOwner(&owner_a);
  b->RegisterOwner(&owner_b);
  ASSERT_TRUE(cleanup_notifier_internal::RegistryExists());

  a.reset();
  EXPECT_EQ(CleanupNotifier::FindByOwner(&owner_a), nullptr);
  EXPECT_EQ(CleanupNotifier::FindByOwner(&owner_b), b.get());
  EXPECT_TRUE(cleanup_notifier_internal::RegistryExists()) << "b's owner still lives in it";

  b.reset();
  EXPECT_FALSE(cleanup_notifier_internal::RegistryExists());
  // With no registry the lookup returns null and does not create one.
  EXPECT_EQ(CleanupNotifier::FindByOwner(&owner_b), nullptr);

  CleanupNotifier again;
  EXPECT_TRUE(cleanup_notifier_internal::RegistryExists());
}

TEST_F(CleanupNotifierTest, OwnerCanBeRegisteredAfterTheRegistryWasDeletedUnderALiveNotifier) {
  // A notifier without owners that outlives another one finds the registry gone when that one is destroyed.
  CleanupNotifier survivor;
  { CleanupNotifier short_lived; }
  // The registry is deleted when it has no owners left, even though survivor is still alive.
  EXPECT_FALSE(cleanup_notifier_internal::RegistryExists());
  int owner = 0;
  // Registering an owner creates the registry again on demand.
  survivor.RegisterOwner(&owner);
  EXPECT_EQ(CleanupNotifier::FindByOwner(&owner), &survivor);
}

TEST_F(CleanupNotifierTest, ConcurrentNotifiersAndOwnersAreSafe) {
  g_calls = nullptr;  // the functions below must not run: nothing is registered as an object
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::vector<std::thread> threads;
  int owners[kThreads] = {};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&owners, t] {
      for (int round = 0; round < kRounds; ++round) {
        CleanupNotifier notifier;
        int object = 0;
        // Cleanup skips a null function and just erases the entry, so the null log is never
        // touched.
        notifier.RegisterObject(&object, nullptr);
        // Each thread has its own owner, so no other thread can move it before the lookup, yet all
        // threads share one registry that is deleted whenever a destructor finds it empty.
        notifier.RegisterOwner(&owners[t]);
        EXPECT_EQ(CleanupNotifier::FindByOwner(&owners[t]), &notifier);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int& owner : owners) EXPECT_EQ(CleanupNotifier::FindByOwner(&owner), nullptr);
}

}  // namespace
}  // namespace halden
