// Brazilian written forms in words, before either voice reads a text: what a
// fixed table of words cannot say. Numbers that agree with the noun after
// them ("200 pessoas"), money (R$ 3,50, US$ 2,5 mil), times (15h30, 7:30),
// dates (21/04/2025, 2024-12-25), units after a number (10 km, 25 °C, 50%),
// fractions and ranges (3/4, 10-20), groups of digits (telephones, CEP),
// numbers with thousands points, ordinals (100º), Roman numerals in context
// (D. Pedro II, século XXI), a full stop between two sentences with no blank
// after it, e-mail and web addresses, typographic quotes and dashes. The
// words come from the data file dados/formas.txt, built into the library.
//
// Plain abbreviations are each voice's own table: the voice tells the module
// its lookup, and whether the module writes their expansions (the diphone
// voice) or leaves them for the voice (the Orvia voice, whose abbreviation
// file decides). A number no form takes stays digits, for the voice's own
// number reader.
//
// Text in and out is Windows-1252.
#pragma once

#include <string>
#include <string_view>

struct WrittenFormsVoice {
  // The voice's expansion of a word written with a full stop after it ("Sr"
  // of "Sr."); "" when the voice has none. Null: no abbreviations.
  std::string (*abbreviation)(std::string_view word) = nullptr;
  // True: the expansion is written in the text, the full stop used up.
  // False: the word and its stop are left as written, for the voice.
  bool writesAbbreviations = false;
};

std::string expandWrittenForms(std::string_view text, const WrittenFormsVoice &voice = {});

// Whether the word, written with a full stop, is a title before a name that
// the forms write out ("D" of "D. Pedro"): the stop ends no sentence.
bool isWrittenFormsTitle(std::string_view word);
