/*
 * Splits a command line into arguments and converts each one from UTF-16 to UTF-8. The process's
 * own line takes the same path as a given one.
 */
#include "host/command_line.h"

#include "platform/windows_headers.h"

#include <shellapi.h>

#include <cwchar>

namespace {

constexpr size_t kMaxArgumentUnits = 0x7FFF;

}  // namespace

std::vector<std::string> ReadCommandLineArguments() { return ArgumentsFromCommandLine(GetCommandLineW()); }

std::vector<std::string> ArgumentsFromCommandLine(const wchar_t* command_line) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(command_line, &argc);
  if (argv == nullptr) return {};
  std::vector<std::string> arguments;
  // Index 0 is the program path.
  for (int i = 1; i < argc; ++i) arguments.push_back(WideToUtf8(argv[i]));
  // The pointers and the strings are one allocation, freed once, after the last conversion.
  LocalFree(argv);
  return arguments;
}

std::string WideToUtf8(const wchar_t* text) {
  if (text == nullptr) return std::string();
  const int units = static_cast<int>(wcsnlen(text, kMaxArgumentUnits));
  // This call only measures. With an explicit unit count no terminator is included, and the flag
  // makes an unpaired surrogate fail instead of becoming U+FFFD.
  const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, nullptr, 0, nullptr, nullptr);
  std::string utf8;
  if (length == 0 || static_cast<size_t>(length) > utf8.max_size()) return std::string();
  utf8.resize(length);
  const int converted =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, utf8.data(), length, nullptr, nullptr);
  if (converted == 0) return std::string();
  return utf8;
}

