// The system clipboard as the widgets see it: Unicode text in and out, as UTF-8. The UI code implements it
// with the engine's host services; tests use a fake.
#ifndef QUILLMERE_UI_CLIPBOARD_H_
#define QUILLMERE_UI_CLIPBOARD_H_

#include <optional>
#include <string>

namespace quillmere_ui {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Replaces the clipboard's content with `text`; false when the clipboard could not be written.
  virtual bool SetText(const std::string& text) = 0;
  // The clipboard's text, or nothing when it holds no text or cannot be read.
  virtual std::optional<std::string> GetText() = 0;
};

}  // namespace quillmere_ui

#endif  // QUILLMERE_UI_CLIPBOARD_H_
