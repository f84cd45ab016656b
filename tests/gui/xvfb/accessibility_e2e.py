#!/usr/bin/python3
"""What a screen reader finds in the real MorvikCj under Xvfb, through Qt's
AT-SPI bridge, against the reference server: every control of the main
window and of the windows it opens has a name, the toolbar's picture buttons
are named by their function, and the status line reads as shown. The update
at start and the unknown add-on question are driven through the same
accessibility interface a reader would use.

usage: accessibility_e2e.py BUILD_DIR SOURCE_DIR
"""

import os
import re
import sys
import time

from desktop_rig import TITLE, Failed, Rig, attempt, run, wait_for

BUILD, SOURCE = sys.argv[1], sys.argv[2]

# Roles a user acts on or reads; each must have a name.
NAMED_ROLES = {"push button", "toggle button", "check box", "radio button", "combo box",
               "page tab", "menu item", "progress bar", "text", "password text", "image",
               "link", "table", "tree table", "list"}
TOOLBAR = ["登录", "下载配置备份", "上传配置备份", "插件选择", "设置", "木马查杀", "插件清理"]
DONE = re.compile(r"^已经更新成功(\d+)个文件！$")
DOWNLOADING = "正在下载更新："
UPDATE_ITEM = "插件更新"  # the menu 插件's item "插件更新(&U)", read without its mnemonic
LAUNCHER_MISSING = "找不到gameupdater.exe，请重新设置游戏路径。"


def log(*args):
    print("accessibility-e2e:", *args, flush=True)


def nodes(acc):
    """Every accessible below acc, depth first; stale ones are skipped."""
    stack = [acc]
    while stack:
        node = stack.pop()
        yield node
        count = attempt(lambda: node.childCount) or 0
        for i in reversed(range(count)):
            child = attempt(lambda: node.getChildAtIndex(i))
            if child is not None:
                stack.append(child)


def showing(pyatspi, node):
    states = attempt(lambda: node.getState())
    return bool(states) and states.contains(pyatspi.STATE_SHOWING)


def role(node):
    return attempt(node.getRoleName) or ""


def nameless(pyatspi, window):
    """The shown controls of a window a reader could not name, and how many
    were looked at."""
    found, looked = [], 0
    for node in nodes(window):
        # A label is read by its text; an empty one has nothing to say.
        if role(node) in NAMED_ROLES and showing(pyatspi, node):
            looked += 1
            if not (node.name or "").strip():
                found.append(f"{role(node)} ({node.description or 'no description'})")
    if not looked:
        raise Failed("FAILED no control found in the accessibility tree")
    return found, looked


def by(window, role_name, name):
    return next((n for n in nodes(window) if role(n) == role_name and n.name == name), None)


def enabled(pyatspi, node):
    states = attempt(lambda: node.getState())
    return bool(states) and states.contains(pyatspi.STATE_ENABLED)


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click"):
            action.doAction(i)
            return
    action.doAction(0)


def main():
    with Rig(BUILD, SOURCE, accessibility=True) as rig:
        import pyatspi  # reads the session bus address the rig has set

        rig.write_game_settings()
        # The question comes when the add-on folders outnumber the folders
        # the server lists (both lists count): a player with many add-ons of
        # other origins.
        for n in range(24):
            folder = os.path.join(rig.game, "interface", f"OtherAddon{n:02}")
            os.makedirs(folder)
            with open(os.path.join(folder, "main.lua"), "w") as f:
                f.write("-- another maker's add-on\n")
        # Pieces a little slow, so the run lasts while the menu item is read.
        with open(os.path.join(rig.client, "InstallSet.ini"), "a", newline="") as f:
            f.write("DownloadPieceDelayMs=400\r\n")
        app = rig.start_client()
        started = time.monotonic()
        wait_for("the main window", lambda: rig.desk.find(app.pid, size=(586, 491)))

        def client():
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                candidate = attempt(lambda: desktop.getChildAtIndex(i))
                if candidate is not None and attempt(candidate.get_process_id) == app.pid:
                    return candidate
            return None

        def window(title, role_name=None):
            root = client()
            if root is None:
                return None
            for i in range(root.childCount):
                w = attempt(lambda: root.getChildAtIndex(i))
                if w is not None and w.name == title and showing(pyatspi, w) and (
                        role_name is None or role(w) == role_name):
                    return w
            return None

        frame = wait_for("the main window in the accessibility tree",
                         lambda: window(TITLE, "frame"))
        log(f"main window readable after {time.monotonic() - started:.2f} s")

        def status():
            label = next((n for n in nodes(frame)
                          if role(n) == "label" and n.description == "状态"), None)
            return label.name if label is not None else None

        # The menu's update item follows the update button: greyed while the
        # run goes (choosing it used to cancel the run).
        item = wait_for("the menu item 插件更新", lambda: next(
            (n for n in nodes(frame)
             if role(n) == "menu item" and (n.name or "").startswith(UPDATE_ITEM)), None))
        item_during_run = set()

        # The update at start runs; the unknown add-on question is answered
        # "keep" through its button, as a reader's user would.
        seen, answered = [], False
        end = time.monotonic() + 120
        while time.monotonic() < end:
            text = status()
            if text and (not seen or seen[-1] != text):
                seen.append(text)
                log("status:", text)
            if text and text.startswith(DOWNLOADING):
                item_during_run.add(enabled(pyatspi, item))
            question = window("不明插件", "dialog")
            if question is not None and not answered:
                missing, looked = nameless(pyatspi, question)
                if missing:
                    raise Failed(f"FAILED nameless controls in the unknown add-on question: "
                                 f"{missing}")
                log(f"unknown add-on question \"{question.name}\": {looked} controls, "
                    "every one named")
                press(by(question, "push button", "保留"))
                answered = True
            if text and DONE.match(text) and answered:
                break
            time.sleep(0.2)
        else:
            raise Failed(f"FAILED the update did not end in success; status lines {seen}")

        if item_during_run != {False}:
            raise Failed(f"FAILED the menu item {item.name} during the run: enabled states seen "
                         f"{sorted(item_during_run)}, expected greyed only")
        wait_for("the menu item enabled after the run", lambda: enabled(pyatspi, item))
        log(f"menu item \"{item.name}\": greyed during the run, enabled after it")

        missing, looked = nameless(pyatspi, frame)
        if missing:
            raise Failed(f"FAILED nameless controls in the main window: {missing}")
        for function in TOOLBAR:
            if by(frame, "push button", function) is None:
                raise Failed(f"FAILED no toolbar button named {function}")
        for caption in ("更新插件", "启动游戏"):
            if by(frame, "push button", caption) is None:
                raise Failed(f"FAILED no button named {caption}")
        log(f"main window: {looked} controls, every one named; toolbar:", "、".join(TOOLBAR))

        # The windows the toolbar opens read the same way.
        # The cleanup asks first; its Cancel changes nothing.
        for function, title in (("插件选择", "插件选择"), ("登录", None), ("设置", "设置"),
                                ("插件清理", None)):
            press(by(frame, "push button", function))
            dialog = wait_for(f"the window of {function}", lambda: next(
                (w for w in (attempt(lambda: client().getChildAtIndex(i))
                             for i in range(attempt(lambda: client().childCount) or 0))
                 if w is not None and role(w) in ("dialog", "alert") and showing(pyatspi, w)
                 and (title is None or w.name == title)), None))
            missing, looked = nameless(pyatspi, dialog)
            if missing:
                raise Failed(f"FAILED nameless controls in {dialog.name}: {missing}")
            log(f"{function}: window \"{dialog.name}\": {looked} controls, every one named")
            press(by(dialog, "push button", "取消"))
            wait_for(f"the window of {function} closed",
                     lambda: not showing(pyatspi, dialog) or attempt(lambda: dialog.name) is None)

        def shown_dialog(check):
            root = client()
            for i in range(attempt(lambda: root.childCount) or 0):
                w = attempt(lambda: root.getChildAtIndex(i))
                if w is not None and role(w) in ("dialog", "alert") and showing(pyatspi, w) \
                        and check(w):
                    return w
            return None

        # "启动游戏" without a launcher: the message, then the settings dialog
        # (it used to be a placeholder box).
        os.remove(os.path.join(rig.game, "gameupdater.exe"))
        start = by(frame, "push button", "启动游戏")
        wait_for("the start-game button enabled", lambda: enabled(pyatspi, start))
        press(start)
        try:
            message = wait_for("the missing launcher's message",
                               lambda: shown_dialog(lambda w: True))
        except Failed:
            root = client()
            for i in range(attempt(lambda: root.childCount) or 0):
                w = attempt(lambda: root.getChildAtIndex(i))
                if w is not None:
                    log("window:", role(w), repr(w.name), showing(pyatspi, w))
            with open(os.path.join(rig.work, "out.txt"), errors="replace") as out:
                log("client output:", out.read()[-3000:])
            raise
        texts = [n.name for n in nodes(message) if n.name]
        if not any(LAUNCHER_MISSING in t for t in texts):
            raise Failed(f"FAILED the message after 启动游戏 reads {texts}")
        press(by(message, "push button", "确定"))
        settings = wait_for("the settings dialog after the message",
                            lambda: shown_dialog(lambda w: w.name == "设置"))
        log(f"启动游戏 without a launcher: \"{LAUNCHER_MISSING}\", then \"{settings.name}\"")
        press(by(settings, "push button", "取消"))
        wait_for("the settings dialog closed",
                 lambda: not showing(pyatspi, settings) or attempt(lambda: settings.name) is None)
        log("PASSED")


if __name__ == "__main__":
    run(main, log)
