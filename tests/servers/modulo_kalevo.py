"""sd_kalevo through a private speech-dispatcher, as a client sees it
(python3-speechd), heard from the null sink's monitor (modulo_kalevo.sh sets
the session up): index marks in order and with the sound, a cancel ending
the sound, every rate heard and shorter as it rises, markup never read, and
hostile texts spoken or refused with nothing run."""

import os
import sys
import threading
import time

sys.path.insert(0, sys.argv[1])  # tests/support
import speechd  # noqa: E402
from escuta import Escuta  # noqa: E402

WORK = sys.argv[2]
failures = []


def fail(message):
    print("FAIL: " + message, flush=True)
    failures.append(message)


escuta = Escuta()
client = speechd.SSIPClient("modulo_kalevo")
client.set_output_module("kalevo")
client.set_language("pt-BR")
client.set_synthesis_voice("orvia")


class Fala:
    """One message: its events with the time each arrived."""

    def __init__(self):
        self.events = []
        self.done = threading.Event()

    def callback(self, kind, index_mark=None):
        self.events.append((time.monotonic(), kind, index_mark))
        if kind in (speechd.CallbackType.END, speechd.CallbackType.CANCEL):
            self.done.set()

    def kinds(self):
        return [(k, m) if m else k for _, k, m in self.events]


def quiet(seconds=0.3):
    while escuta.first_sound(time.monotonic() - seconds, timeout=0) is not None:
        time.sleep(0.05)


def say(text, ssml=False, timeout=30):
    """Speaks and waits for the end; returns (Fala, start time, end time)."""
    quiet()
    client.set_data_mode(speechd.DataMode.SSML if ssml else speechd.DataMode.TEXT)
    fala = Fala()
    t0 = time.monotonic()
    client.speak(text, callback=fala.callback,
                 event_types=(speechd.CallbackType.BEGIN, speechd.CallbackType.END,
                              speechd.CallbackType.CANCEL, speechd.CallbackType.INDEX_MARK))
    if not fala.done.wait(timeout):
        fail(f"no end within {timeout} s for {text[:60]!r}")
    escuta.silence(t0, frames=20, timeout=10)
    return fala, t0, time.monotonic()


# Index marks: each in order, each after the sound before it has been heard
# and before the sound after it.
fala, t0, t1 = say('<speak>Primeira frase.<mark name="um"/> Segunda frase, mais longa.'
                   '<mark name="dois"/> Terceira.</speak>', ssml=True)
marks = [(t, m) for t, k, m in fala.events if k == speechd.CallbackType.INDEX_MARK]
if [m for _, m in marks] != ["um", "dois"]:
    fail(f"marks: {fala.kinds()}")
else:
    first = escuta.first_sound(t0, timeout=0)
    if first is None or not first < marks[0][0]:
        fail("the first mark came before any sound")
    if escuta.voiced(marks[0][0], marks[1][0]) < 0.4:
        fail("the second sentence was not heard between the two marks")
    if escuta.voiced(marks[1][0], t1) < 0.2:
        fail("the last sentence was not heard after the last mark")

# A cancel: the sound ends, the client is told.
quiet()
client.set_data_mode(speechd.DataMode.TEXT)
fala = Fala()
client.speak("Um texto longo que segue falando. " * 10, callback=fala.callback,
             event_types=(speechd.CallbackType.END, speechd.CallbackType.CANCEL))
if escuta.first_sound(time.monotonic() - 0.5, timeout=5) is None:
    fail("the long text was not heard")
time.sleep(0.5)
t_cancel = time.monotonic()
client.cancel()
silent = escuta.silence(t_cancel, frames=5, timeout=3)
if silent is None or silent - t_cancel > 1.0:
    fail("a cancel did not silence the module")
if not fala.done.wait(5) or fala.events[-1][1] != speechd.CallbackType.CANCEL:
    fail(f"a cancel was not told as such: {fala.kinds()}")
elif fala.events[-1][0] - t_cancel > 0.5:
    # The next message waits for it.
    fail(f"the cancel was told {fala.events[-1][0] - t_cancel:.2f} s after it was asked")

# Every rate heard, the length falling as the rate rises.
lengths = []
for rate in range(-100, 101, 25):
    client.set_rate(rate)
    fala, t0, t1 = say("O rato roeu a roupa do rei de Roma.")
    lengths.append((rate, escuta.voiced(t0, t1)))
client.set_rate(0)
print("rate -> seconds heard: " + ", ".join(f"{r}: {s:.2f}" for r, s in lengths), flush=True)
for rate, seconds in lengths:
    if seconds < 0.3:
        fail(f"rate {rate}: only {seconds:.2f} s heard")
for (r1, s1), (r2, s2) in zip(lengths, lengths[1:]):
    if s2 > s1 * 1.05 + 0.03:
        fail(f"rate {r2} ({s2:.2f} s) is longer than rate {r1} ({s1:.2f} s)")
if lengths[0][1] < 2 * lengths[-1][1]:
    fail(f"rate -100 is not twice as long as rate 100: {lengths[0][1]:.2f} s, {lengths[-1][1]:.2f} s")

# Markup is never read: the same words with markup around them (known and
# unknown tags) take the time the bare words take.
_, t0, t1 = say("Bom dia a todos.")
bare = escuta.voiced(t0, t1)
for ssml in ['<speak>Bom dia a todos.</speak>',
             '<speak><voz nome="x"><foo:bar a="&lt;b&gt;">Bom dia</foo:bar> a todos.</voz></speak>']:
    _, t0, t1 = say(ssml, ssml=True)
    marked = escuta.voiced(t0, t1)
    if abs(marked - bare) > 0.25 * bare + 0.1:
        fail(f"{ssml}: {marked:.2f} s heard against {bare:.2f} s for the bare words")

# Hostile texts: spoken, never run; a megabyte is taken, and the module
# still speaks after it.
made = [os.path.join(WORK, name) for name in ("cifrao", "crase", "ponto-e-virgula")]
hostile = (f"Olha 'aspas' \"duplas\" $(touch {made[0]}) `touch {made[1]}`; touch {made[2]}\n"
           "e a linha dois.")
_, t0, t1 = say(hostile)
if escuta.voiced(t0, t1) < 1.0:
    fail("the hostile text was not spoken")
for path in made:
    if os.path.exists(path):
        fail(f"the text was run: {path} exists")
quiet()
fala = Fala()
client.speak("palavra " * (1 << 17), callback=fala.callback,
             event_types=(speechd.CallbackType.END, speechd.CallbackType.CANCEL))
if escuta.first_sound(time.monotonic() - 0.5, timeout=10) is None:
    fail("the megabyte text was not heard")
client.cancel()
fala.done.wait(5)
_, t0, t1 = say("Ainda falo.")
if escuta.voiced(t0, t1) < 0.3:
    fail("the module did not speak after the megabyte text")

client.close()
escuta.stop()
sys.exit(1 if failures else 0)
