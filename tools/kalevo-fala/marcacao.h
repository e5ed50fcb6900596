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
};

// markup: the text is SSML (markup is never said; breaks are pauses, say-as
// characters is spelled). punctuation: the signs said by name ("" every
// ASCII sign; none when absent).
std::vector<FalaSegment> segmentsOf(const std::string &utf8, bool markup, const std::optional<std::string> &punctuation);
