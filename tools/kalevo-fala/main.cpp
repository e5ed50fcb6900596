// kalevo-fala: speaks a text with the speech library, as the game's
// configuration sets it up. The text comes from the arguments, a file or
// standard input, in UTF-8 or Windows-1252.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <sstream>
#include <cmath>
#include <cctype>

#include "klguarda.h"
#include "klformas.h"
#include "klcodepage.h"
#include "klcrt.h"
#include "klcrt_terminal.h"
#include "kldifone.h"
#include "klfala.h"
#include "kltopo.h"
#include "klconfig.h"
#include "klpath.h"
#include "klservidores.h"
#include "klwavfile.h"
#include "klformas.h"
#include "kltexto.h"
#include "klwave_device.h"
#include "uttsCadeia.h"
#include "uttsOrvia.h"
#include "uttsPreproc.h"
#include "uttsProsodia.h"
#include "klopcoes.h"
#include "opcoes.h"
#include "mbligacao.h"
#include "pieces.h"
#include "marcacao.h"
#include "fonemas.h"

namespace {

const char *pieceName(TextPieceKind kind) {
  switch (kind) {
    case TextPieceKind::Words: return "palavras";
    case TextPieceKind::Number: return "numero";
    case TextPieceKind::Zero: return "zero";
    case TextPieceKind::Minus: return "menos";
    case TextPieceKind::Char: return "sinal";
    case TextPieceKind::Pause: return "pausa";
    case TextPieceKind::Click: return "clique";
  }
  return "?";
}

void put(FILE *file, std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), file); }

// -x: one line a piece: what it is, the piece of text, what would be heard.
void printPiece(TextPieceKind kind, std::string_view piece, std::string_view heard) {
  if (kind == TextPieceKind::Words && heard.empty()) return;  // blanks between pieces
  std::string line = std::string(pieceName(kind)) + '\t' + cp1252ToUtf8(piece) + '\t' + cp1252ToUtf8(heard) + '\n';
  put(stdout, line);
}

// A file named in a message, as the terminal shows it.
std::string shown(const std::string &path) { return pathInMessage(path, PathShownOn::Terminal); }

// A failure said on stderr, naming what failed (already in the terminal's
// character set, see shown) and why (Windows-1252); the exit status is 1.
int failure(const std::string &what, const std::string &cp1252Reason) {
  std::string line = toTerminal("kalevo-fala: ") + what + toTerminal(": " + cp1252Reason + "\n");
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return 1;
}

int outputFailure() { return standardOutputFailed("kalevo-fala"); }

// -w: the file the user asked for, not the capture device behind it.
int waveFileFailure(const std::string &waveName, int error) {
  return failure(waveName, "n\xe3o foi poss\xedvel gravar o arquivo WAV (" + errorReason(error) + ")");
}

int readFailure(const std::string &name, int error) {
  if (error == EISDIR) return failure(name, "\xe9 uma pasta, n\xe3o um arquivo de texto");
  return failure(name, "n\xe3o foi poss\xedvel ler o arquivo (" + errorReason(error) + ")");
}

// Each run of the front end is an utterance of its own, framed by an
// opening (the start token, its silence) and a closing (the final silence).
// Pieces cut at sentence ends join into the one utterance the whole text
// makes: the opening of each piece but the first and the closing of each
// piece but the last are left out. In the lists of groups (phonemes, lines)
// the opening is the first group and the closing what follows the last
// group's empty line; in the others the opening is the start token alone.
struct JoinedStage {
  const char *title;
  FILE *file;  // --stages: all but the first stage wait in a temporary file
  StringList closing;  // the last piece's, written when no piece follows
  bool started = false;
};

bool writeLines(FILE *file, const StringList &list, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    put(file, cp1252ToUtf8(list[i]));
    std::fputc('\n', file);
  }
  return !std::ferror(file);
}

bool joinPiece(JoinedStage &stage, const StringList &list) {
  size_t firstEmpty = list.size(), lastEmpty = list.size();
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].empty()) lastEmpty = i, firstEmpty = firstEmpty == list.size() ? i : firstEmpty;
  bool grouped = firstEmpty < list.size();
  size_t from = !stage.started ? 0 : grouped ? firstEmpty + 1 : (list.empty() ? 0 : 1);
  size_t to = grouped ? lastEmpty + 1 : list.size();
  if (to < from) to = from;
  stage.started = true;
  stage.closing.assign(list.begin() + static_cast<long>(to), list.end());
  return writeLines(stage.file, list, from, to);
}

bool finishStage(JoinedStage &stage) { return writeLines(stage.file, stage.closing, 0, stage.closing.size()); }

// Whether the word before a full stop is one of the Orvia's abbreviations.
bool isOrviaAbbreviation(std::string_view word) {
  std::string cp1252 = isUtf8(word) ? utf8ToCp1252(word) : std::string(word);
  return !FindAbbreviation(cp1252).empty() || isWrittenFormsTitle(cp1252);
}

// --pho and --stages: the Orvia front end's lines, without sound.
// The Orvia front end's data: --orvia's folder, else the configuration's.
std::string orviaBase() {
  std::string base = configValue("ORVIATTS", "BASE");
  return base.empty() ? "portug" : base;
}

std::string orviaFolder(std::string folder) {
  if (folder.empty()) folder = configValue("ORVIATTS", "DIR");
  if (folder.empty()) folder = "c:\\zolkar\\orviatts";
  return nativePath(folder);
}

int showOrvia(OrviaView view, std::string folder, TextSource &source, const std::string &sourceName) {
  std::string base = orviaBase();
  folder = orviaFolder(folder);
  std::string error;
  StringList messages;
  bool loaded = LoadOrviaData(folder, base, error, messages);
  for (const std::string &message : messages) showMessageBox(PROSODY_MESSAGE_TITLE, message);
  if (!loaded) return failure(shown(folder), error);
  source.abbreviation = isOrviaAbbreviation;
  JoinedStage stages[] = {{"fichas", nullptr, {}, false},
                          {"fichas anotadas", nullptr, {}, false},
                          {"fonemas", nullptr, {}, false},
                          {"linhas MBROLA", nullptr, {}, false}};
  JoinedStage &lines = stages[3];
  auto closeSpools = [&] {
    for (JoinedStage &stage : stages)
      if (stage.file && stage.file != stdout) std::fclose(stage.file);
  };
  if (view == OrviaView::Pho) {
    lines.file = stdout;
  } else {
    for (JoinedStage &stage : stages)
      if (!(stage.file = std::tmpfile()))
        return closeSpools(), failure("tmpfile", "n\xe3o foi poss\xedvel criar um arquivo tempor\xe1rio");
    put(stdout, "# texto expandido\n");
  }
  std::string piece;
  bool spoolFailed = false;
  while (nextPiece(source, piece)) {
    OrviaStages run = RunOrviaStages(piece);
    if (run.tokens.empty()) {
      if (view == OrviaView::Stages) put(stdout, cp1252ToUtf8(piece));  // blanks: expanded as they are
      continue;
    }
    if (view == OrviaView::Stages) {
      put(stdout, cp1252ToUtf8(run.expanded));
      spoolFailed |= !joinPiece(stages[0], run.tokens) || !joinPiece(stages[1], run.annotated) ||
                     !joinPiece(stages[2], run.phonemes);
    }
    joinPiece(lines, run.lines);
    if (std::ferror(stdout)) return closeSpools(), outputFailure();
    if (spoolFailed) return closeSpools(), failure("tmpfile", "n\xe3o foi poss\xedvel escrever num arquivo tempor\xe1rio");
  }
  if (source.error) return closeSpools(), readFailure(sourceName, source.error);
  if (view == OrviaView::Pho) {
    finishStage(lines);
  } else {
    put(stdout, "\n");
    for (JoinedStage &stage : stages) {
      if (!finishStage(stage))
        return closeSpools(), failure("tmpfile", "n\xe3o foi poss\xedvel escrever num arquivo tempor\xe1rio");
      std::fprintf(stdout, "# %s\n", stage.title);
      std::rewind(stage.file);
      char block[65536];
      size_t got;
      while ((got = std::fread(block, 1, sizeof block, stage.file)) > 0) std::fwrite(block, 1, got, stdout);
      if (std::ferror(stage.file))
        return closeSpools(), failure("tmpfile", "n\xe3o foi poss\xedvel ler um arquivo tempor\xe1rio");
    }
  }
  closeSpools();
  return 0;
}

// -x and --ipa with the Orvia voice: the front end's data loaded here (the
// voice loads its own when it starts), and the IPA table beside it.
struct OrviaPhonemes {
  bool wanted = false;
  bool ipa = false;
  IpaTable table;
};

// Loads what printing needs; 0, or the exit status after saying why.
int loadOrviaPhonemes(OrviaPhonemes &p, const std::string &folderOption) {
  std::string base = orviaBase(), folder = orviaFolder(folderOption), error;
  StringList messages;  // the prosody file's: the voice shows them when it starts
  if (!LoadOrviaData(folder, base, error, messages)) return failure(shown(folder), error);
  if (!p.ipa) return 0;
  std::string path = folder + "/" + base + ".ipa", bytes;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return readFailure(shown(path), errno);
  char block[4096];
  ssize_t got;
  while ((got = ::read(fd, block, sizeof block)) > 0) bytes.append(block, static_cast<size_t>(got));
  int readError = got < 0 ? errno : 0;
  ::close(fd);
  if (readError) return readFailure(shown(path), readError);
  if (!parseIpaTable(bytes, p.table, error)) return failure(shown(path), error);
  return 0;
}

bool printPhonemes(const OrviaPhonemes &p, std::string_view piece) {
  OrviaStages run = RunOrviaStages(piece);
  for (const std::string &line : phonemeLines(run.phonemes, p.ipa ? &p.table : nullptr)) {
    put(stdout, line);
    std::fputc('\n', stdout);
  }
  return !std::ferror(stdout);
}

// -g and -k above 2 with the Orvia voice: the piece's lines as the voice
// would make them, with a silence between words and the pitch of each
// word that starts with a capital raised, spoken by the engine itself.
bool isCapital(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7); }

StringList orviaLinesWith(std::string_view piece, int gapMs, int capitalsRise) {
  OrviaStages run = RunOrviaStages(piece, OrviaDurationFactor(), OrviaPitchFactor());
  StringList out;
  bool previousWord = false, raised = false;
  double rise = 1.0 + capitalsRise / 100.0;
  for (const std::string &line : run.lines) {
    if (!line.empty() && line[0] == ';') {
      unsigned char first = line.size() > 1 ? static_cast<unsigned char>(line[1]) : 0;
      bool word = std::isalnum(first) || first >= 0xC0;
      if (word && previousWord && gapMs > 0) out.push_back("_ " + std::to_string(gapMs));
      if (word || line.size() > 1) previousWord = word;
      raised = word && capitalsRise > 0 && isCapital(first);
      out.push_back(line);
      continue;
    }
    if (!raised || line.empty() || line[0] == '_') {
      out.push_back(line);
      continue;
    }
    // "name duration (position pitch)...": every second number after the duration.
    std::istringstream in(line);
    std::string name, duration, value, raisedLine;
    in >> name >> duration;
    raisedLine = name + ' ' + duration;
    for (int i = 0; in >> value; ++i) {
      if (i % 2 == 1) value = std::to_string(static_cast<int>(std::lround(std::atof(value.c_str()) * rise)));
      raisedLine += ' ' + value;
    }
    out.push_back(raisedLine);
  }
  return out;
}

// The console the program waits on. A window only when KALEVO_DISPLAY asks
// for one. The sound card needs waits on the real clock; a file or no sound
// at all plays on the headless display's virtual clock, as fast as it goes.
bool chooseConsole(bool toSoundCard, bool keysFromTerminal) {
  const char *display = std::getenv("KALEVO_DISPLAY");
  if (display && *display) return selectConsoleBackend();
  if (toSoundCard) {
    // The terminal display without its screen: real time, and a key typed
    // in the terminal stops the speech.
    return selectTerminalConsoleKeysOnly(keysFromTerminal);
  }
  setenv("KALEVO_DISPLAY", "headless", 1);
  return selectConsoleBackend();
}

// Reads everything from a terminal: the text typed there ends with Ctrl+D
// before the keys that stop the speech come from it.
bool readWholeTerminal(TextSource &source) {
  std::string bytes, piece;
  char block[4096];
  for (;;) {
    ssize_t got = ::read(STDIN_FILENO, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return source.error = errno, false;
    if (got == 0) break;
    bytes.append(block, static_cast<size_t>(got));
  }
  source = textFromBytes(std::move(bytes));
  return true;
}

// The rest of the text at once (-m, --punct); false when a read failed.
bool readWholeSource(TextSource &source, std::string &bytes) {
  bytes = std::move(source.pending);
  source.pending.clear();
  if (source.fd >= 0 && !source.ended) {
    char block[65536];
    for (;;) {
      ssize_t got = ::read(source.fd, block, sizeof block);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return source.error = errno, false;
      if (got == 0) break;
      bytes.append(block, static_cast<size_t>(got));
    }
  }
  source.ended = true;
  return true;
}

// The voice the configuration chooses when -v does not.
FalaVoice configuredVoice() {
  ServerSettings s = configuredServerSettings();
  if (!s.wanted) return FalaVoice::Difone;
  const SpeechServer &server = speechServerOfType(s.type);
  if (&server == &orviaSpeechServer) return FalaVoice::Orvia;
  if (&server == &espeakSpeechServer) return FalaVoice::Espeak;
  return FalaVoice::SpeechDispatcher;
}

int serverTypeOf(FalaVoice voice) {
  switch (voice) {
    case FalaVoice::Orvia: return ORVIA_SERVER_TYPE;
    case FalaVoice::Espeak: return 4;
    default: return 5;
  }
}

// A file the probes of --voices write to and nobody reads.
struct ScratchFile {
  std::string path;
  ScratchFile() {
    const char *tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/kalevo-fala-XXXXXX";
    int fd = ::mkstemp(name.data());
    if (fd >= 0) ::close(fd), path = name;
  }
  ~ScratchFile() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

// Whether a speech server of the type starts here; why not in why.
bool serverStarts(FalaVoice voice, std::string &why) {
  ScratchFile scratch;
  std::string file = voice == FalaVoice::SpeechDispatcher ? "" : scratch.path;
  if (voice != FalaVoice::SpeechDispatcher && file.empty()) return why = "sem arquivo tempor\xe1rio", false;
  if (serverStart(0, 0, 0, serverTypeOf(voice), file)) {
    serverClose();
    return true;
  }
  if (voice == FalaVoice::Orvia) {
    why = OrviaFailureText();
    if (why.empty()) why = std::string(MBROLA_LIBRARY) + " ou a voz " + OrviaDatabasePath() + " n\xe3o encontrados";
  } else if (voice == FalaVoice::SpeechDispatcher) {
    why = speechdSpeechServer.errorText();
  } else {
    why = "o eSpeak NG n\xe3o iniciou ou n\xe3o tem voz em portugu\xeas";
  }
  return false;
}

// --voices: each voice tried for real, one line each; all of them speak
// Brazilian Portuguese only, so another language lists none.
int listVoices(const std::optional<std::string> &language) {
  if (language && !language->empty()) {
    std::string l = *language;
    for (char &c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (l != "pt" && l.rfind("pt-", 0) != 0 && l.rfind("pt_", 0) != 0) return 0;
  }
  setenv("KALEVO_DISPLAY", "headless", 1);
  setenv("KALEVO_AUDIO", "null", 1);
  if (!selectConsoleBackend()) return 1;
  FalaVoice configured = configuredVoice();
  struct Line {
    FalaVoice voice;
    const char *description;
  } lines[] = {
      {FalaVoice::Difone, "a voz de difones da biblioteca Kalevo"},
      {FalaVoice::Orvia, "a voz Orvia, com o sintetizador MBROLA"},
      {FalaVoice::Espeak, "o eSpeak NG, dentro do programa"},
      {FalaVoice::SpeechDispatcher, "o speech-dispatcher"},
  };
  int available = 0;
  std::string list;
  for (const Line &line : lines) {
    std::string why;
    bool ok;
    if (line.voice == FalaVoice::Difone) {
      loadSpeedSettings(speechSpeedFor(0));
      ok = StartDiphoneEngine() == 0;
      if (!ok) why = "banco de dados " + DiphoneSettings().databaseName + ": " + DiphoneStartFailureText();
      CloseDiphoneEngine();
    } else {
      ok = serverStarts(line.voice, why);
    }
    available += ok;
    for (char &c : why)  // a library's reason may run over lines
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    while (!why.empty() && why.back() == ' ') why.pop_back();
    std::string name = voiceName(line.voice);
    list += name + std::string(9 - name.size(), ' ') + line.description;
    if (line.voice == configured) list += " (a da configura\xe7\xe3o)";
    if (!ok) list += "; indispon\xedvel: " + why;
    list += "\n";
  }
  if (!writeTerminal(stdout, list)) return outputFailure();
  return available > 0 ? 0 : 1;
}

int run(int argc, char **argv) {
  FalaCommandLine line = parseFalaOptions(argc, argv);
  if (!line.error.empty()) return optionError("kalevo-fala", line.error);
  FalaOptions o = line.options;
  if (o.action == FalaAction::Help) return printUsage("kalevo-fala", FALA_USAGE);
  if (o.action == FalaAction::Version) return printVersion("kalevo-fala");
  if (o.action == FalaAction::Voices) return listVoices(o.voicesLanguage);

  std::string wavePath = o.wavePath.value_or("");
  bool showPieces = o.showPieces;
  OrviaView orviaView = o.orviaView;
  FalaVoice voice = o.voice == FalaVoice::Configured ? configuredVoice() : o.voice;
  if (!showPieces && orviaView == OrviaView::None) {
    std::string error = checkVoiceSettings(voice, o);
    if (error.empty() && voice == FalaVoice::SpeechDispatcher && !wavePath.empty())
      error = "o speech-dispatcher n\xe3o grava a fala em arquivo (-w); escolha outra voz com -v";
    if (!error.empty()) return optionError("kalevo-fala", error);
  }
  OrviaPhonemes phonemes;
  phonemes.ipa = o.ipa;
  phonemes.wanted = voice == FalaVoice::Orvia && (showPieces || o.ipa);
  if (o.ipa && voice != FalaVoice::Orvia)
    return optionError("kalevo-fala", std::string("--ipa: a voz ") + voiceName(voice) +
                                          " n\xe3o tem fonemas para escrever em IPA (s\xf3 a voz orvia); com a voz "
                                          "difone, -x mostra o que ela diria");
  if (phonemes.wanted) showPieces = false;  // the voice speaks, and the phonemes are written
  // -s and -p in the voice's own scales, now that the voice is known.
  if (o.wordsPerMinute) o.speed = speedForWordsPerMinute(voice, *o.wordsPerMinute);
  if (o.espeakPitch) o.pitch = toneForEspeakPitch(*o.espeakPitch);
  ServerOverrides overrides;
  if (o.voice == FalaVoice::Difone) {
    overrides.wanted = false;
  } else if (o.voice != FalaVoice::Configured) {
    overrides.wanted = true;
    overrides.type = serverTypeOf(o.voice);
  }
  if (voice != FalaVoice::Difone) overrides.speed = o.speed, overrides.pitch = o.pitch;
  int diphoneSpeed = voice == FalaVoice::Difone ? o.speed.value_or(0) : 0;
  if (o.volume) SetVolumeRatio(*o.volume / 100.0);
  std::string textFile = o.textFile.value_or("");

  // The text: a file (a FIFO or /dev/stdin too), the arguments or standard
  // input, read as it is spoken.
  TextSource source;
  std::string sourceName = textFile.empty() ? toTerminal("entrada padr\xe3o") : shown(textFile);
  bool textFromTerminal = false;
  if (!textFile.empty()) {
    int fd = ::open(textFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return readFailure(sourceName, errno);
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) return readFailure(sourceName, EISDIR);
    source = textFromDescriptor(fd);
  } else if (!o.words.empty()) {
    std::string bytes;
    for (size_t i = 0; i < o.words.size(); ++i) bytes += (i ? " " : "") + o.words[i];
    source = textFromBytes(std::move(bytes));
  } else if (isatty(STDIN_FILENO)) {
    textFromTerminal = true;
    if (!readWholeTerminal(source)) return readFailure(sourceName, source.error);
  } else {
    source = textFromDescriptor(STDIN_FILENO);
  }

  if (phonemes.wanted) {
    if (int status = loadOrviaPhonemes(phonemes, o.orviaFolder.value_or(""))) return status;
    source.abbreviation = isOrviaAbbreviation;
  }
  if (phonemes.wanted && o.quiet) {
    std::string piece;
    while (nextPiece(source, piece))
      if (!printPhonemes(phonemes, piece)) return outputFailure();
    if (source.error) return readFailure(sourceName, source.error);
    return std::fflush(stdout) != 0 ? outputFailure() : 0;
  }
  if (orviaView != OrviaView::None) {
    setenv("KALEVO_DISPLAY", "headless", 0);
    if (!selectConsoleBackend()) return 1;
    int status = showOrvia(orviaView, o.orviaFolder.value_or(""), source, sourceName);
    if (std::fflush(stdout) != 0 && status == 0) return outputFailure();
    return status;
  }

  std::string waveName = wavePath == "-" ? toTerminal("sa\xed" "da padr\xe3o") : shown(wavePath);
  if (wavePath == "-") wavePath = "/dev/stdout";
  if (showPieces || o.quiet) overrides.wanted = false;  // -x tells what the library itself would say
  setServerOverrides(overrides);
  bool orviaToFile = false;
  if (!wavePath.empty()) {
    ServerSettings server = configuredServerSettings();
    orviaToFile = server.wanted && &speechServerOfType(server.type) == &orviaSpeechServer;
  }
  if (orviaToFile) {
    // The engine writes the file itself, 16 kHz; it is valid from now on,
    // whatever fails later.
    std::string error;
    struct stat info;
    bool stream = ::stat(wavePath.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
    if (!stream && !writeWavFile(wavePath, WavFormat{16000, 16, 1}, nullptr, 0, error))
      return failure(waveName, "n\xe3o foi poss\xedvel gravar o arquivo (" + errorReason(errno) + ")");
    setServerOutputFile(wavePath);
    setenv("KALEVO_AUDIO", "null", 1);
  } else if (!wavePath.empty()) {
    // The file exists, with a valid header, even for a text with no sound.
    if (!startWaveCapture(wavePath.c_str(), true)) return waveFileFailure(waveName, waveCaptureError());
    setenv("KALEVO_AUDIO", ("capture:" + wavePath).c_str(), 1);
    // The pauses after signs are heard as silence: the file holds them too.
    setPausesPlayed(true);
  } else if (showPieces || o.quiet) {
    setenv("KALEVO_AUDIO", "null", 1);
  }
  // Unset, the sound card's default way (the wave player chooses it).
  const char *audio = std::getenv("KALEVO_AUDIO");
  bool toSoundCard = !audio || !*audio || std::strcmp(audio, "sdl") == 0 || std::strcmp(audio, "pulse") == 0;
  // Keys come from the terminal unless the text is still coming from it.
  bool keysFromTerminal = textFromTerminal || source.fd != STDIN_FILENO;
  if (!chooseConsole(toSoundCard, keysFromTerminal)) return 1;

  // The engine's start is tried first, so that a failure is a message and
  // an exit status here instead of the game's wait for Enter.
  loadSpeedSettings(speechSpeedFor(diphoneSpeed));
  int result = StartDiphoneEngine();
  if (result != 0) {
    std::string said = toTerminal("kalevo-fala: Erro de inicializa\xe7\xe3o: " + std::to_string(result) + "\n" +
                                  "Banco de dados de voz: " + DiphoneSettings().databaseName + "\n" +
                                  DiphoneStartFailureHeading()) +
                       shown(LastDiphoneStartFailure().path) + "\n";
    std::fwrite(said.data(), 1, said.size(), stderr);
    CloseDiphoneEngine();
    return 1;
  }
  CloseDiphoneEngine();
  startSpeechOrEnd(diphoneSpeed, "");
  if (overrides.wanted.value_or(false) && !serverActive()) {
    endSpeech();
    if (orviaToFile) return failure(waveName, "a voz orvia n\xe3o p\xf4" "de gravar o arquivo (a mensagem acima diz por qu\xea)");
    return failure(toTerminal(voiceName(voice)), "o servidor de fala n\xe3o iniciou (a mensagem acima diz o que falta)");
  }

  if (o.wordGap) {
    const DiphoneEngineSettings &d = DiphoneSettings();
    SetCutSettings(d.cutLength, d.keptMinimum, *o.wordGap * 110);  // 10 ms at 11 025 Hz
  }
  if (showPieces) setTextPieceListener(printPiece);
  if (o.quiet && !showPieces) setTextPieceListener([](TextPieceKind, std::string_view, std::string_view) {});
  // -g and -k above 2 in the Orvia voice: its lines changed here (see orviaLinesWith).
  bool orviaOwnLines = voice == FalaVoice::Orvia && serverActive() && (o.wordGap.value_or(0) > 0 || o.capitals > 2);
  int capitalsRise = o.capitals > 2 ? o.capitals : 0;
  int status = 0;
  bool stopped = false;
  // Says a text piece by piece; false when the speech is to stop.
  auto speakSource = [&](TextSource &text) {
    text.signRuns = true;
    std::string piece;
    while (nextPiece(text, piece)) {
      if (phonemes.wanted && !printPhonemes(phonemes, piece)) {
        status = outputFailure();
        return false;
      }
      if (orviaOwnLines) OrviaSpeakLines(orviaLinesWith(piece, o.wordGap.value_or(0) * 10, capitalsRise));
      else speakText(piece);
      if (std::ferror(stdout)) {
        status = outputFailure();
        return false;
      }
      if (waveCaptureFailed() || (orviaToFile && OrviaOutputFailed())) return false;
      if (keyPressed()) return false;  // a key stops the speech: the rest is not said
    }
    return true;
  };
  if (o.markup || o.punctuation || (o.capitals > 0 && o.capitals <= 2)) {
    // The whole text first: the markup and the signs' names apply to all of it.
    std::string bytes;
    if (readWholeSource(source, bytes)) {
      CapitalSign capitals = o.capitals == 1 ? CapitalSign::Click : o.capitals == 2 ? CapitalSign::Word : CapitalSign::None;
      for (const FalaSegment &segment : segmentsOf(bytes, o.markup, o.punctuation, capitals)) {
        if (stopped) break;
        if (segment.click) {
          playClick();
        } else if (segment.pauseMs > 0 && orviaToFile && serverActive()) {
          OrviaSpeakLines({"_ " + std::to_string(segment.pauseMs)});  // the file holds the pause
        } else if (segment.pauseMs > 0) {
          pauseMs(segment.pauseMs);
        } else if (segment.spelled) {
          spellOut(utf8ToCp1252(segment.text));
        } else {
          TextSource text = textFromBytes(segment.text);
          stopped = !speakSource(text);
        }
        if (keyPressed()) stopped = true;
      }
    }
  } else {
    speakSource(source);
  }
  if (source.error) status = readFailure(sourceName, source.error);
  endSpeech();
  while (keyPressed()) readKey();
  if (std::fflush(stdout) != 0 && status == 0) status = outputFailure();
  if (waveCaptureFailed()) status = waveFileFailure(waveName, waveCaptureError());
  else if (orviaToFile && OrviaOutputFailed()) status = failure(waveName, "n\xe3o foi poss\xedvel gravar o arquivo");
  if (toSoundCard && waveOutputFailed() && status == 0) status = 1;  // the player said why
  // A block the sound card gave back with an error: the player only keeps it.
  if (toSoundCard && waveBlockFault() != 0 && status == 0)
    status = failure("som", "o dispositivo de som devolveu um bloco com o erro " + std::to_string(waveBlockFault()));
  if (serverLostText()) {
    // The voice asked for did not say all of the text.
    int lost = failure(voiceName(voice), textsSaidForLostServer() > 0
                                             ? "o servidor de fala parou no meio do texto; o resto foi dito pela voz de difones"
                                             : "o servidor de fala parou no meio do texto, e o resto n\xe3o foi dito");
    if (status == 0) status = lost;
  }
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  // A reader that went away is a failed write, said as such, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  // Standard output carries only what was asked for (the WAV of -w -, the
  // pieces of -x): the library's lines for the console go to the console.
  bindConsoleStdio();
  readTerminalCharset();
  return runGuarded("kalevo-fala", [&] { return run(argc, argv); });
}
