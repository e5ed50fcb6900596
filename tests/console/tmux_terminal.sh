#!/usr/bin/env bash
# The game on a real terminal emulator: tmux runs retenza with the terminal
# display in a pane of a private tmux server, keys are typed with send-keys
# and the pane is read back with capture-pane. Sound goes to a private
# PulseAudio null sink.
#
#   game     80 x 25, no desktop, no option: the terminal is chosen by
#            itself. Three games (level 1, a wrong key, "s", and at the
#            third "n"), so that the screen scrolls. The pane shows the same 25
#            rows as the headless screen of the same seeded game, the exit
#            status is 0, and the terminal is back in its modes (echo,
#            canonical input). Without a desktop or a terminal the game
#            says so and ends with status 1.
#   narrow   40 x 25 and 20 x 8 panes (--terminal), and an 80 x 25 pane
#            made 30 x 10 while the level is asked: at every key the game
#            waits for, the cursor is inside the pane and its row shows the
#            part of the screen row that holds the cursor.
#   suspend  the game in an interactive dash (job control, and no terminal
#            modes of its own), stopped by kill -TSTP while it waits for
#            the level: the terminal is back in its modes with the cursor
#            shown while the job is stopped; after fg the whole screen is
#            drawn again and the keys are read. Ctrl+Z typed at the game is
#            a key, as in the window: it does not stop the game.
#   fala     kalevo-fala speaking a long text to the sound card, with its
#            keys from the terminal: a key stops it, the terminal's text is
#            left as it was (no screen is drawn) and its modes come back.
#            So too after SIGQUIT (a core's status), and while it is
#            stopped by SIGTSTP; after SIGCONT a key stops it again.
#   braille  Braille chord input asked for by the settings, then by
#            Ctrl+Alt+F11: each time a box says (on the screen and on
#            stderr) that it cannot work here; Enter or Escape closes it and
#            the game goes on.
#   signals  SIGTERM, SIGHUP, SIGINT and Ctrl+C (the break key) while the
#            title prompt plays: the program ends with the quit status 255,
#            the final screen stays above the cursor and the terminal is
#            back in its modes. So too with Alt+F4 (status 0), after
#            SIGQUIT and after a crash (SIGSEGV), each with its own status.
#
# Usage: tmux_terminal.sh BUILD_DIR game|narrow|signals|braille|suspend|fala
# Exit 77 (skipped) when tmux or PulseAudio is not installed.
set -u

build=$(cd "${1:?usage: tmux_terminal.sh BUILD_DIR game|narrow|signals}" && pwd)
mode=${2:?usage: tmux_terminal.sh BUILD_DIR game|narrow|signals}
game="$build/bin/retenza"
source "$(dirname "$0")/../../scripts/sessao.sh"
need_or_skip tmux pulseaudio pactl
[ -x "$game" ] || { echo "FAIL: no game at $game"; exit 1; }
[ -f "$build/etc/KALEVO.INI" ] || { echo "FAIL: no configuration at $build/etc/KALEVO.INI"; exit 1; }

tm() { tmux -S "$work/tmux.sock" -f /dev/null "$@"; }
# A server just killed may still hold its socket for a moment on a busy
# machine: a new session is tried again for up to 10 s.
new_session() {
  for _ in $(seq 100); do
    tm new-session "$@" 2>"$work/tmux.err" && return 0
    sleep 0.1
  done
  cat "$work/tmux.err"
  return 1
}
at_exit 'tm kill-server 2>/dev/null'

fail() {
  echo "FAIL: $*"
  for f in pane.txt expected.txt game.err stty.txt; do
    [ -s "$work/$f" ] && { echo "--- $f"; cat "$work/$f"; }
  done
  exit 1
}

start_sound_server || exit 1
# No desktop: the game must find the terminal by itself.
unset DISPLAY WAYLAND_DISPLAY KALEVO_DISPLAY
export LANG=C.UTF-8 KALEVO_AUDIO=sdl SDL_AUDIODRIVER=pulseaudio KALEVO_SEED=4242

# Without recordings every prompt takes only the game's own pauses; the
# signals are sent while a real recording plays.
mkdir -p "$work/sys" "$work/sons"
if [ "$mode" = signals ]; then
  cp "$build/etc/KALEVO.INI" "$work/sys/KALEVO.INI"
else
  sed -e "s|^DIRRETENZA=.*|DIRRETENZA=$work/sons|" -e "s|^dirLetras=.*|dirLetras=$work/sons|" \
    "$build/etc/KALEVO.INI" >"$work/sys/KALEVO.INI"
fi
export KALEVO_SYSDIR="$work/sys"

# start_pane WIDTH HEIGHT ARGS...: the game in a new pane (the server's only
# one); it writes its pid, then its status and the terminal's modes after it.
start_pane() {
  local width=$1 height=$2
  shift 2
  tm kill-server 2>/dev/null
  rm -f "$work/pid" "$work/status" "$work/stty.txt" "$work/flags.txt" "$work/sounds.txt"
  cat >"$work/run.sh" <<EOF
cd "$work"
ulimit -c 0
echo "${banner:-}"
sh -c 'echo \$\$ > pid; exec "\$@"' sh "${program:-$game}" "\$@" 2>game.err
echo \$? > status
sed -n 's/^flags:[[:space:]]*//p' /proc/\$\$/fdinfo/0 > flags.txt
stty -a > stty.txt
exec sleep 600
EOF
  new_session -d -x "$width" -y "$height" "env KALEVO_SOUND_LOG=$work/sounds.txt sh $work/run.sh $*" ||
    fail "tmux did not start"
  local size
  size=$(tm display -p '#{pane_width}x#{pane_height}')
  [ "$size" = "${width}x${height}" ] || fail "the pane is $size, not ${width}x${height}"
}

pane_value() { tm display -p "#{$1}"; }

# shell_pane PROGRAM ARGS...: the program started from an interactive dash
# (job control, and no terminal modes of its own: what the terminal is in is
# what the program left) in a new 80 x 25 pane; it writes its pid. After it
# ends, finish_shell_pane takes its status and the terminal's modes.
shell_pane() {
  tm kill-server 2>/dev/null
  rm -f "$work/pid" "$work/status" "$work/stty.txt" "$work/flags.txt" "$work/sounds.txt"
  { echo 'echo $$ > pid'; printf 'exec'; printf ' %q' "$@"; echo ' 2>game.err'; } >"$work/job.sh"
  new_session -d -x 80 -y 25 -c "$work" "env PS1='$ ' KALEVO_SOUND_LOG=$work/sounds.txt dash -i" ||
    fail "tmux did not start"
  tm send-keys -l 'sh job.sh'
  tm send-keys Enter
}

finish_shell_pane() {
  local pid=$1
  for _ in $(seq 100); do
    [ -d "/proc/$pid" ] || break
    sleep 0.1
  done
  [ -d "/proc/$pid" ] && fail "the program did not end"
  tm send-keys -l 'echo $? > status; sed -n "s/^flags:[[:space:]]*//p" /proc/$$/fdinfo/0 > flags.txt; stty -a > stty.txt'
  tm send-keys Enter
  wait_for_status
}

# suspend_job PID: kill -TSTP, as the shell's Ctrl+Z; the job must stop with
# the terminal in the shell's modes and the cursor shown. Then fg.
suspend_job() {
  local pid=$1
  kill -TSTP "$pid"
  for _ in $(seq 100); do
    [ "$(process_state "$pid")" = T ] && tm capture-pane -p | grep -q Stopped && break
    sleep 0.1
  done
  tm capture-pane -p >"$work/pane.txt"
  [ "$(process_state "$pid")" = T ] || fail "kill -TSTP did not stop the program"
  grep -q Stopped "$work/pane.txt" || fail "the shell did not report the stopped job"
  pane_modes
  sed -n 's/^flags:[[:space:]]*//p' "/proc/$pid/fdinfo/0" >"$work/flags.txt"
  check_modes
  [ "$(pane_value cursor_flag)" = 1 ] || fail "the cursor was left hidden while the program is stopped"
  tm send-keys -l fg
  tm send-keys Enter
}

# Until the pane's terminal is raw again (keys one at a time, no echo).
wait_for_raw_keys() {
  for _ in $(seq 100); do
    pane_modes
    grep -Eq '(^| )-icanon( |;|$)' "$work/stty.txt" && grep -Eq '(^| )-echo( |;|$)' "$work/stty.txt" && return 0
    sleep 0.1
  done
  fail "$1: the keys are not read again: $(cat "$work/stty.txt")"
}

# Waits (up to 30 s) until the game has started the prompt NAME (COUNT
# times) and then waits for a key (the cursor is visible only then).
wait_for_key_wait() {
  local name=$1 count=${2:-1} started
  for _ in $(seq 300); do
    if [ -s "$work/status" ]; then
      tm capture-pane -p >"$work/pane.txt"
      fail "the game ended while waiting after $name"
    fi
    started=$(grep -c "$name" "$work/sounds.txt" 2>/dev/null)
    if [ "${started:-0}" -ge "$count" ] && [ "$(pane_value cursor_flag)" = 1 ]; then
      return 0
    fi
    sleep 0.1
  done
  tm capture-pane -p >"$work/pane.txt"
  fail "the game did not wait for a key after $name"
}

wait_for_status() {
  for _ in $(seq "${1:-300}"); do
    [ -s "$work/status" ] && [ -s "$work/stty.txt" ] && return 0
    sleep 0.1
  done
  tm capture-pane -p >"$work/pane.txt"
  fail "the game did not end"
}

# The modes of the pane's terminal now, whoever holds it.
pane_modes() { stty -a -F "$(pane_value pane_tty)" >"$work/stty.txt" || fail "stty cannot read the pane's terminal"; }

# The state letter of /proc/PID/stat (T: stopped).
process_state() { sed 's/.*) \(.\).*/\1/' "/proc/$1/stat" 2>/dev/null; }

check_modes() {
  grep -Eq '(^| )icanon( |;|$)' "$work/stty.txt" || fail "canonical input was not restored"
  grep -Eq '(^| )echo( |;|$)' "$work/stty.txt" || fail "echo was not restored"
  # O_NONBLOCK (04000) on the shell's input would fail its next read.
  [ $(( 0$(cat "$work/flags.txt") & 04000 )) -eq 0 ] || fail "the terminal's input was left non-blocking"
}

# The three answers of game number N (1 when not given), each typed once
# the game waits for it: the level, a wrong key, ANSWER (n when not given)
# to the play-again question. CHECK is given the text of the cursor's row
# up to the cursor.
play_level_one() {
  local check=${1:-:} n=${2:-1} answer=${3:-n}
  wait_for_key_wait RZNIVEL "$n"
  "$check" "Escolha seu nivel de 1 a 9: "
  tm send-keys 1
  # The chime is heard twice a turn.
  wait_for_key_wait RZPLIM $((2 * n))
  "$check" ""
  # Level 1 draws vowels only: "z" is always wrong.
  tm send-keys z
  wait_for_key_wait RZDENOVO "$n"
  "$check" "Quer jogar de novo (s/n) ? "
  tm send-keys "$answer"
}

case $mode in
  game)
    # Neither a desktop nor a terminal: one sentence and status 1; the
    # terminal asked for where there is none, and a wrong option, too.
    "$game" </dev/null >/dev/null 2>"$work/none.err"
    [ $? = 1 ] && grep -q "No display is available" "$work/none.err" || fail "no message without a display"
    "$game" --terminal </dev/null >/dev/null 2>"$work/none.err"
    [ $? = 1 ] && grep -q "terminal display could not start" "$work/none.err" || fail "no message without a terminal"
    "$game" --sem-isso >/dev/null 2>&1
    [ $? = 2 ] || fail "an unknown option was not refused"
    # Three games: the screen scrolls.
    printf 'type 1\ntype z\ntype s\ntype 1\ntype z\ntype s\ntype 1\ntype z\ntype n\n' >"$work/keys"
    KALEVO_DISPLAY=headless KALEVO_AUDIO=null KALEVO_INPUT="$work/keys" KALEVO_SCREEN="$work/expected.txt" \
      "$game" >/dev/null 2>"$work/headless.err" || fail "the headless game failed: $(cat "$work/headless.err")"
    [ "$(wc -l <"$work/expected.txt")" -eq 25 ] || fail "the headless screen has not 25 rows"
    start_pane 80 25
    play_level_one : 1 s
    play_level_one : 2 s
    play_level_one : 3 n
    wait_for_status
    [ "$(cat "$work/status")" = 0 ] || fail "exit status $(cat "$work/status"), expected 0"
    check_modes
    # The cursor went to the line below the screen, scrolling it up by one.
    tm capture-pane -p -S -1 -E 23 >"$work/pane.txt"
    diff -u "$work/expected.txt" "$work/pane.txt" || fail "the terminal does not show the game's screen"
    head -n1 "$work/expected.txt" | grep -q "^Pasta" && fail "the screen did not scroll"
    ;;
  narrow)
    for size in 40x25 20x8 80x25:30x10; do
      start_size=${size%:*} size=${size#*:}
      width=${size%x*} height=${size#*x}
      # The pane's row at the cursor must be the piece of TEXT (the screen
      # row) from the page of columns that holds the cursor.
      check_cursor_row() {
        local text=$1 x y shown page want problem
        page=$(( (${#text} / width) * width ))
        [ "$page" -gt $((80 - width)) ] && page=$((80 - width))
        want=$(printf '%s' "${text:$page:$width}" | sed 's/ *$//')
        # The game waits, so the pane settles; a repaint may still be on its way.
        for _ in $(seq 50); do
          x=$(pane_value cursor_x) y=$(pane_value cursor_y)
          shown=$(tm capture-pane -p -S "$y" -E "$y" | sed 's/ *$//')
          if [ "$x" -ge "$width" ] || [ "$y" -ge "$height" ]; then
            problem="the cursor ($x, $y) is outside the pane"
          elif [ "$shown" != "$want" ]; then
            problem="the cursor's row shows \"$shown\", not \"$want\""
          elif [ "$x" -ne $(( ${#text} - page )) ]; then
            problem="the cursor is at column $x, not $(( ${#text} - page ))"
          else
            return 0
          fi
          sleep 0.1
        done
        tm capture-pane -p >"$work/pane.txt"
        fail "$size: $problem"
      }
      start_pane "${start_size%x*}" "${start_size#*x}" --terminal
      if [ "$start_size" != "$size" ]; then
        # The window shrinks while the game waits: the screen is drawn anew.
        wait_for_key_wait RZNIVEL
        tm resize-window -x "$width" -y "$height"
      fi
      play_level_one check_cursor_row
      wait_for_status
      [ "$(cat "$work/status")" = 0 ] || fail "$size: exit status $(cat "$work/status"), expected 0"
      check_modes
      echo "ok   $size"
    done
    ;;
  signals)
    export KALEVO_DISPLAY=terminal
    for signal in TERM HUP INT QUIT SEGV CTRL-C ALT-F4; do
      start_pane 80 25
      for _ in $(seq 300); do
        grep -q 'RZINIC' "$work/sounds.txt" 2>/dev/null && break
        [ -s "$work/status" ] && fail "$signal: the game ended before its title prompt"
        sleep 0.1
      done
      grep -q 'RZINIC' "$work/sounds.txt" 2>/dev/null || fail "$signal: the title prompt did not start"
      case $signal in
        CTRL-C) tm send-keys C-c ;;
        ALT-F4) tm send-keys M-F4 ;;
        *) kill -"$signal" "$(cat "$work/pid")" ;;
      esac
      wait_for_status 50
      status=$(cat "$work/status")
      if [ "$signal" = SEGV ] || [ "$signal" = QUIT ]; then
        [ "$status" != 0 ] && [ "$status" != 255 ] || fail "SIG$signal: exit status $status, expected a crash's"
      elif [ "$signal" = ALT-F4 ]; then
        [ "$status" = 0 ] || fail "Alt+F4: exit status $status, expected 0"
      else
        [ "$status" = 255 ] || fail "$signal: exit status $status, expected 255"
      fi
      check_modes
      # The screen moved up by the line the cursor went down to.
      tm capture-pane -p -S -1 -E 23 >"$work/pane.txt"
      [ "$(head -n1 "$work/pane.txt")" = "JOGO DE MEMORIA ZEK" ] || fail "$signal: the final screen was not left"
      [ "$(pane_value cursor_y),$(pane_value cursor_x)" = 24,0 ] || fail "$signal: the cursor is not below the screen"
      [ "$(pane_value cursor_flag)" = 1 ] || fail "$signal: the cursor was left hidden"
      echo "ok   $signal"
    done
    ;;
  braille)
    sed -i 's/^\[BRAILLE\]/[BRAILLE]\nMODO=1/' "$work/sys/KALEVO.INI"
    refusal="O modo Braille"
    # wait_for_box TEXT: until the pane shows TEXT with the cursor hidden.
    wait_for_box() {
      for _ in $(seq 300); do
        [ -s "$work/status" ] && fail "the game ended before the box"
        if [ "$(pane_value cursor_flag)" = 0 ] && tm capture-pane -p | grep -qF -- "$1"; then return 0; fi
        sleep 0.1
      done
      tm capture-pane -p >"$work/pane.txt"
      fail "no box saying \"$1\""
    }
    start_pane 80 25 --terminal
    wait_for_box "$refusal"
    tm send-keys Enter
    wait_for_key_wait RZNIVEL
    tm capture-pane -p >"$work/pane.txt"
    grep -qF "$refusal" "$work/pane.txt" && fail "the box stayed after Enter"
    grep -qF "Escolha seu nivel de 1 a 9:" "$work/pane.txt" || fail "the level question is not shown again"
    tm send-keys C-M-F11
    wait_for_box "$refusal"
    tm send-keys Escape
    wait_for_key_wait RZNIVEL
    tm capture-pane -p | grep -qF "$refusal" && fail "the box stayed after Escape"
    tm send-keys Escape
    wait_for_status
    [ "$(cat "$work/status")" = 0 ] || fail "exit status $(cat "$work/status"), expected 0"
    [ "$(grep -c "$refusal" "$work/game.err")" -eq 2 ] || fail "the refusal was not written twice on stderr"
    check_modes
    ;;
  suspend)
    shell_pane "$game" --terminal
    wait_for_key_wait RZNIVEL
    pid=$(cat "$work/pid")
    tm send-keys C-z
    sleep 0.5
    [ "$(process_state "$pid")" = S ] || fail "Ctrl+Z typed at the game stopped it"
    suspend_job "$pid"
    for _ in $(seq 100); do
      tm capture-pane -p >"$work/pane.txt"
      if [ "$(process_state "$pid")" = S ] && ! grep -q Stopped "$work/pane.txt" &&
        grep -qF "Escolha seu nivel de 1 a 9:" "$work/pane.txt" && [ "$(pane_value cursor_flag)" = 1 ]; then
        break
      fi
      sleep 0.1
    done
    grep -q Stopped "$work/pane.txt" && fail "the screen was not drawn again after fg"
    grep -qF "Escolha seu nivel de 1 a 9:" "$work/pane.txt" || fail "the level question is not shown after fg"
    wait_for_raw_keys "after fg"
    tm send-keys 1
    wait_for_key_wait RZPLIM 2
    tm send-keys z
    wait_for_key_wait RZDENOVO
    tm send-keys n
    finish_shell_pane "$pid"
    [ "$(cat "$work/status")" = 0 ] || fail "exit status $(cat "$work/status"), expected 0"
    check_modes
    ;;
  fala)
    program="$build/bin/kalevo-fala" banner="kalevo-fala começa"
    text=$(for _ in $(seq 40); do printf 'Um texto longo, para ser interrompido por uma tecla. '; done)
    for how in key QUIT TSTP; do
      # A stop needs a shell with job control: the pane's own shell has
      # none, and the kernel refuses to stop its orphaned process group.
      if [ "$how" = TSTP ]; then shell_pane "$program" "$text"; else start_pane 80 25 "'$text'"; fi
      for _ in $(seq 300); do
        [ -s "$work/sounds.txt" ] && break
        [ -s "$work/status" ] && fail "$how: kalevo-fala ended before speaking: $(cat "$work/game.err")"
        sleep 0.1
      done
      [ -s "$work/sounds.txt" ] || fail "$how: kalevo-fala did not start speaking"
      pid=$(cat "$work/pid")
      expected=0
      case $how in
        key)
          # Typed before the terminal is raw, the key would wait for an Enter.
          wait_for_raw_keys "before the key"
          tm send-keys x
          wait_for_status
          ;;
        QUIT)
          kill -QUIT "$pid"
          expected=131
          wait_for_status
          ;;
        TSTP)
          wait_for_raw_keys "before the stop"
          suspend_job "$pid"
          wait_for_raw_keys "after fg"
          tm send-keys x
          finish_shell_pane "$pid"
          ;;
      esac
      [ "$(cat "$work/status")" = $expected ] ||
        fail "$how: exit status $(cat "$work/status"), expected $expected: $(cat "$work/game.err")"
      check_modes
      if [ "$how" != TSTP ]; then
        tm capture-pane -p >"$work/pane.txt"
        [ "$(head -n1 "$work/pane.txt")" = "$banner" ] || fail "$how: the terminal's text was not left as it was"
      fi
      echo "ok   $how"
    done
    ;;
  *)
    echo "unknown mode $mode"
    exit 2
    ;;
esac
echo "PASS"
exit 0
