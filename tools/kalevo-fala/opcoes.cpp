/*
 * Reads kalevo-fala's command line with getopt_long into a FalaOptions record, or into an error
 * message in Windows-1252 that ends parsing at the first bad value. Short options and the
 * long-only codes go through one switch, which checks each value's range and records it. The
 * remaining arguments become the words. Then the checks that span several options run, and
 * checkVoiceSettings runs when -v named a voice. The other functions map voices to names and turn
 * -s and -p into each voice's own scale.
 */
#include "opcoes.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "klcodepage.h"
#include "klopcoes.h"
#include "pieces.h"

// The literals are Windows-1252 bytes. A string is split after a hex escape wherever the next
// character is a hex digit ("\xc7\xd5" "ES", "\xe7" "a"), because a \x escape would otherwise
// swallow those digits.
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
    "      --voices=L      s\xf3 as vozes da l\xedngua L (pt, pt-br: todas)\n"
    "  -s, --speed=N       velocidade em palavras por minuto, 80 a 450 (175: a da voz)\n"
    "      --velocidade=N  velocidade como no KALEVO.INI: 1 a 5 com a voz difone,\n"
    "                      0 a 10 com as outras (0: a da voz)\n"
    "  -p, --pitch=N       tom, 0 a 99 (50: o da voz; orvia e espeak)\n"
    "      --tom=N         tom como no KALEVO.INI, -10 a 11 (0: o da voz)\n"
    "  -a, --volume=N      volume em %, 0 a 200 (100: o da voz; orvia)\n"
    "  -g N                pausa entre as palavras, em 10 ms (vozes difone e orvia)\n"
    "  -k N                mai\xfasculas: 1 um clique, 2 a palavra \"mai\xfascula\" antes da\n"
    "                      palavra que come\xe7" "a com uma, de 3 a 100 a palavra num tom\n"
    "                      mais alto (20: como o eSpeak NG; voz orvia) (0: nada)\n"
    "      --punct[=SINAIS] diz o nome dos SINAIS (sem SINAIS: de toda a pontua\xe7\xe3o)\n"
    "  -m                  o texto \xe9 SSML: <break>, <say-as interpret-as=\"characters\">;\n"
    "                      as outras marca\xe7\xf5" "es n\xe3o s\xe3o lidas\n"
    "  -q                  n\xe3o fala (com -x, s\xf3 mostra)\n"
    "  -z                  sem pausa no fim do texto (j\xe1 \xe9 assim)\n"
    "  -b N                codifica\xe7\xe3o do texto: 1 UTF-8, 2 Windows-1252 (sem -b:\n"
    "                      a que o texto tiver)\n"
    "  -w, --wav=ARQUIVO   grava o som no ARQUIVO WAV em vez de toc\xe1-lo\n"
    "                      (-w -: na sa\xed" "da padr\xe3o)\n"
    "      --stdout        grava o som em WAV na sa\xed" "da padr\xe3o, como -w -\n"
    "  -f, --file=ARQUIVO  l\xea o texto do ARQUIVO\n"
    "  -x                  mostra, para cada peda\xe7o do texto, o que seria falado\n"
    "                      (a cadeia fon\xe9tica das palavras) em vez de falar; com\n"
    "                      a voz orvia, escreve os fonemas de cada ora\xe7\xe3o e fala\n"
    "      --ipa           escreve os fonemas de cada ora\xe7\xe3o em IPA e fala (voz\n"
    "                      orvia; a voz de difones n\xe3o tem fonemas)\n"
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

// The long-only codes start at 256 so that none of them equals a short option's character. Each
// following enumerator is one more.
enum LongOnly { STDOUT = 256, PHO, STAGES, ORVIA, VOICES, VELOCIDADE, TOM, PUNCT, IPA };

// The all-null entry ends the table, as getopt_long requires. With optional_argument, --voices and
// --punct take a value only in the attached "=VALUE" form.
const option LONG_OPTIONS[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"voice", required_argument, nullptr, 'v'},
    {"voices", optional_argument, nullptr, VOICES},
    {"velocidade", required_argument, nullptr, VELOCIDADE},
    {"tom", required_argument, nullptr, TOM},
    {"punct", optional_argument, nullptr, PUNCT},
    {"speed", required_argument, nullptr, 's'},
    {"pitch", required_argument, nullptr, 'p'},
    {"volume", required_argument, nullptr, 'a'},
    {"wav", required_argument, nullptr, 'w'},
    {"stdout", no_argument, nullptr, STDOUT},
    {"file", required_argument, nullptr, 'f'},
    {"pho", no_argument, nullptr, PHO},
    {"ipa", no_argument, nullptr, IPA},
    {"stages", no_argument, nullptr, STAGES},
    {"orvia", required_argument, nullptr, ORVIA},
    {nullptr, 0, nullptr, 0},
};

// A whole decimal integer, sign allowed, blanks not.
bool readInteger(const char *text, long &value) {
  // strtol skips leading blanks, and on an empty string it leaves end at the start, so "" would
  // read as 0. Both cases are refused here.
  if (!*text || *text == ' ' || *text == '\t' || *text == '\n') return false;
  char *end = nullptr;
  // strtol sets errno only on failure, such as ERANGE on overflow. Clearing it first keeps an
  // earlier error from failing this read.
  errno = 0;
  value = std::strtol(text, &end, 10);
  return errno == 0 && *end == 0;
}

// Valid UTF-8 is turned into Windows-1252 to match the messages. Any other bytes are taken as
// already Windows-1252.
std::string typed(const std::string &bytes) { return isUtf8(bytes) ? utf8ToCp1252(bytes) : bytes; }

// Configured is left out of the list, so an empty name, which is what voiceName gives Configured,
// matches no voice.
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
  // Reached only for a value outside the enumerators.
  return "";
}

// wpm comes from -s, 80 to 450, so it is never zero.
int speedForWordsPerMinute(FalaVoice voice, int wpm) {
  constexpr double NORMAL = 175;  // eSpeak NG's, and each voice's own pace
  switch (voice) {
    case FalaVoice::Espeak: return wpm;
    case FalaVoice::Orvia:  // the duration factor 0.8 - speed / 15 against 0.8
      // For example, 350 gives lround(12 × 0.5) = 6, 175 gives 0, and 80 gives lround(−14.25) =
      // −14.
      return static_cast<int>(std::lround(12.0 * (1.0 - NORMAL / wpm)));
    // For example, 175 falls below 200 and gives 3; 300 gives 5.
    case FalaVoice::Difone: return wpm < 120 ? 1 : wpm < 155 ? 2 : wpm < 200 ? 3 : wpm < 280 ? 4 : 5;
    default:  // speech-dispatcher's rate: -10 at 80, 10 at 450
      // Each side of 175 is scaled on its own span. For example, 300 gives lround(10 × 125 / 275)
      // = lround(4.55) = 5.
      return static_cast<int>(std::lround(wpm < NORMAL ? 10.0 * (wpm - NORMAL) / 95.0 : 10.0 * (wpm - NORMAL) / 275.0));
  }
}

// For example, pitch 50 gives 0, 99 gives lround(9.8) = 10, 0 gives −10, and 57 gives 1.
int toneForEspeakPitch(int pitch) { return static_cast<int>(std::lround((pitch - 50) / 5.0)); }

// Only the first problem found is reported. Here speed is the voice's own scale: 1 to 5 for
// difone, 0 to 10 otherwise. eSpeak NG also takes 80 to 450 as words a minute.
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
  // Either form of pitch, --tom or -p, is refused by the two voices that keep their own tone.
  if ((o.pitch || o.espeakPitch) && (voice == FalaVoice::Difone || voice == FalaVoice::SpeechDispatcher))
    return "a voz " + name + " n\xe3o muda de tom (-p)";
  // -k 1 and 2 work with every voice; a pitch rise above 2 only with orvia.
  if (o.capitals > 2 && voice != FalaVoice::Orvia)
    return "a voz " + name + " n\xe3o muda o tom das mai\xfasculas (-k " + std::to_string(o.capitals) +
           "): use -k 1 ou 2, ou a voz orvia";
  return "";
}

FalaCommandLine parseFalaOptions(int argc, char **argv) {
  FalaCommandLine result;
  FalaOptions &o = result.options;
  // The lambda stores the message and returns a copy of the result, so each case can end parsing
  // with `return fail(...)`.
  auto fail = [&](std::string message) {
    result.error = std::move(message);
    return result;
  };
  // In glibc, optind 0 makes getopt reinitialise fully, so the function can be called more than
  // once. opterr 0 stops getopt printing its own messages; its errors reach the default case
  // instead.
  optind = 0;  // a fresh start, whatever ran before
  opterr = 0;
  int code;
  // The leading ':' makes a missing argument come back as ':' rather than '?', so getoptError can
  // tell the two apart.
  while ((code = getopt_long(argc, argv, ":hVv:s:p:a:w:f:xg:qmzb:k:", LONG_OPTIONS, nullptr)) != -1) {
    // As typed (UTF-8, or else taken for Windows-1252), in Windows-1252 for
    // the messages that quote it.
    std::string value = optarg ? typed(optarg) : "";
    long number = 0;
    switch (code) {
      // Help and Version return at once, so options and words after them are not checked: "-h -v
      // nada" shows the help.
      case 'h': o.action = FalaAction::Help; return result;
      case 'V': o.action = FalaAction::Version; return result;
      case VOICES:
        o.action = FalaAction::Voices;
        // The language is stored as typed, without the conversion to Windows-1252.
        if (optarg) o.voicesLanguage = optarg;
        break;
      case 'v': {
        std::optional<FalaVoice> voice = voiceNamed(value);
        if (!voice) return fail("voz desconhecida: " + value + " (vozes: difone, orvia, espeak, speechd)");
        o.voice = *voice;
        break;
      }
      case 's':
      case 'p':
      case VELOCIDADE:
      case TOM: {
        bool speed = code == 's' || code == VELOCIDADE;
        // These options are required_argument, so optarg is never null here.
        if (!readInteger(optarg, number))
          return fail(std::string(speed ? "a velocidade" : "o tom") + " precisa de um n\xfamero inteiro: " + value);
        if (code == 's' && (number < 80 || number > 450))
          return fail("velocidade fora da faixa: " + value + " (de 80 a 450 palavras por minuto)");
        if (code == VELOCIDADE && (number < 0 || number > 10))
          return fail("velocidade fora da faixa: " + value + " (de 0 a 10)");
        if (code == 'p' && (number < 0 || number > 99)) return fail("tom fora da faixa: " + value + " (de 0 a 99)");
        if (code == TOM && (number < -10 || number > 11)) return fail("tom fora da faixa: " + value + " (de -10 a 11)");
        int n = static_cast<int>(number);
        // -s and --velocidade replace each other, as do -p and --tom, so the last one on the line
        // wins.
        if (code == 's') o.wordsPerMinute = n, o.speed.reset();
        else if (code == VELOCIDADE) o.speed = n, o.wordsPerMinute.reset();
        else if (code == 'p') o.espeakPitch = n, o.pitch.reset();
        else o.pitch = n, o.espeakPitch.reset();
        break;
      }
      case 'a':
        if (!readInteger(optarg, number) || number < 0 || number > 200)
          return fail("o volume precisa de um n\xfamero inteiro de 0 a 200: " + value);
        o.volume = static_cast<int>(number);
        break;
      case 'g':
        if (!readInteger(optarg, number) || number < 0 || number > 1000)
          return fail("a pausa entre as palavras precisa de um n\xfamero inteiro de 0 a 1000: " + value);
        o.wordGap = static_cast<int>(number);
        break;
      case 'b':
        if (!readInteger(optarg, number) || number < 1 || number > 2)
          return fail("codifica\xe7\xe3o do texto desconhecida: " + value + " (1: UTF-8, 2: Windows-1252)");
        // The value is checked for range but not stored.
        break;  // the text is read as what it is either way
      case 'k':
        if (!readInteger(optarg, number) || number < 0 || number > MOST_CAPITALS_PITCH)
          return fail("as mai\xfasculas s\xe3o -k 0 (nada), 1 (um clique), 2 (a palavra \"mai\xfascula\") ou de 3 a " +
                      std::to_string(MOST_CAPITALS_PITCH) + " (o tom mais alto): " + value);
        o.capitals = static_cast<int>(number);
        break;
      case 'q': o.quiet = true; break;
      case 'm': o.markup = true; break;
      // Accepted so that existing command lines keep working; it changes nothing.
      case 'z': break;
      // "--punct" with no value stores "", which names every ASCII sign. Without --punct the field
      // stays empty.
      case PUNCT: o.punctuation = optarg ? std::string(optarg) : std::string(); break;
      case 'w':
      case STDOUT: {
        // --stdout is the same as "-w -". Repeating the same path is accepted; two different ones
        // fail, as in "-w a.wav --stdout".
        std::string path = code == STDOUT ? "-" : optarg;
        if (path.empty()) return fail("-w precisa de um nome de arquivo");
        if (o.wavePath && *o.wavePath != path)
          return fail("o som s\xf3 vai para um lugar: -w " + typed(*o.wavePath) + " e " +
                      (code == STDOUT ? std::string("--stdout") : "-w " + value));
        o.wavePath = path;
        break;
      }
      case 'f':
        // The path is compared byte for byte, so the same file written two ways counts as two
        // files.
        if (!*optarg) return fail("-f precisa de um nome de arquivo");
        if (o.textFile && *o.textFile != optarg)
          return fail("um texto s\xf3: -f " + typed(*o.textFile) + " e -f " + value);
        o.textFile = optarg;
        break;
      case 'x': o.showPieces = true; break;
      case IPA: o.ipa = true; break;
      case PHO: o.orviaView = OrviaView::Pho; break;
      case STAGES: o.orviaView = OrviaView::Stages; break;
      case ORVIA:
        if (!*optarg) return fail("--orvia precisa de uma pasta");
        o.orviaFolder = optarg;
        break;
      // Unknown options, missing arguments and arguments given to options that take none all
      // arrive here.
      default: return fail(getoptError(code, argv, LONG_OPTIONS));
    }
  }
  // glibc's getopt_long moves the non-options behind the options, so optind marks the first word
  // even when words and options were mixed.
  for (int i = optind; i < argc; ++i) o.words.emplace_back(argv[i]);
  if (o.textFile && !o.words.empty()) return fail("texto e -f ao mesmo tempo");
  if (o.orviaView != OrviaView::None && (o.wavePath || o.showPieces || o.ipa))
    return fail("--pho e --stages n\xe3o se combinam com -w, -x nem --ipa");
  // A voice left to the configuration is not known yet, so its settings cannot be checked here.
  if (o.voice != FalaVoice::Configured) {
    std::string error = checkVoiceSettings(o.voice, o);
    if (!error.empty()) return fail(error);
  }
  return result;
}
