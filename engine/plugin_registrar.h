// Plugins and their registrars.
//
// The engine keeps one registrar handle (WeftDesktopPluginRegistrarRef, weft_windows.h) per plugin name and
// destroys the handles when it shuts down, before its messenger. The client side wraps each handle in one
// PluginRegistrarWindows, made by the PluginRegistrarManager on first request and destroyed when the engine
// destroys the handle; the registrar owns the Plugin objects added to it and destroys them with itself, the
// last added first. Each module (the executable, each plugin library) has its own manager for the handles it
// asked for. Everything here runs on the main thread.
#ifndef QUILLMERE_ENGINE_PLUGIN_REGISTRAR_H_
#define QUILLMERE_ENGINE_PLUGIN_REGISTRAR_H_

#include <map>
#include <memory>
#include <vector>

#include "engine/binary_messenger.h"
#include "engine/weft_windows.h"

namespace weft {

using WeftDesktopPluginRegistrarRef = ::WeftDesktopPluginRegistrarRef;

// A native plugin. The virtual destructor lets a registrar own it.
class Plugin {
 public:
  virtual ~Plugin();
};

class PluginRegistrar {
 public:
  explicit PluginRegistrar(WeftDesktopPluginRegistrarRef registrar);
  // Destroys the added plugins, the last added first, then the messenger wrapper: replies that plugins still
  // hold are dropped from then on.
  virtual ~PluginRegistrar();

  PluginRegistrar(const PluginRegistrar&) = delete;
  PluginRegistrar& operator=(const PluginRegistrar&) = delete;

  BinaryMessenger* messenger() const { return messenger_.get(); }
  WeftDesktopPluginRegistrarRef registrar() const { return registrar_; }

  // Takes ownership of `plugin` until the registrar is destroyed.
  void AddPlugin(std::unique_ptr<Plugin> plugin);

 private:
  WeftDesktopPluginRegistrarRef registrar_;
  std::unique_ptr<BinaryMessenger> messenger_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
};

class PluginRegistrarWindows : public PluginRegistrar {
 public:
  explicit PluginRegistrarWindows(WeftDesktopPluginRegistrarRef registrar) : PluginRegistrar(registrar) {}
  ~PluginRegistrarWindows() override;

  // The engine's view; null for a headless engine. Its window is WeftDesktopViewGetHWND(GetView()).
  WeftDesktopViewRef GetView() const { return WeftDesktopPluginRegistrarGetView(registrar()); }
};

class PluginRegistrarManager {
 public:
  // The process-wide manager; never destroyed.
  static PluginRegistrarManager* GetInstance();

  // The registrar of type T for `registrar`, made on the first request for that handle. T must derive from
  // PluginRegistrar and be the same type for every request on one handle.
  template <class T>
  T* GetRegistrar(WeftDesktopPluginRegistrarRef registrar) {
    auto found = registrars_.find(registrar);
    if (found != registrars_.end()) return static_cast<T*>(found->second.get());
    auto made = std::make_unique<T>(registrar);
    T* result = made.get();
    registrars_.emplace(registrar, std::move(made));
    WeftDesktopPluginRegistrarSetDestructionHandler(registrar, &PluginRegistrarManager::OnRegistrarDestroyed);
    return result;
  }

  // Destroys every registrar (and its plugins) while the handles live on.
  void Reset() { registrars_.clear(); }

 private:
  PluginRegistrarManager() = default;
  static void OnRegistrarDestroyed(WeftDesktopPluginRegistrarRef registrar);

  std::map<WeftDesktopPluginRegistrarRef, std::unique_ptr<PluginRegistrar>> registrars_;
};

}  // namespace weft

#endif  // QUILLMERE_ENGINE_PLUGIN_REGISTRAR_H_
