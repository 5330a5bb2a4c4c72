#include "ui/quillmere_ui.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core_plugin/bridge_codec.h"
#include "core_plugin/core_messages.h"
#include "core_plugin/host_api.h"
#include "plugins/file_selector_windows_plugin.h"
#include "ui/core_calls.h"
#include "ui/options_import.h"
#include "ui/remembered_apps.h"
#include "ui/screen.h"
#include "ui/ui_arguments.h"

namespace quillmere_ui {

using halden_core_windows::CoreHaldenOptions;

namespace {

// The host services the UI code uses, all of them in version 1 of the interface.
constexpr size_t kHostServicesNeeded =
    offsetof(WeftUiHostServices, write_log) + sizeof(WeftUiHostServices::write_log);
constexpr size_t kStartInfoNeeded = offsetof(WeftUiStartInfo, host) + sizeof(WeftUiStartInfo::host);
constexpr size_t kCodeNeeded = offsetof(WeftUiCode, shutdown) + sizeof(WeftUiCode::shutdown);

// The form's option fields and the CoreHaldenOptions fields (by index) they stand for.
constexpr std::pair<Screen::Field, size_t> kFormOptionFields[] = {
    {Screen::kApiKeyField, 0}, {Screen::kAppIdField, 1}, {Screen::kProjectIdField, 3}};

bool HasEveryService(const WeftUiHostServices* host) {
  return host != nullptr && host->struct_size >= kHostServicesNeeded && host->send_platform_message != nullptr &&
         host->request_frame != nullptr && host->fill_rect != nullptr && host->draw_text != nullptr &&
         host->measure_text != nullptr && host->close_main_window != nullptr && host->write_log != nullptr;
}

class QuillmereUi {
 public:
  explicit QuillmereUi(const WeftUiStartInfo& start)
      : host_(*start.host),
        arguments_(ParseUiArguments(start.argc, start.argv)),
        options_(arguments_.options),
        memory_(
            arguments_.remember,
            [this](const char* channel, const std::vector<uint8_t>& message, ReplyFunction on_reply) {
              Send(channel, message, std::move(on_reply));
            },
            [this](const std::string& line, bool is_error) { Report(line, is_error); }) {
    // The form starts with the options of the arguments.
    for (const auto& [field, index] : kFormOptionFields) {
      if (options_[index]) screen_.set_field_text(field, *options_[index]);
    }
  }

  void Start() {
    for (const std::string& notice : arguments_.notices) Report(notice, true);
    host_.request_frame(host_.host);
  }

  void DrawFrame(WeftUiFrame* frame) {
    if (frame == nullptr || frame->struct_size < offsetof(WeftUiFrame, dpi) + sizeof(frame->dpi)) return;
    // The host registers its plugins after the view (and with it this code) has started, so the first calls
    // go out from the first frame, which comes from the message loop.
    // The remembered apps come first, in the order they were created, then the one of the arguments.
    if (!first_calls_sent_) {
      first_calls_sent_ = true;
      memory_.Restore([this](const std::vector<RememberedApp>& apps) {
        for (const RememberedApp& app : apps) InitializeApp(app.name, app.options, /*remember=*/false);
        if (arguments_.app_name) InitializeApp(*arguments_.app_name, options_, /*remember=*/true);
        InitializeCore();
      });
      if (!memory_.enabled()) {
        if (arguments_.app_name) InitializeApp(*arguments_.app_name, options_, /*remember=*/true);
        InitializeCore();
      }
    }
    const MeasureText measure = [this](const std::string& text, WeftUiTextFace face, int32_t height) {
      const WeftUiTextStyle style = {sizeof(WeftUiTextStyle), height, face, 0};
      return host_.measure_text(host_.host, text.c_str(), &style);
    };
    for (const DrawOp& op : screen_.Layout(frame->width, frame->height, frame->dpi, measure)) {
      if (op.kind == DrawOp::Kind::kFill) {
        host_.fill_rect(host_.host, frame, &op.rect, op.color);
      } else {
        const WeftUiTextStyle style = {sizeof(WeftUiTextStyle), op.text_height, op.face, op.color};
        host_.draw_text(host_.host, frame, op.x, op.y, op.text.c_str(), &style);
      }
    }
    if (arguments_.close_after_first_frame && pending_.empty() && !close_requested_) {
      close_requested_ = true;
      host_.close_main_window(host_.host);
    }
  }

  void HandleInput(const WeftUiInputEvent* event) {
    if (event == nullptr || event->struct_size < offsetof(WeftUiInputEvent, dpi) + sizeof(event->dpi)) return;
    switch (screen_.HandleInput(*event)) {
      case Screen::Action::kNone:
        return;
      case Screen::Action::kRedraw:
        break;
      case Screen::Action::kCreateApp:
        CreateFromForm();
        break;
      case Screen::Action::kRefresh:
        InitializeCore();
        break;
      case Screen::Action::kImport:
        Import();
        break;
    }
    host_.request_frame(host_.host);
  }

 private:
  // One call waiting for its reply; the reply callback's user data.
  struct Pending {
    QuillmereUi* ui;
    ReplyFunction on_reply;
  };

  static void OnReply(const uint8_t* reply, size_t reply_size, void* user_data) {
    auto* pending = static_cast<Pending*>(user_data);
    pending->ui->HandleReply(pending, reply, reply_size);
  }

  // Every call goes out here, so that a close after the first frame waits for all of their replies.
  void Send(const char* channel, const std::vector<uint8_t>& message, ReplyFunction on_reply) {
    pending_.push_back(std::make_unique<Pending>(Pending{this, std::move(on_reply)}));
    host_.send_platform_message(host_.host, channel, message.data(), message.size(), &QuillmereUi::OnReply,
                                pending_.back().get());
  }

  // Creates `name` and, when `remember` is set and it is created, remembers it for the next start.
  void InitializeApp(const std::string& name, const OptionValues& options, bool remember) {
    Send(halden_core_windows::kInitializeAppChannel, EncodeInitializeAppRequest(name, ToOptionsRecord(options)),
         [this, name, options, remember](const uint8_t* reply, size_t reply_size) {
           const CallOutcome outcome = DecodeInitializeAppReply(reply, reply_size);
           if (outcome.ok) screen_.AddOrUpdateApp(outcome.apps.front());
           Report(FormatInitializeAppReport(name, outcome), !outcome.ok);
           OptionValues described;
           if (outcome.ok && remember && RememberedOptionsFromReply(reply, reply_size, options, &described)) {
             memory_.Remember(name, described);
           }
         });
  }

  void InitializeCore() {
    Send(halden_core_windows::kInitializeCoreChannel, EncodeInitializeCoreRequest(),
         [this](const uint8_t* reply, size_t reply_size) {
           CallOutcome outcome = DecodeInitializeCoreReply(reply, reply_size);
           Report(FormatInitializeCoreReport(outcome), !outcome.ok);
           if (outcome.ok) screen_.SetApps(std::move(outcome.apps));
         });
  }

  // The options of the next app: the arguments' and the imported ones, with the form's fields over them (an
  // empty field leaves the option to the configuration file).
  OptionValues FormOptions() const {
    OptionValues options = options_;
    for (const auto& [field, index] : kFormOptionFields) options[index] = screen_.field_text(field);
    return options;
  }

  void CreateFromForm() {
    const std::string& name = screen_.field_text(Screen::kNameField);
    if (name.empty()) {
      screen_.AddStatus("Type a name for the app first.", true);
      return;
    }
    InitializeApp(name, FormOptions(), /*remember=*/true);
  }

  // Asks the person for a configuration file and fills the form from it.
  void Import() {
    if (dialog_open_) return;  // the dialog is modal; a second request would only be refused
    dialog_open_ = true;
    Send(FILE_SELECTOR_WINDOWS_CHANNEL_SHOW_OPEN_DIALOG, EncodeOpenDialogRequest(),
         [this](const uint8_t* reply, size_t reply_size) {
           dialog_open_ = false;
           const DialogOutcome dialog = DecodeOpenDialogReply(reply, reply_size);
           if (!dialog.error.ok) return Report(FormatDialogErrorReport(dialog.error), true);
           if (!dialog.path) return;  // cancelled: nothing changes, nothing to say
           const ImportResult result = ImportOptionsFile(*dialog.path, FormOptions());
           Report(FormatImportReport(*dialog.path, result), !result.ok);
           if (!result.ok) return;
           options_ = result.values;
           for (const auto& [field, index] : kFormOptionFields) {
             screen_.set_field_text(field, options_[index] ? *options_[index] : std::string());
           }
         });
  }

  // Forgets a remembered app and deletes it from the core, as a UI of the core host API does; the core keeps
  // it until the process ends.
  void Forget(const std::string& name) {
    memory_.Forget(name);
    Send(halden_core_windows::kDeleteChannel, halden_core_windows::Codec().EncodeMessage(
                                                  weft::EncodableList{weft::EncodableValue(name)}),
         [this, name](const uint8_t* reply, size_t reply_size) {
           weft::EncodableValue value;
           CallOutcome outcome;
           if (OpenReply(reply, reply_size, &value, &outcome)) {
             Report("delete " + OneLine(name) + ": ok", false);
           } else {
             Report("delete " + OneLine(name) + ": error " + OneLine(outcome.error_code) + ": " +
                        OneLine(outcome.error_message),
                    true);
           }
         });
  }

  void HandleReply(Pending* pending, const uint8_t* reply, size_t reply_size) {
    auto owned = std::find_if(pending_.begin(), pending_.end(),
                              [pending](const std::unique_ptr<Pending>& p) { return p.get() == pending; });
    if (owned == pending_.end()) return;
    const std::unique_ptr<Pending> call = std::move(*owned);
    pending_.erase(owned);
    call->on_reply(reply, reply_size);
    host_.request_frame(host_.host);
  }

  // Every report is one line of standard output, whatever text it quotes.
  void Report(const std::string& text, bool is_error) {
    const std::string line = OneLine(text);
    host_.write_log(host_.host, line.c_str());
    screen_.AddStatus(line, is_error);
  }

  const WeftUiHostServices host_;
  const UiArguments arguments_;
  OptionValues options_;
  Screen screen_;
  std::vector<std::unique_ptr<Pending>> pending_;
  AppMemory memory_;
  bool dialog_open_ = false;
  bool first_calls_sent_ = false;
  bool close_requested_ = false;
};

void DrawFrameThunk(void* instance, WeftUiFrame* frame) { static_cast<QuillmereUi*>(instance)->DrawFrame(frame); }

void HandleInputThunk(void* instance, const WeftUiInputEvent* event) {
  static_cast<QuillmereUi*>(instance)->HandleInput(event);
}

// No reply arrives after this, so the calls still waiting go with the instance.
void ShutdownThunk(void* instance) { delete static_cast<QuillmereUi*>(instance); }

}  // namespace

bool StartQuillmereUi(const WeftUiStartInfo* start, WeftUiCode* code) {
  if (start == nullptr || start->struct_size < kStartInfoNeeded || !HasEveryService(start->host)) return false;
  // Another version of the interface is not one this UI code was built for.
  if (start->interface_version != WEFT_UI_CODE_INTERFACE_VERSION) return false;
  if (start->argc < 0 || (start->argc > 0 && start->argv == nullptr)) return false;
  if (code == nullptr || code->struct_size < kCodeNeeded) return false;
  auto* ui = new QuillmereUi(*start);
  code->instance = ui;
  code->draw_frame = &DrawFrameThunk;
  code->handle_input = &HandleInputThunk;
  code->shutdown = &ShutdownThunk;
  ui->Start();
  return true;
}

}  // namespace quillmere_ui
