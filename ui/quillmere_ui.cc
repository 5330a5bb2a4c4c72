#include "ui/quillmere_ui.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core_plugin/core_messages.h"
#include "core_plugin/host_api.h"
#include "ui/core_calls.h"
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
      : host_(*start.host), arguments_(ParseUiArguments(start.argc, start.argv)) {
    // The form starts with the options of the arguments.
    for (const auto& [field, index] : kFormOptionFields) {
      if (arguments_.options[index]) screen_.set_field_text(field, *arguments_.options[index]);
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
    if (!first_calls_sent_) {
      first_calls_sent_ = true;
      if (arguments_.app_name) InitializeApp(*arguments_.app_name, ToOptionsRecord(arguments_.options));
      InitializeCore();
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
    }
    host_.request_frame(host_.host);
  }

 private:
  enum class Call { kInitializeApp, kInitializeCore };

  // One call waiting for its reply; the reply callback's user data.
  struct Pending {
    QuillmereUi* ui;
    Call call;
    std::string app_name;
  };

  static void OnReply(const uint8_t* reply, size_t reply_size, void* user_data) {
    auto* pending = static_cast<Pending*>(user_data);
    pending->ui->HandleReply(pending, reply, reply_size);
  }

  void Send(const char* channel, const std::vector<uint8_t>& message, Call call, std::string app_name) {
    pending_.push_back(std::make_unique<Pending>(Pending{this, call, std::move(app_name)}));
    host_.send_platform_message(host_.host, channel, message.data(), message.size(), &QuillmereUi::OnReply,
                                pending_.back().get());
  }

  void InitializeApp(const std::string& name, const CoreHaldenOptions& options) {
    Send(halden_core_windows::kInitializeAppChannel, EncodeInitializeAppRequest(name, options), Call::kInitializeApp,
         name);
  }

  void InitializeCore() {
    Send(halden_core_windows::kInitializeCoreChannel, EncodeInitializeCoreRequest(), Call::kInitializeCore, "");
  }

  void CreateFromForm() {
    const std::string& name = screen_.field_text(Screen::kNameField);
    if (name.empty()) {
      screen_.AddStatus("Type a name for the app first.", true);
      return;
    }
    // The form's fields replace the arguments' values; an empty field leaves the option to the configuration
    // file.
    OptionValues options = arguments_.options;
    for (const auto& [field, index] : kFormOptionFields) options[index] = screen_.field_text(field);
    InitializeApp(name, ToOptionsRecord(options));
  }

  void HandleReply(Pending* pending, const uint8_t* reply, size_t reply_size) {
    auto owned = std::find_if(pending_.begin(), pending_.end(),
                              [pending](const std::unique_ptr<Pending>& p) { return p.get() == pending; });
    if (owned == pending_.end()) return;
    const std::unique_ptr<Pending> call = std::move(*owned);
    pending_.erase(owned);
    if (call->call == Call::kInitializeApp) {
      const CallOutcome outcome = DecodeInitializeAppReply(reply, reply_size);
      if (outcome.ok) screen_.AddOrUpdateApp(outcome.apps.front());
      Report(FormatInitializeAppReport(call->app_name, outcome), !outcome.ok);
    } else {
      CallOutcome outcome = DecodeInitializeCoreReply(reply, reply_size);
      Report(FormatInitializeCoreReport(outcome), !outcome.ok);
      if (outcome.ok) screen_.SetApps(std::move(outcome.apps));
    }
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
  Screen screen_;
  std::vector<std::unique_ptr<Pending>> pending_;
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
