"""Listening to a PulseAudio source (the private session's null sink
monitor) from the Python tests and benchmarks, as escuta.h does for the C++
ones: parec records 16 kHz mono, and every 10 ms frame is kept with the time
it arrived and whether it was sound (RMS above 1 % of full scale)."""

import array
import math
import subprocess
import threading
import time

RATE = 16000
FRAME = RATE // 100
LEVEL = 0.01 * 32768


class Escuta:
    def __init__(self, source="null.monitor"):
        self.frames = []  # (arrival time, rms)
        self.lock = threading.Lock()
        self.proc = subprocess.Popen(
            ["parec", "--device=" + source, "--raw", "--format=s16le", "--rate=16000", "--channels=1",
             "--latency-msec=10"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()
        deadline = time.monotonic() + 3
        while len(self.frames) < 3:
            if time.monotonic() > deadline:
                raise RuntimeError("parec records nothing from " + source)
            time.sleep(0.01)

    def _read(self):
        out = self.proc.stdout
        while True:
            data = out.read(2 * FRAME)
            if not data or len(data) < 2 * FRAME:
                return
            now = time.monotonic()
            samples = array.array("h", data)
            rms = math.sqrt(sum(s * s for s in samples) / len(samples))
            with self.lock:
                self.frames.append((now, rms))

    def stop(self):
        self.proc.terminate()
        self.proc.wait()

    def _after(self, since):
        with self.lock:
            return [f for f in self.frames if f[0] >= since]

    def first_sound(self, since, timeout=5.0):
        """The arrival time of the first sound frame after since; None when
        none comes within timeout."""
        deadline = time.monotonic() + timeout
        while True:
            for t, rms in self._after(since):
                if rms > LEVEL:
                    return t
            if time.monotonic() > deadline:
                return None
            time.sleep(0.002)

    def silence(self, since, frames=5, timeout=5.0):
        """The arrival time of the first frame after since that starts a run
        of `frames` quiet frames; None when there is none within timeout."""
        deadline = time.monotonic() + timeout
        while True:
            run_start, run = None, 0
            for t, rms in self._after(since):
                if rms > LEVEL:
                    run_start, run = None, 0
                    continue
                if run == 0:
                    run_start = t
                run += 1
                if run >= frames:
                    return run_start
            if time.monotonic() > deadline:
                return None
            time.sleep(0.005)

    def voiced(self, since, until):
        """Seconds of sound frames between the two times."""
        return sum(1 for t, rms in self._after(since) if t <= until and rms > LEVEL) / 100.0

    def marks_and_sound(self, since):
        return self._after(since)
