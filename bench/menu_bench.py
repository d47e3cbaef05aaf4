#!/usr/bin/env python3
"""Measures tv against `dialog --menu` (and `whiptail --menu` when installed) and against a floor
program, side by side in one run, the way a person at an 80x25 terminal meets them.

Every program runs in a fresh pseudo-terminal of 80x25 with TERM=xterm-256color and
LC_ALL=C.UTF-8; this script plays the terminal and reads every byte written to it. tv gets a
private runtime folder in memory (XDG_RUNTIME_DIR, made under /dev/shm), as a desktop session
has, for the folders of its runs. Each menu holds the same 12 entries, the paths of a stand-in
program (`bench_stamp` from the build, under the names STAMP01.EXE to STAMP12.EXE), 7 of them on
screen. Rounds are interleaved (floor, tv, tv with a 10 MB list, dialog, whiptail, then the
reverse order, ...); every figure is the median over the rounds, and each ratio column is the
median [lowest-highest] of the per-round ratios.

The columns:

  floor        `bench_floor` from the build: a static binary that sets raw mode, writes one
               frame of the chooser's size (about 3 KB) in one write, moves the highlight on Up
               and Down and on Enter execs the stand-in. What tv costs above it is tv's own.
  tv           tv FILE with the 12-entry list of FILE's extension.
  tv 10 MB     the same, for a file of another extension whose list holds the same 12 entries
               first and then more, to 10 MB; the chooser shows the first 99 entries only.
  in 1, in 10 000, in 200 000  tv FILE, FILE being letter.txt in a folder of its own that holds
               it alone, or it among 10 000 or 200 000 names in all; the same list. Start only:
               the first frame, then Esc (the other rows are left out for them).
  dialog, whiptail  as below.

Per round and program, two runs:

  measure run  the program as a user starts it: tv through its real road (tv carrying out
               the launch batch with the interpreter -> the chooser, inside tv's process), dialog
               and whiptail directly.
  road run     the whole launch road: tv as above; the floor execs the stand-in itself; for
               the peers sh -c 'p=$(dialog --menu ... 3>&1 1>&2 2>&3) && exec "$DIR/${p##*\\}" FILE'.
               Enter on the first entry launches STAMP01.EXE on FILE.

Definitions (the same for every program):

  complete first frame  The output is read in bursts: a burst ends when nothing more arrives for
      --quiet ms (default 30). The frame is complete at the arrival of the last byte of the
      first burst after which the output, with escape sequences removed, holds both the text of
      the 7th entry (the last row shown) and the word "Cancel" (the last button). Time counts
      from just before posix_spawn of the first process; bytes are all that the pseudo-terminal
      received until then (for tv: the interpreter's echo of the batch line as well).
  Enter to the launched program's first instruction  From just before Enter is written to the
      pseudo-terminal (after the first frame) to the CLOCK_MONOTONIC reading that bench_stamp
      takes first thing in main(); it is statically linked, so no loader runs before that.
  peak RSS of the chooser  VmHWM of the chooser process (tv itself, which runs the chooser and the
      interpreter in one process, or a tvchoose found among the descendants of tv by its
      /proc/PID/exe; the floor, which quits on
      q instead of Enter so that it ends without an exec; dialog; whiptail) read from
      /proc/PID/status at the moment it exits: the benchmark attaches with ptrace(PTRACE_SEIZE, PTRACE_O_TRACEEXIT) before the
      last key and reads VmHWM in the exit stop, when every page it ever touched is counted and
      its memory is not yet freed. Without ptrace permission it polls VmHWM until the process
      is gone, and says so.
  Down, bytes  What the program writes in the burst after one Down key sent after the frame.
  key to first byte  Median over --presses presses alternating Up and Down (each changes the
      highlight), from writing the key to the first byte read back. Cursor keys are sent as
      xterm does: SS3 once the program has switched on application cursor mode, else CSI.
  idle  Over --idle seconds (default 2) after a short grace, with no input: the chooser's CPU
      time (utime+stime from /proc/PID/stat, or nanoseconds from schedstat where the kernel
With --compare, the columns are tv's own roads to the chooser instead, for the 12-entry list, the
same definitions: `tv` (the chooser inside tv's process, as a user gets it), `fork` (tv carrying
the chooser in a fork of itself) and `exec` (the batch's TvChoose.EXE exec'd as any program, so
the tvchoose beside tv loads); the last two are tv built for the comparison, bench_tv_fork and
bench_tv_exec, beside tv in the build folder. The ratio columns are then tv / fork and tv / exec,
and the lines below the table give the saving of the in-process road in percent: the median of
the per-round savings (one minus the round's ratio), their middle half and their range.

      keeps them) and its wake-ups (voluntary plus involuntary context switches of all its
      threads from /proc/PID/task/*/status).

tv turns FILE's path into DOS names; the folder columns show what the size of FILE's folder
costs its start. The header says how many entries TMPDIR holds.

The script builds nothing: it takes tv, tvchoose, bench_stamp and bench_floor from a build
folder (default build/release/bin beside this script's folder).
"""

import argparse
import ctypes
import fcntl
import json
import os
import platform
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

ROWS, COLUMNS = 25, 80
ENTRIES = 12
SHOWN = 7
TERM = "xterm-256color"
LOCALE = "C.UTF-8"
TARGET_NAME = "LETTER.TXT"
BIG_TARGET_NAME = "LETTER.LOG"  # its own extension, so its own list
BIG_LIST_BYTES = 10 * 1000 * 1000
# FILE alone in its folder, and among 10 000 and 200 000 other names: a name with small letters,
# whose DOS name a case twin could take.
FOLDER_SIZES = (1, 10_000, 200_000)
# Where the runtime folder of tv's runs is made: in memory, as a desktop session's /run/user/UID is.
RUNTIME_PARENT = "/dev/shm"
FOLDER_TARGET_NAME = "letter.txt"

PTRACE_CONT = 7
PTRACE_SEIZE = 0x4206
PTRACE_O_TRACEEXIT = 0x40
PTRACE_EVENT_EXIT = 6
PTRACE_EVENT_STOP = 128
WALL = 0x40000000

ESCAPES = re.compile(
    rb"\x1b\[[0-?]*[ -/]*[@-~]"  # CSI
    rb"|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)"  # OSC
    rb"|\x1b[ -/]*[0-~]"  # other ESC sequences, character set choice included
    rb"|[\x00-\x08\x0b-\x1f]"
)
PRIVATE_MODES = re.compile(rb"\x1b\[\?([0-9;]*)([hl])")


class BenchError(Exception):
    pass


def ms(nanoseconds):
    return nanoseconds / 1e6


def visible_text(data):
    return ESCAPES.sub(b"", data).decode("utf-8", "replace")


# --- /proc readings -----------------------------------------------------------------------

def proc_status(pid):
    fields = {}
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                key, _, value = line.partition(":")
                fields[key] = value.strip()
    except (FileNotFoundError, ProcessLookupError):
        return None
    return fields


def vm_hwm_kib(pid):
    fields = proc_status(pid)
    if not fields or "VmHWM" not in fields:
        return None
    return int(fields["VmHWM"].split()[0])


def cpu_ns(pid):
    """CPU time of all threads: schedstat nanoseconds where the kernel keeps them, else ticks."""
    total_sched = 0
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/schedstat") as schedstat:
                total_sched += int(schedstat.read().split()[0])
    except (FileNotFoundError, ProcessLookupError, IndexError, ValueError):
        total_sched = 0
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])  # utime, stime
    by_ticks = ticks * 1_000_000_000 // os.sysconf("SC_CLK_TCK")
    return (total_sched, "schedstat") if total_sched > 0 else (by_ticks, "ticks")


def wakeups(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        fields = proc_status(f"{pid}/task/{task}") or {}
        total += int(fields.get("voluntary_ctxt_switches", 0))
        total += int(fields.get("nonvoluntary_ctxt_switches", 0))
    return total


def descendants(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (FileNotFoundError, ProcessLookupError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, waiting = [], [root]
    while waiting:
        pid = waiting.pop()
        found.append(pid)
        waiting.extend(children.get(pid, []))
    return found


def find_process(root, executable, name=None):
    """The descendant of root (root included) running executable, by /proc/PID/exe; or, for a
    child that a program forks to run code it carries (tv's chooser), a descendant that calls
    itself name (/proc/PID/comm, 15 bytes at most)."""
    name = name[:15] if name else None
    for pid in descendants(root):
        try:
            if os.readlink(f"/proc/{pid}/exe") == executable:
                return pid
            if name and pid != root:
                with open(f"/proc/{pid}/comm") as comm:
                    if comm.read().rstrip("\n") == name:
                        return pid
        except (FileNotFoundError, ProcessLookupError, PermissionError):
            continue
    return None


# --- ptrace, for the VmHWM of a process at its exit ---------------------------------------

_libc = ctypes.CDLL(None, use_errno=True)
_libc.ptrace.restype = ctypes.c_long
_libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]


def ptrace(request, pid, data=0):
    if _libc.ptrace(request, pid, None, ctypes.c_void_p(data)) != 0:
        error = ctypes.get_errno()
        raise OSError(error, os.strerror(error))


# --- one program in one pseudo-terminal ---------------------------------------------------

class Session:
    def __init__(self, argv, env, cwd, quiet_s):
        self.quiet_s = quiet_s
        self.log = bytearray()
        self.exit_status = None
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        slave_name = os.ttyname(slave)
        self.master = master
        previous = os.getcwd()
        os.chdir(cwd)
        try:
            self.t_spawn = time.monotonic_ns()
            # A new session whose first terminal is the slave: it becomes the controlling one.
            self.pid = os.posix_spawn(
                argv[0], argv, env,
                file_actions=[(os.POSIX_SPAWN_OPEN, 0, slave_name, os.O_RDWR, 0),
                              (os.POSIX_SPAWN_DUP2, 0, 1), (os.POSIX_SPAWN_DUP2, 0, 2)],
                setsid=True, setsigmask=(),
                setsigdef=(signal.SIGPIPE, signal.SIGXFSZ, signal.SIGINT, signal.SIGQUIT))
        finally:
            os.chdir(previous)
            os.close(slave)

    # Reads what arrives until the output has been quiet for quiet_s, or the deadline.
    # Returns the (arrival time, byte count) of each read.
    def pump(self, quiet_s=None, deadline=None):
        quiet_s = self.quiet_s if quiet_s is None else quiet_s
        chunks = []
        while True:
            wait = quiet_s
            if deadline is not None:
                wait = min(wait, max(0.0, (deadline - time.monotonic_ns()) / 1e9))
            ready, _, _ = select.select([self.master], [], [], wait)
            if not ready:
                return chunks
            try:
                data = os.read(self.master, 65536)
            except OSError:
                data = b""
            now = time.monotonic_ns()
            if not data:
                time.sleep(quiet_s)  # every slave is closed: nothing more can come
                return chunks
            self.log += data
            chunks.append((now, len(data)))

    def first_frame(self, markers, timeout_s=10.0):
        """(nanoseconds since spawn, bytes) of the complete first frame."""
        deadline = time.monotonic_ns() + int(timeout_s * 1e9)
        last = None
        while time.monotonic_ns() < deadline:
            chunks = self.pump(deadline=deadline)
            if chunks:
                last = chunks[-1][0]
            text = visible_text(bytes(self.log))
            if last is not None and all(marker in text for marker in markers):
                return last - self.t_spawn, len(self.log)
            if self.exited():
                break
        raise BenchError(f"no complete first frame (looked for {markers}); the screen said:\n"
                         + visible_text(bytes(self.log))[-600:])

    def application_cursor_keys(self):
        mode = False
        for params, action in PRIVATE_MODES.findall(bytes(self.log)):
            if b"1" in params.split(b";"):
                mode = action == b"h"
        return mode

    def cursor_key(self, letter):
        return (b"\x1bO" if self.application_cursor_keys() else b"\x1b[") + letter

    def press(self, key):
        """(nanoseconds to the first byte or None, bytes) of the reply to one key."""
        start = time.monotonic_ns()
        os.write(self.master, key)
        chunks = self.pump(deadline=start + 5_000_000_000)
        first = chunks[0][0] - start if chunks else None
        return first, sum(count for _, count in chunks)

    def exited(self):
        if self.exit_status is None:
            try:
                pid, status = os.waitpid(self.pid, os.WNOHANG)
            except ChildProcessError:
                return True
            if pid == 0:
                return False
            self.exit_status = os.waitstatus_to_exitcode(status)
        return True

    def wait_exit(self, timeout_s=5.0):
        deadline = time.monotonic_ns() + int(timeout_s * 1e9)
        while not self.exited():
            if time.monotonic_ns() > deadline:
                raise BenchError("the program did not end after its last key")
            self.pump(quiet_s=0.002, deadline=time.monotonic_ns() + 2_000_000)
        self.pump(quiet_s=0.005)

    def close(self):
        if not self.exited():
            for sig in (signal.SIGTERM, signal.SIGKILL):
                try:
                    os.killpg(self.pid, sig)
                except ProcessLookupError:
                    break
                time.sleep(0.2)
                if self.exited():
                    break
            if not self.exited():
                os.waitpid(self.pid, 0)
        os.close(self.master)


def watch_exit_rss(session, chooser, quit_key):
    """Sends quit_key and returns (VmHWM in KiB at the chooser's exit, how it was read)."""
    try:
        ptrace(PTRACE_SEIZE, chooser, PTRACE_O_TRACEEXIT)
    except OSError as error:
        method = f"polled (ptrace: {error.strerror})"
        peak = vm_hwm_kib(chooser)
        os.write(session.master, quit_key)
        while True:
            session.pump(quiet_s=0.0005, deadline=time.monotonic_ns() + 500_000)
            seen = vm_hwm_kib(chooser)
            if seen is None:
                return peak, method
            peak = max(peak or 0, seen)
    os.write(session.master, quit_key)
    peak = None
    deadline = time.monotonic_ns() + 5_000_000_000
    while time.monotonic_ns() < deadline:
        session.pump(quiet_s=0.001, deadline=time.monotonic_ns() + 1_000_000)
        try:
            pid, status = os.waitpid(chooser, os.WNOHANG | WALL)
        except ChildProcessError:
            return peak, "at exit (ptrace)"
        if pid == 0:
            continue
        if os.WIFSTOPPED(status):
            event = status >> 16
            if event == PTRACE_EVENT_EXIT:
                peak = vm_hwm_kib(chooser)
                ptrace(PTRACE_CONT, chooser, 0)
            elif event == PTRACE_EVENT_STOP:
                ptrace(PTRACE_CONT, chooser, 0)
            else:
                ptrace(PTRACE_CONT, chooser, os.WSTOPSIG(status))
            continue
        # Gone. When the chooser is our own child, this wait reaped it.
        if chooser == session.pid:
            session.exit_status = os.waitstatus_to_exitcode(status)
        return peak, "at exit (ptrace)"
    raise BenchError("the chooser did not end after its last key")


# --- the programs -------------------------------------------------------------------------

class Peer:
    def __init__(self, name, argv, road_argv, chooser_exe, markers, chooser_name=None,
                 target=None, quit_key=b"\r", start_only=False):
        self.name = name
        self.argv = argv
        self.road_argv = road_argv
        self.chooser_exe = chooser_exe
        self.chooser_name = chooser_name
        self.markers = markers
        self.target = target
        self.quit_key = quit_key
        self.start_only = start_only


class Stage:
    """A folder holding the stand-ins, the target file and tv's prefix."""

    def __init__(self, bin_dir, keep):
        self.bin_dir = bin_dir
        self.folder = tempfile.mkdtemp(prefix="menubench")
        self.keep = keep
        if re.search(r"[^A-Za-z0-9_./-]", self.folder):
            raise BenchError(f"{self.folder} cannot be written as a DOS path; set TMPDIR to a "
                             "folder whose path holds only letters, digits, _ . - and /")
        stamp = os.path.join(bin_dir, "bench_stamp")
        self.names = [f"STAMP{i:02}.EXE" for i in range(1, ENTRIES + 1)]
        for name in self.names:
            os.symlink(stamp, os.path.join(self.folder, name))
        self.dos_folder = "Z:" + self.folder.replace("/", "\\")
        # tv shows the list entries as written; the peers show the same words.
        self.items = [self.dos_folder + "\\" + name for name in self.names]
        self.target = os.path.join(self.folder, TARGET_NAME)
        self.big_target = os.path.join(self.folder, BIG_TARGET_NAME)
        self.prefix = os.path.join(self.folder, "prefix")
        self.folder_targets = {}
        for size in FOLDER_SIZES:
            crowd = os.path.join(self.folder, f"in{size}")
            os.mkdir(crowd)
            for number in range(size - 1):
                os.close(os.open(os.path.join(crowd, f"photo{number:06}.jpg"),
                                 os.O_CREAT | os.O_WRONLY, 0o644))
            self.folder_targets[size] = os.path.join(crowd, FOLDER_TARGET_NAME)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("LINES", "COLUMNS", "COLORTERM", "TERMCAP", "TMUX", "STY",
                                 "TERM_PROGRAM", "VTE_VERSION", "ESCDELAY", "LANG", "LANGUAGE")
                    and not k.startswith("LC_")}
        self.env.update(TERM=TERM, LC_ALL=LOCALE, TAVELORN_PREFIX=self.prefix,
                        DIALOGRC=os.path.join(self.folder, "no-dialogrc"))
        # A desktop session's runtime folder, private and in memory, which tv makes its runs in;
        # without one they go to the prefix's runs/ on the disk.
        self.runtime = None
        if os.path.isdir(RUNTIME_PARENT) and os.access(RUNTIME_PARENT, os.W_OK):
            self.runtime = tempfile.mkdtemp(prefix="menubench-run", dir=RUNTIME_PARENT)
            self.env["XDG_RUNTIME_DIR"] = self.runtime
        else:
            self.env.pop("XDG_RUNTIME_DIR", None)

    def make_prefix(self, tv):
        # The first run of tv makes the prefix; it needs no terminal when given no file.
        subprocess.run([tv], env=self.env, cwd=self.folder, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        home = os.path.join(self.prefix, "drive_c", "Tavelorn")
        if not os.path.isfile(os.path.join(home, "TV.Bat")):
            raise BenchError(f"{tv} did not make its prefix in {self.prefix}")
        self.list_file = os.path.join(home, "TXT.DAT")
        self.big_list_file = os.path.join(home, "LOG.DAT")
        lines = [b'"' + item.encode() + b'"\r\n' for item in self.items]
        self.list_bytes = b"".join(lines)
        big = bytearray(self.list_bytes)
        number = 0
        while len(big) < BIG_LIST_BYTES:
            big += lines[number % ENTRIES]
            number += 1
        self.big_list_bytes = bytes(big)

    def reset(self, target):
        """Every run starts from the same files: the lists as written here and an empty target."""
        for path, data in ((self.list_file, self.list_bytes),
                           (self.big_list_file, self.big_list_bytes)):
            try:
                with open(path, "rb") as listing:
                    same = listing.read(len(data) + 1) == data
            except FileNotFoundError:
                same = False
            if not same:
                with open(path, "wb") as listing:
                    listing.write(data)
        for leftover in (target, target + ".part"):
            if os.path.exists(leftover):
                os.unlink(leftover)
        open(target, "wb").close()

    def stamp(self, target):
        try:
            with open(target) as stamped:
                text = stamped.read()
        except FileNotFoundError:
            return None
        if not text.endswith("\n"):
            return None
        nanoseconds, program = text.split(" ", 1)
        return int(nanoseconds), program.strip()

    def remove(self):
        if not self.keep:
            shutil.rmtree(self.folder, ignore_errors=True)
            if self.runtime:
                shutil.rmtree(self.runtime, ignore_errors=True)


def make_peers(bin_dir, stage, with_whiptail):
    tv = os.path.join(bin_dir, "tv")
    markers = [stage.names[SHOWN - 1], "Cancel"]
    floor = os.path.join(bin_dir, "bench_floor")
    floor_argv = [floor, stage.target] + [os.path.join(stage.folder, n) for n in stage.names]
    peers = [Peer("floor", floor_argv, floor_argv, os.path.realpath(floor), markers,
                  quit_key=b"q")]
    for name, target in (("tv", stage.target), ("tv 10 MB", stage.big_target)):
        peers.append(Peer(name, [tv, target], [tv, target],
                          # tv runs the chooser it carries inside its own process
                          os.path.realpath(tv), markers, target=target))
    for size, target in stage.folder_targets.items():
        peers.append(Peer(folder_column(size), [tv, target], [tv, target], os.path.realpath(tv),
                          markers, target=target, start_only=True))
    sh = shutil.which("sh")
    road = ('d=$1; t=$2; shift 2; p=$("$@" 3>&1 1>&2 2>&3) && exec "$d/${p##*\\\\}" "$t"')
    dialog = shutil.which("dialog")
    dialog_argv = [dialog, "--no-items", "--menu", "Open with:", "14", "50", str(SHOWN)]
    dialog_argv += stage.items
    peers.append(Peer("dialog", dialog_argv,
                      [sh, "-c", road, "sh", stage.folder, stage.target] + dialog_argv,
                      os.path.realpath(dialog), markers))
    whiptail = shutil.which("whiptail")
    if with_whiptail and whiptail:
        whiptail_argv = [whiptail, "--noitem", "--menu", "Open with:", "15", "50", str(SHOWN)]
        for item in stage.items:
            whiptail_argv += [item, ""]
        peers.append(Peer("whiptail", whiptail_argv,
                          [sh, "-c", road, "sh", stage.folder, stage.target] + whiptail_argv,
                          os.path.realpath(whiptail), markers))
    return peers


# tv built with the chooser on its other roads (apps/CMakeLists.txt), for --compare.
ROADS = [("fork", "bench_tv_fork"), ("exec", "bench_tv_exec")]


def make_roads(bin_dir, stage):
    markers = [stage.names[SHOWN - 1], "Cancel"]
    tv = os.path.join(bin_dir, "tv")
    peers = [Peer("tv", [tv, stage.target], [tv, stage.target], os.path.realpath(tv), markers,
                  target=stage.target)]
    tvchoose = os.path.realpath(os.path.join(bin_dir, "tvchoose"))
    for name, program in ROADS:
        path = os.path.join(bin_dir, program)
        # The chooser is the child that names itself after the batch's link (a fork), or the
        # tvchoose that the link leads to (an exec).
        peers.append(Peer(name, [path, stage.target], [path, stage.target], tvchoose, markers,
                          chooser_name="TvChoose.EXE", target=stage.target))
    return peers


def folder_column(size):
    return f"in {size:,}".replace(",", " ")


def start_run(peer, stage, options):
    stage.reset(peer.target)
    session = Session(peer.argv, stage.env, stage.folder, options.quiet / 1000)
    try:
        frame_ns, frame_bytes = session.first_frame(peer.markers)
        session.press(b"\x1b")
        session.wait_exit()
        return {"frame_ms": ms(frame_ns), "frame_bytes": frame_bytes}
    finally:
        session.close()


def measure_run(peer, stage, options):
    stage.reset(peer.target or stage.target)
    session = Session(peer.argv, stage.env, stage.folder, options.quiet / 1000)
    try:
        frame_ns, frame_bytes = session.first_frame(peer.markers)
        chooser = find_process(session.pid, peer.chooser_exe, peer.chooser_name)
        if chooser is None:
            raise BenchError(f"{peer.name}: no process runs {peer.chooser_exe}")
        _, down_bytes = session.press(session.cursor_key(b"B"))
        latencies = []
        for press in range(options.presses):
            time.sleep(options.press_gap / 1000)
            first, _ = session.press(session.cursor_key(b"A" if press % 2 == 0 else b"B"))
            if first is not None:
                latencies.append(first)
        session.pump(quiet_s=0.2)
        cpu_before, cpu_source = cpu_ns(chooser)
        wake_before = wakeups(chooser)
        idle_chunks = []
        idle_end = time.monotonic_ns() + int(options.idle * 1e9)
        while time.monotonic_ns() < idle_end:  # output during the idle time is read and counted
            idle_chunks += session.pump(quiet_s=options.idle, deadline=idle_end)
        cpu_after, _ = cpu_ns(chooser)
        wake_after = wakeups(chooser)
        before_quit = vm_hwm_kib(chooser)
        peak, peak_method = watch_exit_rss(session, chooser, peer.quit_key)
        session.wait_exit()
        return {
            "frame_ms": ms(frame_ns), "frame_bytes": frame_bytes, "down_bytes": down_bytes,
            "latency_ms": ms(statistics.median(latencies)) if latencies else None,
            "idle_cpu_ms": ms(cpu_after - cpu_before), "idle_cpu_source": cpu_source,
            "idle_wakeups": wake_after - wake_before,
            "idle_bytes": sum(count for _, count in idle_chunks),
            "peak_rss_mib": peak / 1024 if peak else None, "peak_rss_method": peak_method,
            "rss_before_last_key_mib": before_quit / 1024 if before_quit else None,
        }
    finally:
        session.close()


def floor_run(stage, options):
    """Spawn to the first byte of /bin/echo: what the harness and the pty alone cost a start."""
    echo = shutil.which("echo") or "/bin/echo"
    session = Session([echo, "x"], stage.env, stage.folder, options.quiet / 1000)
    try:
        chunks = session.pump(deadline=time.monotonic_ns() + 5_000_000_000)
        session.wait_exit()
        return ms(chunks[0][0] - session.t_spawn) if chunks else None
    finally:
        session.close()


def road_run(peer, stage, options):
    target = peer.target or stage.target
    stage.reset(target)
    session = Session(peer.road_argv, stage.env, stage.folder, options.quiet / 1000)
    try:
        session.first_frame(peer.markers)
        start = time.monotonic_ns()
        os.write(session.master, b"\r")
        deadline = start + 10_000_000_000
        stamp = None
        while stamp is None and time.monotonic_ns() < deadline:
            session.pump(quiet_s=0.0005, deadline=time.monotonic_ns() + 500_000)
            stamp = stage.stamp(target)
        if stamp is None:
            raise BenchError(f"{peer.name}: Enter launched nothing; the screen said:\n"
                             + visible_text(bytes(session.log))[-600:])
        if os.path.basename(stamp[1]).upper() != stage.names[0]:
            raise BenchError(f"{peer.name}: Enter launched {stamp[1]}, not {stage.names[0]}")
        session.wait_exit()
        return {"enter_ms": ms(stamp[0] - start)}
    finally:
        session.close()


# --- the table ----------------------------------------------------------------------------

ROWS_SHOWN = [
    # key, label, unit, digits
    ("frame_ms", "spawn to complete first frame", "ms", 1),
    ("enter_ms", "Enter to the launched program's first instruction (dialog, whiptail: sh road)",
     "ms", 2),
    ("peak_rss_mib", "peak RSS of the chooser", "MiB", 2),
    ("frame_bytes", "first frame, bytes", "", 0),
    ("down_bytes", "Down, bytes", "", 0),
    ("latency_ms", "key to first byte", "ms", 3),
    ("idle_cpu_ms", "idle {idle:g} s: CPU", "ms", 2),
    ("idle_wakeups", "idle {idle:g} s: wake-ups", "", 0),
]


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def figure(value, unit, digits):
    if value is None:
        return "-"
    text = f"{value:.{digits}f}"
    return f"{text} {unit}" if unit else text


# Each ratio column: (heading, numerator's column, denominator's column).
RATIOS = [("tv / floor", "tv", "floor"), ("tv / dialog", "tv", "dialog"),
          ("tv 10 MB / tv", "tv 10 MB", "tv"),
          ("tv / fork", "tv", "fork"), ("tv / exec", "tv", "exec")]
RATIOS += [(f"{folder_column(size)} / in 1", folder_column(size), folder_column(1))
           for size in FOLDER_SIZES[1:]]


def ratio_cell(samples, key, ours_name, baseline):
    ratios = []
    for ours, theirs in zip(samples[ours_name], samples[baseline]):
        a, b = ours.get(key), theirs.get(key)
        if a is None or b is None:
            continue
        if b == 0:
            if a == 0:
                continue
            return "worse (theirs 0)"
        ratios.append(a / b)
    if not ratios:
        return "both 0" if key.startswith("idle") else "-"
    middle = statistics.median(ratios)
    low, high = min(ratios), max(ratios)
    if round(low, 2) == round(high, 2):
        return f"{middle:.2f}"
    return f"{middle:.2f} [{low:.2f}-{high:.2f}]"
def saving(samples, key, other):
    """The in-process road's saving over another in percent: median [range] of the rounds."""
    savings = [100 * (1 - ours[key] / theirs[key])
               for ours, theirs in zip(samples["tv"], samples[other])
               if ours.get(key) is not None and theirs.get(key)]
    if len(savings) < 2:
        return f"{savings[0]:.1f} %" if savings else "-"
    # On a loaded machine a few rounds stray far: the middle half says more than the range.
    low, _, high = statistics.quantiles(savings, n=4)
    return (f"{statistics.median(savings):.1f} % (middle half {low:.1f} to {high:.1f}, "
            f"all {min(savings):.1f} to {max(savings):.1f})")




def table(samples, names, options):
    ratios = [r for r in RATIOS if r[1] in samples and r[2] in samples]
    lines = ["| what | " + " | ".join(names + [r[0] for r in ratios]) + " |",
             "|---|" + "---|" * (len(names) + len(ratios))]
    for key, label, unit, digits in ROWS_SHOWN:
        cells = [figure(median([run.get(key) for run in samples[name]]), unit, digits)
                 for name in names]
        cells += [ratio_cell(samples, key, ours, theirs) for _, ours, theirs in ratios]
        lines.append(f"| {label.format(idle=options.idle)} | " + " | ".join(cells) + " |")
    return "\n".join(lines)


def versions():
    found = []
    for program, flag in (("dialog", "--version"), ("whiptail", "--version")):
        if shutil.which(program):
            result = subprocess.run([program, flag], capture_output=True, text=True)
            found.append(f"{program} {(result.stdout + result.stderr).split()[-1]}")
    return ", ".join(found)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(
        description="tv against a floor program and dialog --menu (and whiptail) in an 80x25 "
                    "pseudo-terminal.",
        epilog="Definitions of every figure: the top of this file.")
    parser.add_argument("--bin", default=os.path.join(os.path.dirname(here), "build", "release",
                                                      "bin"),
                        help="build folder holding tv, tvchoose, bench_stamp and bench_floor "
                             "(default: build/release/bin)")
    parser.add_argument("--tv", help="the tv to measure; its folder is then the build folder")
    parser.add_argument("--rounds", type=int, default=7, help="measured rounds (default 7)")
    parser.add_argument("--warmup", type=int, default=1, help="rounds not counted (default 1)")
    parser.add_argument("--idle", type=float, default=2.0, help="idle seconds (default 2)")
    parser.add_argument("--presses", type=int, default=20,
                        help="key presses for the latency (default 20)")
    parser.add_argument("--press-gap", type=float, default=10.0,
                        help="ms between a reply and the next press (default 10)")
    parser.add_argument("--quiet", type=float, default=30.0,
                        help="ms of silence that end a burst of output (default 30)")
    parser.add_argument("--no-whiptail", action="store_true", help="leave whiptail out")
    parser.add_argument("--compare", action="store_true",
                        help="tv's roads to the chooser side by side instead: in tv's process, "
                             "in a fork of tv, tvchoose exec'd (bench_tv_fork, bench_tv_exec)")
    parser.add_argument("--json", help="also write every sample to this file")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    options = parser.parse_args()

    bin_dir = os.path.dirname(os.path.abspath(options.tv)) if options.tv else options.bin
    bin_dir = os.path.abspath(bin_dir)
    programs = ["tv", "tvshell", "tvchoose", "bench_stamp", "bench_floor"]
    if options.compare:
        programs += [program for _, program in ROADS]
    for program in programs:
        if not os.access(os.path.join(bin_dir, program), os.X_OK):
            sys.exit(f"menu_bench: {bin_dir}/{program} is missing; build first: "
                     "cmake --preset release && cmake --build --preset release")
    if options.compare:
        pass
    elif not shutil.which("dialog"):
        sys.exit("menu_bench: dialog is not installed; tools/install-deps --bench installs it "
                 "(with whiptail)")
    elif not options.no_whiptail and not shutil.which("whiptail"):
        print("menu_bench: whiptail is not installed (tools/install-deps --bench); "
              "its column is left out", file=sys.stderr)

    stage = Stage(bin_dir, options.keep)
    try:
        stage.make_prefix(os.path.join(bin_dir, "tv"))
        peers = (make_roads(bin_dir, stage) if options.compare
                 else make_peers(bin_dir, stage, not options.no_whiptail))
        names = [peer.name for peer in peers]
        samples = {name: [] for name in names}
        notes = set()
        floors = []
        total = options.warmup + options.rounds
        for round_number in range(total):
            order = peers if round_number % 2 == 0 else list(reversed(peers))
            for peer in order:
                if peer.start_only:
                    if round_number >= options.warmup:
                        samples[peer.name].append(start_run(peer, stage, options))
                    continue
                run = measure_run(peer, stage, options)
                run.update(road_run(peer, stage, options))
                notes.add(f"{peer.name}: peak RSS read {run['peak_rss_method']}, "
                          f"idle CPU from {run['idle_cpu_source']}")
                if run["idle_bytes"]:
                    notes.add(f"{peer.name} wrote {run['idle_bytes']} bytes while idle")
                if round_number >= options.warmup:
                    samples[peer.name].append(run)
            floor = floor_run(stage, options)
            if round_number >= options.warmup and floor is not None:
                floors.append(floor)
            print(f"round {round_number + 1}/{total}"
                  + (" (warm-up)" if round_number < options.warmup else ""),
                  file=sys.stderr, flush=True)
    except BenchError as error:
        sys.exit(f"menu_bench: {error}")
    finally:
        stage.remove()

    print(f"menu_bench: {COLUMNS}x{ROWS} pseudo-terminal, TERM={TERM}, LC_ALL={LOCALE}, "
          f"{ENTRIES} entries ({SHOWN} shown); medians of {options.rounds} interleaved rounds "
          f"after {options.warmup} warm-up; ratios: median [range] of the per-round ratios")
    print(f"machine: {platform.node()}, Linux {platform.release()}, {os.cpu_count()} cores, "
          f"Python {platform.python_version()}; "
          + ("" if options.compare else f"{versions()}; ") + f"tv from {bin_dir}")
    if options.compare:
        print("road for Enter: tv (the interpreter in-process) -> the chooser (tv: in-process; "
              "fork: in a fork of tv; exec: TvChoose.EXE exec'd) -> stand-in")
    else:
        print("road for Enter: tv (the interpreter in-process) -> the chooser (in-process) -> "
              "stand-in; floor: exec of the stand-in; "
              "peers: sh -c 'p=$(PEER --menu ...) && exec \"$DIR/${p##*\\\\}\" FILE'")
        print(f"tv 10 MB: {BIG_TARGET_NAME}, whose list {os.path.basename(stage.big_list_file)} "
              f"holds {len(stage.big_list_bytes)} bytes")
    parent = os.path.dirname(stage.folder)
    print(f"files in {stage.folder}, a folder of {parent}, which holds {len(os.listdir(parent))} "
          "entries")
    print(f"tv's runtime folder (XDG_RUNTIME_DIR): {stage.runtime}" if stage.runtime else
          f"tv's runtime folder: none ({RUNTIME_PARENT} cannot be written), so PREFIX/runs")
    if not options.compare:
        print(f"in 1, in 10 000, in 200 000: tv on {FOLDER_TARGET_NAME} in a folder of that many "
              "names")
    print()
    print(table(samples, names, options))
    print()
    if options.compare:
        for key, label in (("frame_ms", "start"), ("enter_ms", "Enter")):
            for other, _ in ROADS:
                print(f"- saving of tv's in-process chooser over {other}, {label}: "
                      f"{saving(samples, key, other)}")
    for note in sorted(notes):
        print(f"- {note}")
    if floors:
        print(f"- floor of a start in this harness: spawn of /bin/echo to its first byte, "
              f"{statistics.median(floors):.2f} ms (median)")
    if options.json:
        with open(options.json, "w") as out:
            json.dump({"options": vars(options), "samples": samples, "echo_floor_ms": floors},
                      out, indent=1)


if __name__ == "__main__":
    main()
