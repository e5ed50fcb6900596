#!/usr/bin/env bash
# Runs the sound benchmarks in a private session (Xvfb, PulseAudio null sink):
# key to first sample (200 keys) and process start to the title's first
# sample (20 starts in each display: window, terminal, headless).
# Usage: bench/audio_bench.sh BUILD_DIR
set -eu
build=$(cd "${1:?usage: audio_bench.sh BUILD_DIR}" && pwd)
source "$(dirname "$0")/../scripts/sessao.sh"
need pulseaudio pactl Xvfb
start_sound_server
start_x_server
# A user's terminal speaks UTF-8.
choose_sound_device
export LANG=C.UTF-8 KALEVO_DISPLAY=sdl KALEVO_SYSDIR="$build/etc"
"$build/bin/bench_latency" >/dev/null
"$build/bin/bench_startup"
