// InProcessEngine: the engine's plugin side without a UI, for tests and tools.
//
// It owns an InProcessMessenger and one registrar handle per plugin name. Destroying it destroys the handles
// first (so registrars and their plugins go, as at engine shutdown) and then the messenger, after which
// replies still held by anyone are dropped. Main thread only.
#ifndef QUILLMERE_ENGINE_IN_PROCESS_ENGINE_H_
#define QUILLMERE_ENGINE_IN_PROCESS_ENGINE_H_

#include <map>
#include <memory>
#include <string>

#include "engine/in_process_messenger.h"
#include "engine/plugin_registrar.h"

namespace weft {

class InProcessEngine {
 public:
  InProcessEngine() = default;
  ~InProcessEngine();

  InProcessEngine(const InProcessEngine&) = delete;
  InProcessEngine& operator=(const InProcessEngine&) = delete;

  // The handle for `plugin_name`, made on first request; it lives as long as the engine.
  WeftDesktopPluginRegistrarRef GetRegistrarForPlugin(const std::string& plugin_name);

  InProcessMessenger* messenger() { return &messenger_; }

 private:
  InProcessMessenger messenger_;
  std::map<std::string, std::unique_ptr<WeftDesktopPluginRegistrar>> registrars_;
};

}  // namespace weft

#endif  // QUILLMERE_ENGINE_IN_PROCESS_ENGINE_H_
