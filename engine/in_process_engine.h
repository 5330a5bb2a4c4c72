// InProcessEngine: a headless engine (weft_windows.h) for tests and tools: the plugin side without a UI.
//
// It hands out one registrar handle per plugin name and a messenger that stands for the UI side. Every message
// is delivered at once. Destroying it destroys the handles first (so registrars and their plugins go, as at
// engine shutdown, the last registered first) and then the messenger, after which replies still held by
// anyone are dropped. Main thread only.
#ifndef QUILLMERE_ENGINE_IN_PROCESS_ENGINE_H_
#define QUILLMERE_ENGINE_IN_PROCESS_ENGINE_H_

#include <memory>
#include <string>

#include "engine/in_process_messenger.h"
#include "engine/plugin_registrar.h"
#include "engine/weft_windows.h"

namespace weft {

class InProcessEngine {
 public:
  InProcessEngine();
  ~InProcessEngine();

  InProcessEngine(const InProcessEngine&) = delete;
  InProcessEngine& operator=(const InProcessEngine&) = delete;

  // The handle for `plugin_name`, made on first request; it lives as long as the engine.
  WeftDesktopPluginRegistrarRef GetRegistrarForPlugin(const std::string& plugin_name);

  // The UI side: Send reaches the plugins' handlers. Handlers set on it are native-side handlers too.
  InProcessMessenger* messenger() { return messenger_.get(); }

  WeftDesktopEngineRef engine() const { return engine_; }

 private:
  WeftDesktopEngineRef engine_;
  std::unique_ptr<InProcessMessenger> messenger_;
};

}  // namespace weft

#endif  // QUILLMERE_ENGINE_IN_PROCESS_ENGINE_H_
