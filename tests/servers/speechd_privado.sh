# Sourced by the speech-dispatcher tests: a private session in which
# speech-dispatcher runs as on a desktop, touching nothing of the machine's.
#  - PulseAudio with a null sink (its monitor null.monitor is recorded);
#  - XDG_RUNTIME_DIR private, so the default address is a private socket that
#    libspeechd starts speech-dispatcher on (autospawn);
#  - XDG_CONFIG_HOME private, with a speechd.conf that loads espeak-ng (the
#    default), espeak-ng-mbrola and our own module kalevo (sd_kalevo);
#  - eSpeak's data folder private, with our mb-kalevo1 voice, and our
#    mbrola and kalevo-fala first on PATH;
#  - a second service on its own socket, for type 54: $OUTRO_ENDERECO.
# Needs BUILD (the build folder) and a function falha MESSAGE that ends the
# test; everything lives in the session's $work (scripts/sessao.sh), and the
# services started here end with the script.

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/sessao.sh"
need speech-dispatcher spd-say pulseaudio pactl parec
MODULES=$(pkg-config --variable=modulebindir speech-dispatcher 2>/dev/null || echo /usr/lib/speech-dispatcher-modules)
for m in sd_espeak-ng sd_espeak-ng-mbrola; do
  [ -x "$MODULES/$m" ] || falha "speech-dispatcher's module $m is missing (scripts/deps.sh)"
done
KALEVO_CONF=$BUILD/share/speech-dispatcher/modules/kalevo.conf
[ -s "$KALEVO_CONF" ] || falha "no $KALEVO_CONF: configure the build"
[ -x "$BUILD/bin/kalevo-fala" ] || falha "no $BUILD/bin/kalevo-fala: build it"
[ -x "$BUILD/bin/sd_kalevo" ] || falha "no $BUILD/bin/sd_kalevo: build it"

VOICE=$BUILD/share/mbrola/kalevo1/kalevo1
source "$(dirname "${BASH_SOURCE[0]}")/../mbrola/espeak_privado.sh"
cp "$VOICE" "$work/espeak-ng-data/mbrola/kalevo1"
cp "$BUILD/share/espeak-ng-data/voices/mb/mb-kalevo1" "$work/espeak-ng-data/voices/mb/"

# The services started on demand write their pid; their modules end with them.
at_exit 'for f in "$XDG_RUNTIME_DIR"/speech-dispatcher/pid/*.pid "$work/outro.pid"; do
  [ -s "$f" ] && kill "$(cat "$f")" 2>/dev/null
done'
start_sound_server || falha "no PulseAudio"
unset DISPLAY WAYLAND_DISPLAY SPEECHD_ADDRESS SPEECHD_CMD KALEVO_DISPLAY KALEVO_AUDIO KALEVO_SOUND_LOG
export KALEVO_SYSDIR=$BUILD/etc
# libspeechd splits a voice list of thousands of lines with strstr over the
# rest of the reply; AddressSanitizer's checked strstr makes that minutes.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}intercept_strstr=0"

export XDG_CONFIG_HOME=$work/config
SPEECHD_CONF=$XDG_CONFIG_HOME/speech-dispatcher
mkdir -p "$SPEECHD_CONF/modules" "$work/speechd-log"
for c in espeak-ng.conf espeak-ng-mbrola.conf; do
  for d in /etc/speech-dispatcher/modules /usr/share/speech-dispatcher/conf/modules; do
    if [ -f "$d/$c" ]; then cp "$d/$c" "$SPEECHD_CONF/modules/"; break; fi
  done
done
cp "$KALEVO_CONF" "$SPEECHD_CONF/modules/"
cat >"$SPEECHD_CONF/speechd.conf" <<CONF
AudioOutputMethod "pulse"
DefaultLanguage "pt-BR"
LogLevel 1
LogDir "$work/speechd-log"
Timeout 30
AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"
AddModule "espeak-ng-mbrola" "sd_espeak-ng-mbrola" "espeak-ng-mbrola.conf"
AddModule "kalevo" "$BUILD/bin/sd_kalevo" "kalevo.conf"
DefaultModule "espeak-ng"
CONF

OUTRO_ENDERECO=unix_socket:$work/outro.sock
speech-dispatcher -s -t 0 -c unix_socket -S "$work/outro.sock" -C "$SPEECHD_CONF" -P "$work/outro.pid" \
  >"$work/outro.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -S "$work/outro.sock" ] && break
  sleep 0.1
done
[ -S "$work/outro.sock" ] || falha "the second speech-dispatcher did not start: $(cat "$work/outro.log")"

# Seconds of sound (10 ms frames above 1 % RMS) in a 16 kHz recording.
DURACAO_SONORA=$BUILD/tests/duracao_sonora
[ -x "$DURACAO_SONORA" ] || falha "no $DURACAO_SONORA: build it"
voiced_seconds() { "$DURACAO_SONORA" "$1" | awk '{ print $1 }'; }
