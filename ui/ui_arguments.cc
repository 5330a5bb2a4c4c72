#include "ui/ui_arguments.h"

#include <cstring>

#include "ui/core_calls.h"

namespace quillmere_ui {

using halden_core_windows::CoreHaldenOptions;

namespace {

constexpr char kAppFlag[] = "--app";
constexpr char kCloseFlag[] = "--close-after-first-frame";
constexpr char kNoRememberFlag[] = "--no-remember";
constexpr char kReportScreenFlag[] = "--report-screen";
constexpr char kHelpFlag[] = "--help";
constexpr char kVersionFlag[] = "--version";

// Notices reach standard output as report lines, so an argument must not be able to start a line of its own.
std::string Ignored(const std::string& argument, const char* why) {
  return "argument ignored: " + OneLine(argument) + " (" + why + ")";
}

// The option field that `flag` names, or kFieldCount.
size_t OptionIndex(const std::string& flag) {
  for (size_t i = 0; i < CoreHaldenOptions::kFieldCount; ++i) {
    if (flag == OptionFlag(i)) return i;
  }
  return CoreHaldenOptions::kFieldCount;
}

}  // namespace

std::vector<std::string> UsageLines() {
  std::vector<std::string> lines = {
      "Usage: quillmere [--app NAME] [OPTION VALUE]... [--close-after-first-frame] [--report-screen]",
      "                 [--no-remember]",
      "       quillmere --help | --version",
      "  --app NAME                  create the app NAME at start, with the options below",
  };
  for (size_t i = 0; i < CoreHaldenOptions::kFieldCount; ++i) {
    const std::string flag = OptionFlag(i);
    if (flag.find("extra-text") != std::string::npos) continue;
    lines.push_back("  " + flag + " VALUE" + std::string(flag.size() < 22 ? 22 - flag.size() : 1, ' ') +
                    "an option of the apps created; a required one left out comes from the configuration file");
  }
  lines.push_back("  --close-after-first-frame   close the window once a frame shows every reply");
  lines.push_back("  --report-screen             also write the messages, the list's view and the layout");
  lines.push_back("  --no-remember               neither restore nor remember apps between runs");
  lines.push_back("  --help                      write this usage and close");
  lines.push_back("  --version                   write the version and close");
  lines.push_back("Each option also takes the form --flag=VALUE.");
  return lines;
}

std::string OptionFlag(size_t index) {
  std::string flag = std::string("--") + CoreHaldenOptions::FieldName(index);
  for (char& c : flag) {
    if (c == '_') c = '-';
  }
  return flag;
}

UiArguments ParseUiArguments(int argc, const char* const* argv) {
  UiArguments result;
  for (int i = 0; i < argc; ++i) {
    const std::string argument = argv[i] != nullptr ? argv[i] : "";
    if (argument == kCloseFlag) {
      result.close_after_first_frame = true;
      continue;
    }
    if (argument == kNoRememberFlag) {
      result.remember = false;
      continue;
    }
    if (argument == kReportScreenFlag || argument == kHelpFlag || argument == kVersionFlag) {
      bool& flag = argument == kReportScreenFlag ? result.report_screen
                   : argument == kHelpFlag       ? result.help
                                                 : result.version;
      flag = true;
      continue;
    }
    std::string flag = argument;
    std::optional<std::string> value;
    const size_t equals = argument.find('=');
    if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
      flag = argument.substr(0, equals);
      value = argument.substr(equals + 1);
    }
    const size_t option = OptionIndex(flag);
    if (flag != kAppFlag && option == CoreHaldenOptions::kFieldCount) {
      // A mistyped flag may carry a secret (`--apikey=KEY`, `--apikey KEY`): its value is dropped unseen.
      if (flag.rfind("--", 0) == 0 &&
          (value || (i + 1 < argc && argv[i + 1] != nullptr && std::strncmp(argv[i + 1], "--", 2) != 0))) {
        if (!value) ++i;
        result.notices.push_back(Ignored(flag, "unknown; its value is not shown"));
        continue;
      }
      result.notices.push_back(Ignored(argument, "unknown"));
      continue;
    }
    if (!value) {
      if (i + 1 >= argc || argv[i + 1] == nullptr || std::strncmp(argv[i + 1], "--", 2) == 0) {
        result.notices.push_back(Ignored(flag, "missing value"));
        continue;
      }
      value = argv[++i];
    }
    if (flag == kAppFlag) {
      if (value->empty()) {
        result.notices.push_back(Ignored(flag, "empty name"));
        continue;
      }
      if (result.app_name) result.notices.push_back("argument " + flag + " given again: the last value counts");
      result.app_name = std::move(*value);
      continue;
    }
    if (result.options[option]) {
      result.notices.push_back("argument " + flag + " given again: the last value counts");
    }
    result.options[option] = std::move(*value);
  }
  return result;
}

CoreHaldenOptions ToOptionsRecord(const OptionValues& values) {
  CoreHaldenOptions record("", "", "", "");
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i]) record.SetField(i, *values[i]);
  }
  return record;
}

}  // namespace quillmere_ui
