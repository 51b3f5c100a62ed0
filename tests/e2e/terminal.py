"""Runs a program with a pseudo-terminal as its controlling terminal, the way
an owner runs the utility by hand, and watches its pauses.

A pause is visible from outside: while the utility waits for a key it has the
terminal in raw mode (no canonical input, no echo), which tcgetattr on the
pseudo-terminal's master side shows. Keys are sent only once a pause has
begun, and a test can first check that the program is still waiting."""

import os
import pty
import select
import signal
import termios
import time

TIMEOUT = 20.0  # seconds for anything that should happen "at once"
SETTLE = 0.3    # how long a program must keep waiting to count as waiting
PROMPT = b"Press any key to continue..."


class TerminalRun:
    def __init__(self, argv, env, cwd=None, stdin_path=None, stdout_path=None,
                 stdout_pipe=False, before_exec=None):
        self.output = b""  # everything written to the terminal
        self.status = None
        self._pipe_read = None
        pipe_write = None
        if stdout_pipe:
            self._pipe_read, pipe_write = os.pipe()
        pid, master = pty.fork()
        if pid == 0:  # child: session leader with the pty as controlling terminal
            try:
                if stdin_path is not None:
                    os.dup2(os.open(stdin_path, os.O_RDONLY), 0)
                if stdout_path is not None:
                    os.dup2(os.open(stdout_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644), 1)
                if pipe_write is not None:
                    os.dup2(pipe_write, 1)
                    os.close(self._pipe_read)
                if cwd:
                    os.chdir(cwd)
                os.execvpe(argv[0], argv, env)
            finally:
                os._exit(127)
        if pipe_write is not None:
            os.close(pipe_write)
        self.pid = pid
        self.master = master
        self.pipe_output = b""

    # -- observing ---------------------------------------------------------
    def _drain(self, timeout):
        fds = [self.master] + ([self._pipe_read] if self._pipe_read is not None else [])
        ready, _, _ = select.select(fds, [], [], timeout)
        for fd in ready:
            try:
                data = os.read(fd, 65536)
            except OSError:  # EIO once the child has closed the terminal
                data = b""
            if fd == self.master:
                self.output += data
            else:
                self.pipe_output += data

    def exited(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
        return self.status is not None

    def in_raw_mode(self):
        try:
            lflag = termios.tcgetattr(self.master)[3]
        except termios.error:
            return False
        return not (lflag & termios.ICANON) and not (lflag & termios.ECHO)

    def wait_until(self, condition, what, timeout=TIMEOUT, while_running=True):
        deadline = time.monotonic() + timeout
        while not condition():
            if while_running and self.exited():
                raise AssertionError(f"exited (status {self.status}) while waiting for {what}; "
                                     f"terminal: {self.output!r}")
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {what}; terminal so far: {self.output!r}")
            self._drain(0.01)

    def wait_for_pause(self, prompts_seen):
        """Waits until the program has printed its n-th prompt and is waiting in raw mode."""
        self.wait_until(lambda: self.output.count(PROMPT) >= prompts_seen and self.in_raw_mode(),
                        f"pause {prompts_seen}")

    def still_waiting(self, settle=SETTLE, raw_mode=True):
        """True when the program stays alive (and, with raw_mode, in raw mode) for a while."""
        deadline = time.monotonic() + settle
        while time.monotonic() < deadline:
            self._drain(0.01)
            if self.exited() or (raw_mode and not self.in_raw_mode()):
                return False
        return True

    # -- acting ------------------------------------------------------------
    def press(self, keys):
        os.write(self.master, keys)

    def finish(self, timeout=TIMEOUT):
        """Waits for the exit; returns the exit status."""
        self.wait_until(self.exited, "exit", timeout, while_running=False)
        for _ in range(50):  # whatever is still buffered on the terminal or pipe
            before = len(self.output) + len(self.pipe_output)
            self._drain(0.01)
            if len(self.output) + len(self.pipe_output) == before:
                break
        if self._pipe_read is not None:
            while True:
                data = os.read(self._pipe_read, 65536)
                if not data:
                    break
                self.pipe_output += data
        return os.waitstatus_to_exitcode(self.status)

    def close(self):
        if not self.exited():
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.master)
        if self._pipe_read is not None:
            os.close(self._pipe_read)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
