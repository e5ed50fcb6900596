// The servers a build does without (the web build: no eSpeak NG, no
// speech-dispatcher in a page): they never start, and say so; speech then
// goes on in the diphone voice, as when a server is missing.
#include <string>
#include <string_view>
#include <vector>

#include "klservidor.h"

namespace {

bool neverStarts(int, int, int, const std::string &) { return false; }
void nothing() {}
void speakNothing(std::string_view) {}
bool neverBusy(int) { return false; }
std::string absent() { return "servidor ausente nesta vers\xE3o"; }

}  // namespace

const SpeechServer espeakSpeechServer = {
    .name = "eSpeak NG", .type = 4, .start = neverStarts, .close = nothing, .speak = speakNothing,
    .busy = neverBusy, .stop = nothing, .errorText = absent, .lost = nullptr, .takeUnspoken = nullptr,
};
const SpeechServer speechdSpeechServer = {
    .name = "speech-dispatcher", .type = 5, .start = neverStarts, .close = nothing, .speak = speakNothing,
    .busy = neverBusy, .stop = nothing, .errorText = absent, .lost = nullptr, .takeUnspoken = nullptr,
};
const SpeechServer speechdConfiguredSpeechServer = {
    .name = "speech-dispatcher", .type = 54, .start = neverStarts, .close = nothing, .speak = speakNothing,
    .busy = neverBusy, .stop = nothing, .errorText = absent, .lost = nullptr, .takeUnspoken = nullptr,
};
