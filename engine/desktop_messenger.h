// DesktopMessenger: the BinaryMessenger of the client classes, over an engine messenger (weft_windows.h).
//
// Handlers are std::functions kept here; the engine calls them through one trampoline. Each reply function
// handed to a handler sends at most one answer: a second call writes "Error: Response can be set only once.
// Ignoring duplicate response." to standard error. Once this object is gone (its registrar was destroyed at
// engine shutdown) reply functions still held anywhere do nothing, and the handlers it set are removed from the
// engine. Main thread only.
#ifndef QUILLMERE_ENGINE_DESKTOP_MESSENGER_H_
#define QUILLMERE_ENGINE_DESKTOP_MESSENGER_H_

#include <map>
#include <memory>
#include <string>

#include "engine/binary_messenger.h"
#include "engine/weft_windows.h"

namespace weft {

class DesktopMessenger : public BinaryMessenger {
 public:
  explicit DesktopMessenger(WeftDesktopMessengerRef messenger);
  ~DesktopMessenger() override;

  DesktopMessenger(const DesktopMessenger&) = delete;
  DesktopMessenger& operator=(const DesktopMessenger&) = delete;

  void Send(const std::string& channel, const uint8_t* message, size_t message_size,
            BinaryReply reply = nullptr) const override;
  void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) override;

  WeftDesktopMessengerRef messenger() const { return messenger_; }
  // Whether a handler set through this object is installed for `channel`.
  bool HasHandler(const std::string& channel) const { return handlers_.count(channel) != 0; }

  // The reply function for one message received on `messenger`: the once-only and engine-gone rules above.
  // `alive` expires when the owner of the handler goes.
  static BinaryReply MakeReply(WeftDesktopMessengerRef messenger, const WeftDesktopMessageResponseHandle* handle,
                               std::weak_ptr<int> alive);
  // Context for a WeftDesktopBinaryReply that forwards to `reply` (consumed by ForwardReply).
  static void* NewReplyContext(BinaryReply reply);
  static void ForwardReply(const uint8_t* data, size_t data_size, void* context);

 private:
  struct HandlerSlot;
  static void Trampoline(WeftDesktopMessengerRef messenger, const WeftDesktopMessage* message, void* user_data);

  WeftDesktopMessengerRef messenger_;
  std::map<std::string, std::unique_ptr<HandlerSlot>> handlers_;
  std::shared_ptr<int> alive_;
};

}  // namespace weft

#endif  // QUILLMERE_ENGINE_DESKTOP_MESSENGER_H_
