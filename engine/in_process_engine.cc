#include "engine/in_process_engine.h"

namespace weft {

InProcessEngine::InProcessEngine()
    : engine_(WeftDesktopEngineCreateHeadless()), messenger_(std::make_unique<InProcessMessenger>(engine_)) {}

InProcessEngine::~InProcessEngine() {
  // The UI-side wrapper takes its handlers off first; then the engine destroys the handles (plugins may still
  // use their messengers while they go) and stops the messenger.
  messenger_.reset();
  WeftDesktopEngineDestroy(engine_);
}

WeftDesktopPluginRegistrarRef InProcessEngine::GetRegistrarForPlugin(const std::string& plugin_name) {
  return WeftDesktopEngineGetPluginRegistrar(engine_, plugin_name.c_str());
}

}  // namespace weft
