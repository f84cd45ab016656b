"""What the window tests under Xvfb share: a private X display (and, when
asked, a private session bus with the accessibility bus), the reference
server with the demo's data published, a client folder holding the built
MorvikCj, and the cleanup of every process started.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time

from Xlib import X, display as xdisplay, error as xerror
from Xlib.protocol import event as xevent

PATIENCE = 60.0
TITLE = "KaldraMorvik插件更新客户端"


class Failed(SystemExit):
    pass


def wait_for(what, check, timeout=PATIENCE):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise Failed(f"FAILED waiting for {what}")


def attempt(f):
    try:
        return f()
    except Exception:
        return None


def free_display():
    for n in range(91, 200):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            return n
    raise Failed("no free display number")


class Desktop:
    """The X side: our windows by process id, their state, and input."""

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

    def title(self, window):
        try:
            name = window.get_full_property(self.dpy.intern_atom("_NET_WM_NAME"),
                                            self.dpy.intern_atom("UTF8_STRING"))
        except xerror.XError:
            return ""
        return name.value.decode("utf-8", "replace") if name else ""

    def xdotool(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env=self.env, check=True)


class Rig:
    """with Rig(build, source) as rig: ... rig.start_client()

    accessibility: a session bus with the accessibility bus, for AT-SPI.
    extend_demo: called with a copy of the demo folder before it is
    published, to add plugins or change the manifest."""

    def __init__(self, build, source, accessibility=False, extend_demo=None):
        self.build, self.source = build, source
        self.accessibility = accessibility
        self.extend_demo = extend_demo
        self.procs = []
        self.work = tempfile.mkdtemp(prefix="kaldra-xvfb-")

    def start(self, argv, **kw):
        p = subprocess.Popen(argv, start_new_session=True, **kw)
        self.procs.append(p)
        return p

    def __enter__(self):
        try:
            self._open()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _open(self):
        work = self.work
        n = free_display()
        env = dict(os.environ, DISPLAY=f":{n}", QT_QPA_PLATFORM="xcb",
                   XDG_RUNTIME_DIR=os.path.join(work, "run"), HOME=os.path.join(work, "home"))
        env.pop("WAYLAND_DISPLAY", None)
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        os.makedirs(env["HOME"])
        self.start(["Xvfb", f":{n}", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                   stderr=subprocess.DEVNULL)
        wait_for("Xvfb", lambda: os.path.exists(f"/tmp/.X11-unix/X{n}"))
        if self.accessibility:
            # A session bus of our own; the client's accessibility bridge and
            # the reader in this process meet on its accessibility bus.
            bus = self.start(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                             env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             text=True)
            env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
            env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
            self.start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=env,
                       stderr=subprocess.DEVNULL)
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = env["DBUS_SESSION_BUS_ADDRESS"]
            os.environ["DISPLAY"] = env["DISPLAY"]
        self.env = env
        self.desk = wait_for("the display", lambda: attempt(lambda: Desktop(env)))

        # Server tree and client folder, as the demo makes them.
        self.tree, self.client, self.game = (os.path.join(work, d)
                                             for d in ("tree", "client", "game"))
        for d in (self.tree, self.client):
            os.makedirs(d)
        shutil.copytree(os.path.join(self.source, "demo", "game"), self.game)
        demo = os.path.join(self.source, "demo")
        if self.extend_demo:
            demo = os.path.join(work, "demo")
            shutil.copytree(os.path.join(self.source, "demo"), demo)
            self.extend_demo(demo)
        port_file = os.path.join(work, "port")
        self.start([os.path.join(self.build, "tools/refserver/refserver"), "serve", "--root",
                    self.tree, "--port", "0", "--port-file", port_file, "--db",
                    os.path.join(work, "a.sqlite")],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the reference server", lambda: os.path.exists(port_file) and
                 os.path.getsize(port_file) > 0)
        self.base = "http://127.0.0.1:" + open(port_file).read().strip()
        subprocess.run([os.path.join(self.build, "tools/publish/publish"), "--manifest",
                        os.path.join(demo, "manifest.ini"), "--out", self.tree,
                        "--key", os.path.join(work, "publisher.key"), "--base-url", self.base,
                        "--install-set", os.path.join(self.client, "InstallSet.ini")],
                       check=True, stdout=subprocess.DEVNULL)
        shutil.copy(os.path.join(self.build, "MorvikCj"), self.client)

    def write_game_settings(self, extra=""):
        with open(os.path.join(self.client, "GameSet.ini"), "w", newline="") as f:
            f.write("[Upload]\r\nIsRun=1\r\n[Exit]\r\nIsTips=1\r\n[Path]\r\nPathType=1\r\n"
                    f"PathText={self.game}/gameupdater.exe\r\n" + extra)

    def start_client(self, *args):
        return self.start([os.path.join(self.client, "MorvikCj"), *args], env=self.env,
                          cwd=self.work,
                          stdout=open(os.path.join(self.work, "out.txt"), "w"),
                          stderr=subprocess.STDOUT)

    def __exit__(self, *exc):
        for p in reversed(self.procs):
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGTERM)
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    os.killpg(p.pid, signal.SIGKILL)
        if os.environ.get("KEEP_WORK"):
            print("work folder kept:", self.work, flush=True)
        else:
            shutil.rmtree(self.work, ignore_errors=True)
        return False


def run(main, log):
    """Runs a test's main; a failure is logged and ends it with status 1."""
    try:
        main()
    except Failed as failure:
        log(failure)
        raise SystemExit(1)
