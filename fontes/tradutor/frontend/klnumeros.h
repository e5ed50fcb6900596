// Numbers spoken from recorded number words: the words of a number
// (klextenso) are played from their recordings in the letters directory,
// joined into one wave image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "klextenso.h"

// Room for samples in the number words' image; longer speech is played in parts.
constexpr size_t NUMBER_SAMPLE_CAPACITY = 30000;

// Speaks the words from their recordings as one continuous sound and returns
// when it has been heard. With feminine set, a last word um or dois is said
// uma or duas.
void speakNumberWords(std::string_view words, bool feminine);

// Writes the 44-byte header of a wave image of dataLength bytes of 8-bit mono
// samples at 11025 per second.
void writeWaveHeader(uint8_t *header, uint32_t dataLength);
