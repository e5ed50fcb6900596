/*
 * Builds the server's 705 audio event for a block of 16-bit samples, undoes that event's escaping,
 * and makes a short warning tone; nothing here writes or plays, so callers send the returned text
 * themselves.
 */
#include "saida_audio.h"

#include <cmath>
#include <numbers>
#include <string_view>

std::string eventoAudio(const int16_t *amostras, size_t n, uint32_t taxa) {
  std::string e = "705-bits=16\n705-num_channels=1\n705-sample_rate=" + std::to_string(taxa) +
                  "\n705-num_samples=" + std::to_string(n) + "\n705-big_endian=0\n705-AUDIO";
  e += '\0';
  e.reserve(e.size() + 2 * n + 20);
  for (size_t i = 0; i < n; ++i) {
    uint16_t s = static_cast<uint16_t>(amostras[i]);
    for (uint8_t b : {static_cast<uint8_t>(s & 0xFF), static_cast<uint8_t>(s >> 8)}) {
      // 0x0A would end the event's line early and 0x7D is the escape byte itself, so either goes
      // as 0x7D then the byte XOR 0x20: a low byte 0x0A is sent as 0x7D 0x2A.
      if (b == 0x0A || b == 0x7D) {
        e += static_cast<char>(0x7D);
        e += static_cast<char>(b ^ 0x20);
      } else {
        e += static_cast<char>(b);
      }
    }
  }
  e += "\n705 AUDIO\n";
  return e;
}

std::string desfazerEscape(std::string_view dados) {
  std::string out;
  for (size_t i = 0; i < dados.size(); ++i) {
    if (dados[i] == 0x7D && i + 1 < dados.size()) out += static_cast<char>(dados[++i] ^ 0x20);
    else out += dados[i];
  }
  return out;
}

std::vector<int16_t> tomDeAviso(uint32_t taxa, int ms) {
  size_t n = static_cast<size_t>(ms) * taxa / 1000;
  std::vector<int16_t> tom(n);
  for (size_t i = 0; i < n; ++i) {
    double envelope = std::sin(std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
    tom[i] = static_cast<int16_t>(6000 * envelope * std::sin(2 * std::numbers::pi * 880.0 * static_cast<double>(i) / taxa));
  }
  return tom;
}
