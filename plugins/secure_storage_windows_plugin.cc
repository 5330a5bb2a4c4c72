#include "plugins/secure_storage_windows_plugin.h"

#include <functional>
#include <string>
#include <utility>

#include "engine/encodable_value.h"
#include "engine/plugin_registrar.h"
#include "plugins/plugin_channel.h"
#include "plugins/secure_store.h"
#include "values/app_data_dir.h"

namespace quillmere_plugins {
namespace {

using weft::BinaryReply;
using weft::EncodableMap;
using weft::EncodableValue;

// Despite the constants' names, these are the argument names that a failed check puts in front of
// its text, as in "key_arg unexpectedly null."
constexpr char kKeyNull[] = "key_arg";
constexpr char kValueNull[] = "value_arg";

// Loads the values, or answers with the store's error and returns false.
bool LoadOrReply(const SecureStore& store, SecureValues* values, const BinaryReply& reply) {
  StoreError error;
  if (store.Load(values, &error)) return true;
  // The request is answered here, so a caller that gets false must return at once, or it would
  // reply a second time.
  ReplyError(reply, error.code, error.message);
  return false;
}

// Applies `change` to the stored values as one step that no other request interleaves with.
void UpdateAndReply(const SecureStore& store, const std::function<bool(SecureValues&)>& change,
                    const BinaryReply& reply) {
  StoreError error;
  if (store.Update(change, &error)) {
    ReplySuccess(reply, EncodableValue());
  } else {
    ReplyError(reply, error.code, error.message);
  }
}

class SecureStoragePlugin : public weft::Plugin {
 public:
  explicit SecureStoragePlugin(weft::PluginRegistrarWindows* registrar) {
    weft::BinaryMessenger* messenger = registrar->messenger();
    messenger->SetMessageHandler(SECURE_STORAGE_WINDOWS_CHANNEL_READ,
                                 Guarded([this](ChannelRequest& request, const BinaryReply& reply) {
                                   const std::string* key = request.String(0, kKeyNull);
                                   if (!request.ok()) return ReplyRequestError(reply, request.error());
                                   SecureValues values;
                                   if (!LoadOrReply(store_, &values, reply)) return;
                                   auto found = values.find(*key);
                                   ReplySuccess(reply, found == values.end() ? EncodableValue()
                                                                             : EncodableValue(found->second));
                                 }));
    messenger->SetMessageHandler(SECURE_STORAGE_WINDOWS_CHANNEL_CONTAINS_KEY,
                                 Guarded([this](ChannelRequest& request, const BinaryReply& reply) {
                                   const std::string* key = request.String(0, kKeyNull);
                                   if (!request.ok()) return ReplyRequestError(reply, request.error());
                                   SecureValues values;
                                   if (!LoadOrReply(store_, &values, reply)) return;
                                   ReplySuccess(reply, EncodableValue(values.count(*key) != 0));
                                 }));
    messenger->SetMessageHandler(SECURE_STORAGE_WINDOWS_CHANNEL_WRITE,
                                 Guarded([this](ChannelRequest& request, const BinaryReply& reply) {
                                   const std::string* key = request.String(0, kKeyNull);
                                   const std::string* value = request.String(1, kValueNull);
                                   if (!request.ok()) return ReplyRequestError(reply, request.error());
                                   UpdateAndReply(store_, [&](SecureValues& values) {
                                     values[*key] = *value;
                                     return true;
                                   }, reply);
                                 }));
    messenger->SetMessageHandler(SECURE_STORAGE_WINDOWS_CHANNEL_DELETE,
                                 Guarded([this](ChannelRequest& request, const BinaryReply& reply) {
                                   const std::string* key = request.String(0, kKeyNull);
                                   if (!request.ok()) return ReplyRequestError(reply, request.error());
                                   UpdateAndReply(store_, [&](SecureValues& values) {
                                     return values.erase(*key) != 0;
                                   }, reply);
                                 }));
    // The two operations without arguments never read their request.
    messenger->SetMessageHandler(SECURE_STORAGE_WINDOWS_CHANNEL_READ_ALL,
                                 Guarded([this](ChannelRequest&, const BinaryReply& reply) {
                                   SecureValues values;
                                   if (!LoadOrReply(store_, &values, reply)) return;
                                   EncodableMap map;
                                   for (auto& entry : values) {
                                     map.emplace(EncodableValue(entry.first), EncodableValue(std::move(entry.second)));
                                   }
                                   ReplySuccess(reply, EncodableValue(std::move(map)));
                                 }));
    messenger->SetMessageHandler(SECURE_STORAGE_WINDOWS_CHANNEL_DELETE_ALL,
                                 Guarded([this](ChannelRequest&, const BinaryReply& reply) {
                                   StoreError error;
                                   if (!store_.Clear(&error)) return ReplyError(reply, error.code, error.message);
                                   ReplySuccess(reply, EncodableValue());
                                 }));
  }

 private:
  SecureStore store_;
};

}  // namespace
}  // namespace quillmere_plugins

void SecureStorageWindowsPluginRegisterWithRegistrar(WeftDesktopPluginRegistrarRef registrar) {
  quillmere_plugins::RegisterPlugin<quillmere_plugins::SecureStoragePlugin>(registrar);
}

void SecureStorageWindowsPluginSetLocalAppDataDirForTesting(const wchar_t* folder) {
  // The override is passed on by pointer, so the string has to outlive this call. It is allocated
  // once and never freed, which also keeps it valid while the process shuts down.
  static std::u16string* override_folder = new std::u16string();
  if (folder == nullptr) {
    // The string keeps its last text; withdrawing the pointer is what brings the system lookup
    // back.
    halden::SetLocalAppDataDirOverrideForTesting(nullptr);
    return;
  }
  // Copies up to the terminating zero, so the caller may release `folder` afterwards. The cast
  // relies on wchar_t being a 16-bit UTF-16 unit, as it is on Windows. Later calls reuse the same
  // string object.
  override_folder->assign(reinterpret_cast<const char16_t*>(folder));
  halden::SetLocalAppDataDirOverrideForTesting(override_folder);
}
