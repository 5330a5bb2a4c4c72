// ModuleInitializer: runs a feature module's per-app initialization steps in order and reports the outcome
// through a future (concurrency/future.h).
//
// `Initialize` runs the steps one after the other until one does not succeed. When all succeed, the future of
// the run completes with error 0 and an empty message, running its completion callbacks on the calling thread;
// otherwise it stays pending. While the future of a run still has a backing (and the initializer's own
// references keep it for as long as the initializer lives), a further `Initialize` runs nothing and returns
// that future again.
//
// One thread at a time may call an initializer; it takes no lock of its own. The futures it hands out may be
// used on any thread.
#ifndef QUILLMERE_APP_MODULE_INITIALIZER_H_
#define QUILLMERE_APP_MODULE_INITIALIZER_H_

#include <cstddef>
#include <memory>

#include "app/app_initializer.h"
#include "concurrency/future.h"

namespace halden {

class App;

class ModuleInitializer {
 public:
  // One step of a module's initialization, given the app and the caller's context.
  using StepFunction = InitResult (*)(App* app, void* context);

  ModuleInitializer();
  // Destroys the outstanding futures' backing: futures still held elsewhere become invalid.
  virtual ~ModuleInitializer();

  ModuleInitializer(const ModuleInitializer&) = delete;
  ModuleInitializer& operator=(const ModuleInitializer&) = delete;

  // Runs `count` steps from `steps` (copied) for `app`, unless an earlier run's future still has a backing,
  // and returns the run's future. A step answering kInitResultFailedMissingDependency is also reported at
  // the assert level. A null `app` or `steps` is reported at the assert level and gives an invalid future.
  Future Initialize(App* app, void* context, const StepFunction* steps, size_t count);
  // The same with one step; a null `step` is reported like null steps.
  Future Initialize(App* app, void* context, StepFunction step);

  // The future of the latest run, or an invalid future before the first.
  Future LastInitializeResult();

 private:
  struct Data;
  std::unique_ptr<Data> data_;
};

}  // namespace halden

#endif  // QUILLMERE_APP_MODULE_INITIALIZER_H_
