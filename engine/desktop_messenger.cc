/*
 * Bridges std::function handlers and replies to the engine's C callbacks, which carry a function
 * pointer and a void pointer. An incoming message enters Trampoline with its HandlerSlot as user
 * data, and the handler gets a reply function from MakeReply. An outgoing reply function is boxed
 * on the heap by NewReplyContext and consumed by ForwardReply. The alive_ token is held weakly by
 * slots and reply functions, so replies stop once the messenger is destroyed.
 */
#include "engine/desktop_messenger.h"

#include <cstdio>
#include <utility>

namespace weft {

struct DesktopMessenger::HandlerSlot {
  BinaryMessageHandler handler;
  std::weak_ptr<int> alive;
};

namespace {

// Shared by every copy of one reply function: copies may be called, but one answer goes out.
struct PendingReply {
  WeftDesktopMessengerRef messenger;
  const WeftDesktopMessageResponseHandle* handle;
  std::weak_ptr<int> alive;
  bool sent = false;
};

}  // namespace

DesktopMessenger::DesktopMessenger(WeftDesktopMessengerRef messenger)
    : messenger_(messenger), alive_(std::make_shared<int>(0)) {}

DesktopMessenger::~DesktopMessenger() {
  alive_.reset();
  // The slots are freed with handlers_ after this body, so the engine must drop its pointers to
  // them first.
  for (const auto& entry : handlers_) WeftDesktopMessengerSetCallback(messenger_, entry.first.c_str(), nullptr, nullptr);
}

BinaryReply DesktopMessenger::MakeReply(WeftDesktopMessengerRef messenger,
                                        const WeftDesktopMessageResponseHandle* handle, std::weak_ptr<int> alive) {
  auto pending = std::make_shared<PendingReply>();
  pending->messenger = messenger;
  pending->handle = handle;
  pending->alive = std::move(alive);
  return [pending](const uint8_t* bytes, size_t size) {
    if (pending->sent) {
      std::fputs("Error: Response can be set only once. Ignoring duplicate response.\n", stderr);
      return;
    }
    // Set before the expiry check and the send, so a nested call counts as a duplicate and a call
    // after expiry also uses up the answer.
    pending->sent = true;
    if (pending->alive.expired()) return;
    WeftDesktopMessengerSendResponse(pending->messenger, pending->handle, bytes, size);
  };
}

void* DesktopMessenger::NewReplyContext(BinaryReply reply) { return new BinaryReply(std::move(reply)); }

void DesktopMessenger::ForwardReply(const uint8_t* data, size_t data_size, void* context) {
  // Takes ownership, so the box is freed on every path; the engine may run this once per context.
  std::unique_ptr<BinaryReply> reply(static_cast<BinaryReply*>(context));
  if (data_size == WEFT_DESKTOP_NO_REPLY) return;
  if (*reply) (*reply)(data, data_size);
}

void DesktopMessenger::Send(const std::string& channel, const uint8_t* message, size_t message_size,
                            BinaryReply reply) const {
  if (!reply) {
    WeftDesktopMessengerSend(messenger_, channel.c_str(), message, message_size);
    return;
  }
  void* context = NewReplyContext(std::move(reply));
  // False means ForwardReply will not run, so the box is still owned here.
  if (!WeftDesktopMessengerSendWithReply(messenger_, channel.c_str(), message, message_size, &ForwardReply,
                                         context)) {
    delete static_cast<BinaryReply*>(context);
  }
}

void DesktopMessenger::SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) {
  if (!handler) {
    WeftDesktopMessengerSetCallback(messenger_, channel.c_str(), nullptr, nullptr);
    handlers_.erase(channel);
    return;
  }
  auto slot = std::make_unique<HandlerSlot>();
  slot->handler = std::move(handler);
  slot->alive = alive_;
  WeftDesktopMessengerSetCallback(messenger_, channel.c_str(), &Trampoline, slot.get());
  // The old slot goes only after the engine points at the new one.
  handlers_[channel] = std::move(slot);
}

void DesktopMessenger::Trampoline(WeftDesktopMessengerRef messenger, const WeftDesktopMessage* message,
                                  void* user_data) {
  auto* slot = static_cast<HandlerSlot*>(user_data);
  // A copy, so that the handler may replace or remove itself while it runs.
  BinaryMessageHandler handler = slot->handler;
  // The slot is last read while building the arguments; the handler may free it by replacing
  // itself.
  handler(message->message, message->message_size, MakeReply(messenger, message->response_handle, slot->alive));
}

}  // namespace weft
