#include "app/module_initializer.h"

#include <vector>

#include "base/log.h"

namespace halden {

struct ModuleInitializer::Data {
  // The futures come first so that they go last: the pending handle must release its reference before.
  ReferenceCountedFutureImpl futures{1};
  FutureHandle pending;
  App* app = nullptr;
  void* context = nullptr;
  std::vector<StepFunction> steps;
  int32_t next_step = 0;
};

ModuleInitializer::ModuleInitializer() : data_(std::make_unique<Data>()) {}

ModuleInitializer::~ModuleInitializer() = default;

Future ModuleInitializer::Initialize(App* app, void* context, const StepFunction* steps, size_t count) {
  bool usable = true;
  if (app == nullptr) {
    LogAssert("app != nullptr");
    usable = false;
  }
  if (steps == nullptr) {
    LogAssert("init_fns != nullptr");
    usable = false;
  }
  if (!usable) return Future();

  Data& data = *data_;
  if (data.futures.GetFutureStatus(data.pending) == kFutureStatusInvalid) {
    data.pending = data.futures.Alloc(0);
    data.app = app;
    data.context = context;
    data.steps.assign(steps, steps + count);
    data.next_step = 0;

    while (static_cast<size_t>(data.next_step) < data.steps.size()) {
      const InitResult init_result = data.steps[static_cast<size_t>(data.next_step)](app, context);
      if (init_result == kInitResultSuccess) {
        ++data.next_step;
        continue;
      }
      if (init_result == kInitResultFailedMissingDependency) {
        LogAssert("init_result != kInitResultFailedMissingDependency");
      }
      break;
    }

    // Complete() checks that the future is still pending (reporting it at the assert level otherwise) and
    // does nothing once the backing is gone, so no lock of ours has to span the check: the callbacks then run
    // with no futures lock held.
    if (static_cast<size_t>(data.next_step) == data.steps.size()) data.futures.Complete(data.pending, 0, "");
  }
  return LastInitializeResult();
}

Future ModuleInitializer::Initialize(App* app, void* context, StepFunction step) {
  bool usable = true;
  if (app == nullptr) {
    LogAssert("app != nullptr");
    usable = false;
  }
  if (step == nullptr) {
    LogAssert("init_fn != nullptr");
    usable = false;
  }
  if (!usable) return Future();
  return Initialize(app, context, &step, 1);
}

Future ModuleInitializer::LastInitializeResult() { return data_->futures.LastResult(0); }

}  // namespace halden
