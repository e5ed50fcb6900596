"""spd-say to first sound, and a cancel to silence, for several of
speech-dispatcher's output modules in one private session (modulo_bench.sh
sets it up): each module in turn, the same texts, heard from the null
sink's monitor."""

import statistics
import subprocess
import sys
import time

sys.path.insert(0, sys.argv[1])  # tests/support
import speechd  # noqa: E402
from escuta import Escuta  # noqa: E402

RUNS = int(sys.argv[2])
MODULES = sys.argv[3:]
VOICES = {"kalevo": "orvia"}
TEXT = "Bom dia, tudo bem?"
LONG = ("O rato roeu a roupa do rei de Roma, e a rainha com raiva resolveu remendar. " * 6).strip()

escuta = Escuta()
# Each module once first: the server starts, and with it every module.
for module in MODULES:
    subprocess.run(["spd-say", "-w", "-o", module, "-l", "pt-BR", "Oi."], check=True)


def quiet(seconds=0.4):
    """Waits until nothing has been heard for that long."""
    while True:
        now = time.monotonic()
        if escuta.first_sound(now - seconds, timeout=0) is None:
            return
        time.sleep(0.05)


def first_sound(module):
    times = []
    for _ in range(RUNS):
        quiet()
        args = ["spd-say", "-o", module, "-l", "pt-BR"]
        if module in VOICES:
            args += ["-y", VOICES[module]]
        t0 = time.monotonic()
        subprocess.run(args + [TEXT], check=True)
        heard = escuta.first_sound(t0, timeout=5)
        times.append((heard - t0) * 1000 if heard else float("inf"))
        escuta.silence(t0, frames=30, timeout=10)
    return times


def cancel(module):
    client = speechd.SSIPClient("modulo_bench")
    client.set_output_module(module)
    client.set_language("pt-BR")
    if module in VOICES:
        client.set_synthesis_voice(VOICES[module])
    times = []
    for _ in range(RUNS):
        quiet()
        t0 = time.monotonic()
        client.speak(LONG)
        heard = escuta.first_sound(t0, timeout=5)
        if heard is None:
            times.append(float("inf"))
            continue
        time.sleep(0.5)
        t1 = time.monotonic()
        client.cancel()
        silent = escuta.silence(t1, frames=5, timeout=5)
        times.append((silent - t1) * 1000 if silent else float("inf"))
    client.close()
    return times


def p99(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(0.99 * (len(ordered) - 1))))]


print(f"{'module':<16}{'first sound median':>20}{'worst':>10}{'cancel median':>16}{'p99':>10}   ({RUNS} runs each)")
for module in MODULES:
    fs = first_sound(module)
    cs = cancel(module)
    print(f"{module:<16}{statistics.median(fs):>17.0f} ms{max(fs):>7.0f} ms{statistics.median(cs):>13.0f} ms"
          f"{p99(cs):>7.0f} ms", flush=True)
    print(f"  first sound, in order: {' '.join(f'{v:.0f}' for v in fs)}", flush=True)
escuta.stop()
