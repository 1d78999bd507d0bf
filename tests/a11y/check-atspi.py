#!/usr/bin/env python3
"""Starts the real program on a private session bus, an accessibility bus and an Xvfb display,
and walks its accessibility tree as a screen reader sees it (AT-SPI): every control must have a
name, the station list must be reachable and its rows named.

Usage: check-atspi.py --program PATH [--layout default|jaws] [--program-arg ARG ...]
                      [--setting Section/Key=Value ...]

--layout picks how the program starts; a new layout is one more entry in LAYOUTS (its command
line) and, where needed, in FRAME_NAMES. Exit codes: 0 passed, 1 failed, 77 skipped (no
private bus, display or accessibility bus could be started here).
"""

import argparse
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77

# How each layout is started: command-line arguments and settings ("Section/Key": value)
# written into the program's settings file before the start that is checked, e.g.
# {"args": [], "settings": {"General/PlayerKind": "1"}} for a layout chosen by setting.
LAYOUTS = {
    "default": {"args": [], "settings": {}},
    "jaws": {"args": ["-jaws"], "settings": {}},
    "mini": {"args": [], "settings": {"General/PlayerKind": "1"}},
    "tiles": {"args": [], "settings": {"General/PlayerKind": "2"}},
}
# The name of the frame that must show in each layout (its window title at start); a layout
# missing here accepts any single showing frame.
FRAME_NAMES = {
    "jaws": "Tunelark",
}

# Roles of the application's windows.
TOP_LEVEL_ROLES = {"frame", "filler", "window", "dialog"}

# AT-SPI role names (pyatspi's getRoleName) a user acts on or moves into; each needs a name.
CONTROL_ROLES = {
    "push button", "toggle button", "check box", "radio button", "slider", "combo box",
    "spin button", "list", "list box", "tree", "tree table", "table", "page tab", "link",
    "menu item", "check menu item", "radio menu item", "list item", "tree item", "text",
    "entry", "password text", "menu", "dial",
}
ITEM_ROLES = {"list item", "tree item", "table cell"}
LIST_ROLES = {"list", "list box", "tree", "tree table", "table"}
# Rows looked at per list: the database folders can hold thousands of stations.
MAX_ROWS = 200
APP_WAIT_S = 90
TREE_WAIT_S = 60


def Skip(reason):
    print("SKIP: " + reason)
    sys.exit(SKIP)


def Fail(problems):
    print("FAILED:")
    for problem in problems:
        print("  " + problem)
    sys.exit(1)


def ReExecOnPrivateBus(argv):
    runner = shutil.which("dbus-run-session")
    if runner is None:
        Skip("dbus-run-session is not installed")
    # A home of its own for everything started on the private bus: the accessibility bus
    # launcher puts its socket under the runtime or cache folder, which a test running at the
    # same time must not share.
    home = tempfile.mkdtemp(prefix="tunelark-a11y-")
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, mode=0o700)
    env = dict(os.environ, TUNELARK_A11Y_PRIVATE_BUS="1", TUNELARK_A11Y_HOME=home, HOME=home,
               XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local/share"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"))
    env.pop("DISPLAY", None)
    os.execvpe(runner, [runner, "--", sys.executable, os.path.abspath(__file__)] + argv, env)


def StartXvfb(processes):
    xvfb = shutil.which("Xvfb")
    if xvfb is None:
        Skip("Xvfb is not installed")
    read_end, write_end = os.pipe()
    process = subprocess.Popen(
        [xvfb, "-displayfd", str(write_end), "-screen", "0", "1280x900x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    processes.append(process)
    os.close(write_end)
    display = b""
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline and not display.endswith(b"\n"):
        ready, _, _ = select.select([read_end], [], [], 0.5)
        if not ready:
            continue
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        display += chunk
    os.close(read_end)
    if not display.strip():
        Skip("Xvfb did not start")
    return ":" + display.decode().strip()


def StartAccessibilityBus(env):
    launcher = None
    for candidate in ("/usr/libexec/at-spi-bus-launcher",
                      "/usr/lib/at-spi2-core/at-spi-bus-launcher",
                      shutil.which("at-spi-bus-launcher")):
        if candidate and os.path.exists(candidate):
            launcher = candidate
            break
    if launcher is None:
        Skip("at-spi-bus-launcher is not installed (at-spi2-core)")
    # The session bus starts the launcher (and it the registry) on the first call, as on a
    # desktop; it ends with the private bus.
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        reply = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.a11y.Bus.GetAddress"], env=env, capture_output=True, text=True)
        if reply.returncode == 0 and "unix:" in reply.stdout:
            return
        time.sleep(0.2)
    Skip("the accessibility bus did not start")


def Name(node):
    try:
        return (node.name or "").strip()
    except Exception:
        return ""


def Role(node):
    try:
        return node.getRoleName()
    except Exception:
        return "?"


def Children(node):
    try:
        count = node.childCount
    except Exception:
        return []
    result = []
    for i in range(min(count, MAX_ROWS) if Role(node) in LIST_ROLES else count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            child = None
        if child is not None:
            result.append(child)
    return result


def Path(stack):
    return " / ".join("%s '%s'" % (Role(n), Name(n)) for n in stack)


def Walk(node, stack, found):
    """Collects unnamed controls and every list with its rows."""
    if len(stack) > 60:
        return
    stack = stack + [node]
    role = Role(node)
    if found.get("dump"):
        print("  " * len(stack) + "%s '%s'" % (role, Name(node)))
    if role in CONTROL_ROLES and not Name(node):
        found["unnamed"].append(Path(stack))
    if role in LIST_ROLES:
        rows = [c for c in Children(node) if Role(c) in ITEM_ROLES]
        found["lists"].append((stack, rows))
    for child in Children(node):
        Walk(child, stack, found)


def ShowingFrames(app):
    import pyatspi
    frames = []
    for child in Children(app):
        try:
            # A main window reads as a frame; a plain top-level widget (the mini player, the
            # tile window) as a filler.
            if (Role(child) in TOP_LEVEL_ROLES and
                    child.getState().contains(pyatspi.STATE_SHOWING)):
                frames.append(child)
        except Exception:
            continue
    return frames


def FindApplication(names):
    import pyatspi
    deadline = time.monotonic() + APP_WAIT_S
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            try:
                app = desktop.getChildAtIndex(i)
            except Exception:
                continue
            if app is not None and Name(app).lower() in names:
                return app
        time.sleep(0.5)
    return None


def CheckAnnouncement(args, env):
    """A second start hands a station over to the running program; the new station name must
    reach the bus as a name change of a label, the event screen readers speak."""
    import pyatspi
    from gi.repository import GLib
    heard = []

    def Listener(event):
        if Role(event.source) == "label":
            heard.append(Name(event.source))

    def Pump(seconds, done):
        context = GLib.MainContext.default()
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and not done():
            while context.iteration(False):
                pass
            time.sleep(0.05)

    event = "object:property-change:accessible-name"
    pyatspi.Registry.registerEventListener(Listener, event)
    try:
        # The program learns of a new listener through a bus signal of its own: a station handed
        # over before that is shown but not sent. Another station is tried then.
        for attempt in range(3):
            # Nothing listens on the discard port: the open fails at once, on this machine. A
            # station opened by address is named after its host, so each try has its own.
            host = "127.0.0.%d" % (attempt + 2)
            address = "http://%s:9/tunelark-a11y-check" % host
            Pump(1, lambda: False)
            subprocess.run([args.program, address], env=env, timeout=30,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            Pump(10, lambda: any(host in name for name in heard))
            if any(host in name for name in heard):
                return []
    finally:
        pyatspi.Registry.deregisterEventListener(Listener, event)
    return ["a new station was not announced (label names heard: %s)" % heard[:10]]


def FindSettingsFile(config_home):
    for folder, _, files in os.walk(config_home):
        if "tunelark.ini" in files:
            return os.path.join(folder, "tunelark.ini")
    return None


def WriteSettings(path, settings):
    """Sets "Section/Key" values in an INI file, keeping everything else."""
    with open(path, encoding="utf-8", errors="surrogateescape") as ini:
        lines = ini.read().splitlines()
    for path_key, value in settings.items():
        section, key = path_key.split("/", 1)
        header = "[%s]" % section
        if header not in [line.strip() for line in lines]:
            lines += [header]
        start = [line.strip() for line in lines].index(header) + 1
        end = start
        while end < len(lines) and not lines[end].strip().startswith("["):
            end += 1
        entry = "%s=%s" % (key, value)
        for i in range(start, end):
            if lines[i].split("=", 1)[0].strip() == key:
                lines[i] = entry
                break
        else:
            lines.insert(end, entry)
    with open(path, "w", encoding="utf-8", errors="surrogateescape") as ini:
        ini.write("\n".join(lines) + "\n")


def SeedSettings(args, env, settings):
    """Starts the program once so that it makes its settings file, then writes settings in."""
    first = subprocess.Popen([args.program], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 60
    path = None
    while time.monotonic() < deadline and path is None and first.poll() is None:
        time.sleep(0.5)
        path = FindSettingsFile(env["XDG_CONFIG_HOME"])
    # A moment for the file to be complete before the program is told to end.
    time.sleep(1)
    first.terminate()
    first.wait(timeout=15)
    path = path or FindSettingsFile(env["XDG_CONFIG_HOME"])
    if path is None:
        Fail(["the program made no settings file to write %s into" % settings])
    WriteSettings(path, settings)
    print("settings %s written to %s" % (settings, os.path.relpath(path, env["HOME"])))


def Check(args):
    processes = []
    home = os.environ["TUNELARK_A11Y_HOME"]
    try:
        display = StartXvfb(processes)
        os.environ["DISPLAY"] = display
        os.environ["QT_ACCESSIBILITY"] = "1"
        StartAccessibilityBus(os.environ)
        env = dict(os.environ)
        env.update({
            "QT_QPA_PLATFORM": "xcb",
            "QT_ACCESSIBILITY": "1",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "SDL_AUDIODRIVER": "dummy",
            "NO_AT_BRIDGE": "0",
        })
        settings = dict(LAYOUTS[args.layout]["settings"])
        for setting in args.setting:
            key, _, value = setting.partition("=")
            settings[key] = value
        if settings:
            SeedSettings(args, env, settings)
            if args.dump:
                with open(FindSettingsFile(env["XDG_CONFIG_HOME"])) as ini:
                    print(ini.read())
        command = [args.program] + LAYOUTS[args.layout]["args"] + args.program_arg
        log = open(os.path.join(home, "program.log"), "w")
        program = subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT)
        processes.append(program)

        try:
            import pyatspi  # noqa: F401  (reads DISPLAY and the session bus on import)
        except ImportError:
            Fail(["python3-pyatspi is not installed for " + sys.executable])

        app = FindApplication({"tunelark", os.path.basename(args.program).lower()})
        if app is None:
            if program.poll() is not None:
                Fail(["the program ended with code %s before it showed up" % program.returncode])
            Fail(["the program did not show up in the accessibility registry"])

        # The station list fills from the browser thread: walk until a list with rows shows.
        problems = []
        deadline = time.monotonic() + TREE_WAIT_S
        while True:
            frames = ShowingFrames(app)
            found = {"unnamed": [], "lists": [], "dump": False}
            for frame in frames:
                Walk(frame, [], found)
            station_lists = [(s, rows) for s, rows in found["lists"] if rows]
            if (frames and station_lists) or time.monotonic() > deadline:
                break
            time.sleep(0.5)

        if args.dump:
            for frame in frames:
                Walk(frame, [], {"unnamed": [], "lists": [], "dump": True})
        print("layout %s: frames %s" % (args.layout, [Name(f) for f in frames]))
        if len(frames) != 1:
            problems.append("expected one showing frame, found %s" % [Name(f) for f in frames])
        expected = FRAME_NAMES.get(args.layout)
        if expected is not None and frames and Name(frames[0]) != expected:
            problems.append("the showing frame is '%s', expected '%s'" % (Name(frames[0]),
                                                                        expected))
        if not station_lists:
            problems.append("no list with rows is reachable: %s" %
                            [Path(s) for s, _ in found["lists"]])
        for stack, rows in found["lists"]:
            unnamed_rows = [i for i, row in enumerate(rows) if not Name(row)]
            if unnamed_rows:
                problems.append("%s: rows %s have no name" % (Path(stack), unnamed_rows[:10]))
        for stack, rows in station_lists:
            print("list %s: %d rows, first %s" % (Path(stack), len(rows),
                                                  [Name(r) for r in rows[:5]]))
        problems += ["no name: " + path for path in found["unnamed"]]
        problems += CheckAnnouncement(args, env)
        if program.poll() is not None:
            problems.append("the program ended with code %s" % program.returncode)
        if problems:
            log.flush()
            with open(os.path.join(home, "program.log")) as output:
                tail = output.read()[-3000:]
            Fail(problems + ["program output:", tail])
        print("passed")
    finally:
        for process in reversed(processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--layout", choices=sorted(LAYOUTS), default="default")
    parser.add_argument("--program-arg", action="append", default=[])
    parser.add_argument("--setting", action="append", default=[],
                        help="Section/Key=Value written into the settings before the start")
    parser.add_argument("--dump", action="store_true", help="print the tree that was walked")
    args = parser.parse_args()
    if not os.access(args.program, os.X_OK):
        Fail(["no program at " + args.program])
    if os.environ.get("TUNELARK_A11Y_PRIVATE_BUS") != "1":
        ReExecOnPrivateBus(sys.argv[1:])
    Check(args)


if __name__ == "__main__":
    main()
