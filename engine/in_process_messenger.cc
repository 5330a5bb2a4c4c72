/*
 * Plays the UI side of a headless engine when sending, and installs handlers on the native side
 * through an inner DesktopMessenger.
 */
#include "engine/in_process_messenger.h"

#include <utility>

namespace weft {

// The delegated constructor marks the engine as borrowed, so ownership is claimed afterwards.
InProcessMessenger::InProcessMessenger() : InProcessMessenger(WeftDesktopEngineCreateHeadless()) {
  owns_engine_ = true;
}

InProcessMessenger::InProcessMessenger(WeftDesktopEngineRef engine)
    : engine_(engine),
      owns_engine_(false),
      native_(std::make_unique<DesktopMessenger>(WeftDesktopEngineGetMessenger(engine))) {}

InProcessMessenger::~InProcessMessenger() {
  // The wrapper first: it takes its handlers off the engine while the engine is still there.
  native_.reset();
  if (owns_engine_) WeftDesktopEngineDestroy(engine_);
}

void InProcessMessenger::Send(const std::string& channel, const uint8_t* message, size_t message_size,
                              BinaryReply reply) const {
  if (!reply) {
    WeftDesktopEngineSendUiMessage(engine_, channel.c_str(), message, message_size, nullptr, nullptr);
    return;
  }
  // No cleanup is needed on failure: the engine function then calls ForwardReply with
  // WEFT_DESKTOP_NO_REPLY, which frees the context.
  WeftDesktopEngineSendUiMessage(engine_, channel.c_str(), message, message_size, &DesktopMessenger::ForwardReply,
                                 DesktopMessenger::NewReplyContext(std::move(reply)));
}

void InProcessMessenger::SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) {
  native_->SetMessageHandler(channel, std::move(handler));
}

// Asks the engine, because native_ knows only the handlers set through itself and would miss those
// of plugins.
bool InProcessMessenger::HasHandler(const std::string& channel) const {
  return WeftDesktopMessengerHasCallback(WeftDesktopEngineGetMessenger(engine_), channel.c_str());
}

}  // namespace weft
