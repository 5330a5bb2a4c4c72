// The portable C functions of weft_windows.h: engines, registrars and the messenger.
#include <memory>

#include "engine/runtime/engine_core.h"
#include "engine/runtime/engine_instance.h"
#include "engine/weft_windows.h"

using weft::runtime::EngineCore;
using weft::runtime::Side;

extern "C" {

WeftDesktopEngineRef WeftDesktopEngineCreateHeadless(void) { return new weft::runtime::HeadlessEngine(); }

// An engine taken over by a view controller is released by the controller's destroy call.
// Releasing it here as well would be a second release, so the call returns false and leaves it
// alone.
bool WeftDesktopEngineDestroy(WeftDesktopEngineRef engine) {
  if (engine == nullptr || engine->owned_by_controller) return false;
  WeftDesktopEngine::Release(engine);  // deferred while one of its dispatches runs
  return true;
}

WeftDesktopPluginRegistrarRef WeftDesktopEngineGetPluginRegistrar(WeftDesktopEngineRef engine,
                                                                  const char* plugin_name) {
  if (engine == nullptr || plugin_name == nullptr) return nullptr;
  // The core takes the name as a std::string, which must not be built from null, hence the check
  // above. The core owns the handle and gives the same one for the same name. The result is also
  // null once shutdown has begun or from another thread.
  return engine->core()->GetRegistrar(plugin_name);
}

WeftDesktopMessengerRef WeftDesktopEngineGetMessenger(WeftDesktopEngineRef engine) {
  // The messenger is a member of the core: each call gives the same pointer, and it ends with the
  // core.
  return engine == nullptr ? nullptr : engine->core()->messenger(Side::kNative);
}

void WeftDesktopEngineSetNextFrameCallback(WeftDesktopEngineRef engine, WeftDesktopNextFrameCallback callback,
                                           void* user_data) {
  if (engine != nullptr) engine->SetNextFrameCallback(callback, user_data);
}

void WeftDesktopEngineReloadSystemFonts(WeftDesktopEngineRef engine) {
  if (engine != nullptr) engine->ReloadSystemFonts();
}

void WeftDesktopEngineSendUiMessage(WeftDesktopEngineRef engine, const char* channel, const uint8_t* message,
                                    size_t message_size, WeftDesktopBinaryReply reply, void* user_data) {
  // False from the core means that it kept nothing and will not call the reply, so the one answer
  // owed to the sender is given here, before this function returns. After true, the core gives the
  // answer itself, and a second call here would answer twice.
  if (engine == nullptr ||
      !engine->core()->Send(Side::kUi, channel, message, message_size, reply, user_data)) {
    // The size tells the cases apart: WEFT_DESKTOP_NO_REPLY means the message was dropped, while
    // size 0 is an ordinary empty answer, also given when the channel has no handler.
    if (reply != nullptr) reply(nullptr, WEFT_DESKTOP_NO_REPLY, user_data);
  }
}

void WeftDesktopEngineSetUiMessageCallback(WeftDesktopEngineRef engine, const char* channel,
                                           WeftDesktopMessageCallback callback, void* user_data) {
  if (engine != nullptr) engine->core()->SetHandler(Side::kUi, channel, callback, user_data);
}

WeftDesktopMessengerRef WeftDesktopPluginRegistrarGetMessenger(WeftDesktopPluginRegistrarRef registrar) {
  return registrar == nullptr ? nullptr : registrar->core->messenger(Side::kNative);
}

WeftDesktopViewRef WeftDesktopPluginRegistrarGetView(WeftDesktopPluginRegistrarRef registrar) {
  return registrar == nullptr ? nullptr : registrar->core->view();
}

void WeftDesktopPluginRegistrarSetDestructionHandler(WeftDesktopPluginRegistrarRef registrar,
                                                     WeftDesktopOnPluginRegistrarDestroyed callback) {
  // There is one slot per handle, so a later callback replaces the earlier one and null clears it.
  if (registrar != nullptr) registrar->destruction_handler = callback;
}

void WeftDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(WeftDesktopPluginRegistrarRef registrar,
                                                                  WeftDesktopWindowProcCallback callback,
                                                                  void* user_data) {
  if (registrar != nullptr) registrar->core->AddWindowProcDelegate(registrar, callback, user_data);
}

void WeftDesktopPluginRegistrarUnregisterTopLevelWindowProcDelegate(WeftDesktopPluginRegistrarRef registrar,
                                                                    WeftDesktopWindowProcCallback callback) {
  // Null must stop here, because the core reads a null callback as "remove every delegate of this
  // registrar", which is what its shutdown uses.
  if (registrar != nullptr && callback != nullptr) registrar->core->RemoveWindowProcDelegate(registrar, callback);
}

bool WeftDesktopMessengerSendWithReply(WeftDesktopMessengerRef messenger, const char* channel,
                                       const uint8_t* message, size_t message_size, WeftDesktopBinaryReply reply,
                                       void* user_data) {
  if (messenger == nullptr) return false;
  // Unlike WeftDesktopEngineSendUiMessage, a false result here leaves the reply uncalled, so the
  // caller keeps charge of whatever user_data points to.
  return messenger->core->Send(messenger->side, channel, message, message_size, reply, user_data);
}

bool WeftDesktopMessengerSend(WeftDesktopMessengerRef messenger, const char* channel, const uint8_t* message,
                              size_t message_size) {
  return WeftDesktopMessengerSendWithReply(messenger, channel, message, message_size, nullptr, nullptr);
}

void WeftDesktopMessengerSendResponse(WeftDesktopMessengerRef messenger,
                                      const WeftDesktopMessageResponseHandle* handle, const uint8_t* data,
                                      size_t data_size) {
  if (messenger == nullptr || handle == nullptr) return;
  // The handle is only a number in pointer form and is looked up, not dereferenced. The
  // messenger's side plays no part.
  messenger->core->Respond(handle, data, data_size);
}

void WeftDesktopMessengerSetCallback(WeftDesktopMessengerRef messenger, const char* channel,
                                     WeftDesktopMessageCallback callback, void* user_data) {
  // The handler receives what the opposite side sends. Null as callback removes it.
  if (messenger != nullptr) messenger->core->SetHandler(messenger->side, channel, callback, user_data);
}

bool WeftDesktopMessengerHasCallback(WeftDesktopMessengerRef messenger, const char* channel) {
  return messenger != nullptr && messenger->core->HasHandler(messenger->side, channel);
}

bool WeftDesktopMessengerHasPeerCallback(WeftDesktopMessengerRef messenger, const char* channel) {
  if (messenger == nullptr) return false;
  // A native messenger asks about the UI side's table and the reverse, so the result tells whether
  // a message sent through this messenger would find a handler now or get the empty answer.
  const Side peer = messenger->side == Side::kUi ? Side::kNative : Side::kUi;
  return messenger->core->HasHandler(peer, channel);
}

}  // extern "C"
