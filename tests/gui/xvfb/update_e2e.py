#!/usr/bin/python3
"""The real MorvikCj under Xvfb against the reference server with the demo
data, from a game folder that holds only an add-on the server does not know:
the update run that starts with the window, a cancel part-way through it, a
resume from the update button to "已经更新成功N个文件！", the unknown add-on
question answered with YES (the add-on goes to interface.obsoleted), and at
the end every installed file compared byte for byte with the published one,
unpacked by the real unzip.

The client's status lines come from its --status-log file. The server is
fast; the installation's piece pause slows every file enough for the cancel
to land in the middle of the run.

usage: update_e2e.py BUILD_DIR SOURCE_DIR
"""

import configparser
import filecmp
import os
import shutil
import subprocess
import sys
import time

from desktop_rig import Failed, Rig, run, wait_for

BUILD, SOURCE = sys.argv[1], sys.argv[2]
UNKNOWN = "OldRaidFrames"
# Per written piece; the demo's files are one or a few pieces each.
PIECE_PAUSE_MS = 400
DOWNLOADING = "正在下载更新："
STOPPED = "已经停止更新插件！"
DONE_BEFORE, DONE_AFTER = "已经更新成功", "个文件！"
FAILED = "插件更新失败。"
# The update button's place in the main form (the form sits below the menu).
FORM_HEIGHT = 466
UPDATE_BUTTON_CENTRE = (386 + 46, 412 + 15)


def log(*args):
    print("update-e2e:", *args, flush=True)


def fail(why):
    raise Failed(f"FAILED {why}")


class StatusLog:
    def __init__(self, path):
        self.path = path

    def lines(self):
        try:
            with open(self.path, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def last(self):
        lines = self.lines()
        return lines[-1] if lines else ""

    def count(self, prefix):
        return sum(1 for line in self.lines() if line.startswith(prefix))


def installed_files(interface):
    """Every file under interface, relative, without the client's own list."""
    found = set()
    for folder, _, files in os.walk(interface):
        for name in files:
            rel = os.path.relpath(os.path.join(folder, name), interface)
            if rel != "verlist.ini":
                found.add(rel)
    return found


def published_plugin_folders(down):
    """Plugin folder name -> its id folder in the published tree."""
    folders = {}
    for plugin_id in os.listdir(down):
        for entry in os.listdir(os.path.join(down, plugin_id)):
            if os.path.isdir(os.path.join(down, plugin_id, entry)):
                folders[entry] = os.path.join(down, plugin_id)
    return folders


def unpack_published(id_folder, into):
    """Unpacks every archive of one plugin where the client would: a file
    list line ..\\X names an archive beside the plugin folder whose entries
    carry their folder."""
    for folder, _, files in os.walk(id_folder):
        for name in files:
            if not name.endswith(".zip"):
                continue
            rel_dir = os.path.relpath(folder, id_folder)
            target = os.path.normpath(os.path.join(into, rel_dir))
            os.makedirs(target, exist_ok=True)
            subprocess.run(["unzip", "-q", "-o", os.path.join(folder, name), "-d", target],
                           check=True)
    names_from_gbk(into)


def names_from_gbk(root):
    """unzip keeps the archives' GBK names as bytes; the client writes UTF-8."""
    for folder, dirs, files in os.walk(root, topdown=False):
        for name in dirs + files:
            raw = os.fsencode(name)
            try:
                raw.decode("utf-8")
                continue
            except UnicodeDecodeError:
                pass
            os.rename(os.path.join(os.fsencode(folder), raw),
                      os.path.join(os.fsencode(folder), raw.decode("gbk").encode("utf-8")))


def click(desk, window, place):
    desk.xdotool("mousemove", "--window", window.id, place[0], place[1], "click", 1)


def read_ini(path, encoding="utf-8"):
    ini = configparser.ConfigParser(interpolation=None, strict=False)
    ini.optionxform = str
    with open(path, encoding=encoding, errors="replace") as f:
        ini.read_string(f.read())
    return ini


def main():
    with Rig(BUILD, SOURCE) as rig:
        desk, work, client, game, tree = rig.desk, rig.work, rig.client, rig.game, rig.tree
        status = StatusLog(os.path.join(work, "status.txt"))
        # A game folder that holds only the add-on the server does not know.
        interface = os.path.join(game, "interface")
        shutil.rmtree(game)
        shutil.copytree(os.path.join(SOURCE, "demo", "game", "interface", UNKNOWN),
                        os.path.join(interface, UNKNOWN))
        unknown_before = installed_files(os.path.join(interface, UNKNOWN))
        install_set = os.path.join(client, "InstallSet.ini")
        # The publisher writes the one [Install] section; the pause joins it.
        with open(install_set, "a", newline="") as f:
            f.write(f"DownloadPieceDelayMs={PIECE_PAUSE_MS}\r\n")
        # The check asks only when more add-on folders are present than the
        # server's lists name, so this user has chosen every plugin of the
        # common list (MorvikChat is not chosen by default).
        rig.write_game_settings("[UpdatePlug]\r\nMorvikChat=1\r\n")

        started = time.monotonic()
        app = rig.start_client("--status-log", status.path)
        # With the browser engine the frame's native window is made anew
        # once the page's view starts drawing: look it up at each use.
        def the_frame():
            return wait_for("the main window", lambda: desk.find(app.pid, size=(586, 491)))

        frame = the_frame()
        width, height = desk.size(frame)
        button = (UPDATE_BUTTON_CENTRE[0], height - FORM_HEIGHT + UPDATE_BUTTON_CENTRE[1])
        log(f"main window shown after {time.monotonic() - started:.2f} s")

        # The forced plugins make the run start with the window.
        wait_for("the run to start", lambda: status.count(DOWNLOADING) >= 1)
        log(f"run started after {time.monotonic() - started:.2f} s")
        wait_for("a few files of the run", lambda: status.count(DOWNLOADING) >= 4)
        click(desk, the_frame(), button)  # "取消更新"
        wait_for("the stop", lambda: status.last() == STOPPED)
        cancelled_at = time.monotonic() - started
        present = installed_files(interface) - {os.path.join(UNKNOWN, f) for f in unknown_before}
        # Archives and partial downloads are on their way, not installed.
        part = {f for f in present if not f.endswith((".zip", ".down"))}
        names_before_cancel = status.count(DOWNLOADING)
        log(f"cancelled after {cancelled_at:.2f} s with {len(part)} files installed, "
            f"{len(present) - len(part)} on their way, {names_before_cancel} files begun")
        time.sleep(1.0)
        if status.last() != STOPPED:
            fail(f"the run went on after the cancel: {status.last()}")

        click(desk, the_frame(), button)  # "更新插件"
        wait_for("the resumed run", lambda: status.count(DOWNLOADING) > names_before_cancel)
        done = wait_for("the end of the run", lambda: status.last().startswith(
            (DONE_BEFORE, FAILED)) and status.last(), timeout=180)
        finished_at = time.monotonic() - started
        if not (done.startswith(DONE_BEFORE) and done.endswith(DONE_AFTER)):
            fail(f"the run ended with {done}")
        log(f"run finished after {finished_at:.2f} s: {done}")

        # The unknown add-on question comes after the run.
        frame = the_frame()
        dialog = wait_for("the unknown add-on question", lambda: next(
            (w for w in desk.ours(app.pid) if desk.mapped(w) and w.id != frame.id
             and desk.title(w) == "不明插件"), None))
        log("unknown add-on question shown:", desk.size(dialog))
        desk.xdotool("windowfocus", "--sync", dialog.id)
        desk.xdotool("type", "--delay", 60, "YES")
        time.sleep(0.3)
        desk.xdotool("key", "Return")
        obsoleted = os.path.join(game, "interface.obsoleted", UNKNOWN)
        wait_for("the add-on isolated", lambda: os.path.isdir(obsoleted) and
                 not os.path.exists(os.path.join(interface, UNKNOWN)))
        if installed_files(obsoleted) != unknown_before:
            fail("the isolated add-on lost files")
        wait_for("the question closed", lambda: not desk.mapped(dialog))
        policy = read_ini(os.path.join(client, "GameSet.ini")).get("OtherPlug", "Value",
                                                                     fallback=None)
        if policy != "0":
            fail(f"OtherPlug/Value is {policy}, not 0 (ask again)")
        log("YES isolated", UNKNOWN, "into interface.obsoleted; the policy stays 'ask'")

        # Every installed file against the published archives, unpacked by unzip.
        verlist = read_ini(os.path.join(interface, "verlist.ini"), encoding="gbk")
        recorded = [k for s in verlist.sections() for k in verlist[s]]
        down = os.path.join(tree, "kaldra-morvikcj", "down", "dx")
        by_folder = published_plugin_folders(down)
        expected_root = os.path.join(work, "expected")
        for folder in recorded:
            if folder not in by_folder:
                fail(f"verlist.ini records {folder}, which was not published")
            unpack_published(by_folder[folder], expected_root)
        expected = installed_files(expected_root)
        got = installed_files(interface)
        if got != expected:
            fail(f"installed files differ: missing {sorted(expected - got)}, "
                 f"extra {sorted(got - expected)}")
        for rel in sorted(expected):
            if not filecmp.cmp(os.path.join(expected_root, rel), os.path.join(interface, rel),
                               shallow=False):
                fail(f"{rel} differs from the published file")
        count = int(done[len(DONE_BEFORE):-len(DONE_AFTER)])
        if len(part) >= len(got):
            fail(f"the cancel came after the last file ({len(part)} of {len(got)})")
        log(f"{len(got)} installed files equal the published ones; plugins recorded: "
            f"{', '.join(sorted(recorded))}; the resumed run counted {count}")
        for rel in sorted(got):
            log("  installed", rel)
        log("status lines seen:")
        for line in status.lines():
            log("  ", line)
        log(f"time: {finished_at:.2f} s from the client's start to the end of the run, "
            f"cancel at {cancelled_at:.2f} s")
        if app.poll() is not None:
            fail(f"the program ended on its own with {app.returncode}")
        log("PASSED")


if __name__ == "__main__":
    run(main, log)
