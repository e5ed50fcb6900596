"""sd_kalevo alone, as the server drives it, playing into the private
session's PulseAudio (modulo_parada.sh): a STOP in the middle of a long
message is answered by 703 at once, the sound stops, and the module speaks
the next message; a STOP while idle gets nothing; QUIT while speaking ends
the message with 703 before its reply."""

import subprocess
import sys
import threading
import time

sys.path.insert(0, sys.argv[1])  # tests/support
from escuta import Escuta  # noqa: E402

module = subprocess.Popen([sys.argv[2], "/nao/existe.conf"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL)
lines = []  # (arrival, line), audio events left out
lock = threading.Lock()


def read():
    buffered = b""
    while True:
        data = module.stdout.read1(65536)
        if not data:
            return
        buffered += data
        while b"\n" in buffered:
            line, buffered = buffered.split(b"\n", 1)
            if line[:3].isdigit() and not line.startswith(b"705"):
                with lock:
                    lines.append((time.monotonic(), line.decode("utf-8", "replace")))


threading.Thread(target=read, daemon=True).start()


def send(text):
    module.stdin.write(text.encode())
    module.stdin.flush()


def wait_for(line, since, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with lock:
            for t, got in lines:
                if t >= since and got == line:
                    return t
        time.sleep(0.002)
    return None


failures = []
send("INIT\n")
if wait_for("299 OK LOADED SUCCESSFULLY", 0) is None:
    sys.exit("FAIL: the module did not load")
# The server's offer first, then its own method: the module plays itself.
send("AUDIO\naudio_output_method=server\n.\nAUDIO\naudio_output_method=pulse\n.\n")
if wait_for("203 OK AUDIO INITIALIZED", 0) is None:
    sys.exit("FAIL: the module took no audio method")

# Nobody records yet: the sink plays in large steps, and a write to it
# may wait long for room.
t0 = time.monotonic()
send("SPEAK\n" + "Uma frase longa que segue falando sem parar. " * 8 + "\n.\n")
if wait_for("701 BEGIN", t0) is None:
    failures.append("the long message did not begin")
time.sleep(0.7)
t_stop = time.monotonic()
send("STOP\n")
stopped = wait_for("703 STOP", t_stop, timeout=5)
if stopped is None or stopped - t_stop > 0.5:
    failures.append(f"703 came {None if stopped is None else round(stopped - t_stop, 2)} s after STOP")

escuta = Escuta()
t0 = time.monotonic()
send("SPEAK\n" + "Uma frase longa que segue falando sem parar. " * 8 + "\n.\n")
if escuta.first_sound(t0, timeout=5) is None:
    failures.append("the long message was not heard")
time.sleep(0.6)
t_stop = time.monotonic()
send("STOP\n")
stopped = wait_for("703 STOP", t_stop, timeout=5)
silent = escuta.silence(t_stop, frames=5, timeout=5)
if stopped is None or stopped - t_stop > 0.5:
    failures.append(f"703 came {None if stopped is None else round(stopped - t_stop, 2)} s after STOP (recorded)")
if silent is None or silent - t_stop > 0.5:
    failures.append("the sound did not stop")

time.sleep(0.3)
mark = time.monotonic()
send("STOP\n")  # idle: nothing comes back
time.sleep(0.3)
with lock:
    late = [got for t, got in lines if t >= mark]
if late:
    failures.append(f"a STOP while idle was answered: {late}")

t1 = time.monotonic()
send("SPEAK\nAinda falo.\n.\n")
if wait_for("702 END", t1) is None or escuta.voiced(t1, time.monotonic()) < 0.3:
    failures.append("the message after the stop was not spoken")
# Idle, the module gives its stream back: a stream left open keeps the
# server's sink running for the whole desktop session.
def streams():
    out = subprocess.run(["pactl", "list", "short", "sink-inputs"], capture_output=True, text=True).stdout
    return len([l for l in out.splitlines() if l.strip()])
gone = None
for _ in range(100):
    if streams() == 0:
        gone = True
        break
    time.sleep(0.1)
if not gone:
    failures.append("the module's stream was still open 10 s after its last sound")
t1 = time.monotonic()
send("SPEAK\nDe novo.\n.\n")
if wait_for("702 END", t1) is None or escuta.voiced(t1, time.monotonic()) < 0.2:
    failures.append("the message after the stream was closed was not spoken")

# QUIT (after the server's STOP) while a message plays: its one final event
# comes before the reply, whichever thread sends it.
t1 = time.monotonic()
send("SPEAK\n" + "Uma frase longa que segue falando sem parar. " * 8 + "\n.\n")
if wait_for("701 BEGIN", t1) is None:
    failures.append("the message before QUIT did not begin")
t_quit = time.monotonic()
send("STOP\nQUIT\n")
quit_reply = wait_for("210 OK QUIT", t_quit)
if quit_reply is None:
    failures.append("no reply to QUIT")
with lock:
    after = [got for t, got in lines if t >= t_quit]
if after != ["703 STOP", "210 OK QUIT"]:
    failures.append(f"QUIT during speech gave {after}, not 703 STOP then 210 OK QUIT")
module.wait(timeout=5)
escuta.stop()
for f in failures:
    print("FAIL: " + f)
sys.exit(1 if failures else 0)
