// Test aid: a callback that shows whether it is deleted while its deleter holds a lock.
#ifndef QUILLMERE_CONCURRENCY_CALLBACK_TEST_SUPPORT_H_
#define QUILLMERE_CONCURRENCY_CALLBACK_TEST_SUPPORT_H_

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "concurrency/callback.h"
#include "base/semaphore.h"

namespace halden {
namespace callback {

// Its destructor runs `work` on a helper thread and waits for it, which finishes only if the deleting thread
// holds no lock that `work` needs; `*outcome` then reads "finished", or "blocked" after a generous 20 s. A
// blocked helper is left running for the test to join through `helper` once the deletion has returned.
class DeletionWaitsForAnotherThread : public Callback {
 public:
  DeletionWaitsForAnotherThread(std::function<void()> work, std::thread* helper, std::string* outcome)
      : work_(std::move(work)), helper_(helper), outcome_(outcome) {}
  ~DeletionWaitsForAnotherThread() override {
    auto done = std::make_shared<Semaphore>(0);  // shared: a blocked helper posts after this returns
    *helper_ = std::thread([work = work_, done] {
      work();
      done->Post();
    });
    const bool finished = done->TimedWait(20000);
    *outcome_ = finished ? "finished" : "blocked";
    if (finished) helper_->join();
  }
  void Run() override {}

 private:
  std::function<void()> work_;
  std::thread* helper_;
  std::string* outcome_;
};

}  // namespace callback
}  // namespace halden

#endif  // QUILLMERE_CONCURRENCY_CALLBACK_TEST_SUPPORT_H_
