#!/usr/bin/env python3
"""The real bundle's window under Wine, driven as a person would: keys and clicks from xdotool, the clipboard
through xclip (Wine bridges it to the Windows clipboard).

Usage: window_drive_test.py BUNDLE_DIR WINEPREFIX [SCREENSHOT_DIR]

Each case runs Quillmere.exe with --report-screen from a copy of the bundle on a virtual display of its own
(1600 x 900) and judges by standard output: the reply lines, and the report lines of the screen (messages
shown, the list's rows in view and its selection, where the parts lie):
- typing into every field, a pasted API key, a caret moved back and a middle character deleted, a name copied
  to the clipboard, the app created: its reply line; the same name again with another app ID: the messages
  say that the app exists and kept its options;
- 40 apps created one after another, each selected and in view, then the list scrolled with the wheel, the
  keys and its scroll bar's thumb;
- a malformed configuration file: its parse error among the window's messages;
- --help and --version: the usage or the version on standard output, and the program ends by itself;
- 144 DPI (the prefix's LogPixels): a title band of 72 pixels, title text 1.5 times its 96 DPI height, and the
  whole window with its message area on the screen.
Screenshots go to SCREENSHOT_DIR when given.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'host'))
from wine_e2e_support import WINE, run_cases, start_virtual_display  # noqa: E402

SCREEN_WIDTH, SCREEN_HEIGHT = 1600, 900
TITLE_COLOUR = (0x23, 0x30, 0x44)
MESSAGES_COLOUR = (0x2B, 0x33, 0x40)
WAIT = 60


def parse_rect(text):
  left, top, right, bottom = (int(v) for v in text.split(','))
  return left, top, right, bottom


class Quillmere:
  """One run of Quillmere.exe; standard output goes to a file that the case reads as it grows."""

  def __init__(self, runner, folder, arguments, report=True):
    self.runner = runner
    self.out_path = os.path.join(folder, 'stdout.txt')
    self.err_path = os.path.join(folder, 'stderr.txt')
    # Each case starts clean: apps remembered by an earlier case (or run) would be created again.
    command = ([WINE, os.path.join(folder, 'Quillmere.exe')] + (['--report-screen'] if report else []) +
               ['--no-remember'] + arguments)
    with open(self.out_path, 'w') as out, open(self.err_path, 'w') as err:
      self.process = subprocess.Popen(command,
                                      cwd=folder, env=runner.env, stdout=out, stderr=err, start_new_session=True)

  def lines(self):
    with open(self.out_path, errors='replace') as out:
      return out.read().splitlines()

  def wait_for(self, pattern, after=0, timeout=WAIT):
    """The first line from index `after` on that matches `pattern` (a regular expression), or None."""
    deadline = time.time() + timeout
    while time.time() < deadline:
      for line in self.lines()[after:]:
        if re.search(pattern, line):
          return line
      if self.process.poll() is not None:
        break
      time.sleep(0.1)
    return None

  def last(self, prefix):
    found = [line for line in self.lines() if line.startswith(prefix)]
    return found[-1] if found else ''

  def layout(self):
    """The parts of the last layout line, as rectangles by name, and the view's size and DPI."""
    line = self.last('layout: ')
    parts = dict(item.split('=', 1) for item in line.split()[2:] if '=' in item)
    rects = {name: parse_rect(value) for name, value in parts.items() if name != 'dpi'}
    size = line.split()[1] if line else '0x0'
    return rects, int(parts.get('dpi', '0')), tuple(int(v) for v in size.split('x'))

  def wait_for_window(self):
    deadline = time.time() + WAIT
    while time.time() < deadline:
      found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', '^Quillmere$'], env=self.runner.env,
                             capture_output=True, text=True)
      if found.returncode == 0 and found.stdout.strip() and self.last('layout: '):
        time.sleep(0.5)
        return True
      if self.process.poll() is not None:
        return False
      time.sleep(0.2)
    return False

  def close(self):
    subprocess.run([WINE, 'taskkill', '/IM', 'Quillmere.exe'], env=self.runner.env, capture_output=True)
    try:
      self.process.wait(timeout=20)
    except subprocess.TimeoutExpired:
      os.killpg(self.process.pid, signal.SIGKILL)
      self.process.wait()
    subprocess.run(['wineserver', '-k'], env=self.runner.env, capture_output=True)

  def describe(self):
    with open(self.err_path, errors='replace') as err:
      errors = err.read()[-1500:]
    return '\n  stdout: ' + '\n    '.join(self.lines()[-40:]) + '\n  stderr: ' + errors


class Runner:
  def __init__(self, bundle, prefix, shots):
    self.bundle = bundle
    self.prefix = prefix
    self.shots = shots
    self.scratch = tempfile.mkdtemp(prefix='quillmere-window-', dir=os.path.dirname(bundle))
    self.display, self.xvfb = start_virtual_display(SCREEN_WIDTH, SCREEN_HEIGHT)
    self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG='-all', DISPLAY=self.display)
    self.failures = []
    self.passed = 0
    if not os.path.isfile(os.path.join(prefix, '.quillmere-ready')):
      subprocess.run(['wineboot', '-i'], env=self.env, capture_output=True)
      subprocess.run(['wineserver', '-w'], env=self.env, capture_output=True)
      # Marked ready only when the set-up made the system files (a full disk leaves a prefix without them,
      # in which no program starts); otherwise the next run sets it up again.
      if not os.path.isfile(os.path.join(prefix, 'drive_c', 'windows', 'system32', 'kernel32.dll')):
        self.close()
        sys.exit(f'Wine could not set up the prefix {prefix}')
      open(os.path.join(prefix, '.quillmere-ready'), 'w').close()
    self.set_dpi(96)

  def close(self):
    subprocess.run(['wineserver', '-k'], env=self.env, capture_output=True)
    self.xvfb.kill()
    self.xvfb.wait()
    shutil.rmtree(self.scratch, ignore_errors=True)

  def set_dpi(self, dpi):
    subprocess.run([WINE, 'reg', 'add', r'HKCU\Control Panel\Desktop', '/v', 'LogPixels', '/t', 'REG_DWORD', '/d',
                    str(dpi), '/f'], env=self.env, capture_output=True)
    subprocess.run(['wineserver', '-w'], env=self.env, capture_output=True)

  def copy_bundle(self, name):
    target = os.path.join(self.scratch, name)
    shutil.copytree(self.bundle, target)
    return target

  def x(self, *arguments):
    subprocess.run(['xdotool'] + list(arguments), env=self.env, check=True)
    time.sleep(0.15)

  def keys(self, *keys):
    self.x('key', '--delay', '40', *keys)

  def type(self, text):
    self.x('type', '--delay', '25', text)

  def set_clipboard(self, text):
    subprocess.run(['xclip', '-selection', 'clipboard'], input=text, text=True, env=self.env, check=True)
    time.sleep(0.3)

  def clipboard(self):
    got = subprocess.run(['xclip', '-selection', 'clipboard', '-o'], env=self.env, capture_output=True, text=True,
                         timeout=10)
    return got.stdout if got.returncode == 0 else None

  def screenshot(self, name):
    """The whole screen as rows of (r, g, b); saved to the screenshot folder when there is one."""
    path = os.path.join(self.shots or self.scratch, name + '.png')
    subprocess.run(['import', '-window', 'root', path], env=self.env, check=True)
    raw = subprocess.run(['convert', path, '-depth', '8', 'rgb:-'], capture_output=True, check=True).stdout
    if self.shots:
      print(f'screenshot: {path}')
    return [[tuple(raw[(y * SCREEN_WIDTH + x) * 3:(y * SCREEN_WIDTH + x) * 3 + 3]) for x in range(SCREEN_WIDTH)]
            for y in range(SCREEN_HEIGHT)]

  def check(self, case, condition, message, run=None):
    if not condition:
      self.failures.append(f'{case}: {message}' + (run.describe() if run is not None else ''))
    return condition

  def finish(self, case, failures_before):
    if len(self.failures) == failures_before:
      self.passed += 1
      print(f'ok: {case}')
    else:
      print(f'FAILED: {case}')


def click(runner, run, part, dx=None, dy=None):
  """A left click inside the part `part` of the last layout (screen coordinates from the window's place)."""
  rects, _, _ = run.layout()
  left, top, right, bottom = rects[part]
  origin_x, origin_y = window_origin(runner)
  x = origin_x + (left + (right - left) // 2 if dx is None else left + dx)
  y = origin_y + (top + (bottom - top) // 2 if dy is None else top + dy)
  runner.x('mousemove', str(x), str(y))
  runner.x('click', '1')


def window_origin(runner):
  found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', '^Quillmere$'], env=runner.env,
                         capture_output=True, text=True).stdout.split()
  geometry = subprocess.run(['xdotool', 'getwindowgeometry', found[0]], env=runner.env, capture_output=True,
                            text=True).stdout
  match = re.search(r'Position: (-?\d+),(-?\d+)', geometry)
  return int(match.group(1)), int(match.group(2))


def editing_and_the_clipboard(runner):
  case = 'type into every field, paste, edit in the middle, copy, create'
  before = len(runner.failures)
  run = Quillmere(runner, runner.copy_bundle('editing'), [])
  try:
    if not runner.check(case, run.wait_for_window(), 'no window', run):
      return
    click(runner, run, 'field0')
    runner.type('typed')
    runner.keys('ctrl+a', 'ctrl+c')
    runner.check(case, runner.clipboard() == 'typed', f'the copied name is not on the clipboard: {runner.clipboard()!r}')
    runner.keys('End', 'Tab')
    runner.type('1:100:desktop:abxcd')
    runner.keys('Left', 'Left', 'BackSpace')  # the "x" goes
    runner.keys('Tab')
    runner.set_clipboard('PsTeKeyPasted0042')
    runner.keys('ctrl+v')
    runner.keys('Tab')
    runner.type('proj-typed')
    runner.screenshot('window-editing')
    runner.keys('Return')
    expected = 'initializeApp typed: ok app_id=1:100:desktop:abcd project_id=proj-typed api_key=PsTe********'
    runner.check(case, run.wait_for(re.escape(expected)) is not None, f'no line {expected!r}', run)
    runner.check(case, run.wait_for('^list: 1 apps, .*selected typed$') is not None, 'the new app is not selected',
                 run)
    runner.check(case, not any('PsTeKeyPasted' in line for line in run.lines()), 'the key is printed', run)
    runner.screenshot('window-created')

    # The same name again with another app ID: the app exists and keeps its options, and the core's own
    # error line reaches the messages too.
    runner.type('typed')
    runner.keys('Tab')
    runner.type('1:100:desktop:other')
    runner.keys('Return')
    kept = run.wait_for(r'^message \(warning\): App typed exists already: its options were kept \(app ID')
    runner.check(case, kept is not None, 'no message that the options were kept', run)
    core = run.wait_for(r'^message \(error\): App typed already created, options will not be applied\.$')
    runner.check(case, core is not None, 'the core\'s error line is not among the messages', run)
    runner.screenshot('window-recreated')
  finally:
    run.close()
    runner.finish(case, before)


def forty_apps_and_scrolling(runner):
  case = 'create 40 apps and scroll to every end'
  before = len(runner.failures)
  run = Quillmere(runner, runner.copy_bundle('forty'),
                  ['--app-id', '1:100:desktop:abc', '--api-key', 'AIzaFortyKey', '--project-id', 'proj'])
  try:
    if not runner.check(case, run.wait_for_window(), 'no window', run):
      return
    click(runner, run, 'field0')
    for i in range(1, 41):
      runner.type(f'app{i:02d}')
      runner.keys('Return')
      if not runner.check(case, run.wait_for(f'^list: {i} apps, .*selected app{i:02d}$', timeout=20) is not None,
                          f'app{i:02d} was not created and selected', run):
        return
    last = run.last('list: ')
    runner.check(case, re.search(r'rows \d+-40 shown \(app\d\d to app40\)', last) is not None,
                 f'the newest app is not in view: {last!r}', run)
    runner.screenshot('window-forty-apps')

    # The wheel over the list scrolls it back to the top.
    rects, _, _ = run.layout()
    left, top, right, bottom = rects['list']
    origin_x, origin_y = window_origin(runner)
    runner.x('mousemove', str(origin_x + left + 40), str(origin_y + top + 40))
    runner.x('click', '--repeat', '15', '--delay', '60', '4')
    line = run.wait_for(r'^list: 40 apps, rows 1-', after=0, timeout=10)
    runner.check(case, line is not None and run.last('list: ').startswith('list: 40 apps, rows 1-'),
                 f'the wheel did not scroll to the top: {run.last("list: ")!r}', run)

    # The thumb dragged to the bottom shows the last app.
    rects, _, _ = run.layout()
    t_left, t_top, t_right, t_bottom = rects['thumb']
    runner.check(case, t_bottom > t_top, 'no scroll bar', run)
    runner.x('mousemove', str(origin_x + (t_left + t_right) // 2), str(origin_y + (t_top + t_bottom) // 2))
    runner.x('mousedown', '1')
    for step in range(1, 6):
      runner.x('mousemove', str(origin_x + (t_left + t_right) // 2), str(origin_y + t_top + step * 80))
    runner.x('mouseup', '1')
    runner.check(case, run.wait_for(r'^list: 40 apps, rows \d+-40 shown', timeout=10) is not None and
                 re.search(r'rows \d+-40 shown', run.last('list: ')) is not None,
                 f'dragging the thumb did not reach the end: {run.last("list: ")!r}', run)

    # Keys: a click on a row focuses the list; Home selects the first, End the last.
    click(runner, run, 'list', dy=10)
    runner.keys('Home')
    runner.check(case, run.last('list: ').endswith('selected app01') and 'rows 1-' in run.last('list: '),
                 f'Home did not go to the first app: {run.last("list: ")!r}', run)
    runner.keys('Page_Down')
    runner.keys('End')
    runner.check(case, run.last('list: ').endswith('selected app40') and
                 re.search(r'rows \d+-40 shown', run.last('list: ')) is not None,
                 f'End did not go to the last app: {run.last("list: ")!r}', run)
    runner.screenshot('window-forty-apps-end')
    runner.keys('F5')
    runner.check(case, run.wait_for('^initializeCore: ok apps=40$') is not None, 'F5 did not list the apps', run)
    time.sleep(0.5)
    runner.check(case, run.last('list: ').endswith('selected app40'), 'F5 lost the selection', run)
  finally:
    run.close()
    runner.finish(case, before)


def configuration_parse_error(runner):
  case = 'a malformed configuration file shows its parse error'
  before = len(runner.failures)
  folder = runner.copy_bundle('malformed')
  with open(os.path.join(folder, 'halden-services-desktop.json'), 'w') as config:
    config.write('{ "project_info": { "project_id": "p" }, "client": [ nope ] }')
  run = Quillmere(runner, folder, ['--app', 'broken'])
  try:
    runner.check(case, run.wait_for_window(), 'no window', run)
    line = run.wait_for(r'^message \(error\): Failed to parse Halden config: \S')
    runner.check(case, line is not None, 'no parse error among the messages', run)
    runner.check(case, run.wait_for(r'^initializeApp broken: error ') is not None, 'no reply line', run)
    runner.screenshot('window-parse-error')
  finally:
    run.close()
    runner.finish(case, before)


def help_and_version(runner):
  case = '--help and --version write to standard output and close by themselves'
  before = len(runner.failures)
  folder = runner.copy_bundle('help')
  for argument, first_line in (('--help', r'^Usage: quillmere '), ('--version', r'^Quillmere \d+\.\d+')):
    run = Quillmere(runner, folder, [argument, '--app', 'never'], report=False)
    try:
      run.process.wait(timeout=WAIT)
    except subprocess.TimeoutExpired:
      pass
    code = run.process.poll()
    lines = run.lines()
    runner.check(case, code == 0, f'{argument}: exit code {code} (None: still running)', run)
    runner.check(case, bool(lines) and re.search(first_line, lines[0]) is not None,
                 f'{argument}: the first line is not the {argument[2:]}', run)
    runner.check(case, not any(line.startswith('initializeApp') for line in lines),
                 f'{argument}: an app was created', run)
    run.close()
  runner.finish(case, before)


def title_text_height(rows, origin, width):
  """The rows that hold the title's white text in the title band at `origin`."""
  x0, y0 = origin
  text_rows = [y for y in range(y0, min(SCREEN_HEIGHT, y0 + 120))
               if any(rows[y][x] == (255, 255, 255) for x in range(x0, min(SCREEN_WIDTH, x0 + width)))]
  return (max(text_rows) - min(text_rows) + 1) if text_rows else 0


def band_height(rows, x, y0):
  y = y0
  while y < SCREEN_HEIGHT and rows[y][x] == TITLE_COLOUR:
    y += 1
  return y - y0


def high_dpi(runner):
  case = '144 DPI: title band and text 1.5 times, the message area on the screen'
  before = len(runner.failures)
  heights = {}
  try:
    for dpi in (96, 144):
      runner.set_dpi(dpi)
      run = Quillmere(runner, runner.copy_bundle(f'dpi{dpi}'), [])
      try:
        if not runner.check(case, run.wait_for_window(), f'no window at {dpi} DPI', run):
          return
        time.sleep(0.5)
        rects, frame_dpi, (width, height) = run.layout()
        runner.check(case, frame_dpi == dpi, f'the frame is at {frame_dpi} DPI, not {dpi}', run)
        origin_x, origin_y = window_origin(runner)
        rows = runner.screenshot(f'window-{dpi}dpi')
        band = band_height(rows, origin_x + 2, origin_y + 2) + 2
        heights[dpi] = (band, title_text_height(rows, (origin_x, origin_y), min(width, 400)))
        runner.check(case, band == 48 * dpi // 96, f'the title band is {band} px high at {dpi} DPI', run)
        # The whole view, and with it the message area, is on the screen.
        runner.check(case, origin_x >= 0 and origin_y >= 0 and origin_x + width <= SCREEN_WIDTH and
                     origin_y + height <= SCREEN_HEIGHT,
                     f'the view ({width}x{height} at {origin_x},{origin_y}) runs off the screen', run)
        m_left, m_top, m_right, m_bottom = rects['messages']
        sample_y = min(SCREEN_HEIGHT - 1, origin_y + m_bottom - 3)
        runner.check(case, rows[sample_y][min(SCREEN_WIDTH - 1, origin_x + m_right - 30)] == MESSAGES_COLOUR,
                     f'the message area is not on the screen at {dpi} DPI', run)
      finally:
        run.close()
    ratio = heights[144][1] / heights[96][1] if heights[96][1] else 0
    runner.check(case, 1.35 <= ratio <= 1.65, f'the title text is {ratio:.2f} times its 96 DPI height '
                 f'({heights[144][1]} px against {heights[96][1]} px)')
    print(f'title band: {heights[96][0]} px at 96 DPI, {heights[144][0]} px at 144 DPI; title text '
          f'{heights[96][1]} px and {heights[144][1]} px ({ratio:.2f}x)')
  finally:
    runner.set_dpi(96)
    runner.finish(case, before)


def main():
  bundle, prefix = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
  shots = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
  if shots:
    os.makedirs(shots, exist_ok=True)
  for tool in ('xdotool', 'xclip', 'import', 'convert'):
    if shutil.which(tool) is None:
      sys.exit(f'{tool} is missing (scripts/setup installs it)')
  runner = Runner(bundle, prefix, shots)
  run_cases(runner, (editing_and_the_clipboard, forty_apps_and_scrolling, configuration_parse_error,
                     help_and_version, high_dpi))


if __name__ == '__main__':
  main()
