"""Release trees full of twins: files of one base name in different folders.

make_twins_releases(root) writes three whole installations, root/1.0.0,
root/1.1.0 and root/1.2.0, and returns their versions, oldest first. The same
calls always write the same bytes. The trees hold:

  tovrel.exe, app.exe                      app.exe changes in every release
  lang/<xx>/messages.dat                   30 languages in 1.0.0, 32 in 1.2.0
  locale/<xx>/LC_MESSAGES/app.mo           9 languages, 10 in 1.2.0
  help/<xx>/index.html                     small pages (under 1 KB)

CHANGED[version] lists the paths whose content differs from the release
before (so they get patches), except REWRITTEN: its content in the newest
release is new throughout, no patch to it is worth its bytes, so it comes by
archive only. ADDED lists the paths new in the newest release (archive route
only) and REMOVED the path the newest release drops. All text compresses, so
every file of the newest release but tovrel.exe keeps its archive.
"""
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import release_trees  # noqa: E402
from release_trees import VERSIONS  # noqa: E402
LANGS = ["ar", "bg", "cs", "da", "de", "el", "en", "es", "et", "fi", "fr", "he", "hr", "hu", "id", "it",
         "ja", "ko", "lt", "lv", "nb", "nl", "pl", "pt", "ro", "ru", "sk", "sl", "sr", "sv", "tr", "uk"]

CHANGED = {
    "1.1.0": ["app.exe", "lang/de/messages.dat", "lang/fr/messages.dat", "lang/ja/messages.dat",
              "locale/de/LC_MESSAGES/app.mo", "locale/es/LC_MESSAGES/app.mo", "help/de/index.html"],
    # lang/de and help/de change twice: a chain of two patches.
    "1.2.0": ["app.exe", "lang/de/messages.dat", "lang/es/messages.dat", "lang/it/messages.dat",
              "locale/es/LC_MESSAGES/app.mo", "locale/fr/LC_MESSAGES/app.mo", "help/de/index.html",
              "help/en/index.html"],
}
REWRITTEN = "locale/es/LC_MESSAGES/app.mo"
ADDED = ["lang/tr/messages.dat", "lang/uk/messages.dat", "locale/tr/LC_MESSAGES/app.mo"]
REMOVED = "help/fr/index.html"

_WORDS = (b"open save close file edit view help window settings update download cancel retry error "
          b"network server version language folder install remove progress done please wait ready").split()


def _text(rng, size):
    """Compressible text of about `size` bytes: lines of words."""
    lines, total = [], 0
    while total < size:
        line = b" ".join(rng.choice(_WORDS) for _ in range(rng.randint(4, 12))) + b"\n"
        lines.append(line)
        total += len(line)
    return b"".join(lines)[:size]


def _edit(rng, data):
    """The next release's content: a few lines rewritten, one inserted."""
    lines = data.split(b"\n")
    for _ in range(3):
        lines[rng.randrange(len(lines))] = b"edited " + _text(rng, 40).replace(b"\n", b" ")
    lines.insert(rng.randrange(len(lines)), b"inserted line")
    return b"\n".join(lines)


def _trees():
    rng = random.Random(20270110)
    first = {"tovrel.exe": b"MZ starter\n", "app.exe": _text(rng, 60_000)}
    for lang in LANGS[:30]:
        first[f"lang/{lang}/messages.dat"] = lang.encode() + b"\n" + _text(rng, 16_000)
    for lang in LANGS[:8] + ["fr"]:
        first[f"locale/{lang}/LC_MESSAGES/app.mo"] = _text(rng, 6_000)
    for lang in ("de", "en", "fr"):
        first[f"help/{lang}/index.html"] = b"<html><body>\n" + _text(rng, 900) + b"</body></html>\n"
    trees = [first]
    for version in VERSIONS[1:]:
        tree = dict(trees[-1])
        for path in CHANGED[version]:
            rewrite = path == REWRITTEN and version == VERSIONS[-1]
            tree[path] = _text(rng, 6_000) if rewrite else _edit(rng, tree[path])
        if version == VERSIONS[-1]:
            for path in ADDED:
                tree[path] = path.encode() + b"\n" + _text(rng, 12_000)
            del tree[REMOVED]
        trees.append(tree)
    return dict(zip(VERSIONS, trees))


def twins_contents():
    """{version: {installation path: bytes}} of the trees make_twins_releases writes."""
    return _trees()


def make_twins_releases(root):
    """Writes root/<version>/... for each release; returns the versions, oldest first."""
    release_trees.write_releases(root, _trees())
    return list(VERSIONS)
