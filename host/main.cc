// The process entry of Quillmere.exe. The executable has no options of its own: every argument goes to the UI
// code.
#include "platform/windows_headers.h"

#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "engine/weft_view_controller.h"
#include "heartbeat/pending_heartbeats.h"
#include "host/command_line.h"
#include "host/debug_console.h"
#include "host/host_channels.h"
#include "host/plugin_list.h"
#include "host/weft_window.h"

int APIENTRY wWinMain(HINSTANCE instance, HINSTANCE previous_instance, wchar_t* command_line, int show_command) {
  // A console for the standard streams when started from one, or under a debugger.
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) OpenDebugConsole();

  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  // Log lines go to standard output as always; warnings and errors also reach the window.
  HostLogForwarder log_forwarder;
  log_forwarder.Install();

  weft::WeftProject project(L"data");
  project.set_ui_entrypoint_arguments(ReadCommandLineArguments());

  auto window = std::make_unique<WeftWindow>(project, ApplicationPlugins());
  const Win32Window::Point origin{10, 10};
  const Win32Window::Size size{1280, 720};
  // The UI code lays its screen out without overlap down to this client size.
  window->SetMinimumClientSize({640, 480});
  if (!window->Open(L"Quillmere", origin, size)) {
    // A failed view has said why already; a window that the system would not make (no display, for one)
    // is only seen here.
    std::fprintf(stderr, "Quillmere: the main window cannot be opened (last system error %lu)\n", GetLastError());
    window.reset();
    return EXIT_FAILURE;
  }
  window->SetQuitWhenClosed(true);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }

  CoUninitialize();
  window.reset();
  // Heartbeat workers die with the process: an app created just before the window closed would lose the
  // day's heartbeat. The window is gone already; the wait is bounded and names what it gave up on.
  halden::heartbeat::WaitForPendingHeartbeats(halden::heartbeat::kExitHeartbeatWaitMs);
  return EXIT_SUCCESS;
}
