// The Clipboard the widgets use, served by the engine's clipboard host services. With an engine whose table
// has no clipboard services, copying fails and pasting finds no text.
#ifndef QUILLMERE_UI_HOST_CLIPBOARD_H_
#define QUILLMERE_UI_HOST_CLIPBOARD_H_

#include <cstddef>
#include <optional>
#include <string>

#include "engine/weft_ui_code.h"
#include "ui/clipboard.h"

namespace quillmere_ui {

// True when the table given by the other side covers `member` and the service is set.
#define QUILLMERE_UI_HAS_SERVICE(services, member)                                                        \
  ((services).struct_size >= offsetof(WeftUiHostServices, member) + sizeof(WeftUiHostServices::member) && \
   (services).member != nullptr)

class HostClipboard : public Clipboard {
 public:
  // `services` must outlive the clipboard.
  explicit HostClipboard(const WeftUiHostServices* services) : services_(services) {}

  bool SetText(const std::string& text) override {
    if (!QUILLMERE_UI_HAS_SERVICE(*services_, set_clipboard_text)) return false;
    return services_->set_clipboard_text(services_->host, text.data(), text.size());
  }

  std::optional<std::string> GetText() override {
    if (!QUILLMERE_UI_HAS_SERVICE(*services_, get_clipboard_text)) return std::nullopt;
    // The clipboard may grow between asking for the size and reading: read again with the larger size.
    std::string text;
    int64_t size = services_->get_clipboard_text(services_->host, nullptr, 0);
    for (int attempt = 0; attempt < 3 && size >= 0; ++attempt) {
      text.resize(static_cast<size_t>(size));
      const int64_t whole = services_->get_clipboard_text(services_->host, text.data(), text.size());
      if (whole < 0) return std::nullopt;
      if (whole <= size) {
        text.resize(static_cast<size_t>(whole));
        return text;
      }
      size = whole;
    }
    return std::nullopt;
  }

 private:
  const WeftUiHostServices* services_;
};

}  // namespace quillmere_ui

#endif  // QUILLMERE_UI_HOST_CLIPBOARD_H_
