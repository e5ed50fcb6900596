/*
 * Collects the command-line helpers the programs share. Messages stay Windows-1252 until
 * toTerminal converts them to UTF-8 and, for another locale character set, through iconv;
 * writeTerminal writes them and flushes. printVersion, printUsage and optionError return exit
 * statuses 0, 1 or 2, and standardOutputFailed gives 1. getoptError rebuilds the rejected option
 * from getopt_long's optind and optopt and the argv element just read. errorReason gives errno in
 * words.
 */
#include "klopcoes.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <strings.h>

#include "klcodepage.h"
#include "klversao.h"

namespace {

std::string throughIconv(const std::string &utf8, const std::string &charset) {
  // The "//TRANSLIT" suffix asks iconv to approximate characters the target set lacks. If the set
  // is unknown, the UTF-8 text is returned unchanged.
  iconv_t cd = iconv_open((charset + "//TRANSLIT").c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return utf8;
  std::string out;
  char block[256];
  char *in = const_cast<char *>(utf8.data());
  size_t left = utf8.size();
  while (left > 0) {
    char *to = block;
    size_t room = sizeof block;
    size_t r = iconv(cd, &in, &left, &to, &room);
    // Bytes converted before an error are kept as well.
    out.append(block, static_cast<size_t>(to - block));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      // A character with no stand-in: a question mark, and on.
      out += '?';
      // The skip covers the lead byte and its continuation bytes, one whole character, so a
      // three-byte character becomes a single '?'.
      size_t skip = 1;
      while (skip < left && (static_cast<unsigned char>(in[skip]) & 0xc0) == 0x80) ++skip;
      in += skip, left -= skip;
    }
  }
  char *to = block;
  size_t room = sizeof block;
  // A call with no input writes any closing shift sequence of a stateful character set.
  iconv(cd, nullptr, nullptr, &to, &room);
  out.append(block, static_cast<size_t>(to - block));
  iconv_close(cd);
  return out;
}

bool writeBytes(FILE *stream, const std::string &bytes) {
  // Flushing makes a failure of buffered output show now. A short write or a failed flush answers
  // false.
  return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() && std::fflush(stream) == 0;
}

const option *longOptionNamed(std::string_view typed, const option *longOptions, int &matches) {
  const option *found = nullptr;
  matches = 0;
  // An exact name returns at once with one match. Otherwise every option the typed text prefixes
  // is counted and the last one is kept. For example, "ver" against "version" and "verbose" gives
  // two matches, and an empty text matches all.
  for (const option *o = longOptions; o && o->name; ++o) {
    std::string_view name = o->name;
    if (name == typed) {
      matches = 1;
      return o;
    }
    if (name.substr(0, typed.size()) == typed) ++matches, found = o;
  }
  return found;
}

}  // namespace

int standardOutputFailed(const char *program, MessageLanguage language) {
  // errno is read first, because building the message could change it.
  int error = errno;
  std::string message = std::string(program) + ": " +
                        (language == MessageLanguage::Portuguese
                             ? "n\xe3o foi poss\xedvel escrever na sa\xed" "da padr\xe3o: "
                             : "cannot write the standard output: ") +
                        errorReason(error, language) + "\n";
  writeTerminal(stderr, message);
  return 1;
}

// Calling terminalCharset runs its one-time locale reading now.
void readTerminalCharset() { terminalCharset(); }

std::string toTerminal(std::string_view cp1252) {
  std::string utf8 = cp1252ToUtf8(cp1252);
  // UTF-8 and C locales take the UTF-8 as it is, with no iconv.
  if (terminalTakesUtf8()) return utf8;
  return throughIconv(utf8, terminalCharset());
}

bool writeTerminal(FILE *stream, std::string_view cp1252) { return writeBytes(stream, toTerminal(cp1252)); }

int printVersion(const char *program, MessageLanguage language) {
  std::string text = std::string(program) + " (Kalevo) " KALEVO_VERSAO "\n" +
                     (language == MessageLanguage::Portuguese
                          ? "Licen\xe7" "a GPLv3+: GNU GPL vers\xe3o 3 ou posterior <https://gnu.org/licenses/gpl.html>\n"
                            "Este programa \xe9 software livre: voc\xea pode modific\xe1-lo e redistribu\xed-lo.\n"
                            "N\xe3o h\xe1 GARANTIA, na m\xe1xima medida permitida pela lei.\n"
                          : "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>\n"
                            "This is free software: you are free to change and redistribute it.\n"
                            "There is NO WARRANTY, to the extent permitted by law.\n");
  return writeTerminal(stdout, text) ? 0 : standardOutputFailed(program, language);
}

int printUsage(const char *program, std::string_view cp1252Usage, MessageLanguage language) {
  // language matters only when the write fails.
  return writeTerminal(stdout, cp1252Usage) ? 0 : standardOutputFailed(program, language);
}

int optionError(const char *program, std::string_view cp1252Message, MessageLanguage language) {
  std::string line = std::string(program) + ": " + std::string(cp1252Message) +
                     (language == MessageLanguage::Portuguese ? " (veja " : " (see ") + program + " --help)\n";
  writeTerminal(stderr, line);
  // Status 2 tells a bad command line apart from the status 1 of a failed run.
  return 2;
}

std::string getoptError(int code, char *const *argv, const option *longOptions, MessageLanguage language) {
  bool pt = language == MessageLanguage::Portuguese;
  // The element just read, when it is a long option: optopt is 0 for an
  // unknown or ambiguous one, else the value of the long option it names
  // (long-only options have values past the characters, so a short option
  // in a later cluster is never mistaken for it).
  std::string_view last = optind > 0 && argv[optind - 1] ? argv[optind - 1] : "";
  if (last.size() > 2 && last.substr(0, 2) == "--") {
    // The name part ends before '=', so "--rate=5" gives "rate". The find offset is reduced by 2
    // for the "--" that was cut off.
    std::string_view typed = last.substr(2, last.find('=') == std::string_view::npos ? last.npos : last.find('=') - 2);
    int matches = 0;
    const option *o = longOptionNamed(typed, longOptions, matches);
    // This branch applies when getopt marked the option unknown or ambiguous, or when optopt is
    // the value of the one long option typed.
    if (optopt == 0 || (o && matches == 1 && o->val == optopt)) {
      std::string shown = "--" + utf8ToCp1252(typed);
      if (matches > 1) {
        std::string names;
        for (const option *each = longOptions; each && each->name; ++each)
          if (std::string_view(each->name).substr(0, typed.size()) == typed)
            names += std::string(names.empty() ? "" : ", ") + "--" + each->name;
        return (pt ? "op\xe7\xe3o amb\xedgua: " : "ambiguous option: ") + shown + " (" + names + ")";
      }
      if (!o) return (pt ? "op\xe7\xe3o desconhecida: " : "unknown option: ") + shown;
      // A unique abbreviation is shown by its full name, so "--vers" becomes "--version".
      shown = std::string("--") + o->name;
      if (code == ':') return (pt ? "falta o valor de " : "missing value for ") + shown;
      // A '?' for a known long option means it was given a value it does not take.
      return pt ? "a op\xe7\xe3o " + shown + " n\xe3o leva valor" : "option " + shown + " takes no value";
    }
  }
  // Otherwise the option is short and optopt holds its byte.
  std::string shown = "-";
  shown += static_cast<char>(optopt);
  // A byte that is no character (a stray UTF-8 byte) is shown by number.
  if (optopt < 0x21 || optopt > 0x7e) shown = "-\\x" + std::string(1, "0123456789abcdef"[(optopt >> 4) & 15]) +
                                               "0123456789abcdef"[optopt & 15];
  if (code == ':') return (pt ? "falta o valor de " : "missing value for ") + shown;
  return (pt ? "op\xe7\xe3o desconhecida: " : "unknown option: ") + shown;
}

std::string errorReason(int error, MessageLanguage language) {
  if (language == MessageLanguage::Portuguese) {
    switch (error) {
      case ENOENT: return "n\xe3o existe";
      case EACCES: case EPERM: return "sem permiss\xe3o";
      case EISDIR: return "\xe9 uma pasta, n\xe3o um arquivo";
      case ENOTDIR: return "uma parte do caminho n\xe3o \xe9 uma pasta";
      case ENOSPC: return "n\xe3o h\xe1 espa\xe7o no disco";
      case EDQUOT: return "a cota de disco acabou";
      case EPIPE: return "quem lia a sa\xed" "da j\xe1 a fechou";
      case EROFS: return "o sistema de arquivos \xe9 s\xf3 de leitura";
      case EIO: return "erro de entrada e sa\xed" "da";
      case ENAMETOOLONG: return "o nome \xe9 longo demais";
      case ELOOP: return "h\xe1 links simb\xf3licos em ciclo no caminho";
      case EFBIG: return "o arquivo ficaria grande demais";
      default: break;
    }
  }
  // Other errors, and every error in English, take strerror's text, with characters Windows-1252
  // lacks dropped.
  return utf8ToCp1252(std::strerror(error));
}
