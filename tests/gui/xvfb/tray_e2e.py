#!/usr/bin/python3
"""The real MorvikCj under Xvfb with a real tray host (trayer) against the
reference server: the splash, the main window, close to the tray, back on a
double-click on the icon, the icon back after the tray host restarts, and the
exit through the tray menu with its confirmation.

usage: tray_e2e.py BUILD_DIR SOURCE_DIR
"""

import subprocess
import sys
import time

from desktop_rig import PATIENCE, Failed, Rig, run, wait_for

BUILD, SOURCE = sys.argv[1], sys.argv[2]


def log(*args):
    print("tray-e2e:", *args, flush=True)


def main():
    with Rig(BUILD, SOURCE) as rig:
        desk, start = rig.desk, rig.start

        def start_tray():
            return start(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                          "--width", "120", "--height", "32", "--SetDockType", "false"],
                         env=rig.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        tray = start_tray()
        wait_for("the tray host", desk.tray_owner)

        rig.write_game_settings()
        started = time.monotonic()
        app = rig.start_client()
        splash = wait_for("the splash", lambda: desk.find(app.pid, size=(500, 308)))
        log(f"splash shown after {time.monotonic() - started:.2f} s")
        frame = wait_for("the main window", lambda: desk.find(app.pid, size=(586, 491)))
        log(f"main window shown after {time.monotonic() - started:.2f} s")
        if desk.mapped(splash):
            raise Failed("FAILED the splash is still up with the main window")

        icon = wait_for("the tray icon", lambda: desk.find(app.pid, small=True))
        log("tray icon embedded, size", desk.size(icon))

        # With the browser engine the frame's native window is made anew once
        # the page's view starts drawing: look it up at each use.
        def shown_frame():
            return desk.find(app.pid, size=(586, 491))

        desk.close(wait_for("the main window", shown_frame))
        wait_for("the window hidden to the tray", lambda: shown_frame() is None)
        if app.poll() is not None:
            raise Failed("FAILED closing ended the program")
        log("close hid the window; the program runs on")

        desk.xdotool("mousemove", "--window", icon.id, 6, 6, "click", "--repeat", 2,
                     "--delay", 80, 1)
        wait_for("the window back after a double-click", shown_frame)
        log("double-click on the icon brought the window back")

        # The tray host restarts: the icon comes back.
        tray.terminate()
        tray.wait()
        wait_for("the tray host gone", lambda: not desk.tray_owner())
        start_tray()
        wait_for("the new tray host", desk.tray_owner)
        icon = wait_for("the icon in the new tray",
                        lambda: desk.find(app.pid, small=True))
        log("the icon came back after the tray host restarted")

        # Exit through the tray menu, with the confirmation.
        before = {w.id for w in desk.ours(app.pid) if desk.mapped(w)}
        desk.xdotool("mousemove", "--window", icon.id, 6, 6, "click", 3)
        menu = wait_for("the tray menu", lambda: next(
            (w for w in desk.ours(app.pid) if desk.mapped(w) and w.id not in before
             and desk.size(w)[1] > 40), None))
        width, height = desk.size(menu)
        log("tray menu open,", width, "x", height)
        desk.xdotool("mousemove", "--window", menu.id, width // 2, height - 14, "click", 1)
        box = wait_for("the exit confirmation", lambda: next(
            (w for w in desk.ours(app.pid) if desk.mapped(w) and w.id not in before
             and w.id != menu.id and desk.size(w)[1] > 60), None))
        log("exit confirmation shown")
        desk.xdotool("windowfocus", "--sync", box.id)
        desk.xdotool("key", "Return")
        rc = app.wait(timeout=PATIENCE)
        log("exited with", rc)
        if rc != 0:
            raise Failed(f"FAILED exit status {rc}")
        log("PASSED")


if __name__ == "__main__":
    run(main, log)
