// The host process's own channels, which it serves to the UI code beside the plugins':
//
//   "dev.quillmere.host/log"    native side -> UI code. The core's log lines at warning level and above, each
//                               as the list [int32 level, string text] (text without its level prefix). The UI
//                               code sets a handler on the channel and answers each message with an empty
//                               response.
//   "dev.quillmere.host/about"  UI code -> native side. The message is null; the reply is the map
//                               {"version": the executable's FileVersion, "userAgent": the user-agent text}.
//
// Messages use the engine's standard message codec. Everything here runs on the main thread, except
// HostLogForwarder's sink, which runs on whichever thread logs.
#ifndef QUILLMERE_HOST_HOST_CHANNELS_H_
#define QUILLMERE_HOST_HOST_CHANNELS_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "base/log.h"
#include "base/mutex.h"
#include "engine/weft_windows.h"
#include "platform/windows_headers.h"

extern const char kHostLogChannel[];
extern const char kHostAboutChannel[];

// While installed, the process's log sink: it writes every line exactly as the default sink does (standard
// output and the debugger output) and also hands each line at warning level and above to the UI code on
// kHostLogChannel. Lines are posted to the main thread and sent from its message loop, never inside the call
// that logs; lines logged while no UI code listens on the channel wait, the newest kMaxWaiting of them, until
// one does. One forwarder is installed at a time.
class HostLogForwarder {
 public:
  static constexpr size_t kMaxWaiting = 100;

  // Makes the forwarder's wake window, on the calling thread, which must be the main thread.
  HostLogForwarder();
  // Uninstalls it first if it is installed. Lines still waiting are dropped.
  ~HostLogForwarder();
  HostLogForwarder(const HostLogForwarder&) = delete;
  HostLogForwarder& operator=(const HostLogForwarder&) = delete;

  // Makes this the process's log sink (SetLogCallback) / puts the default sink back.
  void Install();
  void Uninstall();
  // The installed forwarder, or null.
  static HostLogForwarder* Installed();

  // Sends the lines, from now on, to the UI side of `messenger` (a plugin messenger of the engine); null stops.
  void Attach(WeftDesktopMessengerRef messenger);
  WeftDesktopMessengerRef attached() const { return messenger_; }

  // The lines waiting now (for tests).
  size_t waiting() const;

 private:
  struct Line {
    int32_t level;
    std::string text;
  };

  static void Sink(halden::LogLevel level, const char* message, void* data);
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void Keep(halden::LogLevel level, const char* message);
  // Sends what waits when the UI code listens; otherwise checks again a little later.
  void Flush();

  mutable halden::Mutex mutex_;
  // Guarded by mutex_.
  std::deque<Line> lines_;
  bool wake_posted_ = false;
  bool listener_seen_ = false;

  HWND window_ = nullptr;
  WeftDesktopMessengerRef messenger_ = nullptr;
  bool polling_ = false;
};

// Serves kHostAboutChannel on `registrar`'s messenger and attaches the installed HostLogForwarder to it until
// the registrar is destroyed. The window calls it once for each engine.
void RegisterHostChannels(WeftDesktopPluginRegistrarRef registrar);

// The name the window registers the host's channels under.
extern const char kHostChannelsRegistrarName[];

// The FileVersion text of the version block of the file at `path` (its first language), or "" when it has none.
std::string FileVersionOf(const std::wstring& path);

#endif  // QUILLMERE_HOST_HOST_CHANNELS_H_
