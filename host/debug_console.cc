/*
 * Reopens the C output streams on the new console first; only then are the C++ streams and the
 * engine's output synchronised with them.
 */
#include "host/debug_console.h"

#include "platform/windows_headers.h"

#include <io.h>

#include <cstdio>
#include <iostream>

#include "engine/weft_windows.h"

void OpenDebugConsole() {
  if (!AllocConsole()) return;
  FILE* unused = nullptr;
  if (freopen_s(&unused, "CONOUT$", "w", stdout)) _dup2(_fileno(stdout), 1);
  if (freopen_s(&unused, "CONOUT$", "w", stderr)) _dup2(_fileno(stdout), 2);
  std::ios::sync_with_stdio(true);
  WeftDesktopResyncOutputStreams();
}

