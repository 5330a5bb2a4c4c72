// BinaryMessenger: named request-reply channels between the UI code and the native side.
//
// Each channel has at most one handler. A handler gets the message bytes and a reply function; calling the
// reply function sends the reply. The reply may be sent during the handler or later, but only once: a second
// call writes "Error: Response can be set only once. Ignoring duplicate response." to standard error and sends
// nothing. A reply sent after the engine has gone is dropped. Handlers and replies run on the engine's platform
// thread (the main thread); a messenger is not meant to be used from other threads.
#ifndef QUILLMERE_ENGINE_BINARY_MESSENGER_H_
#define QUILLMERE_ENGINE_BINARY_MESSENGER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace weft {

// Sends (or, for a message sent from this side, receives) one reply. The bytes are valid only during the call.
using BinaryReply = std::function<void(const uint8_t* reply, size_t reply_size)>;

// Handles one message. The message bytes are valid only during the call; `reply` may be kept and called later.
using BinaryMessageHandler =
    std::function<void(const uint8_t* message, size_t message_size, BinaryReply reply)>;

class BinaryMessenger {
 public:
  virtual ~BinaryMessenger() = default;

  // Sends a message on `channel`. `reply`, if set, gets the other side's reply once. Does not block on the
  // reply.
  virtual void Send(const std::string& channel, const uint8_t* message, size_t message_size,
                    BinaryReply reply = nullptr) const = 0;

  // Sets the handler of `channel`, replacing any earlier one; a null handler removes it.
  virtual void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) = 0;
};

}  // namespace weft

#endif  // QUILLMERE_ENGINE_BINARY_MESSENGER_H_
