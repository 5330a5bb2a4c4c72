#!/usr/bin/env python3
"""Builds Quillmere's release files from a release bundle:

  Quillmere-<version>-x64.msi         the Windows Installer package (wixl, from quillmere.wxs)
  Quillmere-<version>-x64.zip         the portable archive: the bundle in a folder "Quillmere"
  Quillmere-<version>-SHA256SUMS      their SHA-256 checksums, as `sha256sum -c` reads them

Usage: make_package.py --bundle DIR --icon FILE.ico --version TEXT --output DIR

TEXT is major.minor.patch, optionally followed by +build (the package compares major.minor.patch only).

Signing: with QUILLMERE_SIGN_CERT (the certificate, PEM or DER, with its chain if any) and QUILLMERE_SIGN_KEY (its
private key) set, every binary of the bundle (before it goes into the package and the archive) and the package
are signed with Authenticode by osslsigncode; QUILLMERE_SIGN_KEY_PASSWORD is the key's password, if it has one,
and QUILLMERE_SIGN_TIMESTAMP_URL a time-stamp server (RFC 3161) to ask, if any. Without them nothing is signed
and the script says so once. The bundle folder itself is never changed.
"""
import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import uuid
from xml.sax.saxutils import quoteattr

HERE = os.path.dirname(os.path.abspath(__file__))
WXS = os.path.join(HERE, 'quillmere.wxs')
TOOL_TIMEOUT = 300


def fail(message):
  sys.exit(f'make_package: {message}')


def product_version(text):
  """The package's version (major.minor.patch) from the full version text; Windows Installer's limits hold."""
  match = re.fullmatch(r'(\d+)\.(\d+)\.(\d+)(\+[0-9A-Za-z.-]+)?', text)
  if not match:
    fail(f'the version {text!r} is not major.minor.patch[+build]')
  major, minor, patch = (int(part) for part in match.groups()[:3])
  if major > 255 or minor > 255 or patch > 65535:
    fail(f'the version {text!r} is beyond what Windows Installer compares (255.255.65535)')
  return f'{major}.{minor}.{patch}'


def run(command, **kwargs):
  try:
    result = subprocess.run(command, capture_output=True, text=True, timeout=TOOL_TIMEOUT, **kwargs)
  except FileNotFoundError:
    fail(f'{command[0]} is not installed (scripts/setup installs it)')
  except subprocess.TimeoutExpired:
    fail(f'{command[0]} did not finish within {TOOL_TIMEOUT} s')
  if result.returncode != 0:
    fail(f'{" ".join(command)} failed ({result.returncode}):\n{result.stdout}{result.stderr}')
  return result


def wix_id(prefix, relative_path):
  """An identifier for a file, folder or component: letters, digits, '_' and '.', at most 72 characters."""
  name = re.sub(r'[^0-9A-Za-z_.]', '_', relative_path)
  ident = f'{prefix}_{name}'
  if len(ident) > 72:
    ident = f'{prefix}_{name[-50:]}_{hashlib.sha1(relative_path.encode()).hexdigest()[:12]}'
  return ident


def bundle_markup(root):
  """The bundle's folders and files as WiX directories and components (one per file, the file its key path),
  and the list of component ids. Each folder's first component removes the folder on uninstall once empty."""
  components = []

  def folder(path, relative, depth):
    lines = []
    indent = '  ' * depth
    entries = sorted(os.listdir(path))
    files = [entry for entry in entries if os.path.isfile(os.path.join(path, entry))]
    folders = [entry for entry in entries if os.path.isdir(os.path.join(path, entry))]
    for index, name in enumerate(files):
      rel = f'{relative}/{name}' if relative else name
      component = wix_id('c', rel)
      components.append(component)
      lines.append(f'{indent}<Component Id="{component}" Guid="*">')
      lines.append(f'{indent}  <File Id="{wix_id("f", rel)}" Name={quoteattr(name)} '
                   f'Source={quoteattr("Quillmere/" + rel)} KeyPath="yes"/>')
      if index == 0:
        lines.append(f'{indent}  <RemoveFolder Id="{wix_id("r", rel)}" On="uninstall"/>')
      lines.append(f'{indent}</Component>')
    for name in folders:
      rel = f'{relative}/{name}' if relative else name
      lines.append(f'{indent}<Directory Id="{wix_id("d", rel)}" Name={quoteattr(name)}>')
      lines.extend(folder(os.path.join(path, name), rel, depth + 1))
      lines.append(f'{indent}</Directory>')
    return lines

  markup = folder(root, '', 6)
  if not components:
    fail(f'the bundle {root} holds no files')
  return '\n'.join(markup), components


def signing_settings():
  cert = os.environ.get('QUILLMERE_SIGN_CERT', '')
  key = os.environ.get('QUILLMERE_SIGN_KEY', '')
  if not cert and not key:
    return None
  if not cert or not key:
    fail('signing needs both QUILLMERE_SIGN_CERT and QUILLMERE_SIGN_KEY')
  for path in (cert, key):
    if not os.path.isfile(path):
      fail(f'the signing file {path} does not exist')
  return {'cert': cert, 'key': key, 'password': os.environ.get('QUILLMERE_SIGN_KEY_PASSWORD', ''),
          'timestamp': os.environ.get('QUILLMERE_SIGN_TIMESTAMP_URL', '')}


def sign(settings, path):
  command = ['osslsigncode', 'sign', '-certs', settings['cert'], '-key', settings['key'], '-h', 'sha256',
             '-n', 'Quillmere']
  if settings['password']:
    command += ['-pass', settings['password']]
  if settings['timestamp']:
    command += ['-ts', settings['timestamp']]
  signed = path + '.signed'
  run(command + ['-in', path, '-out', signed])
  os.replace(signed, path)


def is_pe(path):
  with open(path, 'rb') as binary:
    return binary.read(2) == b'MZ'


def size_text(path):
  size = os.path.getsize(path)
  return f'{size / 1e6:.1f} MB, {size} bytes' if size >= 100000 else f'{size} bytes'


def main():
  parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
  parser.add_argument('--bundle', required=True)
  parser.add_argument('--icon', required=True)
  parser.add_argument('--version', required=True)
  parser.add_argument('--output', required=True)
  args = parser.parse_args()

  version = args.version
  msi_version = product_version(version)
  if not os.path.isfile(os.path.join(args.bundle, 'Quillmere.exe')):
    fail(f'no Quillmere.exe in {args.bundle}')
  settings = signing_settings()
  if settings is None:
    print('make_package: no certificate given (QUILLMERE_SIGN_CERT, QUILLMERE_SIGN_KEY): nothing is signed')

  os.makedirs(args.output, exist_ok=True)
  output = os.path.abspath(args.output)
  msi = os.path.join(output, f'Quillmere-{version}-x64.msi')
  archive = os.path.join(output, f'Quillmere-{version}-x64.zip')
  sums = os.path.join(output, f'Quillmere-{version}-SHA256SUMS')

  with open(WXS, encoding='utf-8') as source:
    wxs = source.read()
  upgrade_code = re.search(r'UpgradeCode="([0-9A-F-]+)"', wxs).group(1)
  product_code = str(uuid.uuid5(uuid.UUID(upgrade_code), f'Quillmere {msi_version}')).upper()

  with tempfile.TemporaryDirectory(prefix='quillmere-package-', dir=output) as stage:
    staged = os.path.join(stage, 'Quillmere')
    shutil.copytree(args.bundle, staged)
    shutil.copyfile(args.icon, os.path.join(stage, 'quillmere.ico'))
    if settings:
      for folder, _, names in os.walk(staged):
        for name in sorted(names):
          path = os.path.join(folder, name)
          if is_pe(path):
            sign(settings, path)

    files, components = bundle_markup(staged)
    refs = '\n'.join(f'      <ComponentRef Id="{component}"/>' for component in components)
    wxs_staged = os.path.join(stage, 'Quillmere.wxs')
    with open(wxs_staged, 'w', encoding='utf-8') as out:
      out.write(wxs.replace('<!--@BUNDLE_FILES@-->', files.strip()).replace('<!--@BUNDLE_COMPONENTS@-->',
                                                                             refs.strip()))
    for path in (msi, archive):
      if os.path.exists(path):
        os.remove(path)
    run(['wixl', '-a', 'x64', '-D', f'ProductVersion={msi_version}', '-D', f'VersionText={version}',
         '-D', f'ProductCode={product_code}', '-o', msi, wxs_staged])
    if settings:
      sign(settings, msi)
    run(['zip', '-q', '-r', '-X', archive, 'Quillmere'], cwd=stage)

  with open(sums, 'w') as out:
    for path in (msi, archive):
      with open(path, 'rb') as artefact:
        digest = hashlib.sha256(artefact.read()).hexdigest()
      out.write(f'{digest}  {os.path.basename(path)}\n')

  print(f'package: {msi} ({size_text(msi)})')
  print(f'archive: {archive} ({size_text(archive)})')
  print(f'checksums: {sums} ({size_text(sums)})')
  if settings:
    print('signed: every binary and the package')


if __name__ == '__main__':
  main()
