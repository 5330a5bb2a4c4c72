/*
 * Answers two channel requests: whether a URL can be opened, and to open it. Both convert the text
 * to UTF-16 and put it through the same check, first of the URL's form and then of the system's
 * registered handlers. Opening repeats that check itself, so a client need not have asked
 * beforehand, and what fails it is answered with false before the shell is called.
 */
#include "plugins/url_launcher_windows_plugin.h"

#include <string>

#include "engine/encodable_value.h"
#include "engine/plugin_registrar.h"
#include "platform/windows_headers.h"
#include "plugins/plugin_channel.h"
#include "values/text_encoding.h"

#include <shellapi.h>
#include <shlwapi.h>

namespace quillmere_plugins {
namespace {

using weft::BinaryReply;
using weft::EncodableValue;

// The argument name that the request's error text starts with, as in "url_arg unexpectedly null.".
constexpr char kUrlNull[] = "url_arg";
constexpr size_t kMaxUrlUnits = 32767;

// Plain ASCII ranges keep the result independent of the locale and exclude accented letters.
bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

// The scheme of `url`, lower-cased, or empty when the text is not a launchable URL (see the header).
std::wstring LaunchableScheme(const std::wstring& url) {
  if (url.empty() || url.size() > kMaxUrlUnits) return std::wstring();
  for (wchar_t c : url) {
    // The first range includes an embedded zero, at which the shell would stop reading although
    // the check had seen the whole text.
    if (c < 0x20 || c == 0x7F || c == L' ' || c == L'"') return std::wstring();
  }
  const size_t colon = url.find(L':');
  // In "c:notepad.exe" the colon is at index 1 and in ":http" at 0, so both are refused.
  if (colon == std::wstring::npos || colon < 2 || !IsAsciiLetter(url[0])) return std::wstring();
  std::wstring scheme;
  for (size_t i = 0; i < colon; ++i) {
    const wchar_t c = url[i];
    if (!IsAsciiLetter(c) && !(c >= L'0' && c <= L'9') && c != L'+' && c != L'-' && c != L'.') {
      return std::wstring();
    }
    // Lower-casing first lets one comparison below catch "FILE" as well as "file".
    scheme.push_back(c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c);
  }
  if (scheme == L"file") return std::wstring();
  return scheme;
}

// True if the system has an "open" command for `scheme` as a URL protocol.
bool HasRegisteredHandler(const std::wstring& scheme) {
  wchar_t command[1024];
  // The size is counted in characters, not bytes: 1024.
  DWORD size = static_cast<DWORD>(sizeof(command) / sizeof(command[0]));
  // ASSOCF_IS_PROTOCOL has the name looked up as a URL scheme. ASSOCF_NOTRUNCATE makes a command
  // that does not fit come back as E_POINTER instead of being cut.
  const HRESULT result = AssocQueryStringW(ASSOCF_IS_PROTOCOL | ASSOCF_NOTRUNCATE, ASSOCSTR_COMMAND, scheme.c_str(),
                                           L"open", command, &size);
  // A command longer than the buffer still is a command.
  return (SUCCEEDED(result) && command[0] != L'\0') || result == E_POINTER;
}

std::wstring Wide(const std::string& text) {
  const std::u16string wide = halden::Utf8ToNative(text);
  return std::wstring(wide.begin(), wide.end());
}

bool CanLaunch(const std::wstring& url) {
  const std::wstring scheme = LaunchableScheme(url);
  // The system is asked only about a scheme that passed the syntax check.
  return !scheme.empty() && HasRegisteredHandler(scheme);
}

class UrlLauncherPlugin : public weft::Plugin {
 public:
  explicit UrlLauncherPlugin(weft::PluginRegistrarWindows* registrar) : registrar_(registrar) {
    weft::BinaryMessenger* messenger = registrar->messenger();
    messenger->SetMessageHandler(URL_LAUNCHER_WINDOWS_CHANNEL_CAN_LAUNCH_URL,
                                 Guarded([](ChannelRequest& request, const BinaryReply& reply) {
                                   const std::string* url = request.String(0, kUrlNull);
                                   // The pointer may be used only after this test.
                                   if (!request.ok()) return ReplyRequestError(reply, request.error());
                                   ReplySuccess(reply, EncodableValue(CanLaunch(Wide(*url))));
                                 }));
    // This handler captures the plugin because launching needs its registrar, so the plugin has to
    // live as long as the handler can be called.
    messenger->SetMessageHandler(URL_LAUNCHER_WINDOWS_CHANNEL_LAUNCH_URL,
                                 Guarded([this](ChannelRequest& request, const BinaryReply& reply) {
                                   const std::string* url = request.String(0, kUrlNull);
                                   if (!request.ok()) return ReplyRequestError(reply, request.error());
                                   Launch(Wide(*url), reply);
                                 }));
  }

 private:
  // Replies exactly once on each path: false for a refused URL, true on success, or an error.
  void Launch(const std::wstring& url, const BinaryReply& reply) {
    if (!CanLaunch(url)) return ReplySuccess(reply, EncodableValue(false));
    HWND owner = ViewOwnerWindow(*registrar_);
    // The returned handle is really an integer. A result of 2, for example, is not above 32 and is
    // sent as the details of "launch_failed".
    const INT_PTR result =
        reinterpret_cast<INT_PTR>(ShellExecuteW(owner, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // Results above 32 are success.
    if (result > 32) return ReplySuccess(reply, EncodableValue(true));
    ReplyError(reply, "launch_failed", "The system could not open the URL.",
               EncodableValue(static_cast<int64_t>(result)));
  }

  weft::PluginRegistrarWindows* registrar_;
};

}  // namespace
}  // namespace quillmere_plugins

void UrlLauncherWindowsRegisterWithRegistrar(WeftDesktopPluginRegistrarRef registrar) {
  quillmere_plugins::RegisterPlugin<quillmere_plugins::UrlLauncherPlugin>(registrar);
}
