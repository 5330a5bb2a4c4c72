// The console of a program started under a debugger without a parent console.
#ifndef QUILLMERE_HOST_DEBUG_CONSOLE_H_
#define QUILLMERE_HOST_DEBUG_CONSOLE_H_

// Creates a console and points standard output and standard error at it, and the engine library's output with
// them. Changes nothing when no console can be created.
void OpenDebugConsole();

#endif  // QUILLMERE_HOST_DEBUG_CONSOLE_H_
