// Whole numbers as Portuguese words (Windows-1252), for both voices: the
// word tables, the groups of three digits with their scale words, and the
// file base of a recorded number word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The four word tables of the number words, ten entries each: units (0 is
// "zero"), teens (10-19), tens (by the tens digit; 0 and 1 unused) and
// hundreds (by the hundreds digit; 0 holds "cem", for exactly 100). The
// feminine units and hundreds ("uma", "duas", "duzentas"), when a table has
// them, are said before a feminine noun.
struct NumberWordTables {
  const char *const *units;
  const char *const *teens;
  const char *const *tens;
  const char *const *hundreds;
  const char *const *unitsFeminine = nullptr;
  const char *const *hundredsFeminine = nullptr;
};

// The tables of the recorded number words (plain letters: "tres", "cinquenta").
extern const NumberWordTables NUMBER_WORDS;

// The words of 0 to 999 999 999 999 999 with the given tables, joined the
// same way as numberToWords; "" for a larger value. Feminine, with tables
// that have the feminine words, agrees the units and the thousands with a
// feminine noun ("duas mil e duzentas"); millions and above stay masculine
// ("dois milh\xf5es"), as they are nouns themselves.
std::string wholeNumberWords(uint64_t value, const NumberWordTables &tables, bool feminine = false);

// A year: as wholeNumberWords, but without the "e" after the thousands when
// the hundreds are not round ("mil novecentos e noventa e nove", "mil e
// quinhentos", "dois mil e vinte").
std::string yearWords(uint64_t value, const NumberWordTables &tables);

// The words of a whole number: "zero", "mil " (a result may end in a scale
// word's trailing space), "um milh\xe3o duzentos e trinta e quatro mil e ...".
// Negative numbers, which callers are not meant to pass, get "menos " in front.
std::string numberToWords(int32_t number);

// The words of three digits (hundreds, tens, units): "" for 000, "cem" for
// 100, "cento e vinte e um" for 121. Anything but three digits gives "".
std::string groupToWords(std::string_view digits, const NumberWordTables &tables = NUMBER_WORDS, bool feminine = false);

// The words of group 0 (trillions) to 4 (units) of a 15-digit text, followed
// by the group's scale word and a space when it is not the units and not 000.
std::string scaledGroupWords(std::string_view digits15, int group, const NumberWordTables &tables = NUMBER_WORDS,
                             bool feminine = false);

// The recording's file base of one word: an underscore and the word with
// \xe3 as a and \xf5 as o, cut to 8 bytes; "dezessete" is "_dezeset".
std::string numberWordFileBase(std::string_view word);
