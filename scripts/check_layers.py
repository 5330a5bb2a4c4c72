#!/usr/bin/env python3
"""Holds the library graph to a tree of layers.

Usage: check_layers.py ROOT LAYER [LAYER...]   (the layers lowest first, as the top-level CMakeLists lists them)

Fails (exit 1, one line per fault) when
- a file of a layer's folder includes a project header from a layer above its own, or from a project folder
  that is not a layer (bench/ and fuzz/ sit above every layer and are not checked);
- a layer's CMakeLists.txt names another layer's library above its own in DEPS (or links it).
Tests are held to the same rule as the code beside them.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/')
DEPS = re.compile(r'\b(?:DEPS|target_link_libraries\s*\([^)]*?)\s+([^)]*)\)', re.S)
SOURCE_SUFFIXES = ('.h', '.cc', '.c', '.cpp', '.inc')


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    root, layers = argv[1], argv[2:]
    rank = {layer: index for index, layer in enumerate(layers)}
    project_folders = {name for name in os.listdir(root) if os.path.isdir(os.path.join(root, name))}
    faults = []
    for layer in layers:
        folder = os.path.join(root, layer)
        if not os.path.isdir(folder):
            continue
        for dirpath, _, filenames in os.walk(folder):
            for filename in sorted(filenames):
                path = os.path.join(dirpath, filename)
                relative = os.path.relpath(path, root)
                if filename.endswith(SOURCE_SUFFIXES):
                    with open(path, encoding='utf-8', errors='replace') as source:
                        for number, line in enumerate(source, 1):
                            match = INCLUDE.match(line)
                            if not match:
                                continue
                            target = match.group(1)
                            if target not in project_folders or target == layer:
                                continue  # a system or dependency header, or the folder's own
                            if target not in rank:
                                faults.append(f'{relative}:{number}: includes "{target}/", which is not a layer')
                            elif rank[target] > rank[layer]:
                                faults.append(f'{relative}:{number}: {layer} includes "{target}/", a layer above it')
                elif filename == 'CMakeLists.txt':
                    with open(path, encoding='utf-8') as cmake:
                        text = re.sub(r'#[^\n]*', '', cmake.read())
                    for match in DEPS.finditer(text):
                        for word in match.group(1).split():
                            if word in rank and rank[word] > rank[layer]:
                                faults.append(f'{relative}: {layer} links {word}, a layer above it')
    for fault in faults:
        print(fault)
    if faults:
        print(f'check_layers: {len(faults)} upward reference(s); layers, lowest first: {" ".join(layers)}')
        return 1
    print(f'check_layers: {len(layers)} layers, no upward reference')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
