// The sound card through the PulseAudio server itself (or PipeWire's server
// of the same protocol), the default where one answers.
//
// One playback stream in the data's own format, asked for a buffer of two
// periods of about PERIOD_MS, so that a key stops the sound at once. The
// server asks for a period at a time; libpulse's thread answers from the
// ring of queued blocks (klwave_ring.h) under the thread's lock, and a new
// block is handed over as it is queued when the server has room. A close
// lets what was handed over play out. A rest ends the stream (a corked one
// would still keep the server's sink running) and keeps the connection:
// the next sound opens a stream in a round trip (SDL's driver, which starts
// all afresh, now and then takes seconds to start a reopened device).
//
// A server that went away marks the output lost; the next opening connects
// afresh.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "klcodepage.h"
#include "klwave.h"
#include "klwave_device.h"
#include "klwave_ring.h"

namespace {

enum : uint32_t { PERIOD_MS = 10 };
enum : uint64_t { CONNECT_LIMIT_USEC = 2000000 };

struct PulseOutput {
  pa_threaded_mainloop *loop = nullptr;
  pa_context *context = nullptr;
  pa_stream *stream = nullptr;
  bool timedOut = false;  // the connection's deadline passed
  bool stopHooked = false;
  std::atomic<bool> lost{false};
  uintptr_t lastHandle = 0;
  BlockRing ring;  // shared with libpulse's thread
  // A char array, not a std::string: the state must stay constinit, and
  // clang does not take std::string there.
  char openFailure[256] = {};
};

constinit PulseOutput out;

void contextChanged(pa_context *context, void *) {
  pa_context_state_t state = pa_context_get_state(context);
  if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) out.lost = true;
  pa_threaded_mainloop_signal(out.loop, 0);
}

void streamChanged(pa_stream *stream, void *) {
  pa_stream_state_t state = pa_stream_get_state(stream);
  if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) out.lost = true;
  pa_threaded_mainloop_signal(out.loop, 0);
}

void deadlinePassed(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *) {
  out.timedOut = true;
  pa_threaded_mainloop_signal(out.loop, 0);
}

// The server asks for nbytes: what the blocks hold, up to that; silence
// only under the console's sound. With nothing to play nothing is written:
// the stream runs dry and waits, and the next sound goes out the moment it
// is queued, not behind silence.
void serverAsks(pa_stream *stream, size_t nbytes, void *) {
  while (nbytes >= out.ring.frameBytes) {
    size_t wanted = out.ring.mixed ? nbytes : std::min<size_t>(nbytes, ringQueuedBytes(out.ring));
    if (wanted == 0) return;
    void *buffer = nullptr;
    size_t n = wanted;
    if (pa_stream_begin_write(stream, &buffer, &n) < 0 || !buffer || n < out.ring.frameBytes) return;
    n -= n % out.ring.frameBytes;
    ringPull(out.ring, static_cast<uint8_t *>(buffer), static_cast<uint32_t>(n));
    if (pa_stream_write(stream, buffer, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
    nbytes -= n;
  }
}

// libpulse's thread must not post to a console that exit is tearing down.
void stopAtExit() {
  if (out.loop) pa_threaded_mainloop_stop(out.loop);
}

void dropStream() {
  if (!out.stream) return;
  ringReturnAll(out.ring);
  pa_stream_set_write_callback(out.stream, nullptr, nullptr);
  pa_stream_set_state_callback(out.stream, nullptr, nullptr);
  pa_stream_disconnect(out.stream);
  pa_stream_unref(out.stream);
  out.stream = nullptr;
}

// Everything goes: the next opening starts with a new connection.
void disconnect() {
  if (!out.loop) return;
  pa_threaded_mainloop_lock(out.loop);
  dropStream();
  out.ring.mixed = nullptr;
  if (out.context) {
    pa_context_set_state_callback(out.context, nullptr, nullptr);
    pa_context_disconnect(out.context);
    pa_context_unref(out.context);
    out.context = nullptr;
  }
  pa_threaded_mainloop_unlock(out.loop);
  pa_threaded_mainloop_stop(out.loop);
  pa_threaded_mainloop_free(out.loop);
  out.loop = nullptr;
  out.lost = false;
}

// Waits under the lock until done() or the deadline; false at the deadline.
template <typename Done>
bool waitUntil(Done done) {
  out.timedOut = false;
  pa_mainloop_api *api = pa_threaded_mainloop_get_api(out.loop);
  struct timeval when;
  pa_timeval_add(pa_gettimeofday(&when), CONNECT_LIMIT_USEC);
  pa_time_event *deadline = api->time_new(api, &when, deadlinePassed, nullptr);
  while (!done() && !out.timedOut) pa_threaded_mainloop_wait(out.loop);
  api->time_free(deadline);
  return !out.timedOut || done();
}

bool failed(const std::string &why) {
  std::snprintf(out.openFailure, sizeof out.openFailure, "PulseAudio: %s", why.c_str());
  return false;
}

std::string errorText(int error) { return utf8ToCp1252(pa_strerror(error)); }

// The connection to the server, made once; never starts a server.
bool connectToServer() {
  if (out.lost) disconnect();
  if (out.context) return true;
  out.loop = pa_threaded_mainloop_new();
  if (!out.loop) return failed("no memory");
  if (!out.stopHooked) out.stopHooked = std::atexit(stopAtExit) == 0;
  pa_threaded_mainloop_lock(out.loop);
  if (pa_threaded_mainloop_start(out.loop) < 0) {
    pa_threaded_mainloop_unlock(out.loop);
    pa_threaded_mainloop_free(out.loop);
    out.loop = nullptr;
    return failed("no thread");
  }
  out.context = pa_context_new(pa_threaded_mainloop_get_api(out.loop), program_invocation_short_name);
  bool ready = false;
  std::string why = "no memory";
  if (out.context) {
    pa_context_set_state_callback(out.context, contextChanged, nullptr);
    if (pa_context_connect(out.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      why = errorText(pa_context_errno(out.context));
    } else {
      auto settled = [] {
        pa_context_state_t s = pa_context_get_state(out.context);
        return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
      };
      if (!waitUntil(settled)) why = "o servidor n\xE3o respondeu";
      else if (pa_context_get_state(out.context) == PA_CONTEXT_READY) ready = true;
      else why = errorText(pa_context_errno(out.context));
    }
  }
  pa_threaded_mainloop_unlock(out.loop);
  if (ready) return true;
  out.lost = false;
  disconnect();
  return failed(why);
}

// A new stream in the format, under the lock; false with the reason kept.
bool openStream(uint32_t rate, uint16_t bits, uint16_t channels) {
  dropStream();
  pa_sample_spec spec{bits == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE, rate, static_cast<uint8_t>(channels)};
  out.stream = pa_stream_new(out.context, "fala", &spec, nullptr);
  if (!out.stream) return failed(errorText(pa_context_errno(out.context)));
  ringSetFormat(out.ring, rate, bits, channels);
  out.ring.handle = ++out.lastHandle;
  uint32_t frames = rate * PERIOD_MS / 1000;
  uint32_t period = (frames < 64 ? 64 : frames) * out.ring.frameBytes;
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = 2 * period;
  // Playing starts again with the first frame after the stream ran dry.
  attr.prebuf = out.ring.frameBytes;
  attr.minreq = period;
  attr.fragsize = static_cast<uint32_t>(-1);
  pa_stream_set_state_callback(out.stream, streamChanged, nullptr);
  pa_stream_set_write_callback(out.stream, serverAsks, nullptr);
  auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
  if (pa_stream_connect_playback(out.stream, nullptr, &attr, flags, nullptr, nullptr) < 0) {
    std::string why = errorText(pa_context_errno(out.context));
    dropStream();
    return failed(why);
  }
  auto settled = [] {
    pa_stream_state_t s = pa_stream_get_state(out.stream);
    return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
  };
  bool answered = waitUntil(settled);
  if (answered && pa_stream_get_state(out.stream) == PA_STREAM_READY) {
    return true;
  }
  std::string why = answered ? errorText(pa_context_errno(out.context)) : "o servidor n\xE3o respondeu";
  dropStream();
  return failed(why);
}

// What the server asked for and did not get is handed over at once.
void fillNow() {
  size_t room = pa_stream_writable_size(out.stream);
  if (room != static_cast<size_t>(-1) && room > 0) serverAsks(out.stream, room, nullptr);
}

void flushServer() {
  pa_operation *o = pa_stream_flush(out.stream, nullptr, nullptr);
  if (o) pa_operation_unref(o);
}

int pulseOpen(uint32_t rate, uint16_t bits, uint16_t channels, uintptr_t &handle) {
  if (!waveFormatPlayable(rate, bits, channels)) return WAVE_BAD_FORMAT;
  if (!connectToServer()) return WAVE_NO_DEVICE;
  pa_threaded_mainloop_lock(out.loop);
  bool same = out.stream && rate == out.ring.rate && bits == out.ring.bits && channels == out.ring.channels;
  bool opened = same || openStream(rate, bits, channels);
  if (opened) handle = out.ring.handle;
  pa_threaded_mainloop_unlock(out.loop);
  if (opened) return WAVE_OK;
  // A server that refuses the stream is tried afresh next time.
  disconnect();
  return WAVE_NO_DEVICE;
}

bool pulseWrite(const uint8_t *data, uint32_t length, unsigned slot) {
  if (!out.loop) return false;
  pa_threaded_mainloop_lock(out.loop);
  bool accepted = out.stream && ringPush(out.ring, data, length, slot);
  if (accepted) fillNow();
  pa_threaded_mainloop_unlock(out.loop);
  return accepted;
}

// Every block gets exactly one notice, from the server's request or a reset.
int pulseUnprepare(uintptr_t, uintptr_t) { return WAVE_OK; }

// The queued blocks come back at once, and what the server still holds of
// them is dropped: a key stops the sound at once.
void pulseReset() {
  if (!out.loop) return;
  pa_threaded_mainloop_lock(out.loop);
  ringReturnAll(out.ring);
  if (out.stream) flushServer();
  pa_threaded_mainloop_unlock(out.loop);
}

// What was handed over plays out; silence follows until the rest.
void pulseClose() {}

void pulseRest() {
  if (!out.loop) return;
  pa_threaded_mainloop_lock(out.loop);
  dropStream();
  out.ring.mixed = nullptr;
  pa_threaded_mainloop_unlock(out.loop);
}

void pulseMix(const uint8_t *samples, uint32_t length, bool loop) {
  if (!out.loop) return;
  pa_threaded_mainloop_lock(out.loop);
  if (out.stream) {
    ringMix(out.ring, samples, length, loop);
    if (out.ring.mixed) fillNow();
  } else {
    out.ring.mixed = nullptr;
  }
  pa_threaded_mainloop_unlock(out.loop);
}

bool pulseLost() { return out.lost; }

std::string pulseOpenFailure() { return out.openFailure; }

}  // namespace

bool pulseServerAnswers() { return connectToServer(); }

const WaveDevice pulseWaveDevice = {"pulse",    pulseOpen, pulseWrite, pulseUnprepare, pulseReset,
                                    pulseClose, pulseRest, pulseMix,   pulseLost,      pulseOpenFailure};
