"""Runs a program under pexpect, with a pseudo-terminal as its controlling
terminal, the way an owner runs the utility by hand, and watches its pauses.

A pause is visible from outside: while the utility waits for a key it has the
terminal in raw mode (no canonical input, no echo), which tcgetattr on the
pseudo-terminal's master side shows. Keys are sent only once a pause has
begun, and a test can first check that the program is still waiting."""

import io
import os
import termios
import time

import pexpect

TIMEOUT = 20.0  # seconds for anything that should happen "at once"
SETTLE = 0.3    # how long a program must keep waiting to count as waiting
PROMPT = b"Press any key to continue..."
POLL = 0.01     # how long one read waits for output while a condition is polled
CHUNK = 65536


def redirect(stdin_path=None, stdout_path=None):
    """A preexec_fn that puts a file (or a FIFO, for a pipe) on standard input
    or output while the pseudo-terminal stays the controlling terminal.

    ptyprocess closes every descriptor above 2 before preexec_fn runs, so an
    inherited pipe does not survive: each target is opened here by path."""

    def open_onto(path, flags, target_fd):
        opened = os.open(path, flags, 0o644)
        os.dup2(opened, target_fd)
        os.close(opened)

    def preexec():
        if stdin_path is not None:
            open_onto(stdin_path, os.O_RDONLY, 0)
        if stdout_path is not None:
            open_onto(stdout_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 1)

    return preexec


class TerminalRun(pexpect.spawn):
    """A pexpect child that keeps everything it wrote to the terminal (`transcript`)."""

    def __init__(self, argv, env, cwd=None, stdin_path=None, stdout_path=None):
        # echo stays on (the default): with echo=False pexpect would change the
        # terminal mode that the program must find and restore.
        super().__init__(argv[0], list(argv[1:]), env=env, cwd=cwd, timeout=TIMEOUT,
                         preexec_fn=redirect(stdin_path, stdout_path))
        # pexpect's default pause before each send would let a key arrive late;
        # the tests decide when a key goes, once raw mode shows the pause.
        self.delaybeforesend = None
        # Set once spawned: pexpect 4.8 takes only `logfile` at spawn time, which
        # would put the keys sent into the transcript as well.
        self.logfile_read = io.BytesIO()

    @property
    def transcript(self):
        """Everything the program wrote to the terminal so far, as read."""
        return self.logfile_read.getvalue()

    def in_raw_mode(self):
        try:
            lflag = termios.tcgetattr(self.child_fd)[3]
        except termios.error:
            return False
        return not (lflag & termios.ICANON) and not (lflag & termios.ECHO)

    def _read_for_a_moment(self):
        """Reads what the terminal has into the transcript, waiting POLL at most."""
        try:
            self.read_nonblocking(CHUNK, timeout=POLL)
        except pexpect.TIMEOUT:
            pass
        except pexpect.EOF:
            time.sleep(POLL)  # the terminal has ended: keep polling the process at that pace

    def wait_until(self, condition, what, timeout=TIMEOUT):
        """Reads the terminal until `condition()` holds; fails if the program exits first."""
        deadline = time.monotonic() + timeout
        while not condition():
            if not self.isalive():
                raise AssertionError(f"exited (status {self.exit_code()}) while waiting for "
                                     f"{what}; terminal: {self.transcript!r}")
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {what}; "
                                     f"terminal so far: {self.transcript!r}")
            self._read_for_a_moment()

    def wait_for_pause(self, prompts_seen):
        """Waits until the program has printed its n-th prompt and is waiting in raw mode."""
        self.wait_until(lambda: self.transcript.count(PROMPT) >= prompts_seen
                        and self.in_raw_mode(), f"pause {prompts_seen}")

    def still_waiting(self, settle=SETTLE, raw_mode=True):
        """True when the program stays alive (and, with raw_mode, in raw mode) for a while."""
        deadline = time.monotonic() + settle
        while time.monotonic() < deadline:
            self._read_for_a_moment()
            if not self.isalive() or (raw_mode and not self.in_raw_mode()):
                return False
        return True

    def exit_code(self):
        """The exit status, or minus the signal that ended the program."""
        return self.exitstatus if self.signalstatus is None else -self.signalstatus

    def finish(self, timeout=TIMEOUT):
        """Reads the terminal until the program has exited, and returns its exit status.

        Not expect(EOF): under Wine the wineserver keeps the terminal open after
        the program has exited, and the end of file would come only once it
        quits. The pseudo-terminal stays open, so that its mode can still be
        checked."""
        deadline = time.monotonic() + timeout
        while self.isalive():
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for the exit; "
                                     f"terminal so far: {self.transcript!r}")
            self._read_for_a_moment()
        # Everything the program wrote is on the terminal by now; take the rest.
        while True:
            try:
                self.read_nonblocking(CHUNK, timeout=0)
            except pexpect.EOF:
                break
        self.wait()
        return self.exit_code()
