#!/usr/bin/python3
"""The starter window as a person sees it: runs the scripted starter under
Wine on the test display, drives its worker through a control file, and
checks screenshots of the whole screen (ImageMagick's import) pixel by pixel
against the bitmaps in res/. Pointer moves and clicks come from xdotool.
Screenshots are kept in window-screenshots/ of the working directory.

    window_test.py WINE_RUN STATE_DIR SCRIPTED_STARTER.exe

The scripted starter's worker reads lines from TOVREL_TEST_CONTROL (step,
progress, install, report, probe, finish) and writes what it was asked to
probe to TOVREL_TEST_LOG.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
RES = os.path.join(HERE, "..", "..", "res")
OUT = os.path.abspath("window-screenshots")

W, H = 402, 228
BUTTON = (362, 10, 392, 40)
STEP_AREA = (5, 208, 201, 228)
PROGRESS_AREA = (201, 208, 397, 228)
WAIT_S = 30  # longest wait for any change to show
START_S = 120  # longest wait for the program's first answer: Wine's start on a busy machine


def read_bmp(path):
    """Rows top to bottom of (R, G, B) from a 24-bit bottom-up BMP file."""
    with open(path, "rb") as f:
        data = f.read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    assert bits == 24 and height > 0, path
    stride = (width * 3 + 3) // 4 * 4
    rows = []
    for y in range(height - 1, -1, -1):
        start = offset + y * stride
        line = data[start:start + width * 3]
        rows.append([(line[i + 2], line[i + 1], line[i]) for i in range(0, width * 3, 3)])
    return rows


class Shot:
    """One screenshot of the root window."""

    def __init__(self, display, name):
        self.path = os.path.join(OUT, name + ".png")
        subprocess.run(["import", "-display", display, "-window", "root", self.path], check=True)
        size = subprocess.run(["identify", "-format", "%w %h", self.path], check=True,
                              capture_output=True, text=True).stdout.split()
        self.width, self.height = int(size[0]), int(size[1])
        raw = subprocess.run(["convert", self.path, "-depth", "8", "rgb:-"], check=True,
                             capture_output=True).stdout
        self.raw = raw

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.raw[i:i + 3])


class Failures:
    def __init__(self):
        self.items = []

    def check(self, ok, what):
        print(("ok    " if ok else "FAIL  ") + what, flush=True)
        if not ok:
            self.items.append(what)
        return ok


class Starter:
    def __init__(self, wine_run, state, exe, display, work):
        self.display = display
        self.control = os.path.join(work, "control.txt")
        self.log = os.path.join(work, "log.txt")
        open(self.control, "w").close()
        env = dict(os.environ, DISPLAY=display,
                   TOVREL_TEST_CONTROL="Z:" + self.control.replace("/", "\\"),
                   TOVREL_TEST_LOG="Z:" + self.log.replace("/", "\\"))
        self.process = subprocess.Popen([wine_run, state, exe], cwd=work, env=env,
                                        stdin=subprocess.DEVNULL)
        self.probes = 0

    def send(self, line):
        with open(self.control, "a", encoding="utf-8") as f:
            f.write(line + "\n")

    def log_lines(self):
        try:
            with open(self.log, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def probe(self):
        """The window's state as Win32 reports it: a dict of
        visible, iconic, left, top, right, bottom."""
        self.probes += 1
        tag = "probe%d" % self.probes
        self.send("probe " + tag)
        deadline = time.monotonic() + (START_S if self.probes == 1 else WAIT_S)
        while time.monotonic() < deadline:
            for line in self.log_lines():
                fields = line.split("\t")
                if fields[0] == "window" and fields[1] == tag:
                    keys = ("visible", "iconic", "left", "top", "right", "bottom")
                    return dict(zip(keys, (int(v) for v in fields[2:])))
            time.sleep(0.1)
        return None

    def finish(self, outcome):
        self.send("finish %d" % outcome)
        try:
            return self.process.wait(timeout=WAIT_S)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None


def region_diff(shot, origin, area, expected, at=(0, 0)):
    """Pixels of `area` (window coordinates) that differ from `expected`
    (rows of a bitmap placed at `at` in the window)."""
    ox, oy = origin
    differing = []
    for y in range(area[1], area[3]):
        for x in range(area[0], area[2]):
            if shot.pixel(ox + x, oy + y) != expected[y - at[1]][x - at[0]]:
                differing.append((x, y))
    return differing


def outside(points, *areas):
    """The points in none of `areas`."""
    return [p for p in points if not any(a[0] <= p[0] < a[2] and a[1] <= p[1] < a[3] for a in areas)]


def bounds(points):
    if not points:
        return None
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return min(xs), min(ys), max(xs) + 1, max(ys) + 1


def ends_in_dots(points):
    """Whether the rightmost part of a drawn text is three small dots on the
    baseline: in its last 9 columns nothing is more than 2 pixels high and
    there are three separate runs of columns."""
    box = bounds(points)
    if box is None:
        return False
    tail = [p for p in points if p[0] >= box[2] - 9]
    tail_box = bounds(tail)
    if tail_box[3] - tail_box[1] > 2 or tail_box[3] < box[3] - 4:
        return False
    columns = sorted({p[0] for p in tail})
    runs = 1 + sum(1 for a, b in zip(columns, columns[1:]) if b != a + 1)
    return runs == 3


def wait_for(display, name, condition):
    """Takes screenshots until `condition(shot)` holds (bounded); the last one."""
    deadline = time.monotonic() + WAIT_S
    while True:
        shot = Shot(display, name)
        if condition(shot) or time.monotonic() > deadline:
            return shot
        time.sleep(0.2)


def xdotool(display, *args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True, env=dict(os.environ, DISPLAY=display))


def main():
    wine_run, state, exe = sys.argv[1:4]
    display_file = os.path.join(state, "display")
    if not os.path.exists(display_file):
        sys.exit("no test display: start it with scripts/wine-env start BUILD")
    with open(display_file) as f:
        display = f.read().strip()
    shutil.rmtree(OUT, ignore_errors=True)
    os.makedirs(OUT)

    background = read_bmp(os.path.join(RES, "background.bmp"))
    rest = read_bmp(os.path.join(RES, "minimize.bmp"))
    hot = read_bmp(os.path.join(RES, "minimize_hot.bmp"))
    failures = Failures()
    work = tempfile.mkdtemp(prefix="tovrel-window-")
    xdotool(display, "mousemove", 2, 2)
    starter = Starter(wine_run, state, exe, display, work)
    try:
        run(starter, display, background, rest, hot, failures)
    finally:
        code = starter.finish(2)
        failures.check(code == 0, "the starter ended with exit code 0 (%s)" % code)
        shutil.rmtree(work, ignore_errors=True)
    if failures.items:
        sys.exit("%d check(s) failed" % len(failures.items))


def run(starter, display, background, rest, hot, failures):
    everything = (0, 0, W, H)

    # The window appears centred, showing the background where nothing is
    # drawn and the button at rest; no step yet, so no text at all.
    state = starter.probe()
    if not failures.check(state is not None, "the worker answers probes"):
        return
    shot = Shot(display, "0-first")
    origin = ((shot.width - W) // 2, (shot.height - H) // 2)
    failures.check((state["left"], state["top"], state["right"] - state["left"], state["bottom"] - state["top"])
                   == origin + (W, H), "window is %r, centred on the %dx%d screen" % (state, shot.width, shot.height))
    shot = wait_for(display, "1-start", lambda s: not outside(region_diff(s, origin, everything, background), BUTTON))
    diff = region_diff(shot, origin, everything, background)
    failures.check(not outside(diff, BUTTON), "before the first step the window shows only the background "
                   "and the button (%d other pixels differ)" % len(outside(diff, BUTTON)))
    failures.check(not region_diff(shot, origin, BUTTON, rest, BUTTON[:2]), "the button at rest")

    # A step and a progress line.
    starter.send("step Installing version 1.2.3")
    starter.send("progress 1.5 Mb/s   3.2 Mb / 12.0 Mb")
    shot = wait_for(display, "2-texts", lambda s: region_diff(s, origin, STEP_AREA, background)
                    and region_diff(s, origin, PROGRESS_AREA, background))
    diff = region_diff(shot, origin, everything, background)
    failures.check(not outside(diff, BUTTON, STEP_AREA, PROGRESS_AREA),
                   "texts stay in their areas (%d pixels outside)" % len(outside(diff, BUTTON, STEP_AREA, PROGRESS_AREA)))
    step = [p for p in diff if p[0] < 201 and p[1] >= 208]
    progress = [p for p in diff if p[0] >= 201 and p[1] >= 208]
    step_box, progress_box = bounds(step), bounds(progress)
    brightest = max(shot.pixel(origin[0] + x, origin[1] + y) for x, y in step)
    darkest = min(shot.pixel(origin[0] + x, origin[1] + y) for x, y in progress)
    failures.check(brightest == (255, 255, 255), "step text is white (%r)" % (brightest,))
    failures.check(darkest == (0, 0, 0), "progress text is black (%r)" % (darkest,))
    failures.check(5 <= step_box[0] <= 8 and step_box[2] < 201, "step text left-aligned in its area %r" % (step_box,))
    failures.check(390 <= progress_box[2] <= 397 and progress_box[0] > 201,
                   "progress text right-aligned in its area %r" % (progress_box,))
    failures.check(ends_in_dots(step), "the step is shown followed by \"...\"")
    failures.check(not ends_in_dots(progress), "the progress text is shown as it is")
    failures.check(step_box[3] - step_box[1] <= 14 and progress_box[3] - progress_box[1] <= 14,
                   "one line each %r %r" % (step_box, progress_box))

    # A text too long for its area: cut with an ellipsis, on one line.
    starter.send("step " + "Installing a very long component name " * 4)
    shot = wait_for(display, "3-long-step", lambda s: bounds([p for p in region_diff(s, origin, STEP_AREA, background)])
                    and bounds(region_diff(s, origin, STEP_AREA, background))[2] > 150)
    step = region_diff(shot, origin, STEP_AREA, background)
    box = bounds(step)
    failures.check(box[2] <= 201 and box[3] - box[1] <= 14, "a long step stays on one line in its area %r" % (box,))
    failures.check(ends_in_dots(step), "a long step ends in an ellipsis")

    # An empty step after a real one shows "..." alone.
    starter.send("step ")
    shot = wait_for(display, "4-empty-step", lambda s: (bounds(region_diff(s, origin, STEP_AREA, background))
                                                       or (0, 0, 999, 0))[2] < 30)
    step = region_diff(shot, origin, STEP_AREA, background)
    box = bounds(step)
    failures.check(box is not None and box[2] - box[0] <= 12 and ends_in_dots(step),
                   "an empty step shows \"...\" alone %r" % (box,))

    # The pointer over the button shows the lighter picture, and off it the
    # one at rest again.
    bx, by = origin[0] + 377, origin[1] + 25
    xdotool(display, "mousemove", bx, by)
    shot = wait_for(display, "5-hover", lambda s: not region_diff(s, origin, BUTTON, hot, BUTTON[:2]))
    failures.check(not region_diff(shot, origin, BUTTON, hot, BUTTON[:2]), "the button under the pointer")
    xdotool(display, "mousemove", origin[0] + 300, origin[1] + 100)
    shot = wait_for(display, "6-hover-off", lambda s: not region_diff(s, origin, BUTTON, rest, BUTTON[:2]))
    failures.check(not region_diff(shot, origin, BUTTON, rest, BUTTON[:2]), "the button at rest again")

    # Clicks on the right and bottom edge lines of the button do nothing; the
    # hover that follows each click shows it has been handled.
    for name, x, y in (("right edge", 392, 25), ("bottom edge", 377, 40)):
        xdotool(display, "mousemove", origin[0] + x, origin[1] + y, "click", 1)
        xdotool(display, "mousemove", bx, by)
        wait_for(display, "7-click-" + name.replace(" ", "-"),
                 lambda s: not region_diff(s, origin, BUTTON, hot, BUTTON[:2]))
        xdotool(display, "mousemove", origin[0] + 300, origin[1] + 100)
        state = starter.probe()
        failures.check(state is not None and state["iconic"] == 0 and state["visible"] == 1,
                       "a click on the %s does not minimize (%r)" % (name, state))

    # A real step and progress line from the worker's own calls, kept as the
    # picture of the running starter.
    # Reports a second apart give the line its speed part.
    starter.send("install 1.2.0 12582912")
    for done in (1048576, 1572864, 734003):
        starter.send("report %d" % done)
        time.sleep(1.1)
    shot = wait_for(display, "8-installing",
                    lambda s: (bounds(region_diff(s, origin, PROGRESS_AREA, background)) or (999, 0, 0, 0))[0] < 300
                    and (bounds(region_diff(s, origin, STEP_AREA, background)) or (0, 0, 0, 0))[2] > 60)
    subprocess.run(["convert", shot.path, "-crop", "%dx%d+%d+%d" % (W, H, origin[0], origin[1]), "+repage",
                    os.path.join(OUT, "window.png")], check=True)
    failures.check(ends_in_dots(region_diff(shot, origin, STEP_AREA, background)), "installing step shown")

    # A press elsewhere released on the button minimizes. The pauses are a
    # hand's; on a busy machine Wine now and then loses the press of such a
    # gesture, so it is made up to three times (never minimizing fails).
    state = None
    for _ in range(3):
        xdotool(display, "mousemove", origin[0] + 300, origin[1] + 100, "mousedown", 1, "sleep", 0.3,
                "mousemove", bx, by, "sleep", 0.3, "mouseup", 1)
        deadline = time.monotonic() + WAIT_S / 3
        state = starter.probe()
        while state is not None and state["iconic"] == 0 and time.monotonic() < deadline:
            time.sleep(0.2)
            state = starter.probe()
        if state is None or state["iconic"] == 1:
            break
    failures.check(state is not None and state["iconic"] == 1, "released on the button: minimized (%r)" % (state,))
    xdotool(display, "mousemove", 2, 2)


if __name__ == "__main__":
    main()
