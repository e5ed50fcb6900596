#!/usr/bin/env python3
"""The Braille line's scenarios, each played against BRLTTY's vr driver.

Usage: braille_cenas.py CASE SOCKET GAME HELPER WORK
The environment carries BRLAPI_HOST and BRLAPI_AUTH of the test's own BRLTTY
and KALEVO_SYSDIR of its configuration. Prints FAIL lines and exits 1 on the
first fault.
"""
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from linha_vr import Display  # noqa: E402

CASE, SOCKET, GAME, HELPER, WORK = sys.argv[1:6]

# BRLTTY's own line when no program holds the display (no screen driver):
# the display has been given back.
RELEASED = r"no screen"
TITLE = "JOGO DE MEMORIA ZEK"
LEVEL = "Escolha seu nivel de 1 a 9:"
AGAIN = "Quer jogar de novo (s/n) ?"
WON = "***** Maravilhoso, explendido, tremendo ! *****"
# A pause before a key, so that it comes after the game's keyboard flush
# that follows each question (a key typed before it is thrown away, as on the
# keyboard).
THINK = 0.3


started = []


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def end_started():
    for process in started:
        if process.poll() is None:
            process.kill()
            process.wait()


def esc(text):
    import re
    return re.escape(text)


def start(name, program=None, script=None, braille=True, env_extra=None):
    env = dict(os.environ, KALEVO_DISPLAY="headless", KALEVO_AUDIO="null", KALEVO_SEED="4242",
               KALEVO_SCREEN=os.path.join(WORK, name + ".screen"))
    if braille:
        env["KALEVO_BRAILLE_LINE"] = "1"
    if script is not None:
        path = os.path.join(WORK, name + ".keys")
        with open(path, "w") as f:
            f.write(script)
        env["KALEVO_INPUT"] = path
    env.update(env_extra or {})
    out = open(os.path.join(WORK, name + ".out"), "wb")
    err = open(os.path.join(WORK, name + ".err"), "wb")
    process = subprocess.Popen([program or GAME], env=env, stdout=out, stderr=err, stdin=subprocess.DEVNULL)
    started.append(process)
    return process


def ended(process, status, what):
    try:
        got = process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        process.kill()
        fail("%s: the program did not end" % what)
    if got != status:
        fail("%s: exit status %d, expected %d" % (what, got, status))


def display(name):
    d = Display(SOCKET, os.path.join(WORK, name + ".braille"))
    d.expect(RELEASED, what="BRLTTY's own line before the game")
    return d


def play_round(d, length, alphabet):
    """One turn: the sequence shown with the cursor after it, the wiped line
    with the cursor at its start, the answer typed on the display's keyboard
    and shown as typed. Returns the sequence."""
    m = d.expect("[%s]{%d}" % (alphabet, length), cursor=length + 1, what="a sequence of %d" % length)
    sequence = m.group(0)
    d.expect("", cursor=1, what="the wiped line")
    time.sleep(THINK)
    for typed in range(1, length + 1):
        d.type(sequence[typed - 1])
        d.expect(esc(sequence[:typed]), cursor=typed + 1, what="the answer typed so far, " + sequence[:typed])
    return sequence


def case_jogo():
    """A whole game played from the Braille display alone: level 1 (five
    turns of vowels) won, then "n" at the play-again question."""
    d = display("jogo")
    game = start("jogo")
    d.expect(esc(TITLE), cursor=len(TITLE) + 1, what="the title")
    d.expect(esc(LEVEL), cursor=len(LEVEL) + 2, what="the level question")
    time.sleep(THINK)
    d.type("1")
    d.expect(esc(LEVEL + " 1"), cursor=len(LEVEL) + 3, what="the level typed")
    for length in range(1, 6):
        play_round(d, length, "aeiou")
    # 47 columns: the page that holds the cursor, the line's second one.
    d.expect(esc(WON[40:]), cursor=len(WON) - 40 + 1, what="the end of the win message")
    d.expect(esc(AGAIN), cursor=len(AGAIN) + 2, what="the play-again question")
    time.sleep(THINK)
    d.type("n")
    d.expect(esc(AGAIN + " n"), cursor=len(AGAIN) + 3, what="the answer n")
    d.expect(esc("Tchau."), cursor=7, what="the farewell")
    ended(game, 0, "jogo")
    d.released(RELEASED, "the display given back")


def case_erro():
    """A wrong answer at level 2, a new game asked for with "s", and Escape
    from the display's keyboard at the level question."""
    d = display("erro")
    game = start("erro")
    d.expect(esc(LEVEL), cursor=len(LEVEL) + 2, what="the level question")
    time.sleep(THINK)
    d.type("2")
    m = d.expect("[0-9]", cursor=2, what="the first digit")
    d.expect("", cursor=1, what="the wiped line")
    time.sleep(THINK)
    d.type("x")
    d.expect(esc("Tsc, tsc, tsc, tsc, tsc, errou..."), what="the loss")
    d.expect(esc("Era apenas o seguinte:"), what="the sequence's heading")
    d.expect(esc(m.group(0)), cursor=2, what="the sequence given")
    d.expect(esc(AGAIN), cursor=len(AGAIN) + 2, what="the play-again question")
    time.sleep(THINK)
    d.type("s")
    d.expect(esc(LEVEL), cursor=len(LEVEL) + 2, what="the level question again")
    time.sleep(THINK)
    d.send("KEY_ESCAPE")
    ended(game, 0, "erro")
    d.released(RELEASED, "the display given back")
    with open(os.path.join(WORK, "erro.screen"), encoding="utf-8") as f:
        if "Tchau" in f.read():
            fail("erro: the farewell was shown after Escape")


def case_saidas():
    """Every way out gives the display back: the close box and Ctrl+Break
    while the game waits for the level, a signal that ends the process (the
    headless display leaves signals to their defaults; BRLTTY sees the
    connection close), and a signal after the focus went, which gives the
    display back at once."""
    ways = [
        # name, key script, signal, exit status (minus a signal's number)
        ("close", "close\n", None, 0),
        ("break", "key Cancel ctrl\n", None, 255),
        ("sigterm", None, signal.SIGTERM, -signal.SIGTERM),
        ("blur", "blur\n", signal.SIGINT, -signal.SIGINT),
        # Last, as BRLTTY goes with it: the game goes on without a word and,
        # with no key left to wait for, closes as a script's end does.
        ("brltty", None, None, 0),
    ]
    for name, script, sig, status in ways:
        d = display("saida-" + name)
        game = start("saida-" + name, script=script)
        d.expect(esc(LEVEL), cursor=len(LEVEL) + 2, what=name + ": the level question")
        if name == "blur":
            time.sleep(THINK)
            d.released(RELEASED, "blur: the display given back on focus loss")
            if game.poll() is not None:
                fail("blur: the game ended on focus loss")
        if sig is not None:
            time.sleep(THINK)
            game.send_signal(sig)
        if name == "brltty":
            time.sleep(THINK)
            os.kill(int(os.environ["BRLTTY_PID"]), signal.SIGKILL)
            ended(game, status, name)
            with open(os.path.join(WORK, "saida-brltty.err"), encoding="utf-8") as f:
                said = [line for line in f if "sem grava" not in line and "encontrada" not in line]
            if said:
                fail("brltty: the game spoke of the display's end: %r" % said)
            break
        ended(game, status, name)
        d.released(RELEASED, name + ": the display given back")
        d.sock.close()


def case_linha():
    """The console's line on a 40-cell display: an 80-column row by pages
    (the cursor's page first, panning over the other and no further), its
    accents, the display's keys as the keyboard's, routing keys ignored, a
    message box's text, and the display given back at the end."""
    first = "Primeira metade: a\u00e7\u00e3o, p\u00e1gina, \u00fatil".ljust(40, "-")
    second = "Segunda metade, a do fim".ljust(40, "=")
    d = display("linha")
    helper = start("linha", program=HELPER)
    # The row is full: the cursor waits on its last cell, in the second page.
    d.expect(esc(second), cursor=40, what="the second half with the cursor")
    d.send("FwinLt")
    d.next(esc(first), cursor=None, what="the first half after panning left")
    # At the row's start and end the window stays: nothing comes in between.
    d.send("FwinLt")
    d.send("FwinRt")
    d.next(esc(second), cursor=40, what="the second half after panning right")
    d.send("FwinRt")
    d.send("FwinLt")
    d.next(esc(first), cursor=None, what="the first half again")
    # A write shows the cursor's page again: here a new row.
    d.type("\u00e9")
    d.next(esc("[233]"), cursor=6, what="a typed \u00e9 on the next row")
    row = "[233]"
    for key, shown in [("KEY_ENTER", "[13]"), ("KEY_BACKSPACE", "[8]"), ("KEY_CURSOR_UP", "[0][72]"),
                       ("KEY_HOME", "[0][71]"), ("KEY_FUNCTION 1", "[0][60]"), ("Route 3", ""),
                       ("PassChar 0x7a", "[122]")]:
        d.send(key)
        row += shown
        if shown:
            d.expect(esc(row), cursor=len(row) + 1, what="after " + key)
    # The routing key made no key: the row went from F1 to "z" directly.
    d.send("KEY_ESCAPE")
    d.expect(esc("Fim: Linha encerrada"), cursor=None, what="the message box's text")
    d.send("KEY_ENTER")
    ended(helper, 0, "linha")
    d.released(RELEASED, "the display given back")


def case_sem_brltty():
    """Without BRLTTY, or with the line turned off, the game's output is
    unchanged and the display shows nothing of it."""
    script = "type 1\ntype z\ntype s\ntype 3\ntype q\ntype n\n"
    runs = {}
    for name, braille, extra in [
        ("plain", False, {}),
        ("nobody", True, {"BRLAPI_HOST": ":%d" % (os.getpid() % 30000 + 40000)}),
        ("off", True, {"KALEVO_SYSDIR": os.path.join(WORK, "sys-off")}),
    ]:
        d = display("sem-" + name) if name == "off" else None
        game = start("sem-" + name, script=script, braille=braille, env_extra=extra)
        ended(game, 0, name)
        if d:
            d.pump(1.0)
            for text, _ in d.states:
                if text and text != "no screen":
                    fail("off: the display showed %r" % text)
            d.sock.close()
        files = []
        for suffix in (".out", ".err", ".screen"):
            with open(os.path.join(WORK, "sem-" + name + suffix), "rb") as f:
                files.append(f.read())
        runs[name] = files
    for name in ("nobody", "off"):
        for suffix, a, b in zip((".out", ".err", ".screen"), runs["plain"], runs[name]):
            if a != b:
                fail("%s: %s differs from the run without the Braille line" % (name, suffix))
    if b"Tchau" not in runs["plain"][2]:
        fail("the game did not reach its end")


def case_janela():
    """The window on a private X server: its class names the game, its title
    stays the program's path; with the focus it takes the display, and a key
    typed there answers the game."""
    d = display("janela")
    game = start("janela", braille=False, env_extra={"KALEVO_DISPLAY": "sdl"})
    try:
        window = subprocess.run(["xdotool", "search", "--sync", "--name", "retenza"], capture_output=True,
                                text=True, timeout=20).stdout.split()
    except subprocess.TimeoutExpired:
        window = []
    if not window:
        fail("janela: the game's window did not appear")
    # The class and the name a screen reader announces are the game's; the
    # title proper stays the program's path.
    properties = subprocess.run(["xprop", "-id", window[0], "WM_CLASS", "_NET_WM_NAME", "WM_NAME"],
                                capture_output=True, text=True).stdout
    if 'WM_CLASS(STRING) = "Retenza", "Retenza"' not in properties:
        fail("janela: the window's class is not Retenza: " + properties)
    if '_NET_WM_NAME(UTF8_STRING) = "Retenza"' not in properties:
        fail("janela: the window's name is not Retenza: " + properties)
    if '"%s"' % os.path.realpath(GAME) not in properties.split("WM_NAME", 2)[-1]:
        fail("janela: the window's title is not the program's path: " + properties)
    subprocess.run(["xdotool", "windowfocus", "--sync", window[0]], timeout=10)
    d.expect(esc(LEVEL), cursor=len(LEVEL) + 2, what="the level question in the window")
    time.sleep(THINK)
    d.send("KEY_ESCAPE")
    ended(game, 0, "janela")
    d.released(RELEASED, "the display given back")


try:
    {"janela": case_janela, "jogo": case_jogo, "erro": case_erro, "saidas": case_saidas, "linha": case_linha,
     "sem_brltty": case_sem_brltty}[CASE]()
finally:
    end_started()
print("PASS")
