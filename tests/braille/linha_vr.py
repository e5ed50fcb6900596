#!/usr/bin/env python3
"""A Braille display for the tests: the reader of BRLTTY's vr driver socket.

It connects to the driver (which listens on a Unix socket), says it has 40
cells, and keeps every line the driver shows in order: the text of its
"Visual" command and the cursor, the cell whose dots have 7 and 8 (BRLTTY's
cursor). Keys are vr commands sent back: "PassChar 0x31" types "1",
"KEY_ENTER", "FwinRt" pans right.

Used as a module by the scenarios (braille_cenas.py), or alone to print what
the display shows: linha_vr.py SOCKET SECONDS
"""
import re
import select
import socket
import sys
import time

CELLS = 40
GAP = 0.25  # seconds between two commands sent to the driver


def unquote(text):
    """The characters of a quoted vr string (\\\\, \\" and \\Xhh escapes)."""
    out = bytearray()
    i = 0
    raw = text.encode("utf-8", "surrogateescape")
    while i < len(raw):
        c = raw[i]
        if c == 0x5C and i + 1 < len(raw):
            n = raw[i + 1]
            if n in (0x58, 0x78) and i + 3 < len(raw):
                out.append(int(raw[i + 2:i + 4].decode(), 16))
                i += 4
                continue
            out.append(n)
            i += 2
            continue
        out.append(c)
        i += 1
    return out.decode("utf-8", "replace")


class Display:
    def __init__(self, path, log=None, timeout=30.0):
        self.timeout = timeout
        self.log = open(log, "w", encoding="utf-8") if log else None
        self.sock = socket.socket(socket.AF_UNIX)
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.sock.connect(path)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise SystemExit("FAIL: the vr driver's socket %s did not answer" % path)
                time.sleep(0.05)
        self.sock.sendall(b"cells %d\n" % CELLS)
        self.pending = b""
        self.visual = ""
        self.states = []  # (text without trailing blanks, cursor cell from 1 or None)
        self.seen = 0     # states before this one are taken by earlier expects

    def _line(self, line):
        line = line.rstrip("\r")
        word, _, rest = line.partition(" ")
        rest = rest.strip()
        if word.lower() == "visual" and rest.startswith('"'):
            self.visual = unquote(rest[1:-1])
        elif word.lower() == "braille" and rest.startswith('"'):
            cells = rest[1:-1].split("|")
            cursor = next((i + 1 for i, c in enumerate(cells) if "7" in c and "8" in c), None)
            state = (self.visual.rstrip(" "), cursor)
            self.states.append(state)
            if self.log:
                self.log.write("%r %s\n" % (state[0], state[1]))
                self.log.flush()

    def pump(self, seconds):
        """Reads what the driver sends for up to SECONDS; False when it closed."""
        ready, _, _ = select.select([self.sock], [], [], max(seconds, 0))
        if not ready:
            return True
        data = self.sock.recv(65536)
        if not data:
            return False
        self.pending += data
        while b"\n" in self.pending:
            raw, self.pending = self.pending.split(b"\n", 1)
            self._line(raw.decode("utf-8", "surrogateescape"))
        return True

    def expect(self, pattern, cursor="any", what=None):
        """Waits for a line, after the ones already taken, that matches PATTERN
        (a whole-line regular expression) with the cursor on cell CURSOR (None:
        no cursor); returns its match. Lines in between are passed over."""
        deadline = time.monotonic() + self.timeout
        regex = re.compile(pattern)
        while True:
            while self.seen < len(self.states):
                text, at = self.states[self.seen]
                self.seen += 1
                m = regex.fullmatch(text)
                if m and (cursor == "any" or at == cursor):
                    return m
            left = deadline - time.monotonic()
            if left <= 0 or not self.pump(min(left, 0.5)) and self.seen >= len(self.states):
                shown = "\n".join("  %r cursor %s" % s for s in self.states[-12:])
                raise SystemExit("FAIL: the display never showed %s (cursor %s); its last lines:\n%s"
                                 % (what or repr(pattern), cursor, shown))

    def next(self, pattern, cursor="any", what=None):
        """Like expect, but the very next line must be the one."""
        deadline = time.monotonic() + self.timeout
        while self.seen >= len(self.states):
            left = deadline - time.monotonic()
            if left <= 0 or not self.pump(min(left, 0.5)) and self.seen >= len(self.states):
                raise SystemExit("FAIL: the display showed nothing more, expected %s" % (what or pattern))
        text, at = self.states[self.seen]
        self.seen += 1
        if not re.fullmatch(pattern, text) or (cursor != "any" and at != cursor):
            raise SystemExit("FAIL: the display showed %r (cursor %s), expected %s (cursor %s)"
                             % (text, at, what or repr(pattern), cursor))

    def released(self, pattern, what):
        """BRLTTY redraws its own line only when something happens: a command
        it takes for itself (Home) shows its line if no program holds the
        display; a program that held it would get the key instead."""
        self.send("Home")
        deadline = time.monotonic() + self.timeout
        while not (self.states and re.fullmatch(pattern, self.states[-1][0])):
            if time.monotonic() > deadline or not self.pump(0.2):
                raise SystemExit("FAIL: the display shows %r, not %s" % (self.current(), what))
        self.seen = len(self.states)

    def current(self):
        return self.states[-1] if self.states else None

    def send(self, command):
        # The driver takes one command a read of its socket: two that arrive
        # together leave the second waiting for the next. A pause apart.
        self.sock.sendall(command.encode() + b"\n")
        time.sleep(GAP)

    def type(self, text):
        for ch in text:
            self.send("PassChar 0x%x" % ord(ch))

    def closed(self, seconds):
        """Whether the driver closed the connection within SECONDS (BRLTTY ended)."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if not self.pump(deadline - time.monotonic()):
                return True
        return False


if __name__ == "__main__":
    d = Display(sys.argv[1])
    end = time.monotonic() + float(sys.argv[2])
    while time.monotonic() < end and d.pump(end - time.monotonic()):
        pass
    for text, cursor in d.states:
        print("%r cursor %s" % (text, cursor))
