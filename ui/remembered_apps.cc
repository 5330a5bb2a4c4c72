#include "ui/remembered_apps.h"

#include <algorithm>
#include <utility>

#include "core_plugin/bridge_codec.h"
#include "plugins/secure_storage_windows_plugin.h"
#include "ui/core_calls.h"

namespace quillmere_ui {

using halden_core_windows::CoreHaldenOptions;
using halden_core_windows::CoreInitializeResponse;
using weft::EncodableList;
using weft::EncodableMap;
using weft::EncodableValue;

const char kRememberedAppKeyPrefix[] = "quillmere.remembered-app.";

namespace {

constexpr char kFirstLine[] = "quillmere-remembered-app 1";
constexpr char kFormatName[] = "quillmere-remembered-app ";
constexpr char kHex[] = "0123456789ABCDEF";

bool NeedsEscape(unsigned char c) { return c < 0x20 || c == 0x7F || c == '%'; }

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (NeedsEscape(byte)) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Unescape(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte != '%') {
      if (NeedsEscape(byte)) return false;
      out->push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return false;
    const int high = HexDigit(text[i + 1]);
    const int low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return false;
    out->push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return true;
}

bool ParseCounter(const std::string& text, uint64_t* value) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  uint64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (result > (UINT64_MAX - digit) / 10) return false;
    result = result * 10 + digit;
  }
  if (result == 0) return false;
  *value = result;
  return true;
}

size_t FieldIndex(const std::string& name) {
  for (size_t i = 0; i < CoreHaldenOptions::kFieldCount; ++i) {
    if (name == CoreHaldenOptions::FieldName(i)) return i;
  }
  return CoreHaldenOptions::kFieldCount;
}

// Sends `request` on `channel`, and hands the success value (or the error) to `done`.
void Call(const SendFunction& send, const char* channel, const EncodableList& request,
          std::function<void(bool ok, const EncodableValue& value, const CallOutcome& error)> done) {
  send(channel, halden_core_windows::Codec().EncodeMessage(request),
       [done = std::move(done)](const uint8_t* reply, size_t reply_size) {
         EncodableValue value;
         CallOutcome error;
         const bool ok = OpenReply(reply, reply_size, &value, &error);
         done(ok, value, error);
       });
}

}  // namespace

std::string RememberedAppKey(const std::string& app_name) { return kRememberedAppKeyPrefix + app_name; }

std::string EncodeRememberedApp(const RememberedApp& app) {
  std::string value = std::string(kFirstLine) + "\n";
  value += "name " + Escape(app.name) + "\n";
  value += "created " + std::to_string(app.created) + "\n";
  for (size_t i = 0; i < app.options.size(); ++i) {
    if (app.options[i]) value += std::string(CoreHaldenOptions::FieldName(i)) + " " + Escape(*app.options[i]) + "\n";
  }
  return value;
}

bool DecodeRememberedApp(const std::string& key, const std::string& value, RememberedApp* app,
                         std::string* problem) {
  const auto fail = [problem](std::string text) {
    *problem = std::move(text);
    return false;
  };
  if (key.rfind(kRememberedAppKeyPrefix, 0) != 0) return fail("not a key of remembered apps");
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < value.size()) {
    const size_t end = value.find('\n', start);
    if (end == std::string::npos) return fail("damaged: the last line is cut off");
    lines.push_back(value.substr(start, end - start));
    start = end + 1;
  }
  if (lines.empty()) return fail("empty");
  if (lines[0] != kFirstLine) {
    if (lines[0].rfind(kFormatName, 0) == 0) {
      return fail("format version " + OneLine(lines[0].substr(sizeof(kFormatName) - 1)) + ", this program reads 1");
    }
    return fail("not a remembered app in a format this program knows");
  }
  RememberedApp result;
  bool has_name = false;
  bool has_created = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const size_t space = line.find(' ');
    if (space == std::string::npos) return fail("damaged: line " + std::to_string(i + 1) + " has no value");
    const std::string item = line.substr(0, space);
    std::string text;
    if (!Unescape(line.substr(space + 1), &text)) {
      return fail("damaged: line " + std::to_string(i + 1) + " holds a bad escape");
    }
    const auto twice = [&]() { return fail("damaged: \"" + OneLine(item) + "\" appears twice"); };
    if (item == "name") {
      if (has_name) return twice();
      has_name = true;
      result.name = std::move(text);
    } else if (item == "created") {
      if (has_created) return twice();
      if (!ParseCounter(text, &result.created)) return fail("damaged: \"created\" is not a counter");
      has_created = true;
    } else {
      const size_t index = FieldIndex(item);
      if (index == CoreHaldenOptions::kFieldCount) return fail("damaged: unknown item \"" + OneLine(item) + "\"");
      if (result.options[index]) return twice();
      result.options[index] = std::move(text);
    }
  }
  if (!has_name || !has_created) return fail("damaged: no name or no counter");
  if (RememberedAppKey(result.name) != key) return fail("damaged: the name is not the one of its key");
  *app = std::move(result);
  return true;
}

bool RememberedOptionsFromReply(const uint8_t* reply, size_t reply_size, const OptionValues& sent,
                                OptionValues* options) {
  EncodableValue value;
  CallOutcome error;
  if (!OpenReply(reply, reply_size, &value, &error)) return false;
  const CoreInitializeResponse* response = AsResponse(value);
  if (response == nullptr) return false;
  const CoreHaldenOptions& described = response->options();
  OptionValues result = sent;
  for (size_t i = 0; i < CoreHaldenOptions::kFieldCount; ++i) {
    // The core describes the required fields, the database URL and the storage bucket (absent when empty).
    const bool described_field = i < CoreHaldenOptions::kRequiredFieldCount || i == 5 || i == 6;
    if (!described_field) continue;
    const std::string* field = described.Field(i);
    if (field != nullptr) {
      result[i] = *field;
    } else {
      result[i].reset();
    }
  }
  *options = std::move(result);
  return true;
}

AppMemory::AppMemory(bool enabled, SendFunction send, ReportFunction report)
    : enabled_(enabled), send_(std::move(send)), report_(std::move(report)) {}

void AppMemory::Restore(std::function<void(const std::vector<RememberedApp>&)> restore) {
  if (!enabled_) {
    restored_ = true;
    return;
  }
  Call(send_, SECURE_STORAGE_WINDOWS_CHANNEL_READ_ALL, EncodableList{},
       [this, restore = std::move(restore)](bool ok, const EncodableValue& value, const CallOutcome& error) {
         std::vector<RememberedApp> apps;
         std::vector<std::string> problems;
         const auto* map = std::get_if<EncodableMap>(&value);
         if (!ok) {
           report_("remembered apps: " + ErrorReport(error), true);
         } else if (map == nullptr) {
           report_("remembered apps: error bad-reply: the reply holds no map of values", true);
         } else {
           for (const auto& [key_value, stored] : *map) {
             const auto* key = std::get_if<std::string>(&key_value);
             if (key == nullptr || key->rfind(kRememberedAppKeyPrefix, 0) != 0) continue;  // not ours
             const auto* text = std::get_if<std::string>(&stored);
             RememberedApp app;
             std::string problem = "the value is not text";
             if (text != nullptr && DecodeRememberedApp(*key, *text, &app, &problem)) {
               apps.push_back(std::move(app));
             } else {
               problems.push_back("remembered app " + OneLine(*key) + ": not restored (" + problem +
                                  "); left in storage");
             }
           }
           // Two runs at once may have given two apps the same counter: then the name decides.
           std::sort(apps.begin(), apps.end(), [](const RememberedApp& a, const RememberedApp& b) {
             return a.created != b.created ? a.created < b.created : a.name < b.name;
           });
           for (const RememberedApp& app : apps) {
             remembered_.insert(app.name);
             next_created_ = std::max(next_created_, app.created + 1);
           }
           report_("remembered apps: ok apps=" + std::to_string(apps.size()), false);
           for (const std::string& line : problems) report_(line, true);
         }
         restored_ = true;
         restore(apps);
         std::vector<std::pair<std::string, OptionValues>> waiting = std::move(waiting_);
         waiting_.clear();
         for (auto& [name, options] : waiting) Remember(name, options);
       });
}

void AppMemory::Remember(const std::string& name, const OptionValues& options) {
  if (!enabled_) return;
  if (!restored_) {
    waiting_.emplace_back(name, options);
    return;
  }
  if (remembered_.count(name) != 0) return;
  Write(name, options);
}

void AppMemory::Write(const std::string& name, const OptionValues& options) {
  RememberedApp app{name, next_created_++, options};
  // Counted as remembered at once, so that a second creation meanwhile does not write again.
  remembered_.insert(name);
  if (forgotten_.erase(name) != 0 && forgotten_listener_) forgotten_listener_(name, false);
  Call(send_, SECURE_STORAGE_WINDOWS_CHANNEL_WRITE,
       EncodableList{EncodableValue(RememberedAppKey(name)), EncodableValue(EncodeRememberedApp(app))},
       [this, name](bool ok, const EncodableValue&, const CallOutcome& error) {
         if (ok) {
           report_("remember " + OneLine(name) + ": ok", false);
           return;
         }
         remembered_.erase(name);
         report_("remember " + OneLine(name) + ": " + ErrorReport(error), true);
       });
}

void AppMemory::Forget(const std::string& name) {
  if (!enabled_) {
    report_("forget " + OneLine(name) + ": nothing is remembered in this run (--no-remember)", false);
    return;
  }
  Call(send_, SECURE_STORAGE_WINDOWS_CHANNEL_DELETE, EncodableList{EncodableValue(RememberedAppKey(name))},
       [this, name](bool ok, const EncodableValue&, const CallOutcome& error) {
         if (!ok) {
           report_("forget " + OneLine(name) + ": " + ErrorReport(error), true);
           return;
         }
         remembered_.erase(name);
         forgotten_.insert(name);
         if (forgotten_listener_) forgotten_listener_(name, true);
         report_("forget " + OneLine(name) + ": ok, forgotten for the next start", false);
       });
}

}  // namespace quillmere_ui
