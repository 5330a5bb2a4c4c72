// InProcessMessenger: a BinaryMessenger whose two sides live in the same process.
//
// Both the native side and the stand-in for the UI code call Send; a message on a channel goes to the handler
// set for that channel, and its reply comes back to the sender's reply function. A message on a channel
// without a handler gets an empty reply at once, as the engine answers unhandled channels. Destroying the
// messenger stands for the engine going away: reply functions still held by handlers become no-ops.
//
// Single-threaded, like the engine's platform thread: every call must come from one thread.
#ifndef QUILLMERE_ENGINE_IN_PROCESS_MESSENGER_H_
#define QUILLMERE_ENGINE_IN_PROCESS_MESSENGER_H_

#include <map>
#include <memory>
#include <string>

#include "engine/binary_messenger.h"

namespace weft {

class InProcessMessenger : public BinaryMessenger {
 public:
  InProcessMessenger();
  ~InProcessMessenger() override;

  InProcessMessenger(const InProcessMessenger&) = delete;
  InProcessMessenger& operator=(const InProcessMessenger&) = delete;

  // Calls the channel's handler, which may reply now or later. Returns without waiting for the reply.
  void Send(const std::string& channel, const uint8_t* message, size_t message_size,
            BinaryReply reply = nullptr) const override;
  void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) override;

  bool HasHandler(const std::string& channel) const { return handlers_.count(channel) != 0; }

 private:
  std::map<std::string, BinaryMessageHandler> handlers_;
  // Reply functions hold a weak reference; it expires with the messenger.
  std::shared_ptr<int> alive_;
};

}  // namespace weft

#endif  // QUILLMERE_ENGINE_IN_PROCESS_MESSENGER_H_
