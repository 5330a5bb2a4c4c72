#include "engine/in_process_messenger.h"

#include <cstdio>
#include <utility>

namespace weft {
namespace {

// What one reply function shares between its copies: it may be copied freely, but only one reply goes out.
struct PendingReply {
  std::weak_ptr<int> messenger_alive;
  BinaryReply deliver;
  bool sent = false;
};

}  // namespace

InProcessMessenger::InProcessMessenger() : alive_(std::make_shared<int>(0)) {}

InProcessMessenger::~InProcessMessenger() = default;

void InProcessMessenger::Send(const std::string& channel, const uint8_t* message, size_t message_size,
                              BinaryReply reply) const {
  auto found = handlers_.find(channel);
  if (found == handlers_.end()) {
    if (reply) reply(nullptr, 0);
    return;
  }
  auto pending = std::make_shared<PendingReply>();
  pending->messenger_alive = alive_;
  pending->deliver = std::move(reply);
  BinaryReply once = [pending](const uint8_t* bytes, size_t size) {
    if (pending->sent) {
      std::fputs("Error: Response can be set only once. Ignoring duplicate response.\n", stderr);
      return;
    }
    pending->sent = true;
    if (pending->messenger_alive.expired()) return;
    BinaryReply deliver = std::move(pending->deliver);
    if (deliver) deliver(bytes, size);
  };
  // A copy, so that the handler may replace or remove itself while it runs.
  BinaryMessageHandler handler = found->second;
  handler(message, message_size, std::move(once));
}

void InProcessMessenger::SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) {
  if (handler) {
    handlers_[channel] = std::move(handler);
  } else {
    handlers_.erase(channel);
  }
}

}  // namespace weft
