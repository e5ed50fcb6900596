// Any bytes as a voice file for our synthesizer, from memory and from a
// file. The loader must refuse what is inconsistent; whatever it accepts
// must then speak without reading past its samples.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_arquivo.h"
#include "mbinterno.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // As a file, read through the header's declared size first: it must come
  // to the same verdict as the image in memory, and never say nothing.
  const std::string file = fuzzFile("voz", data, size);
  int fromFile = file.empty() ? 0 : init_MBR(file.c_str());
  if (fromFile < 0) {
    char text[256];
    if (lastErrorStr_MBR(text, sizeof text) <= 0) std::abort();
  }
  if (mbrolaInitFromMemory(data, size) < 0) {
    if (!file.empty() && fromFile >= 0) std::abort();
    char text[256];
    if (lastErrorStr_MBR(text, sizeof text) <= 0) std::abort();  // a refusal always says why
    return 0;
  }
  if (!file.empty() && fromFile < 0) std::abort();
  const MbVoz *voice = mbrolaVoice();
  std::string text;
  for (size_t i = 0; i < voice->phonemes.size() && i < 6; ++i)
    text += voice->phonemes[i] + (i % 2 ? " 40 50 90\n" : " 70 0 300 100 60\n");
  text += "#\n";
  write_MBR(text.c_str());
  short buffer[4096];
  while (read_MBR(buffer, 4096) > 0) {
  }
  close_MBR();
  return 0;
}
