// Callback: the work-item interface shared by the scheduler and the callback dispatcher.
//
// A Callback is owned by whoever runs it (through a pointer to the base class) and destroyed through its virtual
// destructor. `Run()` must not let an exception escape: the threads that run work items catch nothing.
#ifndef QUILLMERE_CONCURRENCY_CALLBACK_H_
#define QUILLMERE_CONCURRENCY_CALLBACK_H_

#include <functional>

namespace halden {
namespace callback {

// An abstract work item. Virtual slots, in order: the destructor, then `Run()`.
class Callback {
 public:
  virtual ~Callback();
  // Performs the work. Called once per run on the thread that runs the item.
  virtual void Run() = 0;

 protected:
  Callback() = default;
  Callback(const Callback&) = default;
  Callback& operator=(const Callback&) = default;
};

// A Callback that invokes a copy of a function object taking and returning nothing.
class CallbackStdFunction : public Callback {
 public:
  explicit CallbackStdFunction(const std::function<void()>& function) : function_(function) {}
  ~CallbackStdFunction() override;

  // Invokes the function object. An empty one throws `std::bad_function_call`.
  void Run() override;

 private:
  std::function<void()> function_;
};

}  // namespace callback
}  // namespace halden

#endif  // QUILLMERE_CONCURRENCY_CALLBACK_H_
