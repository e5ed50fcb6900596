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
#include <iostream>
#include <string>

#include "klguarda.h"
#include "klcodepage.h"
#include "klcrt.h"
#include "klcrt_terminal.h"
#include "kldifone.h"
#include "klfala.h"
#include "klconfig.h"
#include "klpath.h"
#include "klservidores.h"
#include "klwavfile.h"
#include "klformas.h"
#include "kltexto.h"
#include "klwave_device.h"
#include "orvia/uttsCadeia.h"
#include "orvia/uttsOrvia.h"
#include "orvia/uttsPreproc.h"
#include "pieces.h"

namespace {

const char *const USAGE =
    "Uso: kalevo-fala [-v orvia] [-s VELOCIDADE] [-p TOM] [-a VOLUME] [-w ARQUIVO.wav | -w -]\n"
    "                 [-x | --pho | --stages] [--orvia PASTA]\n"
    "                 [-f ARQUIVO | [--] TEXTO...]\n"
    "Fala o texto em portugu\xeas com a voz da biblioteca Kalevo.\n"
    "O texto vem dos argumentos, do ARQUIVO (-f) ou da entrada padr\xe3o,\n"
    "em UTF-8 ou Windows-1252.\n"
    "  -v orvia        fala com a voz Orvia (o servidor de fala do tipo 3)\n"
    "  -s VELOCIDADE   velocidade do servidor de fala, 0 a 10 (VELOCIDADE de [SERVFALA])\n"
    "  -p TOM          tom do servidor de fala, -10 a 11 (TOM de [SERVFALA])\n"
    "  -a VOLUME       volume da voz Orvia em %, 0 a 400 (100: o da voz)\n"
    "  -w ARQUIVO.wav  grava o som no arquivo em vez de toc\xe1-lo (- : a sa\xed" "da padr\xe3o)\n"
    "  -x              mostra, para cada peda\xe7o do texto, o que seria falado\n"
    "                  (a cadeia fon\xe9tica das palavras) em vez de falar\n"
    "  --pho           escreve as linhas de fonemas do Orvia (uma por linha, como\n"
    "                  o sintetizador MBROLA as l\xea) em vez de falar\n"
    "  --stages        escreve cada etapa do Orvia: o texto expandido, as fichas,\n"
    "                  as fichas anotadas, os fonemas e as linhas MBROLA\n"
    "  --orvia PASTA   a pasta dos arquivos do Orvia (portug.nrl, .exc, .abr, .pro,\n"
    "                  .dfn); sem ela, DIR e BASE da se\xe7\xe3o [ORVIATTS]\n"
    "  -f ARQUIVO      l\xea o texto do arquivo\n"
    "  -h              mostra esta ajuda\n"
    "Uma tecla interrompe a fala. A configura\xe7\xe3o \xe9 a do jogo: KALEVO.INI na\n"
    "pasta KALEVO_SYSDIR (ou /etc).\n";

void say(std::ostream &out, const std::string &cp1252) { out << cp1252ToUtf8(cp1252); }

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

// A failure said on stderr, naming what failed; the exit status is 1.
int failure(const std::string &what, const std::string &cp1252Reason) {
  std::cerr << "kalevo-fala: " << what << ": ";
  say(std::cerr, cp1252Reason + "\n");
  return 1;
}

int outputFailure() {
  return failure("sa\xc3\xad" "da padr\xc3\xa3o", std::string("n\xe3o foi poss\xedvel escrever (") + std::strerror(errno) + ")");
}

int readFailure(const std::string &name, int error) {
  if (error == EISDIR) return failure(name, "\xe9 uma pasta, n\xe3o um arquivo de texto");
  return failure(name, std::string("n\xe3o foi poss\xedvel ler o arquivo (") + std::strerror(error) + ")");
}

enum class OrviaView { None, Pho, Stages };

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
  return !FindAbbreviation(isUtf8(word) ? utf8ToCp1252(word) : std::string(word)).empty();
}

// --pho and --stages: the Orvia front end's lines, without sound.
int showOrvia(OrviaView view, std::string folder, TextSource &source, const std::string &sourceName) {
  std::string base = configValue("ORVIATTS", "BASE");
  if (base.empty()) base = "portug";
  if (folder.empty()) folder = configValue("ORVIATTS", "DIR");
  if (folder.empty()) folder = "c:\\zolkar\\orviatts";
  folder = nativePath(folder);
  std::string error;
  if (!LoadOrviaData(folder, base, error)) return failure(folder, error);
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
    piece = expandWrittenForms(piece);  // as speakText does before any voice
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

int usageError(const std::string &message) {
  std::cerr << "kalevo-fala: " << message << "\n";
  say(std::cerr, USAGE);
  return 2;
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

int run(int argc, char **argv) {
  std::string wavePath, textFile, orviaFolder;
  bool showPieces = false;
  ServerOverrides overrides;
  OrviaView orviaView = OrviaView::None;
  int at = 1;
  for (; at < argc; ++at) {
    std::string arg = argv[at];
    if (arg == "--") {
      ++at;
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') break;
    if (arg == "-h" || arg == "--help") {
      say(std::cout, USAGE);
      std::cout.flush();
      return std::cout ? 0 : outputFailure();
    }
    if (arg == "-x") {
      showPieces = true;
    } else if (arg == "--pho" || arg == "--stages") {
      orviaView = arg == "--pho" ? OrviaView::Pho : OrviaView::Stages;
    } else if (arg == "--orvia") {
      if (at + 1 >= argc) return usageError(arg + " precisa de uma pasta");
      orviaFolder = argv[++at];
    } else if (arg == "-v") {
      if (at + 1 >= argc) return usageError(arg + " precisa de uma voz");
      std::string voice = argv[++at];
      if (voice != "orvia") return usageError("voz desconhecida: " + voice + " (vozes: orvia)");
      overrides.wanted = true;
      overrides.type = ORVIA_SERVER_TYPE;
    } else if (arg == "-s" || arg == "-p") {
      if (at + 1 >= argc) return usageError(arg + " precisa de um inteiro");
      bool ok = false;
      int value = static_cast<int>(configInteger(argv[++at], &ok));
      if (!ok) return usageError(arg + " precisa de um inteiro: " + argv[at]);
      (arg == "-s" ? overrides.speed : overrides.pitch) = value;
    } else if (arg == "-a") {
      if (at + 1 >= argc) return usageError(arg + " precisa de um inteiro");
      bool ok = false;
      long percent = configInteger(argv[++at], &ok);
      if (!ok || percent < 0 || percent > 400) return usageError(arg + " precisa de um inteiro de 0 a 400: " + argv[at]);
      SetVolumeRatio(percent / 100.0);
    } else if (arg == "-w" || arg == "-f") {
      if (at + 1 >= argc) return usageError(arg + " precisa de um nome de arquivo");
      (arg == "-w" ? wavePath : textFile) = argv[++at];
    } else {
      return usageError("op\xe7\xe3o desconhecida: " + arg);
    }
  }
  if (!textFile.empty() && at < argc) return usageError("texto e -f ao mesmo tempo");
  if (orviaView != OrviaView::None && (!wavePath.empty() || showPieces))
    return usageError("--pho e --stages n\xe3o se combinam com -w nem -x");

  // The text: a file (a FIFO or /dev/stdin too), the arguments or standard
  // input, read as it is spoken.
  TextSource source;
  std::string sourceName = textFile.empty() ? "entrada padr\xc3\xa3o" : textFile;  // as written, UTF-8
  bool textFromTerminal = false;
  if (!textFile.empty()) {
    int fd = ::open(textFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failure(textFile, "n\xe3o foi poss\xedvel ler o arquivo");
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) return readFailure(textFile, EISDIR);
    source = textFromDescriptor(fd);
  } else if (at < argc) {
    std::string bytes;
    for (int i = at; i < argc; ++i) bytes += std::string(i > at ? " " : "") + argv[i];
    source = textFromBytes(std::move(bytes));
  } else if (isatty(STDIN_FILENO)) {
    textFromTerminal = true;
    if (!readWholeTerminal(source)) return readFailure(sourceName, source.error);
  } else {
    source = textFromDescriptor(STDIN_FILENO);
  }

  if (orviaView != OrviaView::None) {
    setenv("KALEVO_DISPLAY", "headless", 0);
    if (!selectConsoleBackend()) return 1;
    int status = showOrvia(orviaView, orviaFolder, source, sourceName);
    if (std::fflush(stdout) != 0 && status == 0) return outputFailure();
    return status;
  }

  if (wavePath == "-") wavePath = "/dev/stdout";
  if (showPieces) overrides.wanted = false;  // -x tells what the library itself would say
  setServerOverrides(overrides);
  bool orviaToFile = false;
  if (!wavePath.empty()) {
    ServerSettings server = configuredServerSettings();
    orviaToFile = server.wanted && serverRoute(server.type) == ServerRoute::Orvia;
  }
  if (orviaToFile) {
    // The engine writes the file itself, 16 kHz; it is valid from now on,
    // whatever fails later.
    std::string error;
    struct stat info;
    bool stream = ::stat(wavePath.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
    if (!stream && !writeWavFile(wavePath, WavFormat{16000, 16, 1}, nullptr, 0, error)) return failure(wavePath, error);
    setServerOutputFile(wavePath);
    setenv("KALEVO_AUDIO", "null", 1);
  } else if (!wavePath.empty()) {
    // The file exists, with a valid header, even for a text with no sound.
    if (!startWaveCapture(wavePath.c_str())) return failure(wavePath, "n\xe3o foi poss\xedvel gravar o arquivo");
    setenv("KALEVO_AUDIO", ("capture:" + wavePath).c_str(), 1);
  } else if (showPieces) {
    setenv("KALEVO_AUDIO", "null", 1);
  } else if (!std::getenv("KALEVO_DISPLAY") || !*std::getenv("KALEVO_DISPLAY")) {
    setenv("KALEVO_AUDIO", "sdl", 0);
  }
  const char *audio = std::getenv("KALEVO_AUDIO");
  bool toSoundCard = !audio || std::strcmp(audio, "sdl") == 0;
  // Keys come from the terminal unless the text is still coming from it.
  bool keysFromTerminal = textFromTerminal || source.fd != STDIN_FILENO;
  if (!chooseConsole(toSoundCard, keysFromTerminal)) return 1;

  // The engine's start is tried first, so that a failure is a message and
  // an exit status here instead of the game's wait for Enter.
  loadSpeedSettings(speechSpeedFor(0));
  int result = StartDiphoneEngine();
  if (result != 0) {
    std::cerr << "kalevo-fala: ";
    say(std::cerr, "Erro de inicializa\xe7\xe3o: " + std::to_string(result) + "\n");
    say(std::cerr, "Banco de dados de voz: " + DiphoneSettings().databaseName + "\n");
    say(std::cerr, DiphoneStartFailureText() + "\n");
    CloseDiphoneEngine();
    return 1;
  }
  CloseDiphoneEngine();
  startSpeech(0, "");
  if (overrides.wanted.value_or(false) && !serverActive()) {
    endSpeech();
    return failure("orvia", "o servidor de fala n\xe3o iniciou (a mensagem acima diz o que falta)");
  }

  if (showPieces) setTextPieceListener(printPiece);
  source.signRuns = true;
  std::string piece;
  int status = 0;
  while (nextPiece(source, piece)) {
    speakText(piece);
    if (std::ferror(stdout)) {
      status = outputFailure();
      break;
    }
    if (waveCaptureFailed()) break;
    if (keyPressed()) break;  // a key stops the speech: the rest is not said
  }
  if (source.error) status = readFailure(sourceName, source.error);
  endSpeech();
  while (keyPressed()) readKey();
  if (std::fflush(stdout) != 0 && status == 0) status = outputFailure();
  if (waveCaptureFailed()) status = failure(wavePath, "n\xe3o foi poss\xedvel gravar o arquivo");
  if (toSoundCard && waveOutputFailed() && status == 0) status = 1;  // the player said why
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  // A reader that went away is a failed write, said as such, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  return runGuarded("kalevo-fala", [&] { return run(argc, argv); });
}
