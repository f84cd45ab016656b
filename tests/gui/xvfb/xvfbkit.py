"""What the Xvfb tests share: waiting, a free display, the windows of one
process found through _NET_WM_PID, and child processes that end with the
test."""

import os
import shutil
import signal
import subprocess
import time

from Xlib import X, display as xdisplay, error as xerror
from Xlib.protocol import event as xevent

PATIENCE = 60.0


def wait_for(what, check, timeout=PATIENCE, prefix="xvfb"):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise SystemExit(f"{prefix}: FAILED waiting for {what}")


def free_display():
    for n in range(91, 200):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            return n
    raise SystemExit("xvfb: no free display number")


def try_or_none(f):
    try:
        return f()
    except Exception:
        return None


class Processes:
    """Children in their own sessions, ended (group and all) in reverse order."""

    def __init__(self):
        self.procs = []

    def start(self, argv, **kw):
        p = subprocess.Popen(argv, start_new_session=True, **kw)
        self.procs.append(p)
        return p

    def stop_all(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGTERM)
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    os.killpg(p.pid, signal.SIGKILL)


def start_display(procs, work):
    """Starts Xvfb on a free display; returns the environment for clients."""
    n = free_display()
    env = dict(os.environ, DISPLAY=f":{n}", QT_QPA_PLATFORM="xcb",
               XDG_RUNTIME_DIR=os.path.join(work, "run"), HOME=os.path.join(work, "home"))
    env.pop("WAYLAND_DISPLAY", None)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    os.makedirs(env["HOME"])
    procs.start(["Xvfb", f":{n}", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                stderr=subprocess.DEVNULL)
    wait_for("Xvfb", lambda: os.path.exists(f"/tmp/.X11-unix/X{n}"))
    return env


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

    def title(self, window):
        try:
            name = window.get_full_property(self.dpy.intern_atom("_NET_WM_NAME"),
                                            self.dpy.intern_atom("UTF8_STRING"))
        except xerror.XError:
            return ""
        return name.value.decode("utf-8", "replace") if name else ""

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

    def click(self, window, x, y):
        self.xdotool("mousemove", "--window", window.id, x, y, "click", 1)


def serve_demo(procs, build, source, work, tree, client):
    """The reference server on a free loopback port over tree, the demo's
    plugins published into it and the client's installation settings
    pointed at it; returns the server's base address."""
    port_file = os.path.join(work, "port")
    procs.start([os.path.join(build, "tools/refserver/refserver"), "serve", "--root", tree,
                 "--port", "0", "--port-file", port_file, "--db",
                 os.path.join(work, "a.sqlite")],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for("the reference server", lambda: os.path.exists(port_file) and
             os.path.getsize(port_file) > 0)
    base = "http://127.0.0.1:" + open(port_file).read().strip()
    subprocess.run([os.path.join(build, "tools/publish/publish"), "--manifest",
                    os.path.join(source, "demo", "manifest.ini"), "--out", tree, "--key",
                    os.path.join(work, "publisher.key"), "--base-url", base,
                    "--install-set", os.path.join(client, "InstallSet.ini")],
                   check=True, stdout=subprocess.DEVNULL)
    return base


def finish(procs, work, log):
    """Ends the children and removes the work folder unless KEEP_WORK is set."""
    procs.stop_all()
    if os.environ.get("KEEP_WORK"):
        log("work folder kept:", work)
    else:
        shutil.rmtree(work, ignore_errors=True)
