# Shared by the installation checks: a WAV file that holds sound.

# com_som FILE SECONDS: FILE is a WAV of at least SECONDS that is not silent.
com_som() {
  local len rms
  len=$(soxi -D "$1" 2>/dev/null) || { echo "$1: not a WAV file" >&2; return 1; }
  rms=$(sox "$1" -n stat 2>&1 | awk '/^RMS +amplitude/ { print $3 }')
  if ! awk -v l="$len" -v r="${rms:-0}" -v m="$2" 'BEGIN { exit !(l >= m && r > 0.003) }'; then
    echo "$1: ${len}s, RMS amplitude ${rms:-?}: expected sound of at least ${2}s" >&2
    return 1
  fi
}

# duracao FILE: the WAV file's length in seconds.
duracao() { soxi -D "$1"; }

# Fails the check with a message.
falha() {
  echo "FAIL: $*" >&2
  exit 1
}
