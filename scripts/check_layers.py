#!/usr/bin/env python3
"""Checks that the code keeps to the README's layer table.

Usage: check_layers.py <build>/velkad_layers.json <source root>

The layer record (written by CMake) lists every target of our own with its
files and the targets it links. Three rules are checked:

1. Every .h/.cpp file under src/ and bench/ belongs to exactly one target: a
   file the target lists, or a header beside a listed file of the same name, or
   a file under a folder whose listed files all belong to one target.
2. A file includes only headers of its own target or of targets its target
   links (directly or through them).
3. Every library target stands in one row of the README's layer table, and it
   links only targets of earlier rows (so the link graph has no cycle).

Exit status 0 when all rules hold; otherwise each violation is printed.
"""
import json
import os
import re
import sys

INCLUDE_RE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.MULTILINE)
SOURCE_EXT = ('.h', '.hpp', '.cpp', '.c')
SCANNED_DIRS = ('src', 'bench')
TABLE_TITLE = '| layer | targets | folder | may depend on |'


def load_record(path):
    with open(path, encoding='utf-8') as f:
        return json.load(f)


def owners_of(record, root):
    """Maps every source file (relative path) to its owning target."""
    owner = {}
    errors = []
    for target, info in record.items():
        for rel in info['files']:
            if rel in owner and owner[rel] != target:
                errors.append(f'{rel}: listed by both {owner[rel]} and {target}')
            owner[rel] = target

    # Folder ownership: a folder whose listed files all belong to one target.
    folder_targets = {}
    for rel, target in owner.items():
        d = os.path.dirname(rel)
        while d:
            folder_targets.setdefault(d, set()).add(target)
            d = os.path.dirname(d)

    def owner_of_unlisted(rel):
        stem = os.path.splitext(rel)[0]
        for ext in SOURCE_EXT:
            sibling = stem + ext
            if sibling in owner:
                return owner[sibling]
        d = os.path.dirname(rel)
        while d:
            targets = folder_targets.get(d)
            if targets:
                return next(iter(targets)) if len(targets) == 1 else None
            d = os.path.dirname(d)
        return None

    for top in SCANNED_DIRS:
        for dirpath, _, filenames in os.walk(os.path.join(root, top)):
            for name in filenames:
                if not name.endswith(SOURCE_EXT):
                    continue
                rel = os.path.relpath(os.path.join(dirpath, name), root)
                if rel in owner:
                    continue
                target = owner_of_unlisted(rel)
                if target is None:
                    errors.append(f'{rel}: belongs to no target (list it in its CMakeLists.txt)')
                else:
                    owner[rel] = target
    return owner, errors


def reachable(record):
    """Targets each target may include from: itself and everything it links."""
    closure = {}

    def visit(target, stack):
        if target in closure:
            return closure[target]
        if target in stack:
            return {target}
        stack.add(target)
        result = {target}
        for dep in record[target]['links']:
            if dep in record:
                result |= visit(dep, stack)
        stack.discard(target)
        closure[target] = result
        return result

    for target in record:
        visit(target, set())
    return closure


def include_roots(record, root):
    roots = {'src', 'src/platform', 'src/testsupport', 'src/libmesh'}
    for info in record.values():
        roots.add(info['dir'])
    return [r for r in sorted(roots) if os.path.isdir(os.path.join(root, r))]


def resolve(inc, including, roots, root):
    candidates = [os.path.join(os.path.dirname(including), inc)] + [os.path.join(r, inc) for r in roots]
    for cand in candidates:
        cand = os.path.normpath(cand)
        if os.path.isfile(os.path.join(root, cand)):
            return cand
    return None


def check_includes(record, owner, root):
    allowed = reachable(record)
    roots = include_roots(record, root)
    errors = []
    for rel, target in sorted(owner.items()):
        path = os.path.join(root, rel)
        if not os.path.isfile(path):
            continue
        with open(path, encoding='utf-8', errors='replace') as f:
            text = f.read()
        for inc in INCLUDE_RE.findall(text):
            header = resolve(inc, rel, roots, root)
            if header is None or header not in owner:
                continue  # an outside library's header
            other = owner[header]
            if other not in allowed.get(target, {target}):
                errors.append(f'{rel} ({target}) includes {inc} of {other}, which {target} does not link')
    return errors


def table_rows(readme_path):
    """The targets of each row of the README's layer table, lowest row first."""
    rows = []
    in_table = False
    with open(readme_path, encoding='utf-8') as f:
        for line in f:
            if line.startswith(TABLE_TITLE):
                in_table = True
                continue
            if in_table:
                if not line.startswith('|'):
                    break
                cells = [c.strip() for c in line.strip().strip('|').split('|')]
                if len(cells) < 2 or set(cells[0]) <= set('-'):
                    continue
                rows.append(re.findall(r'`([A-Za-z0-9_]+)`', cells[1]))
    return rows


def check_table(record, root):
    readme = os.path.join(root, 'README.md')
    rows = table_rows(readme)
    if not rows:
        return [f'README.md: no layer table (a table headed "{TABLE_TITLE}")']
    row_of = {}
    errors = []
    for i, targets in enumerate(rows):
        for t in targets:
            row_of[t] = i
    for target in sorted(record):
        if target not in row_of:
            if '/tests' in record[target]['dir'] or record[target]['dir'] == 'bench':
                continue  # test and benchmark executables sit beside their library
            errors.append(f'{target}: missing from the README layer table')
            continue
        for dep in record[target]['links']:
            if dep in record and dep in row_of and row_of[dep] >= row_of[target]:
                errors.append(f'{target} links {dep}, which the README table puts in the same or a higher row')
    for t in row_of:
        if t not in record:
            errors.append(f'README layer table names {t}, which is not built')
    return errors


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    record = load_record(argv[1])
    root = argv[2]
    owner, errors = owners_of(record, root)
    errors += check_includes(record, owner, root)
    errors += check_table(record, root)
    for e in errors:
        print(e)
    if errors:
        print(f'{len(errors)} layer violation(s)')
        return 1
    print(f'layers: {len(record)} targets, {len(owner)} files, all includes along the link graph')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
