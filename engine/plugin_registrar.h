// Plugins and their registrars.
//
// The engine keeps one registrar handle (WeftDesktopPluginRegistrar) per plugin name and destroys the handles
// when it shuts down. The client side wraps each handle in one PluginRegistrarWindows, made by the
// PluginRegistrarManager on first request and destroyed when the engine destroys the handle; the registrar
// owns the Plugin objects added to it and destroys them with itself. Everything here runs on the main thread.
// The Win32-only parts of PluginRegistrarWindows (the view, window-procedure delegates) come with the host.
#ifndef QUILLMERE_ENGINE_PLUGIN_REGISTRAR_H_
#define QUILLMERE_ENGINE_PLUGIN_REGISTRAR_H_

#include <map>
#include <memory>
#include <vector>

#include "engine/binary_messenger.h"

namespace weft {

// The engine side of one plugin's registration.
class WeftDesktopPluginRegistrar {
 public:
  using DestructionHandler = void (*)(WeftDesktopPluginRegistrar* registrar);

  // `messenger` is not owned and must outlive the handle.
  explicit WeftDesktopPluginRegistrar(BinaryMessenger* messenger) : messenger_(messenger) {}
  // Calls the destruction handler, if one is set, before the handle goes.
  ~WeftDesktopPluginRegistrar();

  WeftDesktopPluginRegistrar(const WeftDesktopPluginRegistrar&) = delete;
  WeftDesktopPluginRegistrar& operator=(const WeftDesktopPluginRegistrar&) = delete;

  BinaryMessenger* messenger() const { return messenger_; }
  void SetDestructionHandler(DestructionHandler handler) { destruction_handler_ = handler; }

 private:
  BinaryMessenger* messenger_;
  DestructionHandler destruction_handler_ = nullptr;
};

using WeftDesktopPluginRegistrarRef = WeftDesktopPluginRegistrar*;

// A native plugin. The virtual destructor lets a registrar own it.
class Plugin {
 public:
  virtual ~Plugin();
};

class PluginRegistrar {
 public:
  explicit PluginRegistrar(WeftDesktopPluginRegistrarRef registrar) : registrar_(registrar) {}
  // Destroys the added plugins, the last added first.
  virtual ~PluginRegistrar();

  PluginRegistrar(const PluginRegistrar&) = delete;
  PluginRegistrar& operator=(const PluginRegistrar&) = delete;

  BinaryMessenger* messenger() const { return registrar_->messenger(); }
  WeftDesktopPluginRegistrarRef registrar() const { return registrar_; }

  // Takes ownership of `plugin` until the registrar is destroyed.
  void AddPlugin(std::unique_ptr<Plugin> plugin);

 private:
  WeftDesktopPluginRegistrarRef registrar_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
};

class PluginRegistrarWindows : public PluginRegistrar {
 public:
  explicit PluginRegistrarWindows(WeftDesktopPluginRegistrarRef registrar) : PluginRegistrar(registrar) {}
  ~PluginRegistrarWindows() override;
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
    registrar->SetDestructionHandler(&PluginRegistrarManager::OnRegistrarDestroyed);
    return result;
  }

  // Destroys every registrar (and its plugins) while the handles live on.
  void Reset() { registrars_.clear(); }

 private:
  PluginRegistrarManager() = default;
  static void OnRegistrarDestroyed(WeftDesktopPluginRegistrar* registrar);

  std::map<WeftDesktopPluginRegistrarRef, std::unique_ptr<PluginRegistrar>> registrars_;
};

}  // namespace weft

#endif  // QUILLMERE_ENGINE_PLUGIN_REGISTRAR_H_
