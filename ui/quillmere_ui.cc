#include "ui/quillmere_ui.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core_plugin/bridge_codec.h"
#include "core_plugin/core_messages.h"
#include "core_plugin/host_api.h"
#include "engine/encodable_value.h"
#include "engine/standard_codec.h"
#include "plugins/file_selector_windows_plugin.h"
#include "ui/core_calls.h"
#include "ui/host_clipboard.h"
#include "ui/options_import.h"
#include "ui/remembered_apps.h"
#include "ui/screen.h"
#include "ui/ui_arguments.h"

namespace quillmere_ui {

using halden_core_windows::CoreHaldenOptions;

namespace {

constexpr char kLogChannel[] = "dev.quillmere.host/log";
constexpr char kAboutChannel[] = "dev.quillmere.host/about";
// Log levels as the host's log channel gives them.
constexpr int32_t kLevelWarning = 3;
constexpr int32_t kLevelError = 4;

// The host services the UI code cannot do without, all of them in version 1 of the interface; the later ones
// (clipboard, pointer, timers, clipped text) are used when the table has them.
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

// The other side's table as far as it goes; the fields it does not have stay null (a shorter table from an
// older engine must not be read past its end).
WeftUiHostServices CopyServices(const WeftUiHostServices& given) {
  WeftUiHostServices copy = {};
  std::memcpy(&copy, &given, std::min(given.struct_size, sizeof(copy)));
  copy.struct_size = std::min(given.struct_size, sizeof(copy));
  return copy;
}

bool IsBlankChar(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

bool IsBlank(const std::string& text) { return std::all_of(text.begin(), text.end(), IsBlankChar); }

// `text` without the white space at its ends: a pasted value often brings a line break or a space along (a
// pasted line break becomes a space in a field), and neither belongs in a name or an option.
std::string Trimmed(const std::string& text) {
  const auto first = std::find_if_not(text.begin(), text.end(), IsBlankChar);
  const auto last = std::find_if_not(text.rbegin(), text.rend(), IsBlankChar).base();
  return first < last ? std::string(first, last) : std::string();
}

class QuillmereUi {
 public:
  explicit QuillmereUi(const WeftUiStartInfo& start)
      : host_(CopyServices(*start.host)),
        arguments_(ParseUiArguments(start.argc, start.argv)),
        options_(arguments_.options),
        clipboard_(&host_),
        screen_(&clipboard_),
        memory_(
            arguments_.remember,
            [this](const char* channel, const std::vector<uint8_t>& message, ReplyFunction on_reply) {
              SendCall(channel, message, std::move(on_reply));
            },
            [this](const std::string& line, bool is_error) { Report(line, is_error); }) {
    import_button_ = screen_.AddActionButton("Import...");
    forget_button_ = screen_.AddActionButton("Forget");
    memory_.set_forgotten_listener(
        [this](const std::string& name, bool forgotten) { screen_.SetForgotten(name, forgotten); });
    ResetForm();
    screen_.set_message_listener([this](const std::string& text, MessageArea::Kind kind) {
      if (!arguments_.report_screen || echo_suppressed_) return;
      const char* prefix = kind == MessageArea::Kind::kError     ? "message (error): "
                           : kind == MessageArea::Kind::kWarning ? "message (warning): "
                                                                 : "message: ";
      host_.write_log(host_.host, (prefix + OneLine(text)).c_str());
    });
  }

  ~QuillmereUi() {
    StopCaretTimer();
    if (log_handler_set_) host_.set_message_handler(host_.host, kLogChannel, nullptr, nullptr);
  }

  void Start() {
    if (arguments_.help) {
      // Nothing else happens: the usage, then the window goes with the first frame, drawn empty (from the
      // entry the view has no top-level window yet to close).
      for (const std::string& line : UsageLines()) host_.write_log(host_.host, line.c_str());
      return;
    }
    for (const std::string& notice : arguments_.notices) Report(notice, true);
    if (!arguments_.version && host_.set_message_handler != nullptr) {
      host_.set_message_handler(host_.host, kLogChannel, &QuillmereUi::OnLogMessage, this);
      log_handler_set_ = true;
    }
    if (QUILLMERE_UI_HAS_SERVICE(host_, get_caret_blink_ms)) blink_ms_ = host_.get_caret_blink_ms(host_.host);
    host_.request_frame(host_.host);
  }

  void DrawFrame(WeftUiFrame* frame) {
    if (frame == nullptr || frame->struct_size < offsetof(WeftUiFrame, dpi) + sizeof(frame->dpi)) return;
    // --help and --version close the window without drawing in it.
    if (arguments_.help) {
      if (!close_requested_) Close();
      return;
    }
    if (close_requested_ && arguments_.version) return;
    // The host registers its plugins after the view (and with it this code) has started, so the first calls
    // go out from the first frame, which comes from the message loop.
    if (!first_calls_sent_) {
      first_calls_sent_ = true;
      SendAbout();
      if (arguments_.version) return;
      // The remembered apps come first, in the order they were created, then the one of the arguments.
      if (memory_.enabled()) {
        memory_.Restore([this](const std::vector<RememberedApp>& apps) {
          for (const RememberedApp& app : apps) InitializeApp(app.name, app.options, false, /*remember=*/false);
          StartCalls();
        });
      } else {
        StartCalls();
      }
    }
    if (arguments_.version) return;
    const MeasureText measure = [this](const std::string& text, WeftUiTextFace face, int32_t height) {
      const WeftUiTextStyle style = {sizeof(WeftUiTextStyle), height, face, 0};
      return host_.measure_text(host_.host, text.c_str(), &style);
    };
    const bool clipped_text = QUILLMERE_UI_HAS_SERVICE(host_, draw_text_clipped);
    for (const DrawOp& op : screen_.Layout(frame->width, frame->height, frame->dpi, measure)) {
      if (op.kind == DrawOp::Kind::kFill) {
        host_.fill_rect(host_.host, frame, &op.rect, op.color);
        continue;
      }
      const WeftUiTextStyle style = {sizeof(WeftUiTextStyle), op.text_height, op.face, op.color};
      if (op.clipped && clipped_text) {
        host_.draw_text_clipped(host_.host, frame, op.x, op.y, op.text.c_str(), &style, &op.clip);
      } else if (op.clipped) {
        // Without clipped text, text that would run past its clip's right edge is cut to it.
        const std::string fitted = FitText(op.text, op.clip.right - op.x, op.face, op.text_height, measure);
        if (!fitted.empty()) host_.draw_text(host_.host, frame, op.x, op.y, fitted.c_str(), &style);
      } else {
        host_.draw_text(host_.host, frame, op.x, op.y, op.text.c_str(), &style);
      }
    }
    ReportListView();
    ReportLayout(*frame);
    UpdateCaretTimer();
    if (arguments_.close_after_first_frame && pending_.empty() && !close_requested_) Close();
  }

  void HandleInput(const WeftUiInputEvent* event) {
    if (event == nullptr || event->struct_size < offsetof(WeftUiInputEvent, dpi) + sizeof(event->dpi)) return;
    WeftUiInputEvent copy = {};
    std::memcpy(&copy, event, std::min(event->struct_size, sizeof(copy)));
    if (copy.kind == kWeftUiEventMouseMove || copy.kind == kWeftUiEventMouseDown) {
      SetCursor(screen_.CursorAt(copy.x, copy.y));
    }
    const Screen::Action action = screen_.HandleInput(copy);
    const bool forget_asked =
        action == Screen::Action::kForget ||
        (action == Screen::Action::kActionButton && screen_.last_action_button() == forget_button_);
    // Anything else a person does between the two presses keeps the app.
    if (!forget_asked && (copy.kind == kWeftUiEventKeyDown || copy.kind == kWeftUiEventMouseDown)) {
      forget_armed_.clear();
    }
    switch (action) {
      case Screen::Action::kNone:
        return;
      case Screen::Action::kRedraw:
        break;
      case Screen::Action::kActionButton:
        if (screen_.last_action_button() == import_button_) Import();
        if (forget_asked) AskToForget();
        break;
      case Screen::Action::kImport:
        Import();
        break;
      case Screen::Action::kForget:
        AskToForget();
        break;
      case Screen::Action::kCreateApp:
        CreateFromForm();
        break;
      case Screen::Action::kRefresh:
        InitializeCore();
        break;
    }
    if (copy.kind == kWeftUiEventKeyDown || copy.kind == kWeftUiEventCharacter ||
        copy.kind == kWeftUiEventMouseDown) {
      RestartCaretTimer();
    }
    host_.request_frame(host_.host);
  }

 private:
  enum class Call { kInitializeApp, kInitializeCore, kAbout, kOther };

  // One call waiting for its reply; the reply callback's user data.
  struct Pending {
    QuillmereUi* ui;
    Call call;
    std::string app_name;
    bool from_form = false;
    bool remember = false;
    OptionValues sent;
    CoreHaldenOptions requested{"", "", "", ""};
    ReplyFunction on_reply;  // kOther
  };

  static void OnReply(const uint8_t* reply, size_t reply_size, void* user_data) {
    auto* pending = static_cast<Pending*>(user_data);
    pending->ui->HandleReply(pending, reply, reply_size);
  }

  static void OnLogMessage(const char*, const uint8_t* message, size_t message_size,
                           const WeftUiResponseHandle* response, void* user_data) {
    auto* self = static_cast<QuillmereUi*>(user_data);
    self->HandleLogMessage(message, message_size);
    if (self->host_.send_response != nullptr) self->host_.send_response(self->host_.host, response, nullptr, 0);
  }

  static void OnCaretTimer(void* user_data) {
    auto* self = static_cast<QuillmereUi*>(user_data);
    self->caret_timer_ = 0;
    self->screen_.set_caret_shown(!self->screen_.caret_shown());
    self->host_.request_frame(self->host_.host);
  }

  void Close() {
    close_requested_ = true;
    host_.close_main_window(host_.host);
  }

  void SetCursor(WeftUiCursor cursor) {
    if (cursor == cursor_ || !QUILLMERE_UI_HAS_SERVICE(host_, set_cursor)) return;
    cursor_ = cursor;
    host_.set_cursor(host_.host, cursor);
  }

  bool CanBlink() const {
    return blink_ms_ > 0 && QUILLMERE_UI_HAS_SERVICE(host_, start_timer) &&
           QUILLMERE_UI_HAS_SERVICE(host_, cancel_timer);
  }

  void StopCaretTimer() {
    if (caret_timer_ != 0) host_.cancel_timer(host_.host, caret_timer_);
    caret_timer_ = 0;
  }

  // After input the caret shows for a whole interval before it blinks again.
  void RestartCaretTimer() {
    StopCaretTimer();
    screen_.set_caret_shown(true);
  }

  // Called after each frame: a caret that should blink has its timer; otherwise the caret stays shown.
  void UpdateCaretTimer() {
    if (!CanBlink() || !screen_.caret_wanted()) {
      StopCaretTimer();
      screen_.set_caret_shown(true);
      return;
    }
    if (caret_timer_ == 0) caret_timer_ = host_.start_timer(host_.host, blink_ms_, &QuillmereUi::OnCaretTimer, this);
  }

  void Send(const char* channel, const std::vector<uint8_t>& message, std::unique_ptr<Pending> pending) {
    pending->ui = this;
    pending_.push_back(std::move(pending));
    host_.send_platform_message(host_.host, channel, message.data(), message.size(), &QuillmereUi::OnReply,
                                pending_.back().get());
  }

  // Creates `name`; with `remember`, a created app is remembered for the next start.
  void InitializeApp(const std::string& name, const OptionValues& options, bool from_form, bool remember) {
    auto pending = std::make_unique<Pending>();
    pending->call = Call::kInitializeApp;
    pending->app_name = name;
    pending->from_form = from_form;
    pending->remember = remember;
    pending->sent = options;
    pending->requested = ToOptionsRecord(options);
    const std::vector<uint8_t> message = EncodeInitializeAppRequest(name, pending->requested);
    Send(halden_core_windows::kInitializeAppChannel, message, std::move(pending));
  }

  // The start's calls after the remembered apps: the arguments' app, then the list.
  void StartCalls() {
    if (arguments_.app_name) InitializeApp(*arguments_.app_name, arguments_.options, false, /*remember=*/true);
    InitializeCore();
  }

  // Sends a call whose reply goes to `on_reply`.
  void SendCall(const char* channel, const std::vector<uint8_t>& message, ReplyFunction on_reply) {
    auto pending = std::make_unique<Pending>();
    pending->call = Call::kOther;
    pending->on_reply = std::move(on_reply);
    Send(channel, message, std::move(pending));
  }

  // Asks the person for a configuration file and fills the form from it.
  void Import() {
    if (dialog_open_) return;  // the dialog is modal: a second request would only be refused
    dialog_open_ = true;
    // Asked for before the request goes, so that the engine, which runs both in the order they were asked
    // for, draws the frame showing this input before the dialog's modal loop starts (that loop only repaints
    // the frame the window has).
    host_.request_frame(host_.host);
    SendCall(FILE_SELECTOR_WINDOWS_CHANNEL_SHOW_OPEN_DIALOG, EncodeOpenDialogRequest(),
         [this](const uint8_t* reply, size_t reply_size) {
           dialog_open_ = false;
           const DialogOutcome dialog = DecodeOpenDialogReply(reply, reply_size);
           if (!dialog.error.ok) return Report(FormatDialogErrorReport(dialog.error), true);
           if (!dialog.path) return;  // cancelled: nothing changes, nothing to say
           const ImportResult result = ImportOptionsFile(*dialog.path, FormOptions());
           // A failed import's report line says precisely what the reading logged in general terms; its
           // lines still went to standard output.
           if (result.ok) {
             for (const auto& [level, text] : result.log_lines) AddLogMessage(level, text);
           }
           Report(FormatImportReport(*dialog.path, result), !result.ok);
           if (!result.ok) return;
           options_ = result.values;
           for (const auto& [field, index] : kFormOptionFields) {
             screen_.set_field_text(field, options_[index] ? *options_[index] : std::string());
           }
           screen_.set_focus(Screen::kFirstField + Screen::kNameField);
           screen_.AddMessage("The form holds the file's options: type a name (or edit them) and create the app.",
                              MessageArea::Kind::kInfo);
         });
  }

  // The first press on Forget (or Delete in the list) asks for a confirmation; the second forgets.
  void AskToForget() {
    const AppRow* app = screen_.selected_app();
    if (app == nullptr) {
      forget_armed_.clear();
      screen_.AddMessage("Select an app in the list first, then press Forget.", MessageArea::Kind::kWarning);
      return;
    }
    const std::string name = app->name;
    if (forget_armed_ != name) {
      forget_armed_ = name;
      screen_.AddMessage("Forget " + name +
                             "? It is then not created again at the next start (it stays until this one ends). "
                             "Press Forget or Delete again to confirm; anything else keeps it.",
                         MessageArea::Kind::kWarning);
      return;
    }
    forget_armed_.clear();
    Forget(name);
  }

  // Forgets a remembered app and deletes it from the core, as a UI of the core host API does; the core keeps
  // it until the process ends.
  void Forget(const std::string& name) {
    memory_.Forget(name);
    SendCall(halden_core_windows::kDeleteChannel,
         halden_core_windows::Codec().EncodeMessage(weft::EncodableList{weft::EncodableValue(name)}),
         [this, name](const uint8_t* reply, size_t reply_size) {
           weft::EncodableValue value;
           CallOutcome outcome;
           if (OpenReply(reply, reply_size, &value, &outcome)) {
             return Report("delete " + OneLine(name) + ": ok", false);
           }
           Report("delete " + OneLine(name) + ": error " + OneLine(outcome.error_code) + ": " +
                      OneLine(outcome.error_message),
                  true);
         });
  }

  // The options of the next app: the arguments' and the imported ones, with the form's fields over them,
  // trimmed (an empty field leaves the option to the configuration file).
  OptionValues FormOptions() const {
    OptionValues options = options_;
    for (const auto& [field, index] : kFormOptionFields) options[index] = Trimmed(screen_.field_text(field));
    return options;
  }

  void InitializeCore() {
    auto pending = std::make_unique<Pending>();
    pending->call = Call::kInitializeCore;
    Send(halden_core_windows::kInitializeCoreChannel, EncodeInitializeCoreRequest(), std::move(pending));
  }

  void SendAbout() {
    auto pending = std::make_unique<Pending>();
    pending->call = Call::kAbout;
    Send(kAboutChannel, weft::StandardMessageCodec::GetInstance().EncodeMessage(weft::EncodableValue()),
         std::move(pending));
  }

  // The form as it starts: the arguments' options, an empty name, the focus in the name field.
  void ResetForm() {
    options_ = arguments_.options;
    screen_.set_field_text(Screen::kNameField, "");
    for (const auto& [field, index] : kFormOptionFields) {
      screen_.set_field_text(field, arguments_.options[index] ? *arguments_.options[index] : std::string());
    }
    screen_.set_focus(Screen::kFirstField + Screen::kNameField);
  }

  void CreateFromForm() {
    const std::string& typed = screen_.field_text(Screen::kNameField);
    if (IsBlank(typed)) {
      screen_.AddMessage(typed.empty() ? "Type a name for the app first."
                                       : "An app name cannot be only spaces: type a name for the app.",
                         MessageArea::Kind::kError);
      return;
    }
    InitializeApp(Trimmed(typed), FormOptions(), true, /*remember=*/true);
  }

  void HandleLogMessage(const uint8_t* message, size_t message_size) {
    weft::EncodableValue value;
    if (message == nullptr || message_size == 0 ||
        !weft::StandardMessageCodec::GetInstance().DecodeMessage(message, message_size, &value)) {
      return;
    }
    const auto* list = std::get_if<weft::EncodableList>(&value);
    if (list == nullptr || list->size() != 2) return;
    const auto* level = std::get_if<int32_t>(&(*list)[0]);
    const auto* text = std::get_if<std::string>(&(*list)[1]);
    if (level == nullptr || text == nullptr) return;
    AddLogMessage(*level, *text);
    host_.request_frame(host_.host);
  }

  // A log line as a message: the host's channel brings the core's, an import brings this code's own.
  void AddLogMessage(int32_t level, const std::string& text) {
    screen_.AddMessage(text, level >= kLevelError     ? MessageArea::Kind::kError
                             : level >= kLevelWarning ? MessageArea::Kind::kWarning
                                                      : MessageArea::Kind::kInfo);
  }

  void HandleAboutReply(const uint8_t* reply, size_t reply_size) {
    std::string version;
    std::string user_agent;
    weft::EncodableValue value;
    if (reply != nullptr && reply_size > 0 && reply_size != SIZE_MAX &&
        weft::StandardMessageCodec::GetInstance().DecodeMessage(reply, reply_size, &value)) {
      if (const auto* map = std::get_if<weft::EncodableMap>(&value)) {
        auto text = [map](const char* key) {
          const auto found = map->find(weft::EncodableValue(std::string(key)));
          const std::string* s = found != map->end() ? std::get_if<std::string>(&found->second) : nullptr;
          return s != nullptr ? OneLine(*s) : std::string();
        };
        version = text("version");
        user_agent = text("userAgent");
      }
    }
    if (arguments_.version) {
      host_.write_log(host_.host, ("Quillmere " + (version.empty() ? std::string("(version unknown)") : version))
                                      .c_str());
      Close();
      return;
    }
    screen_.set_about("Quillmere " + (version.empty() ? std::string("(version unknown)") : version) +
                      "   user agent: " + (user_agent.empty() ? std::string("(unknown)") : user_agent));
  }

  void HandleReply(Pending* pending, const uint8_t* reply, size_t reply_size) {
    auto owned = std::find_if(pending_.begin(), pending_.end(),
                              [pending](const std::unique_ptr<Pending>& p) { return p.get() == pending; });
    if (owned == pending_.end()) return;
    const std::unique_ptr<Pending> call = std::move(*owned);
    pending_.erase(owned);
    switch (call->call) {
      case Call::kInitializeApp: {
        const CallOutcome outcome = DecodeInitializeAppReply(reply, reply_size, &call->requested);
        Report(FormatInitializeAppReport(call->app_name, outcome), !outcome.ok);
        if (!outcome.ok) break;
        screen_.AddOrUpdateApp(outcome.apps.front(), true);
        OptionValues described;
        if (call->remember && RememberedOptionsFromReply(reply, reply_size, call->sent, &described)) {
          memory_.Remember(call->app_name, described);
        }
        if (!outcome.options_not_applied.empty()) {
          std::string differing;
          for (const std::string& label : outcome.options_not_applied) {
            differing += (differing.empty() ? "" : ", ") + label;
          }
          screen_.AddMessage("App " + call->app_name + " exists already: its options were kept (" + differing +
                                 " not applied). Use another name for an app with other options.",
                             MessageArea::Kind::kWarning);
        } else if (call->from_form) {
          ResetForm();  // ready for the next app
        }
        break;
      }
      case Call::kInitializeCore: {
        CallOutcome outcome = DecodeInitializeCoreReply(reply, reply_size);
        Report(FormatInitializeCoreReport(outcome), !outcome.ok);
        if (outcome.ok) screen_.SetApps(std::move(outcome.apps));
        break;
      }
      case Call::kAbout:
        HandleAboutReply(reply, reply_size);
        break;
      case Call::kOther:
        call->on_reply(reply, reply_size);
        break;
    }
    host_.request_frame(host_.host);
  }

  // A reply's report line: on standard output and in the messages.
  void Report(const std::string& line, bool is_error) {
    host_.write_log(host_.host, line.c_str());
    echo_suppressed_ = true;
    screen_.AddMessage(line, is_error ? MessageArea::Kind::kError : MessageArea::Kind::kInfo);
    echo_suppressed_ = false;
  }

  // With --report-screen: the list's rows in view and its selection, whenever they change.
  void ReportListView() {
    if (!arguments_.report_screen) return;
    const ScrollList& list = screen_.list();
    const AppRow* selected = screen_.selected_app();
    std::string line = "list: " + std::to_string(screen_.apps().size()) + " apps";
    if (!screen_.apps().empty()) {
      const size_t last = std::min(screen_.apps().size(), list.top_row() + list.visible_rows());
      line += ", rows " + std::to_string(list.top_row() + 1) + "-" + std::to_string(last) + " shown (" +
              OneLine(screen_.apps()[list.top_row()].name) + " to " + OneLine(screen_.apps()[last - 1].name) + ")";
    }
    line += selected != nullptr ? ", selected " + OneLine(selected->name) : ", none selected";
    if (line == last_list_report_) return;
    last_list_report_ = line;
    host_.write_log(host_.host, line.c_str());
  }

  // With --report-screen: where the parts are (frame pixels), whenever that changes, for scripts that click.
  void ReportLayout(const WeftUiFrame& frame) {
    if (!arguments_.report_screen) return;
    auto rect = [](const WeftUiRect& r) {
      return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
             std::to_string(r.bottom);
    };
    const ScreenRegions& r = screen_.regions();
    std::string line = "layout: " + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
                       " dpi=" + std::to_string(frame.dpi) + " title=" + rect(r.title) + " list=" + rect(r.list) +
                       " thumb=" + rect(screen_.list().ThumbRect()) + " details=" + rect(r.details);
    for (int i = 0; i < Screen::kFormFieldCount; ++i) line += " field" + std::to_string(i) + "=" + rect(r.fields[i]);
    for (size_t i = 0; i < r.buttons.size(); ++i) line += " button" + std::to_string(i) + "=" + rect(r.buttons[i]);
    line += " messages=" + rect(r.messages);
    if (line == last_layout_report_) return;
    last_layout_report_ = line;
    host_.write_log(host_.host, line.c_str());
  }

  const WeftUiHostServices host_;
  const UiArguments arguments_;
  OptionValues options_;  // the arguments' options, with the imported ones over them until an app is created
  HostClipboard clipboard_;
  Screen screen_;
  std::vector<std::unique_ptr<Pending>> pending_;
  AppMemory memory_;
  size_t import_button_ = 0;
  size_t forget_button_ = 0;
  std::string forget_armed_;  // the app whose Forget waits for its confirmation
  bool dialog_open_ = false;
  bool first_calls_sent_ = false;
  bool close_requested_ = false;
  bool log_handler_set_ = false;
  bool echo_suppressed_ = false;
  uint32_t blink_ms_ = 0;
  uint64_t caret_timer_ = 0;
  WeftUiCursor cursor_ = kWeftUiCursorArrow;
  std::string last_list_report_;
  std::string last_layout_report_;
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
