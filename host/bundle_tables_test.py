#!/usr/bin/env python3
"""Checks the bundle's export and import tables with the toolchain's objdump.

Usage: bundle_tables_test.py OBJDUMP BUNDLE_DIR

- Quillmere.exe exports exactly the core plugin's two entry points, under their decorated names.
- It imports weft_windows.dll and the four plugin libraries by name.
- Every program and library of the bundle (data\\app.so too) imports only libraries of the bundle or of Windows
  itself, so the folder runs with no other DLLs.
"""
import os
import re
import subprocess
import sys

EXPORTS = {
    '_Z41HaldenCorePluginCApiRegisterWithRegistrarP26WeftDesktopPluginRegistrar',
    '_Z24RegisterWeftHaldenPluginRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE'
    'PN19halden_core_windows16WeftHaldenPluginE',
}
OWN_LIBRARIES = {
    'weft_windows.dll', 'file_selector_windows_plugin.dll', 'secure_storage_windows_plugin.dll',
    'record_windows_plugin.dll', 'url_launcher_windows_plugin.dll',
}
# Libraries that every Windows installation has.
SYSTEM_LIBRARIES = {
    'kernel32.dll', 'user32.dll', 'gdi32.dll', 'advapi32.dll', 'shell32.dll', 'ole32.dll', 'oleaut32.dll',
    'dwmapi.dll', 'msvcrt.dll', 'msimg32.dll', 'crypt32.dll', 'comdlg32.dll', 'shlwapi.dll', 'winmm.dll',
    'version.dll', 'uuid.dll', 'bcrypt.dll', 'ws2_32.dll', 'comctl32.dll', 'shcore.dll', 'propsys.dll',
}


def tables(objdump, path):
  text = subprocess.run([objdump, '-p', path], check=True, capture_output=True, text=True).stdout
  imports = [name for name in re.findall(r'^\s*DLL Name: (\S+)', text, re.M)]
  exports = []
  in_names = False
  for line in text.splitlines():
    if '[Ordinal/Name Pointer] Table' in line:
      in_names = True
      continue
    if in_names:
      match = re.match(r'^\s*\[\s*\d+\]\s+(\S+)', line)
      if not match:
        break
      exports.append(match.group(1))
  return imports, exports


def main():
  objdump, bundle = sys.argv[1], sys.argv[2]
  failures = []

  imports, exports = tables(objdump, os.path.join(bundle, 'Quillmere.exe'))
  if set(exports) != EXPORTS or len(exports) != len(EXPORTS):
    failures.append(f'Quillmere.exe exports {exports}, expected exactly {sorted(EXPORTS)}')
  missing = OWN_LIBRARIES - {name.lower() for name in imports}
  if missing:
    failures.append(f'Quillmere.exe does not import {sorted(missing)} (imports {imports})')

  binaries = [os.path.join(bundle, name) for name in sorted(os.listdir(bundle))
              if name.lower().endswith(('.exe', '.dll'))]
  binaries.append(os.path.join(bundle, 'data', 'app.so'))
  for expected in ['Quillmere.exe'] + sorted(OWN_LIBRARIES):
    if not os.path.isfile(os.path.join(bundle, expected)):
      failures.append(f'{expected} is not in the bundle')
  for path in binaries:
    if not os.path.isfile(path):
      failures.append(f'{os.path.relpath(path, bundle)} is not in the bundle')
      continue
    for name in tables(objdump, path)[0]:
      lowered = name.lower()
      if lowered in OWN_LIBRARIES or lowered in SYSTEM_LIBRARIES or lowered.startswith('api-ms-win-'):
        continue
      failures.append(f'{os.path.relpath(path, bundle)} needs {name}, which is neither in the bundle nor in Windows')

  for failure in failures:
    print('FAIL:', failure)
  print(f'{len(binaries)} binaries checked, {len(failures)} problems')
  sys.exit(1 if failures else 0)


if __name__ == '__main__':
  main()
