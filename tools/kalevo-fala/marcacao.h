// kalevo-fala's -m and --punct: a UTF-8 text (SSML with -m) as the runs it
// is said in, with the punctuation named when asked.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct FalaSegment {
  std::string text;  // UTF-8
  bool spelled = false;
  int pauseMs = 0;   // above 0: a pause, no text
  bool click = false;  // the click of a capital letter, no text
};

// -k: how a word that starts with a capital letter is told.
enum class CapitalSign { None, Click, Word };

// markup: the text is SSML (markup is never said; breaks are pauses, say-as
// characters is spelled). punctuation: the signs said by name ("" every
// ASCII sign; none when absent).
// capitals: a click, or the word "maiúscula", before each word that starts
// with a capital letter.
std::vector<FalaSegment> segmentsOf(const std::string &utf8, bool markup, const std::optional<std::string> &punctuation,
                                    CapitalSign capitals = CapitalSign::None);
