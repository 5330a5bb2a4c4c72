#!/usr/bin/env python3
"""The release files: the stripped bundle and its symbols, the installer package under Wine's msiexec, and
signing.

Usage: package_test.py CASE --release-dir DIR --dev-bundle DIR --icon FILE --objdump PATH --nm PATH
                       --addr2line PATH --version TEXT --scratch DIR

CASE is one of
  release-bundle  no debug sections in the release binaries, each linked to its debug file (name and checksum),
                  a crash address turned into a line from the symbols, the development bundle's layout, and
                  Quillmere.exe run from the release bundle exits 0 with its reply line;
  install         msiexec /i installs the bundle's files, the Start-menu shortcut (target, working folder, icon)
                  and the installed-programs entry; the installed exe, run from the shortcut's working folder,
                  reads the configuration file there and writes its heartbeat; msiexec /x removes program,
                  shortcut and entry and leaves the heartbeat folder;
  upgrade         a higher version replaces the installed one (one entry, the new files); a lower one is refused
                  with the package's message and changes nothing; the same version built again installs no copy
                  beside the first;
  signing         with a throw-away self-signed certificate every binary and the package verify, a changed byte
                  does not, and the checksums are the signed files'; without one nothing is signed and the
                  build says so once.

Each Wine case makes a Wine prefix of its own in the scratch folder (winemenubuilder disabled, so nothing is
written into the host's home folder) and a virtual display of its own when it runs Quillmere; every program
run has a time-out.
"""
import argparse
import glob
import hashlib
import os
import re
import shutil
import struct
import sys
import tempfile
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from wine_e2e_support import WINE, run_in_group, start_virtual_display  # noqa: E402

MAKE_PACKAGE = os.path.join(HERE, 'make_package.py')
TIMEOUT = 90
DOWNGRADE_MESSAGE = 'A newer version of Quillmere is already installed.'

CONFIG = """{
  "project_info": { "project_number": "730000000077", "project_id": "project-from-install-folder",
                    "storage_bucket": "installed.example.net" },
  "client": [ { "client_info": { "mobilesdk_app_id": "1:730000000077:android:0123456789abcdef",
                                 "android_client_info": { "package_name": "net.example.installed" } },
                "api_key": [ { "current_key": "AIzaKeyFromTheInstallFolder" } ] } ]
}
"""


class Failures:
  def __init__(self):
    self.messages = []

  def check(self, condition, message):
    if not condition:
      self.messages.append(message)
      print('FAIL:', message)
    return condition


def run(command, cwd=None, env=None, timeout=TIMEOUT):
  """Runs `command` in a process group of its own, ended as a whole when it outlives `timeout`."""
  return run_in_group(command, cwd, env, timeout, errors='replace')


def tree(root):
  """Relative path -> SHA-256 of every file under root."""
  files = {}
  for folder, _, names in os.walk(root):
    for name in names:
      path = os.path.join(folder, name)
      with open(path, 'rb') as content:
        files[os.path.relpath(path, root).replace(os.sep, '/')] = hashlib.sha256(content.read()).hexdigest()
  return files


def read_text(path):
  """A text file in UTF-16 (with its byte-order mark) or UTF-8; empty when missing."""
  if not os.path.isfile(path):
    return ''
  with open(path, 'rb') as log:
    data = log.read()
  return data.decode('utf-16' if data[:2] in (b'\xff\xfe', b'\xfe\xff') else 'utf-8', errors='replace')


def pe_binaries(root):
  return sorted(path for path in tree(root) if open(os.path.join(root, path), 'rb').read(2) == b'MZ')


def make_package(args, bundle, version, output, env=None):
  result = run([sys.executable, MAKE_PACKAGE, '--bundle', bundle, '--icon', args.icon, '--version', version,
                '--output', output], env=env, timeout=300)
  if result.returncode != 0:
    sys.exit(f'make_package.py failed:\n{result.stdout}{result.stderr}')
  return os.path.join(output, f'Quillmere-{version}-x64.msi'), result.stdout


def versions_around(version):
  """Versions just above and just below `version` (major.minor.patch[+build])."""
  major, minor, patch = (int(part) for part in version.split('+')[0].split('.'))
  higher = f'{major}.{minor}.{patch + 1}'
  if patch:
    lower = f'{major}.{minor}.{patch - 1}'
  elif minor:
    lower = f'{major}.{minor - 1}.0'
  else:
    lower = f'{major - 1}.0.0'
  return higher, lower


class Display:
  """Xvfb on a free display number, for the runs of Quillmere."""

  def __init__(self):
    self.name, self.server = start_virtual_display()

  def close(self):
    self.server.kill()
    self.server.wait()


class Prefix:
  """A Wine prefix made for one case, with its own virtual display."""

  def __init__(self, scratch):
    self.root = tempfile.mkdtemp(prefix='wineprefix-', dir=scratch)
    self.display = Display()
    self.env = dict(os.environ, WINEPREFIX=self.root, WINEDEBUG='-all', DISPLAY=self.display.name,
                    WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d')
    booted = run(['wineboot', '-i'], env=self.env, timeout=180)
    self.settle()
    users = glob.glob(os.path.join(self.root, 'drive_c', 'users', '*', 'AppData', 'Local'))
    users = [path for path in users if '/Public/' not in path]
    if not users:
      sys.exit(f'the Wine prefix was not made:\n{booted.stderr}')
    self.local = users[0]
    self.user = os.path.dirname(os.path.dirname(self.local))

  def close(self):
    run(['wineserver', '-k'], env=self.env, timeout=30)
    self.display.close()
    shutil.rmtree(self.root, ignore_errors=True)

  def settle(self):
    """Waits until the prefix's Wine processes have ended, so the registry files are written."""
    run(['wineserver', '-w'], env=self.env, timeout=60)

  def wine(self, arguments, cwd=None):
    return run([WINE] + arguments, cwd=cwd or self.root, env=self.env)

  def msiexec(self, *arguments):
    result = self.wine(['msiexec'] + list(arguments))
    self.settle()
    return result

  def unix_path(self, windows_path):
    match = re.fullmatch(r'([A-Za-z]):\\(.*)', windows_path.rstrip('\\'))
    if not match:
      return ''
    drive, rest = match.groups()
    if drive.lower() == 'z':
      return '/' + rest.replace('\\', '/')
    return os.path.join(self.root, f'drive_{drive.lower()}', *rest.split('\\'))

  def install_folder(self):
    return os.path.join(self.local, 'Programs', 'Quillmere')

  def shortcut(self):
    return os.path.join(self.user, 'AppData', 'Roaming', 'Microsoft', 'Windows', 'Start Menu', 'Programs',
                        'Quillmere.lnk')

  def registry(self, hive):
    with open(os.path.join(self.root, hive), encoding='utf-8', errors='replace') as reg:
      text = reg.read()
    keys = {}
    for match in re.finditer(r'^\[(.+?)\][^\n]*\n(.*?)(?=^\[|\Z)', text, re.S | re.M):
      values = dict(re.findall(r'^"([^"]*)"=(?:str\(\d\):)?"?(.*?)"?$', match.group(2), re.M))
      keys[match.group(1).replace('\\\\', '\\')] = {name: value.replace('\\\\', '\\') for name, value in
                                                    values.items()}
    return keys

  def uninstall_entries(self):
    """The installed-programs entries named Quillmere (per-user packages' entries land in system.reg too)."""
    entries = {}
    for hive in ('system.reg', 'user.reg'):
      for key, values in self.registry(hive).items():
        if '\\CurrentVersion\\Uninstall\\' in key and values.get('DisplayName') == 'Quillmere':
          entries[key] = values
    return entries

  def heartbeat_files(self, app_name):
    return glob.glob(os.path.join(self.local, 'halden-heartbeat', f'heartbeats-*{app_name}'))


def read_shortcut(path):
  """Target, working folder and icon location of a shell link file."""
  with open(path, 'rb') as link:
    data = link.read()
  assert struct.unpack_from('<I', data, 0)[0] == 0x4C, 'not a shell link'
  flags = struct.unpack_from('<I', data, 0x14)[0]
  position = 0x4C
  if flags & 0x1:  # an item id list
    position += 2 + struct.unpack_from('<H', data, position)[0]
  target = ''
  if flags & 0x2:  # link info, with the local path of the target
    size, _, info_flags, _, base_offset, _, suffix_offset = struct.unpack_from('<7I', data, position)
    if info_flags & 0x1:
      base = data[position + base_offset:data.index(b'\0', position + base_offset)].decode('latin-1')
      suffix = data[position + suffix_offset:data.index(b'\0', position + suffix_offset)].decode('latin-1')
      target = base + suffix
    position += size
  strings = {}
  unicode = bool(flags & 0x80)
  for flag, name in ((0x4, 'name'), (0x8, 'relative'), (0x10, 'working'), (0x20, 'arguments'), (0x40, 'icon')):
    if flags & flag:
      count = struct.unpack_from('<H', data, position)[0]
      position += 2
      width = 2 if unicode else 1
      raw = data[position:position + count * width]
      strings[name] = raw.decode('utf-16-le' if unicode else 'latin-1').rstrip('\0')  # Wine counts the terminator
      position += count * width
  return target, strings.get('working', ''), strings.get('icon', '')


def debuglink(objdump, binary):
  """The (file name, CRC-32) of a binary's .gnu_debuglink section, or None."""
  dump = run([objdump, '-s', '-j', '.gnu_debuglink', binary]).stdout
  content = bytearray()
  for line in dump.splitlines():
    match = re.match(r'^ [0-9a-f]+ ((?:[0-9a-f]{2,8} ){1,4})', line + ' ')
    if match:
      content += bytes.fromhex(match.group(1).replace(' ', ''))
  if b'\0' not in content:
    return None
  name = content[:content.index(b'\0')].decode()
  crc_offset = (len(name) + 1 + 3) & ~3
  return name, struct.unpack_from('<I', content, crc_offset)[0]


def sections(objdump, binary):
  return re.findall(r'^\s+\d+\s+(\S+)\s', run([objdump, '-h', binary]).stdout, re.M)


# --- cases -------------------------------------------------------------------------------------------------------

def release_bundle_case(args, failures):
  bundle = os.path.join(args.release_dir, 'bundle')
  symbols = os.path.join(args.release_dir, 'symbols')
  failures.check(set(tree(bundle)) == set(tree(args.dev_bundle)),
                 f'the release bundle\'s files {sorted(tree(bundle))} differ from the development bundle\'s '
                 f'{sorted(tree(args.dev_bundle))}')
  binaries = pe_binaries(bundle)
  failures.check(binaries and binaries == pe_binaries(args.dev_bundle),
                 f'the release bundle\'s binaries {binaries} are not the development bundle\'s')
  for relative in binaries:
    binary = os.path.join(bundle, relative)
    names = sections(args.objdump, binary)
    failures.check(not [name for name in names if re.match(r'\.z?debug', name)],
                   f'{relative} still has debug sections: {names}')
    link = debuglink(args.objdump, binary)
    debug_name = os.path.basename(relative) + '.debug'
    if not failures.check(link is not None and link[0] == debug_name,
                          f'{relative} does not name {debug_name} in its debug link: {link}'):
      continue
    debug_file = os.path.join(symbols, debug_name)
    if failures.check(os.path.isfile(debug_file), f'{debug_file} is missing'):
      with open(debug_file, 'rb') as content:
        failures.check(zlib.crc32(content.read()) == link[1], f'{relative}: the debug link\'s checksum does not '
                       f'match {debug_file}')
      failures.check('.debug_info' in sections(args.objdump, debug_file), f'{debug_file} holds no .debug_info')

  # A crash address in Quillmere.exe turns into a line of its source with the symbols alone.
  exe_debug = os.path.join(symbols, 'Quillmere.exe.debug')
  symbol = re.search(r'^([0-9a-f]+) T wWinMain$', run([args.nm, exe_debug]).stdout, re.M)
  if failures.check(symbol is not None, 'wWinMain is not in the symbol table of Quillmere.exe.debug'):
    line = run([args.addr2line, '-e', exe_debug, hex(int(symbol.group(1), 16) + 16)]).stdout
    failures.check(re.search(r'host/main\.cc:\d+', line) is not None, f'addr2line gave {line!r}, not host/main.cc')

  prefix = Prefix(args.scratch)
  try:
    result = prefix.wine([os.path.join(bundle, 'Quillmere.exe'), '--app', 'releasecheck', '--app-id',
                          '1:42:desktop:release', '--api-key', 'AIzaReleaseKey', '--project-id', 'release-project',
                          '--close-after-first-frame'], cwd=bundle)
    failures.check(result.returncode == 0, f'Quillmere.exe from the release bundle exited {result.returncode}:\n'
                   f'{result.stdout}{result.stderr[-2000:]}')
    expected = 'initializeApp releasecheck: ok app_id=1:42:desktop:release project_id=release-project api_key=AIza'
    failures.check(any(line.startswith(expected) for line in result.stdout.splitlines()),
                   f'no line starting {expected!r} in {result.stdout!r}')
  finally:
    prefix.close()


def install_case(args, failures):
  bundle = os.path.join(args.release_dir, 'bundle')
  msi, _ = make_package(args, bundle, args.version, tempfile.mkdtemp(prefix='packages-', dir=args.scratch))
  msi_version = args.version.split('+')[0]
  prefix = Prefix(args.scratch)
  try:
    result = prefix.msiexec('/i', msi, '/qn')
    if not failures.check(result.returncode == 0, f'msiexec /i exited {result.returncode}: {result.stderr[-2000:]}'):
      return
    folder = prefix.install_folder()
    failures.check(tree(folder) == tree(bundle), f'the install folder {folder} does not hold the bundle\'s files')

    launch_target, launch_folder = os.path.join(folder, 'Quillmere.exe'), folder
    if failures.check(os.path.isfile(prefix.shortcut()), f'no shortcut {prefix.shortcut()}'):
      target, working, icon = read_shortcut(prefix.shortcut())
      launch_target, launch_folder = target, prefix.unix_path(working)
      failures.check(prefix.unix_path(target) == os.path.join(folder, 'Quillmere.exe'),
                     f'the shortcut points at {target!r}')
      failures.check(prefix.unix_path(working) == folder, f'the shortcut\'s working folder is {working!r}')
      icon_path = prefix.unix_path(icon.split(',')[0]) if icon else ''
      failures.check(os.path.isfile(icon_path) and open(icon_path, 'rb').read(4) == b'\0\0\1\0',
                     f'the shortcut\'s icon {icon!r} is not an icon file')

    entries = prefix.uninstall_entries()
    if failures.check(len(entries) == 1, f'expected one installed-programs entry, found {list(entries)}'):
      entry = next(iter(entries.values()))
      failures.check(entry.get('DisplayVersion') == msi_version, f'the entry\'s version is {entry.get("DisplayVersion")}')
      failures.check(entry.get('Publisher') == 'dev.quillmere', f'the entry\'s publisher is {entry.get("Publisher")}')
      failures.check(prefix.unix_path(entry.get('InstallLocation', '')) == folder,
                     f'the entry\'s install location is {entry.get("InstallLocation")!r}')
      failures.check(re.fullmatch(r'MsiExec\.exe /X\{[0-9A-F-]+\}', entry.get('UninstallString', '')) is not None,
                     f'the entry\'s uninstall command is {entry.get("UninstallString")!r}')
    icons = [values['ProductIcon'] for values in prefix.registry('user.reg').values()
             if values.get('ProductName') == 'Quillmere' and 'ProductIcon' in values]
    failures.check(len(icons) == 1 and os.path.isfile(prefix.unix_path(icons[0])),
                   f'the installed product\'s icon is {icons}')

    # Started as the shortcut starts it: its working folder is the install folder, so the configuration file
    # there completes an app created without options.
    config = os.path.join(folder, 'halden-services-desktop.json')
    with open(config, 'w') as out:
      out.write(CONFIG)
    result = prefix.wine([launch_target, '--app', 'installed', '--close-after-first-frame'], cwd=launch_folder)
    prefix.settle()
    os.remove(config)
    failures.check(result.returncode == 0, f'the installed Quillmere.exe exited {result.returncode}:\n'
                   f'{result.stdout}{result.stderr[-2000:]}')
    expected = ('initializeApp installed: ok app_id=1:730000000077:android:0123456789abcdef '
                'project_id=project-from-install-folder api_key=AIza')
    failures.check(any(line.startswith(expected) for line in result.stdout.splitlines()),
                   f'no line starting {expected!r} in {result.stdout!r}')
    failures.check(len(prefix.heartbeat_files('installed')) == 1, 'the installed Quillmere wrote no heartbeat')

    result = prefix.msiexec('/x', msi, '/qn')
    failures.check(result.returncode == 0, f'msiexec /x exited {result.returncode}: {result.stderr[-2000:]}')
    failures.check(not os.path.exists(folder), f'the install folder is still there, with {sorted(tree(folder))}')
    failures.check(not os.path.exists(prefix.shortcut()), 'the shortcut is still there')
    failures.check(not prefix.uninstall_entries(), 'the installed-programs entry is still there')
    failures.check(not [key for key in prefix.registry('user.reg') if key.endswith('dev.quillmere\\Quillmere')],
                   'the shortcut\'s registry value is still there')
    failures.check(len(prefix.heartbeat_files('installed')) == 1, 'uninstalling took the heartbeat file')
  finally:
    prefix.close()


def upgrade_case(args, failures):
  bundle = os.path.join(args.release_dir, 'bundle')
  higher, lower = versions_around(args.version)
  packages = tempfile.mkdtemp(prefix='packages-', dir=args.scratch)
  # The higher version's files differ from the first's, so that their replacement shows.
  newer = os.path.join(packages, 'newer-bundle')
  shutil.copytree(bundle, newer)
  with open(os.path.join(newer, 'data', 'icudtl.dat'), 'a') as out:
    out.write(f'\nversion {higher}\n')
  first, _ = make_package(args, bundle, args.version, packages)
  upgrade, _ = make_package(args, newer, higher, packages)
  downgrade, _ = make_package(args, bundle, lower, packages)
  rebuilt_upgrade, _ = make_package(args, newer, higher, os.path.join(packages, 'rebuilt'))

  prefix = Prefix(args.scratch)
  try:
    for msi in (first, upgrade):
      result = prefix.msiexec('/i', msi, '/qn')
      failures.check(result.returncode == 0, f'msiexec /i {os.path.basename(msi)} exited {result.returncode}')
    entries = prefix.uninstall_entries()
    failures.check([values.get('DisplayVersion') for values in entries.values()] == [higher],
                   f'after the upgrade the entries are {entries}')
    failures.check(tree(prefix.install_folder()) == tree(newer), 'after the upgrade the install folder does not '
                   'hold the higher version\'s files')

    before = tree(prefix.install_folder())
    log = os.path.join(prefix.root, 'downgrade.log')
    result = prefix.msiexec('/i', downgrade, '/qn', '/l*v', log)
    failures.check(result.returncode != 0, 'installing a lower version over a higher one was not refused')
    # Refused by the package's downgrade rule (Wine's msiexec does not log the rule's message, so the message is
    # looked for in the package's strings).
    failures.check(re.search(r'WIX_DOWNGRADE_DETECTED = \{', read_text(log)) is not None,
                   'the refusal was not the downgrade rule\'s')
    with open(downgrade, 'rb') as package:
      failures.check(DOWNGRADE_MESSAGE.encode() in package.read(), 'the package holds no downgrade message')
    failures.check([values.get('DisplayVersion') for values in prefix.uninstall_entries().values()] == [higher],
                   f'after the refused downgrade the entries are {prefix.uninstall_entries()}')
    failures.check(tree(prefix.install_folder()) == before, 'the refused downgrade changed the installed files')

    # The same version built again is the same product: it does not install a second copy beside the first.
    prefix.msiexec('/i', rebuilt_upgrade, '/qn')
    failures.check(len(prefix.uninstall_entries()) == 1,
                   f'a rebuilt package of the installed version left entries {prefix.uninstall_entries()}')
  finally:
    prefix.close()


def signing_case(args, failures):
  bundle = os.path.join(args.release_dir, 'bundle')
  work = tempfile.mkdtemp(prefix='signing-', dir=args.scratch)
  cert, key = os.path.join(work, 'cert.pem'), os.path.join(work, 'key.pem')
  made = run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert, '-days', '2',
              '-subj', '/CN=Quillmere test signer', '-addext', 'extendedKeyUsage=codeSigning'])
  if not failures.check(made.returncode == 0, f'openssl could not make a certificate: {made.stderr}'):
    return

  def verify(path):
    return run(['osslsigncode', 'verify', '-CAfile', cert, '-in', path]).returncode == 0

  def unpack(archive, folder):
    with zipfile.ZipFile(archive) as files:
      files.extractall(folder)
    return os.path.join(folder, 'Quillmere')

  env = dict(os.environ, QUILLMERE_SIGN_CERT=cert, QUILLMERE_SIGN_KEY=key)
  for name in ('QUILLMERE_SIGN_KEY_PASSWORD', 'QUILLMERE_SIGN_TIMESTAMP_URL'):
    env.pop(name, None)
  msi, output = make_package(args, bundle, args.version, os.path.join(work, 'signed'), env)
  failures.check('nothing is signed' not in output, f'a signed build says nothing is signed: {output!r}')
  failures.check(verify(msi), f'the package {msi} does not verify')
  # The checksums are of the files as handed out, signatures included.
  checked = run(['sha256sum', '-c', f'Quillmere-{args.version}-SHA256SUMS'], cwd=os.path.dirname(msi))
  failures.check(checked.returncode == 0 and checked.stdout.count(': OK') == 2,
                 f'the checksums do not match the signed files: {checked.stdout}{checked.stderr}')
  archived = unpack(msi.replace('.msi', '.zip'), os.path.join(work, 'signed-archive'))
  binaries = pe_binaries(archived)
  failures.check(binaries == pe_binaries(bundle), f'the archive\'s binaries are {binaries}')
  for relative in binaries:
    failures.check(verify(os.path.join(archived, relative)), f'{relative} in the archive does not verify')
  failures.check(not verify(os.path.join(bundle, 'Quillmere.exe')), 'signing changed the release bundle itself')

  # One changed byte, in the code of the executable and in the middle of the package.
  for path in (os.path.join(archived, 'Quillmere.exe'), msi):
    tampered = os.path.join(work, 'tampered-' + os.path.basename(path))
    with open(path, 'rb') as original:
      data = bytearray(original.read())
    data[len(data) // 2] ^= 0x5A
    with open(tampered, 'wb') as out:
      out.write(data)
    failures.check(not verify(tampered), f'{os.path.basename(path)} with a changed byte still verifies')

  # A key with a password: the right one signs; a wrong one fails the build, and neither shows in what the
  # build prints (release logs are kept and shown).
  password = 'kept-out-of-logs-7f3a'
  locked = os.path.join(work, 'locked-key.pem')
  made = run(['openssl', 'pkey', '-in', key, '-out', locked, '-aes256', '-passout', 'pass:' + password])
  if failures.check(made.returncode == 0, f'openssl could not lock the key: {made.stderr}'):
    env = dict(os.environ, QUILLMERE_SIGN_CERT=cert, QUILLMERE_SIGN_KEY=locked, QUILLMERE_SIGN_KEY_PASSWORD=password)
    env.pop('QUILLMERE_SIGN_TIMESTAMP_URL', None)
    msi, output = make_package(args, bundle, args.version, os.path.join(work, 'locked'), env)
    failures.check(verify(msi) and password not in output, 'signing with a locked key failed or printed its password')
    env['QUILLMERE_SIGN_KEY_PASSWORD'] = 'wrong-' + password
    result = run([sys.executable, MAKE_PACKAGE, '--bundle', bundle, '--icon', args.icon, '--version', args.version,
                  '--output', os.path.join(work, 'wrong')], env=env, timeout=300)
    failures.check(result.returncode != 0, 'signing with a wrong key password did not fail')
    failures.check(password not in result.stdout + result.stderr,
                   f'the failed signing printed the key\'s password: {result.stderr[-500:]!r}')

  env = {name: value for name, value in os.environ.items() if not name.startswith('QUILLMERE_SIGN_')}
  msi, output = make_package(args, bundle, args.version, os.path.join(work, 'unsigned'), env)
  failures.check(output.count('nothing is signed') == 1, f'an unsigned build does not say so once: {output!r}')
  failures.check(not verify(msi), 'the unsigned package verifies')
  archived = unpack(msi.replace('.msi', '.zip'), os.path.join(work, 'unsigned-archive'))
  failures.check(not verify(os.path.join(archived, 'Quillmere.exe')), 'the unsigned archive\'s exe verifies')


CASES = {'release-bundle': release_bundle_case, 'install': install_case, 'upgrade': upgrade_case,
         'signing': signing_case}


def main():
  parser = argparse.ArgumentParser()
  parser.add_argument('case', choices=sorted(CASES))
  for option in ('release-dir', 'dev-bundle', 'icon', 'objdump', 'nm', 'addr2line', 'version', 'scratch'):
    parser.add_argument('--' + option, required=True)
  args = parser.parse_args()
  os.makedirs(args.scratch, exist_ok=True)
  args.scratch = tempfile.mkdtemp(prefix=f'{args.case}-', dir=os.path.abspath(args.scratch))
  failures = Failures()
  try:
    CASES[args.case](args, failures)
  finally:
    shutil.rmtree(args.scratch, ignore_errors=True)
  print(f'{args.case}: {"FAILED" if failures.messages else "ok"}')
  sys.exit(1 if failures.messages else 0)


if __name__ == '__main__':
  main()
