#include "concurrency/future.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/test_log_capture.h"

namespace halden {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Result data that counts its own deletion.
struct Counted {
  // Borrowed, so the counter must outlive the data. It is atomic because in the concurrency test
  // the last reference can be dropped on a worker thread.
  std::atomic<int>* deletes;
};
void DeleteCounted(void* data) {
  auto* counted = static_cast<Counted*>(data);
  ++*counted->deletes;
  delete counted;
}

// The temporary handle has a null api and so holds no reference: asking neither keeps a backing
// alive nor frees it. An id without a backing answers kFutureStatusInvalid.
FutureStatus StatusOf(ReferenceCountedFutureImpl& impl, uint64_t id) {
  return impl.GetFutureStatus(FutureHandle(id, nullptr));
}

// A callback's user data that writes "run:<name>" and "del:<name>" into a shared event list.
struct Named {
  std::string name;
  // Borrowed from the fixture and written without a lock, so these callbacks must run on the
  // test's own thread.
  std::vector<std::string>* events;
};
// Leaves the user data alive; freeing it is left to RecordDelete, which has to be registered along
// with it.
void RecordRun(const Future& future, void* user_data) {
  auto* named = static_cast<Named*>(user_data);
  EXPECT_EQ(future.status(), kFutureStatusComplete) << named->name;
  named->events->push_back("run:" + named->name);
}
// The event is written first because the name is gone after the delete.
void RecordDelete(void* user_data) {
  auto* named = static_cast<Named*>(user_data);
  named->events->push_back("del:" + named->name);
  delete named;
}

// Members are destroyed in reverse order, so impl_ goes first, while the counter and the event
// list that its delete functions write to still exist.
class FutureTest : public ::testing::Test {
 protected:
  // The returned handle holds a reference. Slot 0 makes the backing the last result as well; -1
  // leaves it out of any slot.
  FutureHandle AllocCounted(int slot) { return impl_.Alloc(slot, new Counted{&deletes_}, DeleteCounted); }
  // Ownership passes to the registration, which must name RecordDelete or the object leaks.
  Named* Name(const std::string& name) { return new Named{name, &events_}; }
  std::vector<std::string> Logged(LogLevel level) const {
    std::vector<std::string> texts;
    for (const auto& message : log_.messages()) {
      if (message.first == level) texts.push_back(message.second);
    }
    return texts;
  }

  TestLogCapture log_;  // first in, last out: it also sees what the implementation logs while destroyed
  std::atomic<int> deletes_{0};
  std::vector<std::string> events_;
  // One last-result slot, so 0 is the only slot in range. Each test gets a new object, hence ids
  // that start at 1.
  ReferenceCountedFutureImpl impl_{1};
};

TEST_F(FutureTest, LastResultKeepsTheBackingUntilItsSlotIsReused) {
  FutureHandle first = AllocCounted(0);
  const uint64_t first_id = first.id();
  // Detach gives up the reference and clears the api but keeps the id, so only the slot holds the
  // backing from here on.
  first.Detach();
  EXPECT_EQ(first.id(), first_id);
  EXPECT_EQ(first.api(), nullptr);
  EXPECT_EQ(StatusOf(impl_, first_id), kFutureStatusPending);
  EXPECT_EQ(impl_.LastResult(0).status(), kFutureStatusPending);
  EXPECT_EQ(impl_.LastResult(0).handle().id(), first_id);

  // Taking the slot again drops its reference to the first backing. That was the last one, so the
  // first data is deleted at once, while the second lives on.
  FutureHandle second = AllocCounted(0);
  EXPECT_EQ(second.id(), first_id + 1);
  EXPECT_EQ(StatusOf(impl_, first_id), kFutureStatusInvalid);
  EXPECT_EQ(deletes_, 1);
  EXPECT_EQ(impl_.LastResult(0).handle().id(), second.id());
  // Slots out of range keep nothing and answer an invalid Future.
  EXPECT_EQ(impl_.LastResult(1).status(), kFutureStatusInvalid);
  EXPECT_EQ(impl_.LastResult(-1).status(), kFutureStatusInvalid);
}

TEST_F(FutureTest, IdsStartAtOneAndWrapPastTheLargestToOneSkippingIdsInUse) {
  std::vector<FutureHandle> handles;
  for (int i = 0; i < 3; ++i) handles.push_back(impl_.Alloc(-1));
  EXPECT_EQ(handles[0].id(), 1u);
  EXPECT_EQ(handles[1].id(), 2u);
  EXPECT_EQ(handles[2].id(), 3u);
  handles[0].Detach();  // id 1 is free again, ids 2 and 3 stay in use
  handles[2].Detach();

  // Traced from here: UINT64_MAX is handed out, the next allocation passes over 0 and takes the
  // freed 1, and the last finds 2 in use and takes the freed 3.
  impl_.set_next_handle_id_for_testing(UINT64_MAX);
  FutureHandle largest = impl_.Alloc(-1);
  FutureHandle wrapped = impl_.Alloc(-1);
  FutureHandle skipped = impl_.Alloc(-1);
  EXPECT_EQ(largest.id(), UINT64_MAX);
  EXPECT_EQ(wrapped.id(), 1u);
  EXPECT_EQ(skipped.id(), 3u);  // 2 is still held by handles[1]
}

TEST_F(FutureTest, ThreeCopiesOfTheLastResultAndTheSlotEachHoldAReference) {
  FutureHandle handle = AllocCounted(0);
  const uint64_t id = handle.id();
  {
    // With a, b and c there are five references: the handle, the slot and three copies. The detach
    // and two releases below leave c and the slot.
    Future a = impl_.LastResult(0);
    Future b = impl_.LastResult(0);
    Future c;
    c = impl_.LastResult(0);
    handle.Detach();
    a.Release();
    b.Release();
    EXPECT_EQ(c.status(), kFutureStatusPending);
  }
  EXPECT_EQ(StatusOf(impl_, id), kFutureStatusPending);  // the slot
  EXPECT_EQ(deletes_, 0);
  // The new backing replaces the old one in the slot. It carries no data, so the count of 1 below
  // can only come from the old one.
  impl_.Alloc(0);
  EXPECT_EQ(StatusOf(impl_, id), kFutureStatusInvalid);
  EXPECT_EQ(deletes_, 1);
}

// Something that holds a reference until it is destroyed.
struct Holder {
  // Must be virtual: the test destroys each holder through a pointer to this base, and the
  // reference has to go with it.
  virtual ~Holder() = default;
};
// Keeps a Future or FutureHandle by value, so its reference lasts exactly as long as this object.
template <typename T>
struct Held : Holder {
  explicit Held(T held) : value(std::move(held)) {}
  T value;
};
// Here the pending registration itself is the reference: the handles used to add and remove it
// hold none.
struct HeldCallback : Holder {
  HeldCallback(ReferenceCountedFutureImpl& impl, uint64_t id) : impl(impl), id(id) {
    registration = impl.AddCompletionCallback(FutureHandle(id, nullptr), [](const Future&, void*) {}, nullptr,
                                              nullptr, false);
  }
  // Removed through a handle that holds no reference: the removal itself must free the backing.
  ~HeldCallback() override { impl.RemoveCompletionCallback(FutureHandle(id, nullptr), registration); }
  // The destructor calls through this reference, so the implementation must outlive the holder.
  ReferenceCountedFutureImpl& impl;
  uint64_t id;
  CompletionCallbackHandle registration;
};

TEST_F(FutureTest, EveryKindOfHolderKeepsTheBackingAndTheDataIsFreedOnce) {
  using Make = std::function<std::unique_ptr<Holder>(ReferenceCountedFutureImpl&, const FutureHandle&)>;
  // A case builds a holder from the test's handle. Any temporaries it makes are gone when it
  // returns, so a copy or move that miscounts shows up in the loop below.
  struct Case {
    const char* name;
    Make make;
  };
  const Case cases[] = {
      {"future", [](auto& impl, auto& h) { return std::make_unique<Held<Future>>(Future(&impl, h)); }},
      {"copied future",
       [](auto& impl, auto& h) {
         Future source(&impl, h);
         Future copy(source);
         return std::make_unique<Held<Future>>(copy);
       }},
      {"copy-assigned future",
       [](auto& impl, auto& h) {
         Future source(&impl, h);
         Future copy;
         copy = source;
         return std::make_unique<Held<Future>>(copy);
       }},
      {"moved future",
       [](auto& impl, auto& h) {
         // The move hands over the reference and leaves the source invalid, so destroying the
         // source must not give the reference back a second time.
         Future source(&impl, h);
         Future moved(std::move(source));
         EXPECT_EQ(source.status(), kFutureStatusInvalid);  // NOLINT(bugprone-use-after-move)
         return std::make_unique<Held<Future>>(std::move(moved));
       }},
      {"move-assigned future",
       [](auto& impl, auto& h) {
         Future source(&impl, h);
         Future moved = impl.LastResult(0);  // holds another backing first, which it lets go
         moved = std::move(source);
         return std::make_unique<Held<Future>>(std::move(moved));
       }},
      {"copied handle", [](auto&, auto& h) { return std::make_unique<Held<FutureHandle>>(h); }},
      {"moved handle",
       [](auto&, auto& h) {
         FutureHandle source(h);
         FutureHandle moved(std::move(source));
         // A move clears the id as well as the api, unlike Detach, which keeps the id.
         EXPECT_EQ(source.id(), 0u);  // NOLINT(bugprone-use-after-move)
         EXPECT_EQ(source.api(), nullptr);
         FutureHandle assigned;
         assigned = std::move(moved);
         return std::make_unique<Held<FutureHandle>>(std::move(assigned));
       }},
      {"completion callback", [](auto& impl, auto& h) { return std::make_unique<HeldCallback>(impl, h.id()); }},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    // The counter is shared by all cases, so each starts again from zero.
    deletes_ = 0;
    FutureHandle handle = AllocCounted(-1);
    const uint64_t id = handle.id();
    std::unique_ptr<Holder> holder = test_case.make(impl_, handle);
    // Now the holder alone keeps the backing. One reference too few would show as an invalid
    // status just below, one too many as a status still pending after the reset.
    handle.Detach();
    EXPECT_EQ(StatusOf(impl_, id), kFutureStatusPending);
    EXPECT_EQ(deletes_, 0);
    holder.reset();
    EXPECT_EQ(StatusOf(impl_, id), kFutureStatusInvalid);
    EXPECT_EQ(deletes_, 1);
  }
  EXPECT_THAT(Logged(kLogLevelAssert), IsEmpty());
}

TEST_F(FutureTest, QueriesWithoutABackingAnswerInvalid) {
  Future released(&impl_, impl_.Alloc(-1));  // the handle is gone at once, so this Future holds the last reference
  released.Release();
  // Three ways to have no backing: never bound, bound to an id that was not allocated, and already
  // released.
  const Future futures[] = {Future(), Future(&impl_, FutureHandle(42, nullptr)), released};
  for (const Future& future : futures) {
    EXPECT_EQ(future.status(), kFutureStatusInvalid);
    EXPECT_EQ(future.error(), -1);
    EXPECT_STREQ(future.error_message(), "Invalid Future");
    EXPECT_EQ(future.result(), nullptr);
    // The function is dropped without running, and the empty registration says there is nothing to
    // remove.
    EXPECT_TRUE(future.OnCompletion([](const Future&) { ADD_FAILURE(); }).empty());
  }
  // Completing an unknown id is ignored without an assert message, whereas completing a known one
  // twice is reported.
  impl_.Complete(FutureHandle(42, nullptr), 1, "ignored");
  EXPECT_EQ(impl_.GetFutureError(FutureHandle(42, nullptr)), -1);
  EXPECT_THAT(Logged(kLogLevelAssert), IsEmpty());
}

TEST_F(FutureTest, CompleteStoresTheOutcomeAndTheResultShowsOnlyOnceComplete) {
  FutureHandle text = impl_.AllocTyped<std::string>(0);
  TypedFuture<std::string> text_future(&impl_, text);
  // A pending future hides its result, yet its error message is already the empty string and not
  // the "Invalid Future" of a missing backing.
  EXPECT_EQ(text_future.result(), nullptr);
  EXPECT_STREQ(text_future.error_message(), "");
  // A null message is read back as an empty string, so callers need no null check.
  impl_.CompleteWithResult(text, 7, nullptr, std::string("done"));
  EXPECT_EQ(text_future.status(), kFutureStatusComplete);
  EXPECT_EQ(text_future.error(), 7);
  EXPECT_STREQ(text_future.error_message(), "");
  // Fatal on purpose, since the next check dereferences the pointer.
  ASSERT_NE(text_future.result(), nullptr);
  EXPECT_EQ(*text_future.result(), "done");

  FutureHandle plain = impl_.Alloc(-1);
  impl_.Complete(plain, 3, "went wrong");
  Future plain_future(&impl_, plain);
  EXPECT_EQ(plain_future.error(), 3);
  EXPECT_STREQ(plain_future.error_message(), "went wrong");
}

TEST_F(FutureTest, CallbacksRunSingleFirstThenInRegistrationOrderEachFollowedByItsDelete) {
  FutureHandle handle = impl_.Alloc(-1);
  Future future(&impl_, handle);
  EXPECT_FALSE(future.OnCompletion(RecordRun, Name("a"), RecordDelete).empty());
  // The last argument marks a single callback. Only one is kept at a time, apart from the ordinary
  // ones.
  future.OnCompletion(RecordRun, Name("first single"), RecordDelete, true);
  future.OnCompletion(RecordRun, Name("b"), RecordDelete);
  future.OnCompletion(RecordRun, Name("second single"), RecordDelete, true);  // replaces the first at once
  EXPECT_THAT(events_, ElementsAre("del:first single"));
  // Removal frees the user data at once and without a run.
  CompletionCallbackHandle removed = future.OnCompletion(RecordRun, Name("removed"), RecordDelete);
  future.RemoveOnCompletion(removed);
  EXPECT_THAT(events_, ElementsAre("del:first single", "del:removed"));
  events_.clear();
  // Registrations without anything to call still free their user data in turn.
  future.OnCompletion(nullptr, Name("no callback"), RecordDelete);
  // An empty function has no user data to record, so it adds nothing to the expected events.
  future.OnCompletion(std::function<void(const Future&)>());

  impl_.Complete(handle, 0, nullptr);
  // "second single" was registered after "a" and "b" but still runs first; each delete comes
  // before the next callback starts.
  EXPECT_THAT(events_, ElementsAre("run:second single", "del:second single", "run:a", "del:a", "run:b", "del:b",
                                   "del:no callback"));
}

TEST_F(FutureTest, ACallbackOnACompleteFutureRunsBeforeTheRegistrationReturns) {
  FutureHandle handle = impl_.Alloc(-1);
  impl_.Complete(handle, 0, nullptr);
  // On a complete future the single flag makes no difference.
  for (bool single : {false, true}) {
    events_.clear();
    CompletionCallbackHandle registration =
        impl_.AddCompletionCallback(handle, RecordRun, Name("late"), RecordDelete, single);
    // Empty because the callback has already run and been freed, so nothing is left to remove.
    EXPECT_TRUE(registration.empty());
    EXPECT_THAT(events_, ElementsAre("run:late", "del:late"));
  }
}

// A callback that registers "c" on the future it was given, while "b" is still waiting behind it: the
// registration runs everything left, nested inside the first callback.
void RegisterAnother(const Future& future, void* user_data) {
  RecordRun(future, user_data);
  auto* named = static_cast<Named*>(user_data);
  // Empty because "c" has already run when the call returns. The user data of the outer callback
  // is still valid here, as its delete waits for this function to return.
  EXPECT_TRUE(future.OnCompletion(RecordRun, new Named{"c", named->events}, RecordDelete).empty());
  named->events->push_back("registered c");
}

TEST_F(FutureTest, ACallbackThatRegistersAnotherRunsTheRestAtOnce) {
  FutureHandle handle = impl_.Alloc(-1);
  impl_.AddCompletionCallback(handle, RegisterAnother, Name("a"), RecordDelete, false);
  impl_.AddCompletionCallback(handle, RecordRun, Name("b"), RecordDelete, false);
  // Traced: "a" starts and registers "c", which first drains the waiting "b" and then runs "c",
  // each with its delete; only then does "a" go on, and its own delete comes last.
  impl_.Complete(handle, 0, nullptr);
  EXPECT_THAT(events_,
              ElementsAre("run:a", "run:b", "del:b", "run:c", "del:c", "registered c", "del:a"));
}

// Each of these runs on the completing thread; it asks another thread to take the implementation's mutex and
// waits for it. Were the mutex still held, the test would hang.
TEST_F(FutureTest, CallbacksAndDeleteFunctionsRunWithoutTheImplementationsLock) {
  // Static because the functions passed below are captureless lambdas turned into plain function
  // pointers. Both are set again on each run, as impl_ is a new object every time.
  static ReferenceCountedFutureImpl* impl = nullptr;
  static int checks = 0;
  impl = &impl_;
  checks = 0;
  auto lock_from_another_thread = [] {
    // Another thread is needed: were the mutex recursive, the completing thread could simply enter
    // it again and the check would prove nothing.
    std::thread([] { impl->Alloc(-1); }).join();
    ++checks;
  };
  static void (*const check)() = lock_from_another_thread;
  FutureHandle handle = impl_.Alloc(-1, new int(0), [](void* data) {
    check();
    delete static_cast<int*>(data);
  });
  impl_.AddCompletionCallback(
      handle, [](const Future&, void*) { check(); }, nullptr, [](void*) { check(); }, false);
  impl_.Complete(handle, 0, nullptr);
  EXPECT_EQ(checks, 2);  // the callback and its user data's delete function
  // The handle held the last reference, so detaching it runs the data's delete function.
  handle.Detach();
  EXPECT_EQ(checks, 3);  // the data's delete function
}

TEST_F(FutureTest, FunctionCallbacksOwnTheirFunctionObject) {
  // The use count shows how many function objects holding a copy are still alive.
  auto token = std::make_shared<int>(0);
  FutureHandle handle = impl_.Alloc(-1);
  Future future(&impl_, handle);
  future.OnCompletion([token](const Future& completed) { ++*token; });
  // One for the local pointer and one for the copy inside the registered function.
  EXPECT_EQ(token.use_count(), 2);
  impl_.Complete(handle, 0, nullptr);
  EXPECT_EQ(*token, 1);
  // The function is destroyed once it has run, although the handle and the future still hold the
  // backing.
  EXPECT_EQ(token.use_count(), 1);

  // Nothing to register on: the function object is dropped, not leaked.
  EXPECT_TRUE(
      impl_.AddCompletionCallbackFunction(FutureHandle(99, nullptr), [token](const Future&) {}, false).empty());
  EXPECT_EQ(token.use_count(), 1);
}

TEST_F(FutureTest, DestroyingTheImplementationWarnsOncePerReferencedIdAndInvalidatesEverything) {
  // Separate from impl_, so that it can be destroyed in the middle of the test while futures and a
  // handle remain.
  auto impl = std::make_unique<ReferenceCountedFutureImpl>(1);
  // 1: a Future and a pending callback; 2: only a Future; 3: an outstanding handle; 4: only the last result.
  FutureHandle with_callback = impl->Alloc(-1, new Counted{&deletes_}, DeleteCounted);
  Future future_with_callback(impl.get(), with_callback);
  future_with_callback.OnCompletion(RecordRun, Name("pending"), RecordDelete);
  with_callback.Detach();
  Future only_future(impl.get(), impl->Alloc(-1, new Counted{&deletes_}, DeleteCounted));
  FutureHandle outstanding = impl->Alloc(-1, new Counted{&deletes_}, DeleteCounted);
  impl->Alloc(0, new Counted{&deletes_}, DeleteCounted);
  TypedFuture<int> typed_copy(impl->LastResult(0));

  // Taken before the reset, while the pointer still exists, and cut to the low 32 bits to suit the
  // %X in the message.
  const auto address = static_cast<unsigned>(reinterpret_cast<uintptr_t>(impl.get()) & 0xFFFFFFFFu);
  impl.reset();

  std::vector<std::string> expected;
  // Only 1 and 3 are expected: a pending callback or an outstanding handle draws a warning, a
  // Future or the last-result slot alone does not.
  for (int id : {1, 3}) {
    char text[256];
    std::snprintf(text, sizeof(text),
                  "Future with handle %d still exists though its backing API 0x%X is being deleted. Please call "
                  "Future::Release() before deleting the backing API.",
                  id, address);
    expected.push_back(text);
  }
  EXPECT_EQ(Logged(kLogLevelWarning), expected);
  // The pending callback is freed without being run.
  EXPECT_THAT(events_, ElementsAre("del:pending"));
  // All four data blocks are deleted, even those that were still referenced.
  EXPECT_EQ(deletes_, 4);
  for (const Future* future : std::initializer_list<const Future*>{&future_with_callback, &only_future, &typed_copy}) {
    EXPECT_EQ(future->status(), kFutureStatusInvalid);
    EXPECT_STREQ(future->error_message(), "Invalid Future");
  }
  // The surviving handle ends up as if detached: no api, but its id remains.
  EXPECT_EQ(outstanding.api(), nullptr);
  EXPECT_EQ(outstanding.id(), 3u);
  EXPECT_THAT(Logged(kLogLevelAssert), IsEmpty());
}

// A pending callback whose function object holds a copy of its own future: dropping the callback while the
// implementation goes releases that copy in the middle of emptying the backing. The other copy outlives the
// implementation and lets go of the backing's shell last (the address sanitizer watches both).
TEST_F(FutureTest, FuturesHeldByTheirOwnCallbacksAndFuturesOutlivingTheImplementationAreReleasedSafely) {
  auto impl = std::make_unique<ReferenceCountedFutureImpl>(1);
  auto survivor = std::make_unique<Future>(impl.get(), impl->Alloc(-1, new Counted{&deletes_}, DeleteCounted));
  Future copy(*survivor);
  copy.OnCompletion([copy](const Future&) { ADD_FAILURE() << "never completed"; });
  copy.Release();
  impl.reset();
  EXPECT_EQ(deletes_, 1);
  EXPECT_EQ(survivor->status(), kFutureStatusInvalid);
  Future late_copy(*survivor);
  survivor.reset();
  EXPECT_EQ(late_copy.status(), kFutureStatusInvalid);
  EXPECT_EQ(late_copy.handle().id(), 1u);
}

TEST_F(FutureTest, AssertLevelChecksAreReportedAndChangeNothingHarmful) {
  // Static, so the lambdas can name it without a capture. It is never freed, since no delete
  // function goes with it.
  static int unowned = 0;
  struct Case {
    const char* name;
    std::function<void(ReferenceCountedFutureImpl&)> run;
    // The expected texts in the order logged; a single call can produce two, as the context data
    // case shows.
    std::vector<std::string> asserts;
  };
  const Case cases[] = {
      {"completed twice",
       [](ReferenceCountedFutureImpl& impl) {
         FutureHandle handle = impl.Alloc(-1);
         impl.Complete(handle, 1, "first");
         impl.Complete(handle, 2, "second");
         // The second completion is logged and otherwise ignored, so the first outcome stays.
         EXPECT_EQ(impl.GetFutureError(handle), 1);
         EXPECT_STREQ(impl.GetFutureErrorMessage(handle), "first");
       },
       {"GetFutureStatus(handle) == kFutureStatusPending"}},
      {"data without a delete function", [](ReferenceCountedFutureImpl& impl) { impl.Alloc(-1, &unowned); },
       {"data_delete_fn != nullptr"}},
      {"context data without a delete function",
       [](ReferenceCountedFutureImpl& impl) { impl.SetContextData(impl.Alloc(-1), &unowned, nullptr); },
       {"(delete_context_data_fn != nullptr) || (context_data == nullptr)", "context_data_delete_fn != nullptr"}},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    // Drops the messages of the case before, as the comparison below is exact.
    log_.clear();
    test_case.run(impl_);
    EXPECT_EQ(Logged(kLogLevelAssert), test_case.asserts);
  }
}

TEST_F(FutureTest, ContextDataIsOwnedAndReplacedDataIsFreed) {
  FutureHandle handle = impl_.Alloc(-1);
  impl_.SetContextData(handle, new Counted{&deletes_}, DeleteCounted);
  // The handle has no result data, so the counter sees context data only: 1 after this
  // replacement, 2 once the last reference goes.
  impl_.SetContextData(handle, new Counted{&deletes_}, DeleteCounted);
  EXPECT_EQ(deletes_, 1);
  handle.Detach();
  EXPECT_EQ(deletes_, 2);
}

// One thread allocates and completes futures in the last-result slot while others copy the slot, register
// callbacks on their copies and release them. Every registration made on a valid copy runs exactly once.
TEST(FutureConcurrencyTest, CompletionRacesWithCopiesReleasesAndRegistrations) {
  constexpr int kFutures = 300;
  constexpr int kWorkers = 3;
  std::atomic<int> data_deletes{0};
  std::atomic<int> registered{0};
  std::atomic<int> ran{0};
  std::atomic<bool> done{false};
  {
    // The inner scope destroys the implementation before the final count. The slot still holds the
    // last future until then, so an earlier check could find one deletion missing.
    ReferenceCountedFutureImpl impl(1);
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
      workers.emplace_back([&] {
        while (!done.load()) {
          Future copy = impl.LastResult(0);
          Future second;
          // The assignment takes its own reference, so releasing the original next must not free
          // the backing under it.
          second = copy;
          copy.Release();
          // The slot is empty until the first allocation, and such copies are not counted.
          if (second.status() == kFutureStatusInvalid) continue;
          ++registered;
          // Runs on this thread if the future is already complete, otherwise on the completing
          // one; hence the atomic counters.
          second.OnCompletion([&ran](const Future& completed) {
            EXPECT_EQ(completed.status(), kFutureStatusComplete);
            ++ran;
          });
          Future moved(std::move(second));
        }
      });
    }
    for (int i = 0; i < kFutures; ++i) {
      FutureHandle handle = impl.Alloc(0, new Counted{&data_deletes}, DeleteCounted);
      // Gives the workers a chance to copy the future while it is still pending.
      std::this_thread::yield();
      impl.Complete(handle, 0, nullptr);
    }
    // Set only after every future is complete, so by the time the workers are joined no callback
    // can still be waiting and the two counts must match.
    done = true;
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(ran.load(), registered.load());
  }
  EXPECT_EQ(data_deletes.load(), kFutures);
}

// One thread keeps assigning new, complete futures to one shared Future and, in turn, makes and drops other
// futures that nothing shares, so that released records are reused at once for either kind. Others copy the
// shared Future meanwhile: every copy is of one future that the shared Future held, its result naming its
// own id and the shared kind.
TEST(FutureConcurrencyTest, CopiesRacingWithAssignmentsGetAFutureTheSourceHeld) {
  constexpr int kAssignments = 20000;
  constexpr uint64_t kShared = 0;
  constexpr uint64_t kUnshared = 1;
  ReferenceCountedFutureImpl impl(0);
  auto make = [&impl](uint64_t kind) {
    FutureHandle handle = impl.AllocTyped<uint64_t>(-1);
    impl.CompleteWithResult<uint64_t>(handle, 0, nullptr, handle.id() * 2 + kind);
    return Future(&impl, handle);
  };
  Future shared;
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::atomic<int> seen{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!done.load()) {
        TypedFuture<uint64_t> copy{Future(shared)};
        if (copy.status() != kFutureStatusComplete) continue;
        ++seen;
        if (copy.result() == nullptr || *copy.result() != copy.handle().id() * 2 + kShared) ++wrong;
      }
    });
  }
  for (int i = 0; i < kAssignments; ++i) {
    shared = make(kShared);
    Future unshared = make(kUnshared);
  }
  done = true;
  for (std::thread& reader : readers) reader.join();
  shared.Release();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(seen.load(), 0);
}

}  // namespace
}  // namespace halden
