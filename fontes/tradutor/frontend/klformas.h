// Brazilian written forms in words, before a voice reads a text: the
// abbreviations (Sr., Dra., Prof.), money (R$ 3,50, US$ 20, 10 EUR sign),
// times (15h30), dates (21/04/2025), percentages (50%), ordinals (1º, 2ª),
// e-mail and web addresses, typographic quotes and dashes. The words come
// from the data file dados/formas.txt, built into the library; numbers stay
// digits, for each voice's own number reader.
//
// Text in and out is Windows-1252.
#pragma once

#include <string>
#include <string_view>

std::string expandWrittenForms(std::string_view text);
