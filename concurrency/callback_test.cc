/*
 * Checks that CallbackStdFunction runs its own copy of a function on every call, throws when that
 * function is empty, and frees its captures when deleted through a Callback pointer.
 */
#include "concurrency/callback.h"

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace halden {
namespace callback {
namespace {

TEST(CallbackStdFunctionTest, RunsItsOwnCopyAndEmptyThrows) {
  int runs = 0;
  std::function<void()> function = [&runs] { ++runs; };
  std::unique_ptr<Callback> item(new CallbackStdFunction(function));
  function = nullptr;  // the callback keeps its own copy
  item->Run();
  item->Run();
  EXPECT_EQ(runs, 2);

  CallbackStdFunction empty{std::function<void()>()};
  EXPECT_THROW(empty.Run(), std::bad_function_call);
}

TEST(CallbackStdFunctionTest, DestroysTheFunctionObjectThroughTheBase) {
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  std::unique_ptr<Callback> item(new CallbackStdFunction([token] {}));
  token.reset();
  // The callback's copy of the lambda now holds the only strong reference, so expiry follows the
  // callback's lifetime.
  EXPECT_FALSE(watch.expired());
  item.reset();
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace callback
}  // namespace halden
