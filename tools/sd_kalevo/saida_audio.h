// The sound of a message as the server's audio events (705): 16-bit mono
// samples, escaped so that no byte of them ends a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Samples an event: the stock modules' 10 000 bytes, and a short first one
// so that the sound starts as soon as there is any.
constexpr size_t AUDIO_BLOCO = 5000;
constexpr size_t AUDIO_PRIMEIRO_BLOCO = 800;

// The whole event, from "705-bits=16" to "705 AUDIO".
std::string eventoAudio(const int16_t *amostras, size_t n, uint32_t taxa);

// Undoes the escaping of an event's data (for tests): 0x7D, then the byte
// XOR 0x20.
std::string desfazerEscape(std::string_view dados);

// A short soft tone (a capital letter, a sound icon): ms at the rate.
std::vector<int16_t> tomDeAviso(uint32_t taxa, int ms);
