"""What the tests that run Quillmere under Wine share: the Wine program, a virtual display, runs with a time-out,
the summary line."""

import os
import shutil
import signal
import subprocess
import sys

WINE = shutil.which('wine64') or shutil.which('wine') or '/usr/lib/wine/wine64'


def start_virtual_display(width=1600, height=900):
  """Starts Xvfb on a free display number; returns the display name and the server's process. Exits the test
  when the server does not start."""
  read_end, write_end = os.pipe()
  server = subprocess.Popen(['Xvfb', '-displayfd', str(write_end), '-screen', '0', f'{width}x{height}x24',
                             '-nolisten', 'tcp'], pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
  os.close(write_end)
  with os.fdopen(read_end) as numbers:
    number = numbers.readline().strip()  # written once the server accepts clients; "" if it ended first
  if not number:
    server.kill()
    server.wait()
    sys.exit('the virtual display (Xvfb) did not start')
  return ':' + number, server


def run_in_group(command, cwd, env, timeout, **popen_options):
  """Runs `command` in a process group of its own, ended as a whole when it outlives `timeout` seconds; returns
  its exit code and its output as text."""
  process = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             start_new_session=True, **popen_options)
  try:
    stdout, stderr = process.communicate(timeout=timeout)
  except subprocess.TimeoutExpired:
    os.killpg(process.pid, signal.SIGKILL)
    stdout, stderr = process.communicate()
    stderr += f'\n(ended after {timeout} s)'
  return subprocess.CompletedProcess(command, process.returncode, stdout, stderr)


def run_cases(runner, cases):
  """Runs each case with `runner`, closes the runner however the cases end, then reports and exits."""
  try:
    for case in cases:
      case(runner)
  finally:
    runner.close()
  report_and_exit(runner.failures, runner.passed, len(cases))


def report_and_exit(failures, passed, case_count):
  """Prints each failure and the summary line, and exits 1 when a case failed."""
  for failure in failures:
    print('FAIL:', failure)
  failed = case_count - passed
  print(f'{passed} passed, {failed} failed')
  sys.exit(1 if failed else 0)
