#include "opcoes.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "klcodepage.h"
#include "klopcoes.h"
#include "pieces.h"

const char *const FALA_USAGE =
    "Uso: kalevo-fala [OP\xc7\xd5" "ES] [--] [TEXTO...]\n"
    "Fala o texto em portugu\xeas com a voz da biblioteca Kalevo. O texto vem dos\n"
    "argumentos, do ARQUIVO (-f) ou da entrada padr\xe3o, em UTF-8 ou Windows-1252.\n"
    "\n"
    "  -v, --voice=VOZ     fala com a VOZ: difone (a voz de difones da biblioteca),\n"
    "                      orvia (a voz Orvia, com o sintetizador MBROLA),\n"
    "                      espeak (o eSpeak NG), speechd (o speech-dispatcher);\n"
    "                      sem -v, a que a configura\xe7\xe3o escolhe\n"
    "      --voices        lista as vozes que podem falar aqui, e por que as outras\n"
    "                      n\xe3o podem\n"
    "  -s, --speed=N       velocidade: 1 a 5 com a voz difone, 0 a 10 com as outras\n"
    "                      (0: a da voz); com o eSpeak NG tamb\xe9m 80 a 450 palavras\n"
    "                      por minuto\n"
    "  -p, --pitch=N       tom, -10 a 11 (0: o da voz; orvia e espeak)\n"
    "  -a, --volume=N      volume da voz Orvia em %, 0 a 400 (100: o da voz)\n"
    "  -w, --wav=ARQUIVO   grava o som no ARQUIVO WAV em vez de toc\xe1-lo\n"
    "                      (-w -: na sa\xed" "da padr\xe3o)\n"
    "      --stdout        grava o som em WAV na sa\xed" "da padr\xe3o, como -w -\n"
    "  -f, --file=ARQUIVO  l\xea o texto do ARQUIVO\n"
    "  -x                  mostra, para cada peda\xe7o do texto, o que seria falado\n"
    "                      (a cadeia fon\xe9tica das palavras) em vez de falar\n"
    "      --pho           escreve as linhas de fonemas do Orvia (como o sintetizador\n"
    "                      MBROLA as l\xea) em vez de falar\n"
    "      --stages        escreve cada etapa do Orvia: o texto expandido, as fichas,\n"
    "                      as fichas anotadas, os fonemas e as linhas MBROLA\n"
    "      --orvia=PASTA   a pasta dos arquivos do Orvia (portug.nrl, .exc, .abr,\n"
    "                      .pro, .dfn); sem ela, DIR e BASE da se\xe7\xe3o [ORVIATTS]\n"
    "  -h, --help          mostra esta ajuda e sai\n"
    "  -V, --version       mostra a vers\xe3o e sai\n"
    "\n"
    "Um texto que come\xe7" "a com - vem depois de --. Uma tecla interrompe a fala.\n"
    "A configura\xe7\xe3o \xe9 a do jogo (KALEVO.INI). Sa\xed" "da: 0 se tudo foi falado ou\n"
    "gravado, 1 se algo falhou, 2 se a linha de comando est\xe1 errada.\n";

namespace {

enum LongOnly { STDOUT = 256, PHO, STAGES, ORVIA, VOICES };

const option LONG_OPTIONS[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"voice", required_argument, nullptr, 'v'},
    {"voices", no_argument, nullptr, VOICES},
    {"speed", required_argument, nullptr, 's'},
    {"pitch", required_argument, nullptr, 'p'},
    {"volume", required_argument, nullptr, 'a'},
    {"wav", required_argument, nullptr, 'w'},
    {"stdout", no_argument, nullptr, STDOUT},
    {"file", required_argument, nullptr, 'f'},
    {"pho", no_argument, nullptr, PHO},
    {"stages", no_argument, nullptr, STAGES},
    {"orvia", required_argument, nullptr, ORVIA},
    {nullptr, 0, nullptr, 0},
};

// A whole decimal integer, sign allowed, blanks not.
bool readInteger(const char *text, long &value) {
  if (!*text || *text == ' ' || *text == '\t' || *text == '\n') return false;
  char *end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return errno == 0 && *end == 0;
}

std::string typed(const std::string &bytes) { return isUtf8(bytes) ? utf8ToCp1252(bytes) : bytes; }

std::optional<FalaVoice> voiceNamed(std::string_view name) {
  for (FalaVoice v : {FalaVoice::Difone, FalaVoice::Orvia, FalaVoice::Espeak, FalaVoice::SpeechDispatcher})
    if (name == voiceName(v)) return v;
  return std::nullopt;
}

}  // namespace

const char *voiceName(FalaVoice voice) {
  switch (voice) {
    case FalaVoice::Configured: return "";
    case FalaVoice::Difone: return "difone";
    case FalaVoice::Orvia: return "orvia";
    case FalaVoice::Espeak: return "espeak";
    case FalaVoice::SpeechDispatcher: return "speechd";
  }
  return "";
}

std::string checkVoiceSettings(FalaVoice voice, const FalaOptions &o) {
  std::string name = voiceName(voice);
  if (o.speed) {
    int s = *o.speed;
    bool fits = voice == FalaVoice::Difone ? s >= 1 && s <= 5
                                           : (s >= 0 && s <= 10) || (voice == FalaVoice::Espeak && s >= 80 && s <= 450);
    if (!fits)
      return "velocidade fora da faixa da voz " + name + ": " + std::to_string(s) +
             (voice == FalaVoice::Difone  ? " (de 1 a 5)"
              : voice == FalaVoice::Espeak ? " (de 0 a 10, ou de 80 a 450 palavras por minuto)"
                                           : " (de 0 a 10)");
  }
  if (o.pitch && (voice == FalaVoice::Difone || voice == FalaVoice::SpeechDispatcher))
    return "a voz " + name + " n\xe3o muda de tom (-p)";
  return "";
}

FalaCommandLine parseFalaOptions(int argc, char **argv) {
  FalaCommandLine result;
  FalaOptions &o = result.options;
  auto fail = [&](std::string message) {
    result.error = std::move(message);
    return result;
  };
  optind = 0;  // a fresh start, whatever ran before
  opterr = 0;
  int code;
  while ((code = getopt_long(argc, argv, ":hVv:s:p:a:w:f:x", LONG_OPTIONS, nullptr)) != -1) {
    // As typed (UTF-8, or else taken for Windows-1252), in Windows-1252 for
    // the messages that quote it.
    std::string value = optarg ? typed(optarg) : "";
    long number = 0;
    switch (code) {
      case 'h': o.action = FalaAction::Help; return result;
      case 'V': o.action = FalaAction::Version; return result;
      case VOICES: o.action = FalaAction::Voices; break;
      case 'v': {
        std::optional<FalaVoice> voice = voiceNamed(value);
        if (!voice) return fail("voz desconhecida: " + value + " (vozes: difone, orvia, espeak, speechd)");
        o.voice = *voice;
        break;
      }
      case 's':
      case 'p':
        if (!readInteger(optarg, number))
          return fail(std::string(code == 's' ? "a velocidade" : "o tom") + " precisa de um n\xfamero inteiro: " + value);
        if (code == 's' && (number < 0 || number > 450))
          return fail("velocidade fora da faixa: " + value + " (de 0 a 10, ou de 80 a 450 com o eSpeak NG)");
        if (code == 'p' && (number < -10 || number > 11)) return fail("tom fora da faixa: " + value + " (de -10 a 11)");
        (code == 's' ? o.speed : o.pitch) = static_cast<int>(number);
        break;
      case 'a':
        if (!readInteger(optarg, number) || number < 0 || number > 400)
          return fail("o volume precisa de um n\xfamero inteiro de 0 a 400: " + value);
        o.volume = static_cast<int>(number);
        break;
      case 'w':
      case STDOUT: {
        std::string path = code == STDOUT ? "-" : optarg;
        if (path.empty()) return fail("-w precisa de um nome de arquivo");
        if (o.wavePath && *o.wavePath != path)
          return fail("o som s\xf3 vai para um lugar: -w " + typed(*o.wavePath) + " e " +
                      (code == STDOUT ? std::string("--stdout") : "-w " + value));
        o.wavePath = path;
        break;
      }
      case 'f':
        if (!*optarg) return fail("-f precisa de um nome de arquivo");
        if (o.textFile && *o.textFile != optarg)
          return fail("um texto s\xf3: -f " + typed(*o.textFile) + " e -f " + value);
        o.textFile = optarg;
        break;
      case 'x': o.showPieces = true; break;
      case PHO: o.orviaView = OrviaView::Pho; break;
      case STAGES: o.orviaView = OrviaView::Stages; break;
      case ORVIA:
        if (!*optarg) return fail("--orvia precisa de uma pasta");
        o.orviaFolder = optarg;
        break;
      default: return fail(getoptError(code, argv, LONG_OPTIONS));
    }
  }
  for (int i = optind; i < argc; ++i) o.words.emplace_back(argv[i]);
  if (o.textFile && !o.words.empty()) return fail("texto e -f ao mesmo tempo");
  if (o.orviaView != OrviaView::None && (o.wavePath || o.showPieces))
    return fail("--pho e --stages n\xe3o se combinam com -w nem -x");
  if (o.voice != FalaVoice::Configured) {
    std::string error = checkVoiceSettings(o.voice, o);
    if (!error.empty()) return fail(error);
  }
  return result;
}
