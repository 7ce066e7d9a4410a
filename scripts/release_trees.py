"""Release trees for the publisher: root/<version>/<installation files>.

One writer for the demo, the benchmarks and the tests. make_releases writes a
chain of releases shaped like a small application's, the same bytes for the
same arguments:

  tovrel.exe      the starter, the same in every release unless
                  `new_starter`, which changes it in the newest
  tovrel.bin      the main application, when `main_app` is given
  <program>       random bytes changed in every release: a few scattered
                  edits, an inserted block in the second, a deleted one and
                  a new tail in the third (so patches have real work to do)
  <library>       text, changed in the newest release only
  empty.dat       empty in every release
  <removed>       in every release but the newest
  <added>         files new in the newest release
  <readme>        a line naming the release, when given

write_installation writes a large installation (thousands of files, deep
folders, many files of one name) and whole_file_manifest a manifest for it,
for the tests and benchmarks of large installations.

read, write and tree are the file helpers the callers share.
"""
import hashlib
import os
import random

VERSIONS = ["1.0.0", "1.1.0", "1.2.0"]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def tree(root, skip=()):
    """Relative path ('/' separated) -> bytes of every file under root but
    those in `skip`."""
    result = {}
    for base, _, names in os.walk(root):
        for name in names:
            path = os.path.join(base, name)
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            if rel not in skip:
                result[rel] = read(path)
    return result


def write_releases(root, releases):
    """Writes {version: {path: bytes}} as root/<version>/<path>."""
    for version, files in releases.items():
        for path, data in files.items():
            write(os.path.join(root, version, *path.split("/")), data)
    return releases


def _programs(rng, size, count):
    """`count` versions of a program of `size` random bytes, each changed from
    the one before."""
    program = bytearray(rng.randbytes(size))
    result = [bytes(program)]
    for step in range(1, count):
        for pos in range(1000 * step, len(program), max(size // 8, 1)):
            program[pos:pos + 8] = bytes([step]) * 8
        middle = len(program) // 2
        if step == 1:
            program[middle:middle] = b"inserted block " * 50
        elif step == 2:
            del program[middle // 4:middle // 4 + 4000]
            program[-100:] = b"tail" * 25
        result.append(bytes(program))
    return result


def make_releases(root, versions=VERSIONS, *, seed=11, program=("app.bin", 400_000),
                  library=("lib/core.dll", 5000), starter=b"MZ starter " * 1000, new_starter=False,
                  main_app=None, removed="old.txt", added=None, readme=None):
    """Writes the releases under root; returns {version: {path: bytes}}.

    program and library are (path, size in bytes) and (path, lines); added
    maps the paths new in the newest release to their bytes (by default
    data/new.dat, 1300 bytes of text)."""
    rng = random.Random(seed)
    newest = len(versions) - 1
    programs = _programs(rng, program[1], len(versions))
    if added is None:
        added = {"data/new.dat": b"new in %s\n" % versions[-1].encode() * 100}
    releases = {}
    for n, version in enumerate(versions):
        library_version = n if n == newest else 0
        files = {
            "tovrel.exe": starter + (b"\0new starter of %s\0" % version.encode() if new_starter and n == newest
                                     else b""),
            program[0]: programs[n],
            library[0]: b"".join(b"function %d of version %d\n" % (i, library_version) for i in range(library[1])),
            "empty.dat": b"",
        }
        if main_app is not None:
            files["tovrel.bin"] = main_app
        if readme:
            files[readme] = b"Tovrel Downloader %s\n" % version.encode()
        if n == newest:
            files.update(added)
        elif removed:
            files[removed] = b"removed in %s\n" % versions[-1].encode()
        releases[version] = files
    return write_releases(root, releases)


NAMES = ["messages.dat", "index.html", "icon.png", "config.xml", "module.dll", "data.bin", "readme.txt"]


def application_paths(count):
    """`count` installation paths shaped like a large application's: folders
    three or four deep of seven files each, most of them named like the
    files of every other folder."""
    paths = []
    for i in range(count):
        group = i // len(NAMES)
        folder = f"pkg{group // 1000:03d}/part{group // 40 % 25:02d}/sub{group % 40:02d}"
        if group % 3 == 0:
            folder += "/res"
        name = NAMES[i % len(NAMES)] if i % 4 else f"file{i:06d}.dat"
        paths.append(f"{folder}/{name}")
    return paths


def write_installation(root, count, size, seed=1):
    """Writes `count` files of `size` bytes under root at application_paths;
    returns [(path, size, md5)] in path order, "tovrel.exe" included (one of
    the files). Content is written as it is made, so large trees fit."""
    rng = random.Random(seed)
    records = []
    for path in ["tovrel.exe"] + application_paths(count - 1):
        data = rng.randbytes(size)
        write(os.path.join(root, *path.split("/")), data)
        records.append((path, size, hashlib.md5(data).hexdigest()))
    return records


def whole_file_manifest(records, version, link):
    """A manifest listing each (path, size, md5) as its whole file only."""
    return {"version": version, "link": link,
            "files": [{"file": {"name": path, "size": size, "md5": md5}} for path, size, md5 in records]}
