// The process's command line as the UI code's entry-point arguments, and the UTF-16 to UTF-8 conversion used
// for it.
#ifndef QUILLMERE_HOST_COMMAND_LINE_H_
#define QUILLMERE_HOST_COMMAND_LINE_H_

#include <string>
#include <vector>

// Every argument of the process's command line (GetCommandLineW) after the program path, as UTF-8, in order.
// An argument that cannot be converted is an empty string in its place. Empty when the line cannot be split.
std::vector<std::string> ReadCommandLineArguments();

// The same for `command_line`, split by the rules of CommandLineToArgvW; the first argument is the program.
std::vector<std::string> ArgumentsFromCommandLine(const wchar_t* command_line);

// `text` (NUL-terminated, may be null) as UTF-8, converted from its first 32,767 UTF-16 units at most. Empty for
// null, for text that is not valid UTF-16 (an unpaired surrogate) and when the conversion fails.
std::string WideToUtf8(const wchar_t* text);

#endif  // QUILLMERE_HOST_COMMAND_LINE_H_
