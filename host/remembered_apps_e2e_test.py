#!/usr/bin/env python3
"""End to end: apps remembered between runs and options imported from a file, in the real bundle under Wine.

Usage: remembered_apps_e2e_test.py BUNDLE_DIR WINEPREFIX

Runs Quillmere.exe from a copy of the bundle on a virtual display of this test's own, with a Wine prefix of
its own whose secure storage starts empty:
- a first run creates `one` from the command line and remembers it; a second run without --app lists `one`
  again and writes its heartbeat; the secure-storage file holds neither its API key nor its project ID in
  the clear (as UTF-8 or UTF-16);
- Ctrl+O in the window imports the options of a configuration file, the dialog's answer coming through the
  file selector's test seam (QUILLMERE_FILE_SELECTOR_TEST_RESULT); typing a name and Enter creates the app
  from them, and closing the window (WM_CLOSE) ends the run with exit code 0;
- with the seam's empty answer (a cancelled dialog) Ctrl+O reports nothing.
"""
import datetime
import glob
import os
import queue
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import quillmere_e2e_test as e2e  # noqa: E402  (the shared runner: copies, display, prefix)
from wine_e2e_support import WINE, run_cases  # noqa: E402

SEAM = 'QUILLMERE_FILE_SELECTOR_TEST_RESULT'
KEY = 'AIzaRememberedE2eKey77'
PROJECT = 'remembered-e2e-project'


def storage_files(runner):
  return glob.glob(os.path.join(runner.prefix, 'drive_c', 'users', '*', 'AppData', 'Local',
                                'quillmere-secure-storage', '*'))


def remembered_between_runs(runner):
  case = 'remembered between runs'
  before = len(runner.failures)
  for path in storage_files(runner):
    os.remove(path)
  for path in runner.heartbeat_files('one'):
    os.remove(path)
  folder = runner.copy_bundle('remembered')
  first = runner.run_quillmere(folder, ['--app', 'one', '--app-id', '1:77:desktop:one', '--api-key', KEY,
                                        '--project-id', PROJECT, '--close-after-first-frame'])
  lines = first.stdout.splitlines()
  runner.check(case, first.returncode == 0, 'the first run did not exit 0', first)
  runner.check(case, 'remembered apps: ok apps=0' in lines, 'the first run read no (empty) remembered set', first)
  runner.check(case, 'remember one: ok' in lines, 'the first run did not remember one', first)
  for path in runner.heartbeat_files('one'):
    os.remove(path)

  today_before = datetime.datetime.now(datetime.timezone.utc).strftime('%Y-%m-%d')
  second = runner.run_quillmere(folder, ['--report-screen', '--close-after-first-frame'])
  today_after = datetime.datetime.now(datetime.timezone.utc).strftime('%Y-%m-%d')
  lines = second.stdout.splitlines()
  runner.check(case, second.returncode == 0, 'the second run did not exit 0', second)
  runner.check(case, 'remembered apps: ok apps=1' in lines, 'the second run did not read one app', second)
  expected = f'initializeApp one: ok app_id=1:77:desktop:one project_id={PROJECT} api_key=AIza'
  runner.check(case, any(line.startswith(expected) for line in lines), f'no line starting {expected!r}', second)
  runner.check(case, 'initializeCore: ok apps=1' in lines, 'the core does not list one app', second)
  runner.check(case, any(line.startswith('list: 1 apps, rows 1-1 shown (one to one)') for line in lines),
               'the window does not list one', second)
  runner.check(case, not any(line.startswith('remember one') for line in lines),
               'the restored app was written again', second)
  runner.check(case, KEY not in first.stdout + second.stdout, 'the API key is printed unmasked')
  files = runner.heartbeat_files('one')
  if runner.check(case, len(files) == 1, f'expected one heartbeat file for one after the second run, found {files}'):
    with open(files[0], 'rb') as stored:
      content = stored.read()
    runner.check(case, today_before.encode() in content or today_after.encode() in content,
                 'the heartbeat file does not hold today\'s date')
  stored = storage_files(runner)
  if runner.check(case, len(stored) == 1, f'expected one secure-storage file, found {stored}'):
    with open(stored[0], 'rb') as encrypted:
      content = encrypted.read()
    for secret in (KEY, PROJECT, 'quillmere-remembered-app'):
      for encoding in ('utf-8', 'utf-16-le'):
        runner.check(case, secret.encode(encoding) not in content,
                     f'the secure-storage file holds {secret!r} in the clear ({encoding})')
  runner.finish_case(case, before)


class Session:
  """Quillmere running in the background, with its standard output read line by line."""

  def __init__(self, runner, folder, arguments, env):
    runner.make_prefix()
    self.runner = runner
    self.env = env
    self.process = subprocess.Popen([WINE, os.path.join(folder, 'Quillmere.exe')] + arguments, cwd=folder,
                                    env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                    start_new_session=True)
    self.lines = []
    self.queue = queue.Queue()
    threading.Thread(target=self._read, daemon=True).start()

  def _read(self):
    for line in self.process.stdout:
      self.queue.put(line.rstrip('\n'))
    self.queue.put(None)

  def wait_for_line(self, start, timeout=30):
    """The first line (new or seen) that starts with `start`, or None after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    for line in self.lines:
      if line.startswith(start):
        return line
    while time.monotonic() < deadline:
      try:
        line = self.queue.get(timeout=0.2)
      except queue.Empty:
        continue
      if line is None:
        return None
      self.lines.append(line)
      if line.startswith(start):
        return line
    return None

  def wait_for_count(self, start, count, timeout=30):
    """Whether `count` lines starting with `start` have come within `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while sum(line.startswith(start) for line in self.lines) < count and time.monotonic() < deadline:
      try:
        line = self.queue.get(timeout=0.2)
      except queue.Empty:
        continue
      if line is None:
        break
      self.lines.append(line)
    return sum(line.startswith(start) for line in self.lines) >= count

  def xdotool(self, *arguments):
    return subprocess.run(['xdotool'] + list(arguments), env=self.env, capture_output=True, text=True)

  def window(self, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and self.process.poll() is None:
      found = self.xdotool('search', '--onlyvisible', '--name', '^Quillmere$')
      if found.returncode == 0 and found.stdout.split():
        return found.stdout.split()[0]
      time.sleep(0.1)
    return None

  def close(self):
    """Asks the window to close as its close box does; returns the exit code (None if it had to be ended)."""
    subprocess.run([WINE, 'taskkill', '/IM', 'Quillmere.exe'], env=self.env, capture_output=True)
    try:
      code = self.process.wait(timeout=30)
    except subprocess.TimeoutExpired:
      os.killpg(self.process.pid, signal.SIGKILL)
      self.process.wait()
      code = None
    self.wait_for_line('\0', timeout=2)  # the rest of the output
    self.stderr = self.process.stderr.read()
    self.runner.end_wine()
    return code


def windows_path(path):
  return 'Z:' + os.path.abspath(path).replace('/', '\\')


def import_with_the_dialog_seam(runner):
  case = 'import through the dialog seam'
  before = len(runner.failures)
  folder = runner.copy_bundle('import')
  config = os.path.join(runner.scratch, 'downloaded', 'halden-services.json')
  os.makedirs(os.path.dirname(config))
  with open(config, 'w') as file:
    file.write(e2e.CONFIG)
  env = runner.environment()
  env[SEAM] = windows_path(config)
  session = Session(runner, folder, ['--no-remember'], env)
  window = session.window()
  if runner.check(case, window is not None, 'no window showed'):
    session.wait_for_line('initializeCore: ')
    session.xdotool('windowfocus', '--sync', window)
    session.xdotool('key', 'ctrl+o')
    imported = session.wait_for_line('import ')
    expected = (f'import {windows_path(config)}: ok app_id=1:730000000042:android:00e2e00e2e00e2e0 '
                'project_id=project-from-e2e-file api_key=AIza')
    runner.check(case, imported is not None and imported.startswith(expected),
                 f'the import line is {imported!r}, expected one starting {expected!r}')
    session.xdotool('type', '--delay', '20', 'imported')
    session.xdotool('key', 'Return')
    created = session.wait_for_line('initializeApp imported: ')
    expected = ('initializeApp imported: ok app_id=1:730000000042:android:00e2e00e2e00e2e0 '
                'project_id=project-from-e2e-file api_key=AIza')
    runner.check(case, created is not None and created.startswith(expected),
                 f'the creation line is {created!r}, expected one starting {expected!r}')
  code = session.close()
  runner.check(case, code == 0, f'the window closed with exit code {code}')
  runner.check(case, 'AIzaKeyFromTheE2eFile' not in '\n'.join(session.lines), 'the API key is printed unmasked')
  if len(runner.failures) > before:
    runner.failures[-1] += '\n  stdout: ' + repr(session.lines[-20:]) + '\n  stderr: ' + repr(session.stderr[-2000:])
  for path in runner.heartbeat_files('imported'):
    os.remove(path)
  runner.finish_case(case, before)


def cancelled_dialog(runner):
  case = 'a cancelled dialog says nothing'
  before = len(runner.failures)
  folder = runner.copy_bundle('cancelled')
  env = runner.environment()
  env[SEAM] = ''
  session = Session(runner, folder, ['--no-remember'], env)
  window = session.window()
  if runner.check(case, window is not None, 'no window showed'):
    session.wait_for_line('initializeCore: ')
    session.xdotool('windowfocus', '--sync', window)
    session.xdotool('key', 'ctrl+o')
    session.xdotool('key', 'F5')  # its reply comes after the dialog's: a mark that the import was handled
    runner.check(case, session.wait_for_count('initializeCore: ', 2), 'F5 after the dialog got no reply')
    runner.check(case, not any(line.startswith('import') for line in session.lines),
                 f'a cancelled dialog reported something: {session.lines!r}')
  code = session.close()
  runner.check(case, code == 0, f'the window closed with exit code {code}')
  runner.finish_case(case, before)


def main():
  bundle, prefix = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
  run_cases(e2e.Runner(bundle, prefix), (remembered_between_runs, import_with_the_dialog_seam, cancelled_dialog))


if __name__ == '__main__':
  main()
