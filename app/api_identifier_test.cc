/*
 * Pins the exact text MakeApiIdentifier returns and checks that parallel calls get different
 * numbers. Both tests draw on the one process-wide counter, so the exact-text test has to run
 * before the concurrent one uses up 16000 numbers.
 */
#include "app/api_identifier.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace halden {
namespace {

const void* const kAddress = reinterpret_cast<const void*>(static_cast<uintptr_t>(0x10));

// The sequence is process-wide, so this test must make the executable's first identifiers.
TEST(ApiIdentifierTest, FormatsPrefixAddressAndSequenceNumber) {
  EXPECT_EQ(MakeApiIdentifier("x", kAddress), "x0x0000000000000010_0");
  EXPECT_EQ(MakeApiIdentifier("x", kAddress), "x0x0000000000000010_1");
  // A 32-bit address is still padded to sixteen digits, hence the two expected texts.
  EXPECT_EQ(MakeApiIdentifier(nullptr, reinterpret_cast<const void*>(UINTPTR_MAX)),
            sizeof(void*) == 8 ? "0xffffffffffffffff_2" : "0x00000000ffffffff_2");
  const std::string long_prefix(1000, 'p');
  EXPECT_EQ(MakeApiIdentifier(long_prefix.c_str(), kAddress), long_prefix + "0x0000000000000010_3");
}

// Prefix and address are the same in each call, so only the number can keep the texts apart; a
// repeated number would shrink the set.
TEST(ApiIdentifierTest, ConcurrentCallersGetDistinctNumbers) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 2000;
  std::vector<std::vector<std::string>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&made, t] {
      for (int i = 0; i < kPerThread; ++i) made[t].push_back(MakeApiIdentifier("id", kAddress));
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<std::string> distinct;
  for (const auto& list : made) distinct.insert(list.begin(), list.end());
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kPerThread));
}

}  // namespace
}  // namespace halden
