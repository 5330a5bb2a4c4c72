// WeftWindow: the application's main window, which hosts the engine.
//
// When its native window has been created it creates the engine's view controller sized to the client area,
// registers the application's plugins and the host's own channels (host_channels.h) with the engine, makes the engine's view its child and shows itself once
// the engine has drawn its first frame (never when the UI code asked to close by then or in answer to a call
// made from that frame). Every window message is offered to the engine first; a change of the
// system's fonts makes the engine reload them; destroying the native window releases the view controller and,
// with it, the engine. Main thread only.
#ifndef QUILLMERE_HOST_WEFT_WINDOW_H_
#define QUILLMERE_HOST_WEFT_WINDOW_H_

#include <memory>

#include "engine/weft_view_controller.h"
#include "host/plugin_list.h"
#include "host/win32_window.h"

class WeftWindow : public Win32Window {
 public:
  // Copies `project`. `plugins` are registered in their order with every new view controller; the application
  // passes ApplicationPlugins() (plugin_list.h), tests their own.
  WeftWindow(const weft::WeftProject& project, PluginList plugins);
  ~WeftWindow() override;

  // Registers every plugin of the list, in order, with the registrar handle for its name.
  void RegisterAllPlugins(weft::WeftEngine* registry);

  // The current view controller; null before the native window exists and after it is destroyed.
  weft::WeftViewController* view_controller() { return view_controller_.get(); }

 protected:
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
  bool OnWindowCreated() override;
  void OnWindowDestroyed() override;

 private:
  weft::WeftProject project_;
  std::unique_ptr<weft::WeftViewController> view_controller_;
  PluginList plugins_;
};

#endif  // QUILLMERE_HOST_WEFT_WINDOW_H_
