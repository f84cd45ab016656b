#!/usr/bin/python3
"""The real MorvikCj under Xvfb with a real tray host (trayer) against the
reference server: the splash, the main window, close to the tray, back on a
double-click on the icon, the icon back after the tray host restarts, and the
exit through the tray menu with its confirmation.

usage: tray_e2e.py BUILD_DIR SOURCE_DIR
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from Xlib import X, display as xdisplay, error as xerror
from Xlib.protocol import event as xevent

BUILD, SOURCE = sys.argv[1], sys.argv[2]
PATIENCE = 60.0
TITLE = "KaldraMorvik插件更新客户端"


def log(*args):
    print("tray-e2e:", *args, flush=True)


def wait_for(what, check, timeout=PATIENCE):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise SystemExit(f"tray-e2e: FAILED waiting for {what}")


def free_display():
    for n in range(91, 200):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            return n
    raise SystemExit("tray-e2e: no free display number")


class Desktop:
    def __init__(self, env):
        self.env = env
        self.dpy = xdisplay.Display(env["DISPLAY"])
        self.root = self.dpy.screen().root
        self.pid_atom = self.dpy.intern_atom("_NET_WM_PID")
        self.wm_protocols = self.dpy.intern_atom("WM_PROTOCOLS")
        self.wm_delete = self.dpy.intern_atom("WM_DELETE_WINDOW")
        self.tray_selection = self.dpy.intern_atom("_NET_SYSTEM_TRAY_S0")

    def windows(self, window=None):
        window = window or self.root
        try:
            children = window.query_tree().children
        except xerror.XError:
            return
        for child in children:
            yield child
            yield from self.windows(child)

    def pid_of(self, window):
        try:
            prop = window.get_full_property(self.pid_atom, X.AnyPropertyType)
        except xerror.XError:
            return None
        return prop.value[0] if prop and len(prop.value) else None

    def mapped(self, window):
        try:
            return window.get_attributes().map_state == X.IsViewable
        except xerror.XError:
            return False

    def size(self, window):
        try:
            g = window.get_geometry()
            return g.width, g.height
        except xerror.XError:
            return 0, 0

    def ours(self, pid):
        return [w for w in self.windows() if self.pid_of(w) == pid]

    def find(self, pid, size=None, mapped=True, small=False):
        for w in self.ours(pid):
            if mapped and not self.mapped(w):
                continue
            width, height = self.size(w)
            if size and (width, height) != size:
                continue
            if small and not (0 < width <= 64 and 0 < height <= 64):
                continue
            return w
        return None

    def tray_owner(self):
        owner = self.dpy.get_selection_owner(self.tray_selection)
        return owner if owner and owner != X.NONE else None

    def close(self, window):
        data = (32, [self.wm_delete, X.CurrentTime, 0, 0, 0])
        ev = xevent.ClientMessage(window=window, client_type=self.wm_protocols, data=data)
        window.send_event(ev)
        self.dpy.flush()

    def xdotool(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env=self.env, check=True)


def main():
    work = tempfile.mkdtemp(prefix="tray-e2e-")
    procs = []

    def start(argv, **kw):
        p = subprocess.Popen(argv, start_new_session=True, **kw)
        procs.append(p)
        return p

    try:
        n = free_display()
        env = dict(os.environ, DISPLAY=f":{n}", QT_QPA_PLATFORM="xcb",
                   XDG_RUNTIME_DIR=os.path.join(work, "run"), HOME=os.path.join(work, "home"))
        env.pop("WAYLAND_DISPLAY", None)
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        os.makedirs(env["HOME"])
        start(["Xvfb", f":{n}", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
              stderr=subprocess.DEVNULL)
        wait_for("Xvfb", lambda: os.path.exists(f"/tmp/.X11-unix/X{n}"))
        desk = wait_for("the display", lambda: _try(lambda: Desktop(env)))

        def start_tray():
            return start(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                          "--width", "120", "--height", "32", "--SetDockType", "false"],
                         env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        tray = start_tray()
        wait_for("the tray host", desk.tray_owner)

        # Server tree and client folder, as the demo makes them.
        tree, client, game = (os.path.join(work, d) for d in ("tree", "client", "game"))
        for d in (tree, client):
            os.makedirs(d)
        shutil.copytree(os.path.join(SOURCE, "demo", "game"), game)
        port_file = os.path.join(work, "port")
        start([os.path.join(BUILD, "tools/refserver/refserver"), "serve", "--root", tree,
               "--port", "0", "--port-file", port_file, "--db", os.path.join(work, "a.sqlite")],
              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the reference server", lambda: os.path.exists(port_file) and
                 os.path.getsize(port_file) > 0)
        base = "http://127.0.0.1:" + open(port_file).read().strip()
        subprocess.run([os.path.join(BUILD, "tools/publish/publish"), "--manifest",
                        os.path.join(SOURCE, "demo", "manifest.ini"), "--out", tree, "--key",
                        os.path.join(work, "publisher.key"), "--base-url", base,
                        "--install-set", os.path.join(client, "InstallSet.ini")],
                       check=True, stdout=subprocess.DEVNULL)
        shutil.copy(os.path.join(BUILD, "MorvikCj"), client)
        with open(os.path.join(client, "GameSet.ini"), "w", newline="") as f:
            f.write("[Upload]\r\nIsRun=1\r\n[Exit]\r\nIsTips=1\r\n[Path]\r\nPathType=1\r\n"
                    f"PathText={game}/gameupdater.exe\r\n")

        started = time.monotonic()
        app = start([os.path.join(client, "MorvikCj")], env=env, cwd=work,
                    stdout=open(os.path.join(work, "out.txt"), "w"), stderr=subprocess.STDOUT)
        splash = wait_for("the splash", lambda: desk.find(app.pid, size=(500, 308)))
        log(f"splash shown after {time.monotonic() - started:.2f} s")
        frame = wait_for("the main window", lambda: desk.find(app.pid, size=(586, 491)))
        log(f"main window shown after {time.monotonic() - started:.2f} s")
        if desk.mapped(splash):
            raise SystemExit("tray-e2e: FAILED the splash is still up with the main window")

        icon = wait_for("the tray icon", lambda: desk.find(app.pid, small=True))
        log("tray icon embedded, size", desk.size(icon))

        desk.close(frame)
        wait_for("the window hidden to the tray", lambda: not desk.mapped(frame))
        if app.poll() is not None:
            raise SystemExit("tray-e2e: FAILED closing ended the program")
        log("close hid the window; the program runs on")

        desk.xdotool("mousemove", "--window", icon.id, 6, 6, "click", "--repeat", 2,
                     "--delay", 80, 1)
        wait_for("the window back after a double-click", lambda: desk.mapped(frame))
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
            raise SystemExit(f"tray-e2e: FAILED exit status {rc}")
        log("PASSED")
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGTERM)
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    os.killpg(p.pid, signal.SIGKILL)
        if os.environ.get("KEEP_WORK"):
            log("work folder kept:", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


def _try(f):
    try:
        return f()
    except Exception:
        return None


if __name__ == "__main__":
    main()
