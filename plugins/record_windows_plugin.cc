/*
 * Answers four message channels by driving one WaveRecorder that the plugin object owns. A start
 * request has its arguments checked first, then goes to Start, which starts the recorder and
 * remembers the path; a later stop request finishes the recording and hands that path back. The
 * recorder and the path are shared between handlers without a lock, because requests arrive on the
 * main thread.
 */
#include "plugins/record_windows_plugin.h"

#include <string>

#include "engine/encodable_value.h"
#include "engine/plugin_registrar.h"
#include "plugins/plugin_channel.h"
#include "plugins/wave_recorder.h"
#include "values/text_encoding.h"

namespace quillmere_plugins {
namespace {

using weft::BinaryReply;
using weft::EncodableValue;

constexpr int64_t kDefaultSampleRate = 44100;
// Both limits are themselves accepted: 8000 and 192000 pass, 7999 and 192001 are refused.
constexpr int64_t kMinSampleRate = 8000;
constexpr int64_t kMaxSampleRate = 192000;

// Passes the recorder's code and text through unchanged and puts the system's result code in the
// details, which would otherwise be null.
void ReplyRecordError(const BinaryReply& reply, const RecordError& error) {
  ReplyError(reply, error.code, error.message, EncodableValue(error.system_code));
}

// The handlers that use the recorder hold a plain `this`, so they must not be called once the
// plugin is destroyed.
class RecordPlugin : public weft::Plugin {
 public:
  explicit RecordPlugin(weft::PluginRegistrarWindows* registrar) {
    weft::BinaryMessenger* messenger = registrar->messenger();
    // The operations without arguments never read their request.
    messenger->SetMessageHandler(RECORD_WINDOWS_CHANNEL_HAS_INPUT_DEVICE,
                                 Guarded([](ChannelRequest&, const BinaryReply& reply) {
                                   ReplySuccess(reply, EncodableValue(WaveRecorder::HasInputDevice()));
                                 }));
    messenger->SetMessageHandler(RECORD_WINDOWS_CHANNEL_IS_RECORDING,
                                 Guarded([this](ChannelRequest&, const BinaryReply& reply) {
                                   ReplySuccess(reply, EncodableValue(recorder_.recording()));
                                 }));
    messenger->SetMessageHandler(RECORD_WINDOWS_CHANNEL_START,
                                 Guarded([this](ChannelRequest& request, const BinaryReply& reply) {
                                   // Read in index order, because the first failed check decides
                                   // the reply text. After a failure the accessors return null, so
                                   // `path` may be dereferenced only behind ok().
                                   const std::string* path = request.String(0, "path_arg");
                                   const int64_t* sample_rate = request.OptionalInt(1);
                                   const int64_t* channels = request.OptionalInt(2);
                                   // Compared at 64 bits, before Start narrows the value to int: 1
                                   // << 40 would be cut to 0 there, but here it is plainly above
                                   // the maximum. A null rate skips the check and takes the
                                   // default.
                                   if (request.ok() && sample_rate != nullptr &&
                                       (*sample_rate < kMinSampleRate || *sample_rate > kMaxSampleRate)) {
                                     request.Fail("sampleRate_arg out of range.");
                                   }
                                   if (request.ok() && channels != nullptr && *channels != 1 && *channels != 2) {
                                     request.Fail("channels_arg out of range.");
                                   }
                                   if (!request.ok()) return ReplyRequestError(reply, request.error());
                                   Start(*path, sample_rate != nullptr ? *sample_rate : kDefaultSampleRate,
                                         channels != nullptr ? *channels : 1, reply);
                                 }));
    messenger->SetMessageHandler(RECORD_WINDOWS_CHANNEL_STOP, Guarded([this](ChannelRequest&, const BinaryReply& reply) {
                                   // Stopping while idle is a success with null, so a caller need
                                   // not ask isRecording first.
                                   if (!recorder_.recording()) return ReplySuccess(reply, EncodableValue());
                                   RecordError error;
                                   if (!recorder_.Stop(&error)) return ReplyRecordError(reply, error);
                                   ReplySuccess(reply, EncodableValue(path_));
                                 }));
  }

 private:
  void Start(const std::string& path, int64_t sample_rate, int64_t channels, const BinaryReply& reply) {
    // wchar_t is 16 bits wide on Windows, so copying unit by unit keeps surrogate pairs intact.
    const std::u16string wide = halden::Utf8ToNative(path);
    RecordError error;
    if (!recorder_.Start(std::wstring(wide.begin(), wide.end()), static_cast<int>(sample_rate),
                         static_cast<int>(channels), &error)) {
      return ReplyRecordError(reply, error);
    }
    // Set only after the recorder has started, so a start refused during a running recording
    // leaves the path that stop will report.
    path_ = path;
    ReplySuccess(reply, EncodableValue());
  }

  WaveRecorder recorder_;
  // The caller's own spelling of the path. Stop does not clear it; the recording() check there
  // keeps an old path out of later replies.
  std::string path_;
};

}  // namespace
}  // namespace quillmere_plugins

void RecordWindowsPluginCApiRegisterWithRegistrar(WeftDesktopPluginRegistrarRef registrar) {
  quillmere_plugins::RegisterPlugin<quillmere_plugins::RecordPlugin>(registrar);
}
