#!/usr/bin/env python3
"""The real bundle at 144 DPI on a 1600 x 900 screen: its window, scaled to 1920 x 1080, is kept on screen.

Usage: high_dpi_e2e_test.py BUNDLE_DIR WINEPREFIX

The Wine prefix is this test's own, set to 144 DPI (LogPixels), and the virtual display is its own (Wine's
desktop binds a prefix to one display). Quillmere runs until its window has shown itself; the test reads the
window's client area from the X server, checks that it is scaled and wholly on screen, then closes the window
as its close box would (WM_CLOSE) and expects exit code 0.
"""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_e2e_support import WINE, start_virtual_display  # noqa: E402

SCREEN = (1600, 900)
DPI = 144
TIMEOUT = 60


def main():
  bundle, prefix = sys.argv[1], sys.argv[2]
  display, xvfb = start_virtual_display(*SCREEN)
  env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG='-all', DISPLAY=display)
  quiet = dict(env=env, capture_output=True, timeout=TIMEOUT)
  failures = []
  try:
    ready = os.path.join(prefix, '.quillmere-144dpi-ready')
    if not os.path.isfile(ready):
      subprocess.run(['wineboot', '-i'], **quiet)
      for key in (r'HKCU\Control Panel\Desktop',
                  r'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts'):
        subprocess.run([WINE, 'reg', 'add', key, '/v', 'LogPixels', '/t', 'REG_DWORD', '/d', str(DPI), '/f'], **quiet)
      subprocess.run(['wineserver', '-w'], **quiet)
      open(ready, 'w').close()

    quillmere = subprocess.Popen([WINE, os.path.join(bundle, 'Quillmere.exe'), '--no-remember', '--app', 'dpi',
                                  '--app-id', '1:1:desktop:dpi', '--api-key', 'AIzaDpiKey', '--project-id', 'dpi'],
                                 cwd=bundle, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                 start_new_session=True)
    window = ''
    deadline = time.monotonic() + TIMEOUT
    while not window and time.monotonic() < deadline and quillmere.poll() is None:
      found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', '^Quillmere$'], env=env,
                             capture_output=True, text=True)
      window = found.stdout.split('\n')[0].strip()
      if not window:
        time.sleep(0.2)
    if not window:
      failures.append('Quillmere showed no window')
    else:
      info = subprocess.run(['xwininfo', '-id', window], env=env, capture_output=True, text=True).stdout
      field = lambda name: int(re.search(name + r':\s+(-?\d+)', info).group(1))
      left, top = field('Absolute upper-left X'), field('Absolute upper-left Y')
      width, height = field('Width'), field('Height')
      print(f'client area at {DPI} DPI: {width} x {height} at ({left}, {top}) on a {SCREEN[0]} x {SCREEN[1]} screen')
      if width <= 1280 or height <= 720:
        failures.append(f'the window is not scaled: client area {width} x {height}')
      if left < 0 or top < 0 or left + width > SCREEN[0] or top + height > SCREEN[1]:
        failures.append(f'the client area {width} x {height} at ({left}, {top}) runs off the screen')
      subprocess.run([WINE, 'taskkill', '/IM', 'Quillmere.exe'], **quiet)
    try:
      stdout, stderr = quillmere.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
      os.killpg(quillmere.pid, 9)
      stdout, stderr = quillmere.communicate()
      failures.append('Quillmere did not close')
    if quillmere.returncode != 0:
      failures.append(f'exit code {quillmere.returncode}; stderr: {stderr[-1000:]!r}')
    if 'initializeApp dpi: ok' not in stdout:
      failures.append(f'no reply line for the app; stdout: {stdout!r}')
  finally:
    subprocess.run(['wineserver', '-k'], env=env, capture_output=True)
    xvfb.kill()
    xvfb.wait()
  for failure in failures:
    print('FAILED: ' + failure)
  sys.exit(1 if failures else 0)


if __name__ == '__main__':
  main()
