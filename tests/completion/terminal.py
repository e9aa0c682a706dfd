"""An interactive shell on a pseudo-terminal, driven key by key.

The caller's set-up binds Ctrl-X Ctrl-B (DUMP_KEY) to a command that appends
the current command line to a log file as "LINE<...>" and clears it. Typing a
probe such as "zandrel pro<TAB>" followed by that key therefore yields what
the shell made of the line, and what the shell printed meanwhile (a candidate
listing) is the probe's screen text. The log also tells when the shell is
done: a shell reads keys one at a time, so the dump key runs only after the
completion that the probe's keys started.
"""

import fcntl
import os
import pty
import re
import select
import signal
import struct
import termios
import time

DUMP_KEY = "\x18\x02"  # Ctrl-X Ctrl-B
ESCAPES = re.compile(r"\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b[()][0-9A-Za-z]|\x1b[=>]|\x07|\r")


class ShellError(Exception):
    pass


class Terminal:
    def __init__(self, argv, env, cwd, log_path, columns=250, rows=60, timeout=10.0):
        self.log_path = log_path
        self.timeout = timeout
        self.screen = b""
        open(log_path, "w").close()
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
                os.chdir(cwd)
                os.execvpe(argv[0], argv, env)
            finally:
                os._exit(127)

    def _read_available(self, wait):
        ready, _, _ = select.select([self.fd], [], [], wait)
        if not ready:
            return False
        try:
            chunk = os.read(self.fd, 65536)
        except OSError:  # the shell has gone: EIO on the master side
            raise ShellError("the shell ended; its screen:\n" + self.text(self.screen))
        self.screen += chunk
        return True

    def _log_lines(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as log:
            return log.read().splitlines()

    def wait_for_log(self, count):
        """Waits until the log holds `count` lines; returns them."""
        deadline = time.monotonic() + self.timeout
        while True:
            lines = self._log_lines()
            if len(lines) >= count:
                while self._read_available(0.02):  # what the shell printed before
                    pass
                return lines
            if time.monotonic() > deadline:
                raise ShellError("no answer from the shell within %.0f s; its screen:\n%s"
                                 % (self.timeout, self.text(self.screen[-3000:])))
            self._read_available(0.05)

    def send(self, keys):
        os.write(self.fd, keys.encode())

    def probe(self, keys):
        """Types `keys`, then the dump key: returns (line, screen text)."""
        before = len(self._log_lines())
        start = len(self.screen)
        # The shell reads keys one at a time: the dump key only runs once the
        # completion started by the probe's keys has finished.
        self.send(keys + DUMP_KEY)
        lines = self.wait_for_log(before + 1)
        line = lines[before]
        match = re.fullmatch(r"LINE<(.*)>", line)
        if not match:
            raise ShellError("unexpected log line: %r" % line)
        return match.group(1), self.text(self.screen[start:])

    @staticmethod
    def text(raw):
        return ESCAPES.sub("", raw.decode("utf-8", errors="replace"))

    def close(self):
        try:
            self.send("\x15exit\n")  # Ctrl-U clears a line left over
        except OSError:
            pass
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:
            done, _ = os.waitpid(self.pid, os.WNOHANG)
            if done:
                break
            try:
                self._read_available(0.05)
            except ShellError:
                pass
        else:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.fd)
