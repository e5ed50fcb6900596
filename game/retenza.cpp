/*
 * Runs the spoken sequence-memory game: a level from 1 to 9 picks a target length from
 * LEVEL_LENGTH and a mix of symbol sets, and each round adds one random symbol, shows and speaks
 * the whole sequence, erases it and reads it back key by key. runGame calls startUp once, then
 * repeats chooseLevel and playGame until the answer is not s or S. The file-level sequence and
 * level hold the current game. The splitmix64 state behind randomBelow is set from KALEVO_SEED or
 * the clock, so one seed replays the same symbols. Every prompt prints its text, if it has one,
 * and then plays the sound of the same name.
 */
#include "retenza.h"

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "klcodepage.h"
#include "klconfig.h"
#include "klcrt.h"
#include "klfala.h"
#include "kltopo.h"
#include "klpath.h"

const char GAME_VOWELS[] = "aeiou";
const char GAME_CONSONANTS[] = "bcdfghjklmnpqrstvwxyz";
const char GAME_DIGITS[] = "0123456789";
// There are 32 symbols before the terminating zero, which matches randomIndex(32).
const char GAME_PUNCTUATION[] = {',', '.', '/', '<', '>', '?', ';', '\'', ':', '"', '[',
                                 ']', '{', '}', '`', '~', '!', '@', '#', '$', '%', '^',
                                 '&', '*', '(', ')', '-', '_', '=', '+', '\\', '|', 0};
// Indexed by the level key minus '1': level '3' has to reach 15 symbols for RZOK.
const int LEVEL_LENGTH[9] = {5, 10, 15, 20, 20, 25, 20, 15, 35};

namespace {

const char *const LINE_END = "\r\n";

// Stays zero until seedRandom; startUp seeds it before any draw.
uint64_t randomState = 0;

std::string sequence;
// Holds the key as typed; chooseLevel only returns once it is '1' to '9'.
char level = 0;

// splitmix64: small, fast and well mixed; enough for a game.
uint64_t nextRandom() {
  uint64_t z = (randomState += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// A uniform byte reduced modulo n: the first (256 mod n) entries come a
// little more often, as the game has always drawn them.
unsigned randomIndex(unsigned n) { return randomBelow(256) % n; }

// Drops keys typed ahead, so an answer is a key pressed after the prompt.
void flushKeyboard() {
  while (keyPressed()) readKey();
}

void put(const char *text) { std::cout << text; }
void putChar(char c) { std::cout << c; }
void newLine() { std::cout << LINE_END; }

void prompt(const char *name) {
  // A name with no text here prints nothing and only plays its sound.
  if (std::strcmp(name, "RZINIC") == 0) {
    setTextBackground(1);
    put("JOGO DE MEMORIA ZEK");
    newLine();
    setTextBackground(0);
  } else if (std::strcmp(name, "RZNIVEL") == 0) {
    put("Escolha seu nivel de 1 a 9: ");
  } else if (std::strcmp(name, "RZERROU") == 0) {
    newLine();
    put("Tsc, tsc, tsc, tsc, tsc, errou...");
    newLine();
  } else if (std::strcmp(name, "RZOK") == 0) {
    put("***** Maravilhoso, explendido, tremendo ! *****");
    newLine();
  } else if (std::strcmp(name, "RZDENOVO") == 0) {
    put("Quer jogar de novo (s/n) ? ");
  } else if (std::strcmp(name, "RZNANANI") == 0) {
    put("Nananinanana...");
    newLine();
  } else if (std::strcmp(name, "RZERA") == 0) {
    put("Era apenas o seguinte: ");
    newLine();
  } else if (std::strcmp(name, "RZTCHAU") == 0) {
    put("Tchau.");
    newLine();
  } else if (std::strcmp(name, "RZPLIM") == 0) {
    // The chime is heard twice: once here, once by the common step below.
    delay(500);
    playSound(name);
    delay(500);
  }
  playSound(name);
}

void seedFromEnvironmentOrClock() {
  const char *seed = std::getenv("KALEVO_SEED");
  if (seed && *seed) {
    unsigned long long value = std::strtoull(seed, nullptr, 10);
    std::string digits = seed;
    // Leading zeros are stripped, keeping at least one digit, so "007" compares as "7" and "000"
    // as "0". The value printed back must equal these digits, which catches junk and values past
    // UINT64_MAX: strtoull gives 18446744073709551615 for "99999999999999999999", and that differs
    // from the digits, so the program exits with 2.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    // A mistyped seed would quietly give a game that cannot be replayed; the
    // check comes before the window opens.
    if (digits.find_first_not_of("0123456789") != std::string::npos || std::to_string(value) != digits) {
      std::fprintf(stderr, "KALEVO_SEED must be a whole number from 0 to 18446744073709551615, not \"%s\"\n", seed);
      std::exit(2);
    }
    seedRandom(value);
    return;
  }
  // With no seed, the clock's tick count seeds the game.
  seedRandom(static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
}

// Says, on the screen and on stderr, that a folder of recordings is not
// there: without it the game would be silent with no word why. The game goes
// on; what it shows is still on the screen.
void tellMissingRecordings(const std::string &what, const std::string &directory, const char *sample) {
  std::error_code error;
  // An empty directory stands for the current one; the error_code overloads report failures in
  // error instead of throwing.
  std::string path = std::filesystem::absolute(nativePath(directory.empty() ? "." : directory), error).string();
  std::string problem;
  // A missing folder and a folder without the sample recording get different words; when both are
  // there, nothing is said.
  if (!std::filesystem::is_directory(path, error)) problem = " n\xe3o encontrada: ";
  else if (!std::filesystem::exists(nativePath(directory + sample), error)) problem = " sem grava\xe7\xf5" "es: ";
  else return;
  std::string text = what + problem;
  put((text + pathInMessage(path, PathShownOn::Screen)).c_str());
  newLine();
  std::fprintf(stderr, "%s%s\n", cp1252ToUtf8(text).c_str(), pathInMessage(path, PathShownOn::Terminal).c_str());
}

void startUp() {
  seedFromEnvironmentOrClock();
  std::string soundDirectory = configValue("RETENZA", "DIRRETENZA");
  startSpeechOrEnd(0, soundDirectory);
  tellMissingRecordings("Pasta das grava\xe7\xf5" "es do jogo", speechSoundDirectory(), "RZINIC.wav");
  tellMissingRecordings("Pasta das letras", speechLettersDirectory(), "_97.wav");
  setStopOnKey(false);
  prompt("RZINIC");
}

void chooseLevel() {
  newLine();
  do {
    delay(200);
    // Waits for speech to end before the keyboard is flushed, so keys pressed while it spoke are
    // dropped.
    while (speechBusy()) {
    }
    flushKeyboard();
    prompt("RZNIVEL");
    level = static_cast<char>(readKeySpoken());
    putChar(level);
    newLine();
    if (level == 27) {
      endSpeech();
      closeConsole();
    }
    if (level < '1' || level > '9') prompt("RZNANANI");
    flushKeyboard();
  } while (level < '1' || level > '9');
}

void playGame() {
  sequence.clear();
  delay(1000);
  // level is '1' to '9' here, so the index is 0 to 8.
  size_t length = static_cast<size_t>(LEVEL_LENGTH[level - '1']);
  while (sequence.size() < length) {
    // Each round redraws the line: back to its start, cleared, then after the chime the grown
    // sequence is shown and spoken.
    putChar('\r');
    clearToLineEnd();
    flushKeyboard();
    sequence += nextSymbol(level);
    prompt("RZPLIM");
    for (char symbol : sequence) {
      putChar(symbol);
      speakChar(static_cast<uint8_t>(symbol));
    }
    flushKeyboard();
    delay(500);
    // Erases each shown symbol with backspace, space, backspace, so the player answers from
    // memory.
    for (size_t i = 0; i < sequence.size(); ++i) put("\b \b");
    for (char symbol : sequence) {
      uint8_t key = readKeySpoken();
      // Keys below 20 are still compared but not echoed.
      if (key >= 20) putChar(static_cast<char>(key));
      // The first wrong key ends the round: the sequence is spoken and shown again, and playGame
      // returns without RZOK.
      if (key != static_cast<uint8_t>(symbol)) {
        newLine();
        prompt("RZERROU");
        prompt("RZERA");
        for (char shown : sequence) {
          speakChar(static_cast<uint8_t>(shown));
          putChar(shown);
        }
        newLine();
        return;
      }
    }
  }
  newLine();
  prompt("RZOK");
}

}  // namespace

void seedRandom(uint64_t seed) { randomState = seed; }

// An n of 0 or 1 returns 0 without drawing.
unsigned randomBelow(unsigned n) {
  if (n <= 1) return 0;
  // Rejection keeps R(n) exactly uniform.
  uint64_t limit = UINT64_MAX - UINT64_MAX % n;
  uint64_t r;
  do {
    r = nextRandom();
  } while (r >= limit);
  return static_cast<unsigned>(r % n);
}

char nextSymbol(char levelKey) {
  // Each lambda draws from its set through randomIndex's reduced byte, while the choice between
  // sets goes through randomBelow.
  auto vowel = [] { return GAME_VOWELS[randomIndex(5)]; };
  auto digit = [] { return GAME_DIGITS[randomIndex(10)]; };
  auto consonant = [] { return GAME_CONSONANTS[randomIndex(21)]; };
  auto punctuation = [] { return GAME_PUNCTUATION[randomIndex(32)]; };
  switch (levelKey) {
    case '1': return vowel();
    case '2': return digit();
    case '3': return randomBelow(2) == 0 ? vowel() : digit();
    case '4': return randomBelow(2) == 0 ? vowel() : consonant();
    case '5': return randomBelow(2) == 0 ? digit() : consonant();
    case '6': {
      unsigned c = randomBelow(3);
      return c == 0 ? vowel() : c == 1 ? digit() : consonant();
    }
    case '7': return randomBelow(2) == 0 ? digit() : punctuation();
    case '8': return randomBelow(2) == 0 ? vowel() : punctuation();
    case '9':
      switch (randomBelow(4)) {
        case 0: return vowel();
        case 1: return consonant();
        case 2: return GAME_DIGITS[randomIndex(9)];  // '0' to '8' only
        default: return punctuation();
      }
    // Any other key gives a space.
    default: return ' ';
  }
}

void runGame() {
  startUp();
  for (;;) {
    chooseLevel();
    playGame();
    newLine();
    prompt("RZDENOVO");
    flushKeyboard();
    uint8_t answer = readKeySpoken();
    // Only keys above 20 are echoed.
    if (answer > 20) {
      putChar(static_cast<char>(answer));
      newLine();
    }
    // Lower case is folded to upper, so s and S both play again; any other key ends the game.
    if (answer >= 'a' && answer <= 'z') answer = static_cast<uint8_t>(answer - 32);
    if (answer != 'S') break;
  }
  prompt("RZTCHAU");
  endSpeech();
  closeConsole();
}
