// InProcessMessenger: a BinaryMessenger whose two sides live in the same process, over a headless engine
// (weft_windows.h).
//
// Send stands for the UI side: a message goes to the native handler of its channel, set with
// SetMessageHandler here or by a plugin through its registrar, and the reply comes back to the sender's reply
// function. A headless engine delivers at once, so a handler that answers during its call has answered
// before Send returns. A message on a channel without a handler gets an empty reply at once, as the engine
// answers unhandled channels. Destroying the messenger stands for the engine going away: reply functions
// still held by handlers become no-ops.
//
// Single-threaded, like the engine's platform thread: every call must come from one thread.
#ifndef QUILLMERE_ENGINE_IN_PROCESS_MESSENGER_H_
#define QUILLMERE_ENGINE_IN_PROCESS_MESSENGER_H_

#include <memory>
#include <string>

#include "engine/binary_messenger.h"
#include "engine/desktop_messenger.h"
#include "engine/weft_windows.h"

namespace weft {

class InProcessMessenger : public BinaryMessenger {
 public:
  // With a headless engine of its own.
  InProcessMessenger();
  // Over `engine` (not owned; it must outlive the messenger).
  explicit InProcessMessenger(WeftDesktopEngineRef engine);
  ~InProcessMessenger() override;

  InProcessMessenger(const InProcessMessenger&) = delete;
  InProcessMessenger& operator=(const InProcessMessenger&) = delete;

  // Sends from the UI side. Returns without waiting for the reply.
  void Send(const std::string& channel, const uint8_t* message, size_t message_size,
            BinaryReply reply = nullptr) const override;
  // Sets a native-side handler.
  void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) override;

  // Whether the native side has a handler for `channel`, set here or by a plugin.
  bool HasHandler(const std::string& channel) const;

 private:
  WeftDesktopEngineRef engine_;
  bool owns_engine_;
  std::unique_ptr<DesktopMessenger> native_;
};

}  // namespace weft

#endif  // QUILLMERE_ENGINE_IN_PROCESS_MESSENGER_H_
