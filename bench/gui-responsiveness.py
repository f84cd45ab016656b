#!/usr/bin/python3
"""How the real MorvikCj answers while a large plugin downloads: the demo
plus one plugin of --large-mb random bytes (and, when asked, one of
--small-files small files), served by the reference server on loopback and
paced by the installation's piece pause, under Xvfb. While the update at
start runs, a reader on the accessibility bus asks the window for its status
line and both progress bars every 50 ms (each question is answered by the GUI
thread), and the Help menu is opened with a real click and closed again.
Prints the answer times and how the overall bar moved; it fails only when
the window stops answering altogether.

usage: bench/gui-responsiveness.py BUILD_DIR [--large-mb 100] [--small-files 0]
                                   [--piece-pause-ms 1]
"""

import argparse
import os
import re
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "gui", "xvfb"))

from desktop_rig import TITLE, Failed, Rig, attempt, run, wait_for  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("build")
parser.add_argument("--large-mb", type=int, default=100)
parser.add_argument("--small-files", type=int, default=0)
parser.add_argument("--piece-pause-ms", type=int, default=1)
ARGS = parser.parse_args()
BUILD, SIZE_MB, PIECE_PAUSE_MS = ARGS.build, ARGS.large_mb, ARGS.piece_pause_ms
DONE = re.compile(r"^已经更新成功(\d+)个文件！$")


def log(*args):
    print("gui-responsiveness:", *args, flush=True)


def add_large_plugin(demo):
    folder = os.path.join(demo, "plugins", "MorvikLarge")
    os.makedirs(folder)
    with open(os.path.join(folder, "large.dat"), "wb") as f:
        for _ in range(SIZE_MB):
            f.write(os.urandom(1 << 20))
    with open(os.path.join(demo, "manifest.ini"), "a", encoding="utf-8") as f:
        f.write(f"\n[Plugin MorvikLarge]\nName=大型资源\nSize={SIZE_MB}MB\n"
                "Description=界面材质包。\nDefault=1\nId=41\nVersion=1\n")
    if ARGS.small_files:
        folder = os.path.join(demo, "plugins", "MorvikIcons")
        os.makedirs(folder)
        for n in range(ARGS.small_files):
            with open(os.path.join(folder, f"icon{n:05}.lua"), "w") as f:
                f.write(f"-- icon {n}\n" + "x" * (n % 700) + "\n")
        with open(os.path.join(demo, "manifest.ini"), "a", encoding="utf-8") as f:
            f.write(f"\n[Plugin MorvikIcons]\nName=图标库\nSize={ARGS.small_files}KB\n"
                    "Description=小图标。\nDefault=1\nId=42\nVersion=1\n")


def percentiles(samples):
    ordered = sorted(samples)
    at = lambda q: ordered[min(len(ordered) - 1, int(q * len(ordered)))]  # noqa: E731
    return (f"{len(ordered)} answers: median {statistics.median(ordered):.1f} ms, "
            f"95% {at(0.95):.1f} ms, worst {ordered[-1]:.1f} ms")


def main():
    with Rig(BUILD, ROOT, accessibility=True, extend_demo=add_large_plugin) as rig:
        import pyatspi

        with open(os.path.join(rig.client, "InstallSet.ini"), "a", newline="") as f:
            f.write(f"DownloadPieceDelayMs={PIECE_PAUSE_MS}\r\n")
        rig.write_game_settings()
        app = rig.start_client()
        frame_window = wait_for("the main window", lambda: rig.desk.find(app.pid, size=(586, 491)))

        def frame():
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                candidate = attempt(lambda: desktop.getChildAtIndex(i))
                if candidate is None or attempt(candidate.get_process_id) != app.pid:
                    continue
                for j in range(candidate.childCount):
                    w = candidate.getChildAtIndex(j)
                    if w.name == TITLE:
                        return w
            return None

        window = wait_for("the main window in the accessibility tree", frame)

        def find_status():
            stack = [window]
            while stack:
                node = stack.pop()
                if attempt(node.getRoleName) == "label" and node.description == "状态":
                    return node
                stack.extend(node.getChildAtIndex(i) for i in range(node.childCount))
            return None

        status = wait_for("the status line", find_status)

        def bar(name):
            stack = [window]
            while stack:
                node = stack.pop()
                if attempt(node.getRoleName) == "progress bar" and node.name == name:
                    return node.queryValue()
                stack.extend(node.getChildAtIndex(i) for i in range(node.childCount))
            return None

        overall_bar, file_bar = bar("总进度"), bar("文件进度")
        # Four lanes share the status line, so the run's start is the sign.
        wait_for("the update running", lambda: (status.name or "").startswith("正在下载更新"),
                 timeout=120)
        started = time.monotonic()
        answers, menu_times, last = [], [], ""
        overall, backwards = [], 0
        next_click = started + 0.5
        while True:
            t0 = time.monotonic()
            text = status.name
            value = overall_bar.currentValue
            file_bar.currentValue  # the other bar's answer counts in the time
            answers.append((time.monotonic() - t0) * 1000)
            if overall and value < overall[-1] and not DONE.match(text or ""):
                backwards += 1
            if not overall or value != overall[-1]:
                overall.append(value)
            if text != last:
                log("status:", text)
                last = text
            if DONE.match(text or ""):
                break
            if time.monotonic() - started > 600:
                raise Failed("FAILED the update did not end within ten minutes")
            if time.monotonic() >= next_click and len(menu_times) < 10:
                before = {w.id for w in rig.desk.ours(app.pid) if rig.desk.mapped(w)}
                t0 = time.monotonic()
                rig.desk.xdotool("mousemove", "--window", frame_window.id, 218, 8, "click", 1)
                menu = wait_for("the Help menu", lambda: next(
                    (w for w in rig.desk.ours(app.pid)
                     if rig.desk.mapped(w) and w.id not in before), None), timeout=30)
                menu_times.append((time.monotonic() - t0) * 1000)
                rig.desk.xdotool("key", "Escape")
                wait_for("the Help menu closed", lambda: not rig.desk.mapped(menu), timeout=30)
                next_click = time.monotonic() + 0.5
            time.sleep(0.05)
        took = time.monotonic() - started
        size = os.path.getsize(os.path.join(rig.game, "interface", "MorvikLarge", "large.dat"))
        log(f"{DONE.match(text).group(1)} files, a {size / 1e6:.0f} MB one among them, "
            f"updated in {took:.1f} s (piece pause {PIECE_PAUSE_MS} ms)")
        log("status line and both bars asked through the accessibility bus:",
            percentiles(answers))
        log(f"overall bar: {len(overall)} distinct positions seen, {backwards} steps back")
        if menu_times:
            log("Help menu opened by a click:", percentiles(menu_times))


if __name__ == "__main__":
    run(main, log)
