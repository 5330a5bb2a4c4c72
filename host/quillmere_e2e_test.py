#!/usr/bin/env python3
"""End to end: the real bundle under Wine on a virtual display.

Usage: quillmere_e2e_test.py BUNDLE_DIR WINEPREFIX

Each case runs Quillmere.exe from a copy of the bundle (so a case can add a configuration file or take a file
away) inside the build folder, on a virtual display of its own, with a Wine prefix kept for this test (Wine's
desktop binds a prefix to one display, so the prefix's Wine processes are ended after each run):
- an app created from the command line: exit code 0, its reply line on standard output, and the heartbeat
  file with today's UTC date in the prefix's local application-data folder;
- an app created without options takes them from halden-services-desktop.json in the working folder;
- without data\\app.so the view cannot be created: exit code 1, the engine's line on standard error and the
  executable's, which names the file it tried;
- host/run_bundle.sh names every file missing from a bundle and exits 81 before starting anything;
- on a display that Wine cannot reach, host/run_bundle.sh tries once more, then reports the exit code, how long
  it waited and the end of Wine's error output;
- host/run_bundle.sh on a virtual display saves a screenshot that is not one flat colour.
"""
import datetime
import glob
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from wine_e2e_support import WINE, run_cases, run_in_group, start_virtual_display  # noqa: E402

TIMEOUT = 60

CONFIG = """{
  "project_info": {
    "project_number": "730000000042",
    "project_id": "project-from-e2e-file",
    "storage_bucket": "e2e.example.net"
  },
  "client": [
    {
      "client_info": {
        "mobilesdk_app_id": "1:730000000042:android:00e2e00e2e00e2e0",
        "android_client_info": { "package_name": "net.example.e2e" }
      },
      "api_key": [ { "current_key": "AIzaKeyFromTheE2eFile" } ]
    }
  ]
}
"""


class Runner:
  def __init__(self, bundle, prefix):
    self.bundle = bundle
    self.prefix = prefix
    self.scratch = tempfile.mkdtemp(prefix='quillmere-e2e-', dir=os.path.dirname(bundle))
    self.failures = []
    self.passed = 0
    self.display, self.xvfb = start_virtual_display()

  def close(self):
    self.xvfb.kill()
    self.xvfb.wait()
    shutil.rmtree(self.scratch, ignore_errors=True)

  def copy_bundle(self, name):
    target = os.path.join(self.scratch, name)
    shutil.copytree(self.bundle, target)
    return target

  def environment(self, display=True):
    """The prefix's environment, on the test's virtual display, or with no display at all."""
    env = dict(os.environ)
    env['WINEPREFIX'] = self.prefix
    env['WINEDEBUG'] = '-all'
    env.pop('DISPLAY', None)
    if display:
      env['DISPLAY'] = self.display
    return env

  def run(self, command, folder, env=None):
    """Runs `command` in its own process group; one that outlives TIMEOUT is ended with its whole group."""
    return run_in_group(command, folder, env or self.environment(), TIMEOUT)

  def make_prefix(self):
    # The prefix set-up that the test runner and the bundle runner share (no crash dialog, among others).
    if not os.path.isfile(os.path.join(self.prefix, '.quillmere-ready')):
      script = os.path.join(HERE, '..', 'cmake', 'wine_prefix.sh')
      subprocess.run(['bash', '-c', f'. "{script}" && quillmere_wine_prefix_ready'], env=self.environment(),
                     capture_output=True, check=True)

  def run_quillmere(self, folder, arguments):
    # Wine itself, not the tests' runner, so that standard output and standard error stay apart.
    self.make_prefix()
    command = [WINE, os.path.join(folder, 'Quillmere.exe')] + arguments
    result = self.run(command, folder)
    self.end_wine()
    return result

  def end_wine(self):
    subprocess.run(['wineserver', '-k'], env=self.environment(), capture_output=True)

  def check(self, case, condition, message, result=None):
    if condition:
      return True
    detail = ''
    if result is not None:
      detail = f'\n  exit {result.returncode}\n  stdout: {result.stdout!r}\n  stderr: {result.stderr[-2000:]!r}'
    self.failures.append(f'{case}: {message}{detail}')
    return False

  def finish_case(self, case, failures_before):
    if len(self.failures) == failures_before:
      self.passed += 1
      print(f'ok: {case}')
    else:
      print(f'FAILED: {case}')

  def heartbeat_files(self, app_name):
    pattern = os.path.join(self.prefix, 'drive_c', 'users', '*', 'AppData', 'Local', 'halden-heartbeat',
                           f'heartbeats-*{app_name}')
    return glob.glob(pattern)


def app_from_arguments(runner):
  case = 'app from arguments'
  before = len(runner.failures)
  name = f'e2eargs{os.getpid()}'
  folder = runner.copy_bundle('arguments')
  today_before = datetime.datetime.now(datetime.timezone.utc).strftime('%Y-%m-%d')
  result = runner.run_quillmere(folder, ['--no-remember', '--app', name, '--app-id', '1:42:desktop:e2e', '--api-key',
                                         'AIzaE2eArgumentKey', '--project-id', 'e2e-project',
                                         '--close-after-first-frame'])
  today_after = datetime.datetime.now(datetime.timezone.utc).strftime('%Y-%m-%d')
  runner.check(case, result.returncode == 0, 'exit code is not 0', result)
  expected = f'initializeApp {name}: ok app_id=1:42:desktop:e2e project_id=e2e-project api_key=AIza'
  lines = result.stdout.splitlines()
  runner.check(case, any(line.startswith(expected) for line in lines), f'no line starting {expected!r}', result)
  runner.check(case, 'AIzaE2eArgumentKey' not in result.stdout, 'the API key is printed unmasked', result)
  files = runner.heartbeat_files(name)
  if runner.check(case, len(files) == 1, f'expected one heartbeat file for {name}, found {files}'):
    with open(files[0], 'rb') as stored:
      content = stored.read()
    runner.check(case, today_before.encode() in content or today_after.encode() in content,
                 f'the heartbeat file does not hold today\'s date {today_after}')
    os.remove(files[0])
  runner.finish_case(case, before)


def app_from_configuration_file(runner):
  case = 'app from the configuration file'
  before = len(runner.failures)
  name = f'e2efile{os.getpid()}'
  folder = runner.copy_bundle('configuration')
  with open(os.path.join(folder, 'halden-services-desktop.json'), 'w') as config:
    config.write(CONFIG)
  result = runner.run_quillmere(folder, ['--no-remember', '--app', name, '--close-after-first-frame'])
  runner.check(case, result.returncode == 0, 'exit code is not 0', result)
  expected = (f'initializeApp {name}: ok app_id=1:730000000042:android:00e2e00e2e00e2e0 '
              'project_id=project-from-e2e-file api_key=AIza')
  runner.check(case, any(line.startswith(expected) for line in result.stdout.splitlines()),
               f'no line starting {expected!r}', result)
  for path in runner.heartbeat_files(name):
    os.remove(path)
  runner.finish_case(case, before)


def missing_ui_code(runner):
  case = 'missing data\\app.so'
  before = len(runner.failures)
  folder = runner.copy_bundle('no-ui-code')
  os.remove(os.path.join(folder, 'data', 'app.so'))
  result = runner.run_quillmere(folder, ['--close-after-first-frame'])
  runner.check(case, result.returncode == 1, 'exit code is not 1', result)
  runner.check(case, 'Failed to create view controller.' in result.stderr, 'no view-creation line on stderr',
               result)
  tried = 'Quillmere: the UI code was not found: Z:' + os.path.join(folder, 'data', 'app.so').replace('/', '\\')
  runner.check(case, tried in result.stderr.splitlines(), f'no line {tried!r} on stderr', result)
  runner.finish_case(case, before)


def incomplete_bundle(runner):
  case = 'incomplete bundle'
  before = len(runner.failures)
  folder = runner.copy_bundle('incomplete')
  os.remove(os.path.join(folder, 'record_windows_plugin.dll'))
  os.remove(os.path.join(folder, 'data', 'icudtl.dat'))
  result = runner.run([os.path.join(HERE, 'run_bundle.sh'), folder], folder, runner.environment(display=False))
  runner.check(case, result.returncode == 81, 'run_bundle.sh did not exit 81', result)
  for name in ('record_windows_plugin.dll', 'data\\icudtl.dat'):
    line = f'run_bundle: the bundle {folder} lacks {name}'
    runner.check(case, line in result.stderr.splitlines(), f'no line {line!r}', result)
  runner.check(case, 'lacks Quillmere.exe' not in result.stderr, 'a file that is there is named', result)
  runner.finish_case(case, before)


def window_wine_cannot_give(runner):
  """On a display that Wine cannot reach Quillmere gets no window: the runner tries once more, then says what it
  knows (how long, Wine's exit code, the end of Wine's error output) and exits with Quillmere's code."""
  case = 'a window that Wine cannot give'
  before = len(runner.failures)
  folder = runner.copy_bundle('no-display')
  number = next(n for n in range(6900, 7000) if not os.path.exists(f'/tmp/.X11-unix/X{n}'))
  env = runner.environment(display=False)
  env.update({'DISPLAY': f':{number}', 'QUILLMERE_RUN_INNER': '1',
              'QUILLMERE_SCREENSHOT': os.path.join(runner.scratch, 'never.png'),
              'QUILLMERE_WINE_LOG': os.path.join(runner.scratch, 'wine.log')})
  env.pop('WINEDEBUG')  # the runner's own default keeps Wine's diagnostics for users
  runner.make_prefix()
  result = runner.run([os.path.join(HERE, 'run_bundle.sh'), folder], folder, env)
  runner.end_wine()
  runner.check(case, result.returncode == 1, 'run_bundle.sh did not exit 1', result)
  lines = result.stderr.splitlines()
  runner.check(case, sum(line.startswith('Quillmere: the main window cannot be opened') for line in lines) >= 2,
               'Quillmere did not say twice that its window cannot be opened', result)
  runner.check(case, any(line.startswith('run_bundle: Quillmere could not open its window') for line in lines),
               'no second try', result)
  runner.check(case, any(line.startswith('run_bundle: Quillmere showed no window: it ended after ') and
                         line.endswith(' s with exit code 1') for line in lines), 'no summary line', result)
  runner.check(case, any('no driver could be loaded' in line for line in lines), "no line of Wine's own", result)
  runner.finish_case(case, before)


def screenshot(runner):
  case = 'screenshot'
  before = len(runner.failures)
  folder = runner.copy_bundle('screenshot')
  shot = os.path.join(runner.scratch, 'screenshot.png')
  env = runner.environment(display=False)  # the script's own way without a display, as the main job runs
  env['QUILLMERE_SCREENSHOT'] = shot
  result = runner.run([os.path.join(HERE, 'run_bundle.sh'), folder], folder, env)
  runner.check(case, result.returncode == 0, 'run_bundle.sh did not exit 0', result)
  runner.check(case, f'screenshot: {shot}' in result.stdout.splitlines(), 'no screenshot line', result)
  if runner.check(case, os.path.isfile(shot), 'no screenshot file'):
    colours = subprocess.run(['identify', '-format', '%k', shot], capture_output=True, text=True, check=True)
    runner.check(case, int(colours.stdout.strip()) > 1, 'the screenshot is one flat colour')
  runner.finish_case(case, before)


def main():
  bundle, prefix = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
  runner = Runner(bundle, prefix)
  run_cases(runner, (app_from_arguments, app_from_configuration_file, missing_ui_code, incomplete_bundle,
                     window_wine_cannot_give, screenshot))


if __name__ == '__main__':
  main()
