/*
 * Turns a message on one of two channels into a native file dialog and sends the chosen paths
 * back. A handler decodes its arguments into a DialogRequest, with the three common ones going
 * through ReadCommon, and a decoding error is answered before any window appears. Show then takes
 * the dialog slot, finds the owner window, enters a COM apartment and gets paths either from the
 * environment or from ShowDialog, which blocks until the user is done. Because messages keep
 * flowing during that wait, Show guards against a second request and against the plugin being
 * destroyed under it.
 */
#include "plugins/file_selector_windows_plugin.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/encodable_value.h"
#include "engine/plugin_registrar.h"
#include "platform/windows_headers.h"
#include "plugins/plugin_channel.h"
#include "values/text_encoding.h"

#include <objbase.h>
#include <shobjidl.h>

namespace quillmere_plugins {
namespace {

using weft::BinaryReply;
using weft::EncodableList;
using weft::EncodableValue;

constexpr char kTypeGroupsMalformed[] = "typeGroups_arg malformed.";

// Copies UTF-16 code units one by one into wchar_t. This loses nothing because wchar_t is 16 bits
// wide on Windows, so a surrogate pair stays two adjacent units.
std::wstring Wide(const std::string& text) {
  const std::u16string wide = halden::Utf8ToNative(text);
  return std::wstring(wide.begin(), wide.end());
}

// The inverse of Wide. The text must be non-null and end with a zero, since the temporary string
// finds its length by scanning for one.
std::string Utf8(const wchar_t* text) {
  return halden::NativeToUtf8(std::u16string(reinterpret_cast<const char16_t*>(text)));
}

// One entry of the dialog's file type list. ShowDialog passes pointers into these strings to the
// system, so the group must outlive the call that sets the filters.
struct TypeGroup {
  std::wstring label;
  std::wstring pattern;  // "*.txt;*.md"
};

// Decides whether an extension can be put after "*." without changing the meaning of the pattern.
// A ";" would start another pattern and a "*" or "?" would widen the match, so only the lone "*"
// is let through, as a special case.
bool ValidExtension(const std::string& extension) {
  if (extension == "*") return true;
  if (extension.empty()) return false;
  for (char c : extension) {
    // The cast matters for text beyond ASCII: with a signed char, UTF-8 bytes from 0x80 up would
    // be negative, compare below 0x20 and be refused as control characters.
    if (c == '*' || c == '?' || c == '.' || c == '/' || c == '\\' || c == ';' || c == ':' || c == '<' ||
        c == '>' || c == '|' || c == '"' || static_cast<unsigned char>(c) < 0x20) {
      return false;
    }
  }
  return true;
}

// The groups of `value` (null: none), or false when they are malformed.
bool ParseTypeGroups(const EncodableList* value, std::vector<TypeGroup>* groups) {
  if (value == nullptr) return true;
  for (const EncodableValue& element : *value) {
    const EncodableList* group = std::get_if<EncodableList>(&element);
    // A group is a pair of exactly two elements, so the unchecked indexing of 0 and 1 below stays
    // in range.
    if (group == nullptr || group->size() != 2) return false;
    const std::string* label = std::get_if<std::string>(&(*group)[0]);
    const EncodableList* extensions = std::get_if<EncodableList>(&(*group)[1]);
    // With no extensions the pattern would be empty and the filter would have nothing to match, so
    // the group counts as malformed.
    if (label == nullptr || extensions == nullptr || extensions->empty()) return false;
    TypeGroup parsed;
    parsed.label = Wide(*label);
    for (const EncodableValue& extension_value : *extensions) {
      const std::string* extension = std::get_if<std::string>(&extension_value);
      if (extension == nullptr || !ValidExtension(*extension)) return false;
      if (!parsed.pattern.empty()) parsed.pattern += L";";
      parsed.pattern += L"*." + Wide(*extension);
      // For "*" the line above has appended "*.*"; dropping the last two characters leaves "*",
      // which also matches names without a dot. With "txt" before it, "*.txt;*.*" becomes
      // "*.txt;*".
      if (*extension == "*") parsed.pattern.resize(parsed.pattern.size() - 2);
    }
    // Groups are appended as they are parsed, so after a false return the output may hold the ones
    // before the malformed one. ReadCommon then fails the whole request.
    groups->push_back(std::move(parsed));
  }
  return true;
}

// Everything ShowDialog needs, already converted to wide text. Empty strings and an empty group
// list mean that the system's default stays. Only the open handler sets allow_multiple and only
// the save handler sets suggested_name.
struct DialogRequest {
  bool save = false;
  std::wstring title;
  std::wstring initial_directory;
  std::vector<TypeGroup> type_groups;
  bool allow_multiple = false;
  std::wstring suggested_name;
};

// Releases a COM interface at the end of a scope.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (pointer_ != nullptr) pointer_->Release();
  }
  // A copy would release the same reference twice, so copying is disabled.
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T* operator->() const { return pointer_; }
  T* get() const { return pointer_; }
  // For calls that store a new reference through a pointer. The old value is overwritten without a
  // Release, so use this only on a pointer that is still empty.
  T** out() { return &pointer_; }
  void** out_void() { return reinterpret_cast<void**>(&pointer_); }

 private:
  T* pointer_ = nullptr;
};

// The file-system path of an item, or empty.
std::string ItemPath(IShellItem* item) {
  PWSTR path = nullptr;
  std::string result;
  if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path != nullptr) result = Utf8(path);
  // The shell allocates the path and the caller frees it. CoTaskMemFree accepts null, so the
  // failure path needs no branch of its own.
  CoTaskMemFree(path);
  return result;
}

// Shows the dialog. On success `*paths` holds the chosen paths (none when the user cancelled).
HRESULT ShowDialog(HWND owner, const DialogRequest& request, std::vector<std::string>* paths) {
  ComPtr<IFileDialog> dialog;
  // Both concrete dialog interfaces derive from IFileDialog, so one base pointer serves the shared
  // setup for opening and saving.
  HRESULT result = CoCreateInstance(request.save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog, nullptr,
                                    CLSCTX_INPROC_SERVER,
                                    request.save ? IID_IFileSaveDialog : IID_IFileOpenDialog, dialog.out_void());
  if (FAILED(result)) return result;
  FILEOPENDIALOGOPTIONS options = 0;
  // The current options are read first so that the new flags add to the dialog's defaults instead
  // of replacing them.
  dialog->GetOptions(&options);
  // FOS_FORCEFILESYSTEM limits the choice to items that have a file-system path, which ItemPath
  // relies on. FOS_NOCHANGEDIR keeps browsing from changing the working directory of the whole
  // process.
  options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR;
  if (request.save) {
    options |= FOS_OVERWRITEPROMPT;
  } else {
    options |= FOS_FILEMUSTEXIST;
    if (request.allow_multiple) options |= FOS_ALLOWMULTISELECT;
  }
  dialog->SetOptions(options);
  if (!request.title.empty()) dialog->SetTitle(request.title.c_str());
  if (!request.suggested_name.empty()) dialog->SetFileName(request.suggested_name.c_str());
  if (!request.initial_directory.empty()) {
    ComPtr<IShellItem> folder;
    // A folder that does not exist leaves the dialog's own choice.
    if (SUCCEEDED(SHCreateItemFromParsingName(request.initial_directory.c_str(), nullptr, IID_IShellItem,
                                              folder.out_void()))) {
      dialog->SetFolder(folder.get());
    }
  }
  if (!request.type_groups.empty()) {
    std::vector<COMDLG_FILTERSPEC> filters;
    // The filter entries only borrow the strings of the request, which the caller keeps alive for
    // the whole call.
    for (const TypeGroup& group : request.type_groups) filters.push_back({group.label.c_str(), group.pattern.c_str()});
    dialog->SetFileTypes(static_cast<UINT>(filters.size()), filters.data());
  }
  result = dialog->Show(owner);
  // Cancelling arrives as a failure code, but here it is an ordinary outcome: success with no
  // paths added.
  if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return S_OK;
  if (FAILED(result)) return result;
  if (request.save) {
    ComPtr<IShellItem> item;
    result = dialog->GetResult(item.out());
    if (FAILED(result)) return result;
    const std::string path = ItemPath(item.get());
    if (!path.empty()) paths->push_back(path);
    return S_OK;
  }
  ComPtr<IFileOpenDialog> open_dialog;
  // GetResults, which returns several items, exists only on the open dialog's interface, so the
  // base pointer is queried for it. It serves single selection too, as an array of one.
  result = dialog->QueryInterface(IID_IFileOpenDialog, open_dialog.out_void());
  if (FAILED(result)) return result;
  ComPtr<IShellItemArray> items;
  result = open_dialog->GetResults(items.out());
  if (FAILED(result)) return result;
  DWORD count = 0;
  items->GetCount(&count);
  for (DWORD i = 0; i < count; ++i) {
    ComPtr<IShellItem> item;
    if (FAILED(items->GetItemAt(i, item.out()))) continue;
    const std::string path = ItemPath(item.get());
    // An item that yields no path is left out, so the list can be shorter than the selection.
    if (!path.empty()) paths->push_back(path);
  }
  return S_OK;
}

// The test seam of the header: the paths that FILE_SELECTOR_WINDOWS_TEST_RESULT_VARIABLE names, or false when
// it is not set (a dialog is then shown).
bool TestResult(std::vector<std::string>* paths) {
  const std::wstring name = Wide(FILE_SELECTOR_WINDOWS_TEST_RESULT_VARIABLE);
  const DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  if (size == 0) return false;  // not set (an empty value still needs room for its terminator)
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name.c_str(), value.data(), size);
  // The first call counts the terminator and a successful second one does not, so "ab" gives size
  // 3 and length 2. If the value grew between the calls, the length is not below the size and the
  // text is treated as empty, meaning a cancelled dialog.
  value.resize(length < size ? length : 0);
  const std::string text = Utf8(value.c_str());
  size_t start = 0;
  // Splits at "|" and skips empty pieces. For "a|b" the pieces start at 0 and 2, then start
  // becomes 4, past the size of 3, and the loop ends. Empty text runs once and adds nothing.
  while (start <= text.size()) {
    size_t end = text.find('|', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) paths->push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

class FileSelectorPlugin : public weft::Plugin {
 public:
  explicit FileSelectorPlugin(weft::PluginRegistrarWindows* registrar) : registrar_(registrar) {
    weft::BinaryMessenger* messenger = registrar->messenger();
    messenger->SetMessageHandler(FILE_SELECTOR_WINDOWS_CHANNEL_SHOW_OPEN_DIALOG,
                                 Guarded([this](ChannelRequest& request, const BinaryReply& reply) {
                                   DialogRequest dialog;
                                   if (!ReadCommon(&request, &dialog)) {
                                     return ReplyRequestError(reply, request.error());
                                   }
                                   const bool* allow_multiple = request.Bool(3, "allowMultiple_arg");
                                   // The argument may be dereferenced only after this check has
                                   // passed.
                                   if (!request.ok()) return ReplyRequestError(reply, request.error());
                                   dialog.allow_multiple = *allow_multiple;
                                   Show(dialog, reply);
                                 }));
    messenger->SetMessageHandler(FILE_SELECTOR_WINDOWS_CHANNEL_SHOW_SAVE_DIALOG,
                                 Guarded([this](ChannelRequest& request, const BinaryReply& reply) {
                                   DialogRequest dialog;
                                   dialog.save = true;
                                   if (!ReadCommon(&request, &dialog)) {
                                     return ReplyRequestError(reply, request.error());
                                   }
                                   const std::string* suggested_name = request.OptionalString(3);
                                   if (!request.ok()) return ReplyRequestError(reply, request.error());
                                   if (suggested_name != nullptr) dialog.suggested_name = Wide(*suggested_name);
                                   Show(dialog, reply);
                                 }));
  }

 private:
  // The three arguments that both dialogs take first.
  static bool ReadCommon(ChannelRequest* request, DialogRequest* dialog) {
    // The results are pointers that are null for an omitted argument. All three are read before
    // the single check of the request's state.
    const std::string* title = request->OptionalString(0);
    const std::string* initial_directory = request->OptionalString(1);
    const EncodableList* type_groups = request->OptionalList(2);
    if (!request->ok()) return false;
    if (!ParseTypeGroups(type_groups, &dialog->type_groups)) {
      request->Fail(kTypeGroupsMalformed);
      return false;
    }
    if (title != nullptr) dialog->title = Wide(*title);
    if (initial_directory != nullptr) dialog->initial_directory = Wide(*initial_directory);
    return true;
  }

  // Runs on the handler's stack until the dialog closes, and replies on each path except when the
  // plugin has been destroyed meanwhile.
  void Show(const DialogRequest& dialog, const BinaryReply& reply) {
    if (dialog_open_) return ReplyError(reply, "dialog_already_open", "Another file dialog is open.");
    HWND owner = ViewOwnerWindow(*registrar_);
    if (owner == nullptr) return ReplyError(reply, "no_view", "There is no view to own the file dialog.");
    // The dialogs need a single-threaded apartment; the host's main thread normally has one already.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    std::vector<std::string> paths;
    dialog_open_ = true;
    // Taken before the dialog opens, so that afterwards this local can tell whether the object
    // still exists without touching a member.
    std::weak_ptr<int> alive = alive_;
    const HRESULT result = TestResult(&paths) ? S_OK : ShowDialog(owner, dialog, &paths);
    // S_FALSE, for a thread that was already initialized, also counts as success and must be
    // balanced; a failed call must not be. ShowDialog has released its interfaces by now, and
    // doing this before the check below keeps the balance even if the plugin is gone.
    if (SUCCEEDED(com)) CoUninitialize();
    // The engine may have shut down (and destroyed this plugin) while the dialog was open; the reply function
    // then does nothing.
    if (alive.expired()) return;
    dialog_open_ = false;
    if (FAILED(result)) {
      // The result code is widened with its sign, so a failure is reported as a negative number:
      // 0x80004005 becomes -2147467259.
      return ReplyError(reply, "dialog_failed", "The file dialog could not be shown.",
                        EncodableValue(static_cast<int64_t>(result)));
    }
    if (dialog.save) return ReplySuccess(reply, paths.empty() ? EncodableValue() : EncodableValue(paths[0]));
    EncodableList list;
    for (std::string& path : paths) list.emplace_back(std::move(path));
    ReplySuccess(reply, EncodableValue(std::move(list)));
  }

  weft::PluginRegistrarWindows* registrar_;
  // The dialog runs a message loop of its own, in which another request may arrive.
  bool dialog_open_ = false;
  // Carries no data; its lifetime is the signal. The plugin holds the sole strong reference, so
  // the weak pointer in Show expires when the plugin is destroyed.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace
}  // namespace quillmere_plugins

void FileSelectorWindowsRegisterWithRegistrar(WeftDesktopPluginRegistrarRef registrar) {
  quillmere_plugins::RegisterPlugin<quillmere_plugins::FileSelectorPlugin>(registrar);
}
