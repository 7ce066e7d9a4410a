"""The row update: tovrel-tool update of the demo's releases from 1.0.0,
1.1.0 and an empty directory against the pauses the engine has to make;
the bytes downloaded by route against the newest release's size (the data of
the chart); the same from 1.0.0 with the feed signed and the key required."""
import os
import re
import shutil

from common import WORK, Row, loopback_nginx, run
import demo_driver  # common puts scripts/ on the path (the demo's releases)
import nginx_loopback

REPORT_PAUSE_S = 0.1


def update(bench):
    work = os.path.join(WORK, "update")
    shutil.rmtree(work, ignore_errors=True)
    releases = os.path.join(work, "releases")
    demo_driver.make_releases(releases, demo_driver.read(bench.win_app("tovrel.exe")),
                              demo_driver.read(bench.win_app("tovrel.bin")))
    newest = demo_driver.VERSIONS[-1]
    expected = demo_driver.tree(os.path.join(releases, newest))
    full = sum(len(d) for d in expected.values())
    expected["version"] = newest.encode()
    server = os.path.join(work, "nginx")
    www = os.path.join(server, "www")
    os.makedirs(www)
    with loopback_nginx(server, www) as port:
        link = f"http://127.0.0.1:{port}/files/"
        run([bench.feed_tool, "publish", "--releases", releases, "--out", os.path.join(www, "files"),
             "--link", link])
        os.makedirs(os.path.join(www, "production"))
        shutil.copyfile(os.path.join(www, "files", "updates.json"), os.path.join(www, "production", "updates.json"))
        manifest_url = f"http://127.0.0.1:{port}/production/"
        for start in demo_driver.VERSIONS[:-1] + [None]:
            update_from(bench, work, releases, start, manifest_url, server, expected, full)
        # The same releases as a signed feed, through a starter with the key.
        key = os.path.join(work, "feed.key")
        public = run([bench.feed_tool, "keygen", "--out", key]).out.strip()
        signed = os.path.join(www, "signed")
        run([bench.feed_tool, "publish", "--releases", releases, "--out", signed, "--link",
             f"http://127.0.0.1:{port}/signed/", "--sign", key])
        update_from(bench, work, releases, demo_driver.VERSIONS[0], f"http://127.0.0.1:{port}/signed/", server,
                    expected, full, signed_with=public)


def update_from(bench, work, releases, start, manifest_url, server, expected, full, signed_with=None):
    """Rows for a full update from `start`; with `signed_with` (a public
    key) the feed is signed and the tool runs as a starter with that key."""
    name = start or "an empty directory"
    extra = ("--public-key", signed_with) if signed_with else ()
    # One traced run counts every pause the engine requests; what is not
    # a progress report's pause is fixed by the files (500 ms after each
    # prepared file, 100 ms around and after each one put in place).
    _, traced_reports, _, paused = update_once(bench, work, releases, start, manifest_url, expected, traced=True,
                                               extra=extra)
    fixed = paused - traced_reports * REPORT_PAUSE_S
    nginx_loopback.requests(server)  # clears the log
    rounds = []
    for i in range(bench.rounds):
        elapsed, reports, runs, _ = update_once(bench, work, releases, start, manifest_url, expected, extra=extra)
        required = fixed + reports * REPORT_PAUSE_S
        rounds.append((elapsed, reports, runs, required))
        if i == 0 and not signed_with:
            bench.downloads[start or "empty"] = downloaded_by_route(server)
            bench.full_size = full
    elapsed, reports, runs, required = sorted(rounds)[len(rounds) // 2]
    overhead = (elapsed - required) / required
    goal = 0.12 if signed_with else 0.10
    bench.rows.append(Row(f"full update from {name}{', signed feed' if signed_with else ''} "
                          f"({runs} runs of tovrel-tool update)",
                          f"{elapsed:.2f} s",
                          f"required pauses {required:.2f} s ({fixed:.1f} s fixed + {reports} progress reports "
                          f"× 100 ms)",
                          f"overhead {100 * overhead:.1f} %", f"< {100 * goal:.0f} %", overhead < goal))
    if signed_with:
        return
    routes = bench.downloads[start or "empty"]
    total = sum(routes.values())
    bench.rows.append(Row(f"bytes downloaded from {name}",
                          f"{total / 1e6:.2f} MB: patch {routes['patch'] / 1e3:.1f} kB, archive "
                          f"{routes['archive'] / 1e3:.1f} kB, whole {routes['whole'] / 1e6:.2f} MB",
                          f"newest release {full / 1e6:.2f} MB", f"{100 * total / full:.1f} % of it", "", None))


def downloaded_by_route(server):
    """Bytes of the release files served since the log was last read, by
    route (the manifest not counted)."""
    routes = {"patch": 0, "archive": 0, "whole": 0}
    for uri, _, size in nginx_loopback.requests(server):
        if "/files/" not in uri:
            continue
        route = "patch" if uri.endswith(".patch") else "archive" if uri.endswith(".7z") else "whole"
        routes[route] += size
    return routes


def update_once(bench, work, releases, start, manifest_url, expected, traced=False, extra=()):
    """Updates a fresh installation of `start` (None: an empty directory)
    to the newest release, running the tool again after each restart of
    the starter. Returns (elapsed seconds, progress reports, runs, seconds
    of all pauses requested when traced)."""
    install = os.path.join(work, "install")
    shutil.rmtree(install, ignore_errors=True)
    if start:
        shutil.copytree(os.path.join(releases, start), install)
        demo_driver.write(os.path.join(install, "version"), start.encode())
    else:
        os.makedirs(install)
    elapsed, reports, runs, paused = 0.0, 0, 0, 0.0
    for _ in range(4):
        cmd = [bench.tool, "update", install, manifest_url, "--count-reports", *extra]
        trace = os.path.join(work, "sleeps.txt")
        if traced:
            # Only the pause calls stop the traced program (seccomp), so the
            # trace itself costs little; these runs are not timed anyway.
            cmd = ["strace", "-f", "-qq", "--seccomp-bpf", "-e", "trace=clock_nanosleep,nanosleep", "-o", trace,
                   *cmd]
        result = run(cmd)
        runs += 1
        elapsed += result.wall
        found = re.search(r"^progress reports: (\d+)$", result.out, re.M)
        outcome = re.search(r"^outcome: (\w+)$", result.out, re.M)
        if not found or not outcome:
            raise SystemExit(f"bench: update: unexpected output:\n{result.out}")
        reports += int(found.group(1))
        if traced:
            paused += traced_pauses(trace)
        if outcome.group(1) == "LaunchMain":
            break
        if outcome.group(1) != "RestartStarter":
            raise SystemExit(f"bench: update from {start or 'nothing'}: outcome {outcome.group(1)}")
    else:
        raise SystemExit(f"bench: update from {start or 'nothing'}: no LaunchMain after {runs} runs")
    installed = demo_driver.tree(install)
    if extra:
        installed.pop("version.floor", None)  # a starter with a key records the manifest it took
    if installed != expected:
        raise SystemExit(f"bench: update from {start or 'nothing'}: the installation differs from the newest")
    return elapsed, reports, runs, paused


def traced_pauses(trace):
    """Seconds of all the pauses in an strace log of the sleep calls."""
    paused = 0.0
    with open(trace) as f:
        for line in f:
            m = re.search(r"nanosleep\((?:CLOCK_\w+, 0, )?\{tv_sec=(\d+), tv_nsec=(\d+)\}", line)
            if m:
                paused += int(m.group(1)) + int(m.group(2)) / 1e9
    return paused
