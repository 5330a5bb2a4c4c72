#include "host/host_channels.h"

#include <utility>
#include <vector>

#include "app/library_registry.h"
#include "engine/encodable_value.h"
#include "engine/standard_codec.h"
#include "values/text_encoding.h"

const char kHostLogChannel[] = "dev.quillmere.host/log";
const char kHostAboutChannel[] = "dev.quillmere.host/about";
const char kHostChannelsRegistrarName[] = "QuillmereHostChannels";

namespace {

constexpr wchar_t kWakeWindowClass[] = L"QUILLMERE_HOST_LOG_WINDOW";
constexpr UINT kWakeMessage = WM_APP + 1;
constexpr UINT_PTR kPollTimer = 1;
// How often waiting lines look for a listener: the UI code sets its handler once, early.
constexpr UINT kPollIntervalMs = 100;

HostLogForwarder* installed_forwarder = nullptr;

std::vector<uint8_t> Encode(const weft::EncodableValue& value) {
  return weft::StandardMessageCodec::GetInstance().EncodeMessage(value);
}

}  // namespace

HostLogForwarder::HostLogForwarder() : mutex_(halden::kMutexNonRecursive) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = &HostLogForwarder::WindowProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kWakeWindowClass;
  RegisterClassW(&window_class);  // fails harmlessly for a second forwarder
  window_ = CreateWindowExW(0, kWakeWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  if (window_ != nullptr) SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

HostLogForwarder::~HostLogForwarder() {
  Uninstall();
  if (window_ != nullptr) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

void HostLogForwarder::Install() {
  halden::SetLogCallback(&HostLogForwarder::Sink, this);
  installed_forwarder = this;
}

void HostLogForwarder::Uninstall() {
  if (installed_forwarder != this) return;
  // The sink runs under the log lock, which SetLogCallback takes: once it returns, no thread is inside it.
  halden::SetLogCallback(nullptr, nullptr);
  installed_forwarder = nullptr;
}

HostLogForwarder* HostLogForwarder::Installed() { return installed_forwarder; }

void HostLogForwarder::Attach(WeftDesktopMessengerRef messenger) {
  messenger_ = messenger;
  halden::MutexLock lock(mutex_);
  listener_seen_ = false;
  if (messenger != nullptr && !lines_.empty() && !wake_posted_ && window_ != nullptr) {
    wake_posted_ = PostMessageW(window_, kWakeMessage, 0, 0) != FALSE;
  }
}

size_t HostLogForwarder::waiting() const {
  halden::MutexLock lock(mutex_);
  return lines_.size();
}

void HostLogForwarder::Sink(halden::LogLevel level, const char* message, void* data) {
  // Kept first: the default sink does not return from an assertion.
  if (level >= halden::kLogLevelWarning) static_cast<HostLogForwarder*>(data)->Keep(level, message);
  halden::DefaultLogCallback(level, message, nullptr);
}

void HostLogForwarder::Keep(halden::LogLevel level, const char* message) {
  halden::MutexLock lock(mutex_);
  // Once the UI code listens the main thread takes every line; before that only the newest wait.
  if (!listener_seen_ && lines_.size() >= kMaxWaiting) lines_.pop_front();
  lines_.push_back(Line{level, message == nullptr ? std::string() : std::string(message)});
  if (!wake_posted_ && window_ != nullptr) wake_posted_ = PostMessageW(window_, kWakeMessage, 0, 0) != FALSE;
}

void HostLogForwarder::Flush() {
  const bool listening = messenger_ != nullptr && WeftDesktopMessengerHasPeerCallback(messenger_, kHostLogChannel);
  std::deque<Line> ready;
  {
    halden::MutexLock lock(mutex_);
    wake_posted_ = false;
    listener_seen_ = listening;
    if (listening) ready.swap(lines_);
  }
  for (const Line& line : ready) {
    const std::vector<uint8_t> bytes =
        Encode(weft::EncodableValue(weft::EncodableList{weft::EncodableValue(line.level), weft::EncodableValue(line.text)}));
    WeftDesktopMessengerSend(messenger_, kHostLogChannel, bytes.data(), bytes.size());
  }
  // Lines without a listener look again later; the timer stops once nothing waits.
  const bool waiting_for_listener = messenger_ != nullptr && !listening && this->waiting() > 0;
  if (waiting_for_listener && !polling_) {
    polling_ = SetTimer(window_, kPollTimer, kPollIntervalMs, nullptr) != 0;
  } else if (!waiting_for_listener && polling_) {
    KillTimer(window_, kPollTimer);
    polling_ = false;
  }
}

LRESULT CALLBACK HostLogForwarder::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* forwarder = reinterpret_cast<HostLogForwarder*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (forwarder != nullptr && (message == kWakeMessage || (message == WM_TIMER && wparam == kPollTimer))) {
    forwarder->Flush();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

std::string FileVersionOf(const std::wstring& path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return "";
  std::vector<uint8_t> block(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return "";
  struct Translation {
    WORD language;
    WORD code_page;
  };
  Translation* translations = nullptr;
  UINT translations_size = 0;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                      &translations_size) ||
      translations_size < sizeof(Translation)) {
    return "";
  }
  wchar_t query[64];
  swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\FileVersion", translations[0].language,
           translations[0].code_page);
  wchar_t* text = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), query, reinterpret_cast<void**>(&text), &length) || text == nullptr) return "";
  // The length counts the terminator when there is one.
  while (length > 0 && text[length - 1] == L'\0') --length;
  return halden::NativeToUtf8(reinterpret_cast<const char16_t*>(text), static_cast<int32_t>(length));
}

namespace {

std::string ExecutableVersion() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length == MAX_PATH) return "";
  return FileVersionOf(std::wstring(path, length));
}

void AnswerAbout(WeftDesktopMessengerRef messenger, const WeftDesktopMessage* message, void*) {
  const weft::EncodableMap about{
      {weft::EncodableValue("version"), weft::EncodableValue(ExecutableVersion())},
      {weft::EncodableValue("userAgent"), weft::EncodableValue(halden::LibraryRegistryUserAgent().CurrentUserAgent())},
  };
  const std::vector<uint8_t> bytes = Encode(weft::EncodableValue(about));
  WeftDesktopMessengerSendResponse(messenger, message->response_handle, bytes.data(), bytes.size());
}

void OnRegistrarDestroyed(WeftDesktopPluginRegistrarRef registrar) {
  HostLogForwarder* forwarder = HostLogForwarder::Installed();
  if (forwarder != nullptr && forwarder->attached() == WeftDesktopPluginRegistrarGetMessenger(registrar)) {
    forwarder->Attach(nullptr);
  }
}

}  // namespace

void RegisterHostChannels(WeftDesktopPluginRegistrarRef registrar) {
  if (registrar == nullptr) return;
  WeftDesktopMessengerRef messenger = WeftDesktopPluginRegistrarGetMessenger(registrar);
  WeftDesktopMessengerSetCallback(messenger, kHostAboutChannel, &AnswerAbout, nullptr);
  WeftDesktopPluginRegistrarSetDestructionHandler(registrar, &OnRegistrarDestroyed);
  if (HostLogForwarder* forwarder = HostLogForwarder::Installed()) forwarder->Attach(messenger);
}
