// kalevo-fala as a player runs it: the text from arguments, a file or
// standard input, in UTF-8 or Windows-1252; -x, -w, and its errors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <vector>

#include "klversao.h"

#include "support/tempdir.h"

namespace {

std::filesystem::path buildTree() { return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path(); }

struct Outcome {
  int status;
  std::string out, err;
  double seconds;
};

// Runs the command with the build tree's configuration; env goes before it.
Outcome fala(const std::string &arguments, const std::string &env = "KALEVO_DISPLAY=headless",
         const std::string &input = "") {
  TempDir dir;
  dir.write("in.txt", input);
  std::string cmd = "env -u KALEVO_DISPLAY -u KALEVO_AUDIO -u KALEVO_SOUND_LOG LC_ALL=C.UTF-8 KALEVO_SYSDIR=" +
                    (buildTree() / "etc").string() + " " + env + " " + (buildTree() / "bin" / "kalevo-fala").string() +
                    " " + arguments + " <" + dir.file("in.txt") + " >" + dir.file("out.txt") + " 2>" +
                    dir.file("err.txt");
  auto start = std::chrono::steady_clock::now();
  int raw = std::system(cmd.c_str());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, dir.read("out.txt"), dir.read("err.txt"), seconds};
}

const char *const SENTENCE = "Ol\xc3\xa1! Hoje \xc3\xa9 21 de abril de 2025, e s\xc3\xa3o 15h30.";  // UTF-8

double waveSeconds(const std::string &file) {
  if (file.size() < 44 || file.compare(0, 4, "RIFF") != 0) return -1;
  auto at32 = [&](size_t i) {
    return uint32_t(uint8_t(file[i])) | uint32_t(uint8_t(file[i + 1])) << 8 | uint32_t(uint8_t(file[i + 2])) << 16 |
           uint32_t(uint8_t(file[i + 3])) << 24;
  };
  EXPECT_EQ(at32(40), file.size() - 44);
  return double(at32(40)) / at32(28);
}

}  // namespace

TEST(KalevoFala, ShowsThePiecesOfTheSentence) {
  Outcome r = fala(std::string("-x '") + SENTENCE + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  // The year and the time are written out in words before the voice reads them.
  for (const char *line : {"palavras\tOl\xc3\xa1\t[", "sinal\t!\t_33\n", "numero\t21\tvinte e um\n",
                           " de dois mil e vinte e cinco\t[", "sinal\t,\t_44\npausa\t\t150\n",
                           "quinze horas e trinta\t[", "sinal\t.\t_46\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

TEST(KalevoFala, TextFromArgumentsFileOrInputInEitherCodePage) {
  const std::string expected = fala("-x Ol\xc3\xa1 mundo 7").out;
  ASSERT_NE(expected.find("Ol\xc3\xa1"), std::string::npos) << expected;
  TempDir dir;
  dir.write("cp1252.txt", "Ol\xe1\r\nmundo\n7");
  dir.write("utf8.txt", "\xef\xbb\xbfOl\xc3\xa1 mundo\n7\n");
  EXPECT_EQ(fala("-x -f " + dir.file("cp1252.txt")).out, expected);
  EXPECT_EQ(fala("--file=" + dir.file("utf8.txt") + " -x").out, expected);
  EXPECT_EQ(fala("-x", "KALEVO_DISPLAY=headless", "Ol\xe1 mundo 7").out, expected);
  EXPECT_EQ(fala("-x -- -5").out, "menos\t-\t_MENOS\nnumero\t5\tcinco\n");
}

TEST(KalevoFala, WritesTheSoundToAWaveFile) {
  TempDir dir;
  Outcome r = fala("-w " + dir.file("frase.wav") + std::string(" '") + SENTENCE + "'",
               "KALEVO_SOUND_LOG=" + dir.file("sons.txt"));
  EXPECT_EQ(r.status, 0) << r.err;
  // Words, signs and numbers: a few seconds of speech.
  double seconds = waveSeconds(dir.read("frase.wav"));
  EXPECT_GT(seconds, 2.0);
  EXPECT_LT(seconds, 15.0);
  std::string log = dir.read("sons.txt");
  EXPECT_NE(log.find("letras/_33.wav\n"), std::string::npos) << log;
  EXPECT_NE(log.find("letras/_44.wav\n"), std::string::npos) << log;
}

// With the sound card (SDL's dummy driver here), waits run on the real
// clock: the program ends after the sound, not before it and not never.
TEST(KalevoFala, PlaysOnTheSoundCardInRealTime) {
  TempDir dir;
  Outcome file = fala("-w " + dir.file("um.wav") + " 'um, dois'", "");
  double seconds = waveSeconds(dir.read("um.wav"));
  ASSERT_GT(seconds, 0.3);
  Outcome card = fala("'um, dois'", "SDL_AUDIODRIVER=dummy KALEVO_SOUND_LOG=" + dir.file("sons.txt"));
  EXPECT_EQ(card.status, 0) << card.err;
  // Real time: as long as the file holds, pauses included, less the last
  // blocks still on their way to the card when the program is done with
  // them (a device buffer or two).
  EXPECT_GE(card.seconds, seconds - 0.05);
  EXPECT_NE(dir.read("sons.txt").find("_44.wav"), std::string::npos);
}

TEST(KalevoFala, Errors) {
  struct Case {
    std::string arguments, env;
    int status;
    const char *message;
  };
  const Case cases[] = {
      {"-j x", "", 2, "-j"},
      {"-w", "", 2, "-w"},
      {"-f /nao/existe", "", 1, "/nao/existe: n\xc3\xa3o foi poss\xc3\xadvel ler o arquivo (n\xc3\xa3o existe)"},
      {"-f /etc/hostname texto", "", 2, "-f"},
      {"-w /nao/existe/x.wav oi", "", 1, "/nao/existe/x.wav"},
      {"oi", "KALEVO_DISPLAY=headless KALEVO_SYSDIR=/nao/existe KALEVO_DATADIR=/nao/existe", 1,
       "Erro de inicializa\xc3\xa7\xc3\xa3o: 1"},
  };
  for (const Case &c : cases) {
    Outcome r = fala(c.arguments, c.env);
    EXPECT_EQ(r.status, c.status) << c.arguments;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << ": " << r.err;
  }
  Outcome help = fala("-h");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Uso: kalevo-fala", 0), 0u) << help.out;
}

// --stages and --pho: the Orvia front end's stages and lines, from the build
// tree's configuration ([ORVIATTS] DIR names the copied data files).
TEST(KalevoFala, OrviaStagesAndLines) {
  Outcome r = fala("--stages 'Ol\xc3\xa1, tudo bem?'");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char *part : {"# texto expandido\nOl\xc3\xa1, tudo bem?\n", "# fichas\n[--]\n[", "]Ol\xc3\xa1\n[,,],\n",
                           "# fichas anotadas\n", "# fonemas\n", "# linhas MBROLA\n", "\n_,\n"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;

  Outcome pho = fala("--pho 'Ol\xc3\xa1, tudo bem?'");
  ASSERT_EQ(pho.status, 0) << pho.err;
  // The synthesizer's lines alone: the stages' last section.
  EXPECT_NE(r.out.find(pho.out), std::string::npos);
  EXPECT_EQ(pho.out.find('#'), std::string::npos);
  EXPECT_NE(pho.out.find(";tudo\n"), std::string::npos) << pho.out;

  Outcome missing = fala("--pho --orvia /nonexistent/orvia casa");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("Erro na base de dados de portugu\xc3\xaas"), std::string::npos) << missing.err;
  EXPECT_EQ(fala("--pho -x casa").status, 2);
}

namespace {

// Runs a shell command line (bash) with the build tree's configuration;
// status is the first command's of a pipeline.
Outcome shell(const std::string &line) {
  TempDir dir;
  std::string program = (buildTree() / "bin" / "kalevo-fala").string();
  std::string script = "export LC_ALL=C.UTF-8 KALEVO_SYSDIR=" + (buildTree() / "etc").string() +
                       "; unset KALEVO_DISPLAY KALEVO_AUDIO KALEVO_SOUND_LOG; F=" + program + "; " + line +
                       "; exit ${PIPESTATUS[0]}";
  dir.write("run.sh", script);
  std::string cmd = "bash " + dir.file("run.sh") + " 2>" + dir.file("err.txt") + " >" + dir.file("out.txt");
  int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, dir.read("out.txt"), dir.read("err.txt"), 0};
}

}  // namespace

// Every write is checked: a full disk or a reader gone is status 1 and a
// message naming what could not be written, never 0 or death by signal.
TEST(KalevoFala, FailedWritesAreReported) {
  struct Case {
    const char *line, *message;
  } cases[] = {
      {"$F -w /dev/full 'um, dois'", "/dev/full"},
      {"$F --pho 'um, dois' >/dev/full", "sa\xc3\xad" "da padr\xc3\xa3o"},
      {"$F --stages 'um, dois' >/dev/full", "sa\xc3\xad" "da padr\xc3\xa3o"},
      {"$F -x 'um, dois' >/dev/full", "sa\xc3\xad" "da padr\xc3\xa3o"},
      {"$F -h >/dev/full", "sa\xc3\xad" "da padr\xc3\xa3o"},
      {"yes 'Bom dia.' | $F --pho | head -c 1; exit ${PIPESTATUS[1]}", "sa\xc3\xad" "da padr\xc3\xa3o"},
      {"$F -w /dev/stdout 'um dois tr\xc3\xaas quatro cinco seis' | head -c 100", "/dev/stdout"},
      // Each voice, to standard output with its reader gone (after 100 bytes
      // of more than a pipe holds, or before the first), and to a full disk.
      {"$F -w - \"$LONGO\" | head -c 100", "sa\xc3\xad" "da padr\xc3\xa3o"},
      {"(sleep 0.3; exec $F --stdout 'um dois') | true", "sa\xc3\xad" "da padr\xc3\xa3o"},
      {"$F -v orvia -w - \"$LONGO\" | head -c 100", "sa\xc3\xad" "da padr\xc3\xa3o"},
      {"(sleep 0.3; exec $F -v orvia --stdout 'um dois') | true", "sa\xc3\xad" "da padr\xc3\xa3o"},
      {"$F -v orvia -w /dev/full 'um dois'", "/dev/full"},
      {"$F -v espeak --stdout \"$LONGO\" | head -c 100", "sa\xc3\xad" "da padr\xc3\xa3o"},
      {"$F -v espeak -w /dev/full 'um dois'", "/dev/full"},
      {"$F --version >/dev/full", "sa\xc3\xad" "da padr\xc3\xa3o"},
  };
  for (const Case &c : cases) {
    Outcome r = shell(std::string("LONGO='um dois tr\xc3\xaas quatro cinco seis sete oito nove dez onze doze'; ") + c.line);
    EXPECT_EQ(r.status, 1) << c.line << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.line << ": " << r.err;
  }
}

// -w that cannot be written names the user's WAV file and why, for each
// voice that writes through the capture device; the device's own message
// is for KALEVO_AUDIO, and says so. -w is the file written, whatever
// KALEVO_AUDIO names.
TEST(KalevoFala, UnwritableWaveFileIsNamedAsTheUsers) {
  TempDir dir;
  const std::string folder = dir.file("pasta");
  std::filesystem::create_directory(folder);
  const std::string cannot = "n\xc3\xa3o foi poss\xc3\xadvel gravar o arquivo WAV (";
  struct Case {
    std::string arguments, message;
  } cases[] = {
      {"-w /nao/existe/x.wav oi", "kalevo-fala: /nao/existe/x.wav: " + cannot + "n\xc3\xa3o existe)\n"},
      {"-v espeak -w /nao/existe/x.wav oi", "kalevo-fala: /nao/existe/x.wav: " + cannot + "n\xc3\xa3o existe)\n"},
      {"-w " + folder + " oi", "kalevo-fala: " + folder + ": " + cannot + "\xc3\xa9 uma pasta, n\xc3\xa3o um arquivo)\n"},
      {"-w /dev/full 'um, dois'", "kalevo-fala: /dev/full: " + cannot + "n\xc3\xa3o h\xc3\xa1 espa\xc3\xa7o no disco)\n"},
      {"-v espeak -w /dev/full 'um dois'", "kalevo-fala: /dev/full: " + cannot + "n\xc3\xa3o h\xc3\xa1 espa\xc3\xa7o no disco)\n"},
  };
  for (const Case &c : cases) {
    Outcome r = fala(c.arguments, "");
    EXPECT_EQ(r.status, 1) << c.arguments;
    EXPECT_EQ(r.err, c.message) << c.arguments;
  }
  // -w wins over a capture file named in the environment.
  const std::string mine = dir.file("mine.wav"), theirs = dir.file("theirs.wav");
  Outcome both = fala("-w " + mine + " 'um, dois'", "KALEVO_AUDIO=capture:" + theirs);
  EXPECT_EQ(both.status, 0) << both.err;
  EXPECT_GT(std::filesystem::file_size(mine), 1000u);
  EXPECT_EQ(std::filesystem::file_size(theirs), 44u);

  Outcome audio = fala("oi", "KALEVO_DISPLAY=headless KALEVO_AUDIO=capture:/nao/existe/x.wav");
  EXPECT_EQ(audio.status, 0) << audio.err;
  EXPECT_EQ(audio.err.rfind("KALEVO_AUDIO: cannot write the capture file /nao/existe/x.wav: ", 0), 0u) << audio.err;
  EXPECT_NE(audio.err.find("playing without sound"), std::string::npos) << audio.err;
}

TEST(KalevoFala, EmptyTextMakesAnEmptyWaveFile) {
  TempDir dir;
  Outcome r = fala("-w " + dir.file("e.wav") + " ''");
  EXPECT_EQ(r.status, 0) << r.err;
  std::string file = dir.read("e.wav");
  ASSERT_EQ(file.size(), 44u);
  EXPECT_EQ(waveSeconds(file), 0.0);
  // A pipe gets a stream: the header, then the samples.
  Outcome piped = shell("$F -w /dev/stdout 'um, dois' | cat");
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out.compare(0, 4, "RIFF"), 0);
  EXPECT_GT(piped.out.size(), 44u + 10000);
}

// Past the RIFF limit (lowered here) the capture file becomes RF64 with the
// same samples, and sox reads it.
TEST(KalevoFala, LongSoundBecomesRf64) {
  TempDir dir;
  Outcome plain = fala("-w " + dir.file("plain.wav") + " 'um, dois, tr\xc3\xaas'");
  Outcome big = fala("-w " + dir.file("big.wav") + " 'um, dois, tr\xc3\xaas'",
                     "KALEVO_DISPLAY=headless KALEVO_CAPTURE_RIFF_LIMIT=20000");
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(big.status, 0) << big.err;
  std::string a = dir.read("plain.wav"), b = dir.read("big.wav");
  ASSERT_GT(a.size(), 44u + 20000) << "the limit must be crossed";
  EXPECT_EQ(b.compare(0, 4, "RF64"), 0);
  EXPECT_EQ(b.substr(80), a.substr(44));
  uint64_t dataSize = 0;
  for (int i = 7; i >= 0; --i) dataSize = dataSize << 8 | uint8_t(b[28 + size_t(i)]);
  EXPECT_EQ(dataSize, b.size() - 80);
  if (std::system("command -v sox >/dev/null 2>&1") == 0) {
    Outcome sox = shell("sox " + dir.file("big.wav") + " -t raw -");
    EXPECT_EQ(sox.status, 0) << sox.err;
    EXPECT_EQ(sox.out, a.substr(44));
  }
}

// An admin's KALEVO.INI that holds only some keys still speaks: the keys it
// leaves out come from the shipped defaults.
TEST(KalevoFala, SystemFileWithSomeKeysStillSpeaks) {
  TempDir sys;
  sys.write("KALEVO.INI", "[TRADUTOR]\nVELOCIDADE=2\n");
  Outcome r = fala("-x oi", "KALEVO_DISPLAY=headless KALEVO_SYSDIR=" + sys.path.string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, fala("-x oi").out);
}

// A folder or a broken read is a message and status 1, never an abort; a
// FIFO is a stream read to its end.
TEST(KalevoFala, TextSourcesThatAreNotPlainFiles) {
  Outcome folder = fala("-f /etc");
  EXPECT_EQ(folder.status, 1);
  EXPECT_NE(folder.err.find("/etc: \xc3\xa9 uma pasta"), std::string::npos) << folder.err;
  Outcome folderPho = fala("--pho -f /etc");
  EXPECT_EQ(folderPho.status, 1);
  EXPECT_NE(folderPho.err.find("/etc"), std::string::npos) << folderPho.err;

  // A file that may not be read; root reads anything, so the test drops
  // the capabilities that let it.
  TempDir locked;
  std::string secret = locked.write("secreto.txt", "oi");
  ASSERT_EQ(chmod(secret.c_str(), 0), 0);
  std::string prefix = geteuid() == 0 ? "setpriv --bounding-set=-dac_override,-dac_read_search " : "";
  if (geteuid() != 0 || std::system("setpriv --bounding-set=-dac_override true 2>/dev/null") == 0) {
    Outcome denied = shell(prefix + "$F -x -f " + secret);
    EXPECT_EQ(denied.status, 1);
    EXPECT_NE(denied.err.find(secret + ": n\xc3\xa3o foi poss\xc3\xadvel ler o arquivo (sem permiss\xc3\xa3o)"),
              std::string::npos) << denied.err;
  }

  TempDir dir;
  std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Outcome streamed = shell("(printf 'Bom dia. ' ; sleep 0.2; printf 'Tudo bem?') > " + fifo + " & $F -x -f " + fifo);
  EXPECT_EQ(streamed.status, 0) << streamed.err;
  EXPECT_EQ(streamed.out, fala("-x 'Bom dia. Tudo bem?'").out);
}

// Pieces cut at sentence ends join into the one utterance the whole text
// makes: one start, one end, one heading a stage.
TEST(KalevoFala, OrviaOutputIsOneUtteranceWhateverThePieces) {
  std::string text = "Bom dia. Tudo bem? Sim, obrigado. O Sr. Silva chegou!";
  Outcome stages = fala("--stages '" + text + "'");
  ASSERT_EQ(stages.status, 0) << stages.err;
  auto count = [](const std::string &s, const std::string &part) {
    size_t n = 0;
    for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(stages.out, "# texto expandido\n"), 1u);
  EXPECT_EQ(count(stages.out, "# linhas MBROLA\n"), 1u);
  EXPECT_NE(stages.out.find("# texto expandido\nBom dia. Tudo bem? Sim, obrigado. O senhor Silva chegou!\n"),
            std::string::npos) << stages.out;
  // The start token, one between each two sentences, the end.
  EXPECT_EQ(count(stages.out, "\n[--]\n"), 5u) << stages.out;
  Outcome pho = fala("--pho '" + text + "'");
  // The utterance pause (__ of the prosody file) is short: it only delays
  // the first sound; the sentence ends carry their own pauses.
  EXPECT_EQ(count(pho.out, ";\n_ 40 50 180\n\n"), 5u) << pho.out;
  EXPECT_EQ(pho.out.rfind(";\n_ 40 50 180\n\n", 0), 0u);
  EXPECT_EQ(count(pho.out, "\n_ 40\n"), 1u) << "one final silence";
  EXPECT_EQ(pho.out.substr(pho.out.size() - 6), "\n_ 40\n");
}

// Memory stays bounded whatever the text's length: a resource check, not a
// timing. Before, 20 MB of text took hundreds of megabytes.
TEST(KalevoFala, LongTextRunsInBoundedMemory) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer's shadow memory is no measure of the program's";
#endif
  TempDir dir;
  std::string zeros = dir.file("zeros");
  ASSERT_EQ(std::system(("head -c 20M /dev/zero > " + zeros).c_str()), 0);
  std::string digits = dir.write("digits", std::string(200000, '7'));
  for (const std::string &file : {zeros, digits}) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setenv("KALEVO_SYSDIR", (buildTree() / "etc").c_str(), 1);
      setenv("KALEVO_DISPLAY", "headless", 1);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      execl((buildTree() / "bin" / "kalevo-fala").c_str(), "kalevo-fala", "--pho", "-f", file.c_str(), nullptr);
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    ASSERT_EQ(wait4(child, &status, 0, &usage), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << file;
    EXPECT_LT(usage.ru_maxrss, 64 * 1024) << file << ": max RSS in KiB";
  }
}

namespace {

// Brazilian written forms through both front ends: the library's (-x, each
// piece with what is heard) and the Orvia voice's (--stages, its expanded
// text). No form may be spelled out as letters or read sign by sign.
TEST(KalevoFala, BothVoicesReadWrittenFormsAsWords) {
  struct Case {
    const char *text, *orvia;  // UTF-8; a phrase Orvia's expanded text must hold
  } cases[] = {
      {"S\xc3\xa3o 15h30.", "quinze horas e trinta"},
      {"Custa R$ 3,50.", "tr\xc3\xaas reais e cinq\xc3\xbc" "enta centavos"},
      {"O Sr. Silva e a Sra. Costa.", "senhor Silva e a senhora Costa"},
      {"O Dr. Paulo e o Prof. Lima.", "doutor Paulo e o professor Lima"},
      {"Hoje \xc3\xa9 21/04/2025.", "vinte e um de abril de dois mil e vinte e cinco"},
      {"Desconto de 50%.", "por cento"},
      {"Ficou em 1\xc2\xba lugar.", "primeiro lugar"},
      {"Escreva para joao.silva@gmail.com hoje.", "joao ponto silva arroba gmail ponto com"},
      {"Veja www.exemplo.com agora.", "ponto exemplo ponto com agora"},
      {"Ele disse \xe2\x80\x9col\xc3\xa1\xe2\x80\x9d \xe2\x80\x94 e saiu.", "ol\xc3\xa1, e saiu"},
      {"Custa 10 \xe2\x82\xac ou US$ 20.", "dez euros ou vinte d\xc3\xb3lares"},
  };
  for (const Case &c : cases) {
    Outcome pieces = fala("-x -- \"" + std::string(c.text) + "\"");
    ASSERT_EQ(pieces.status, 0) << pieces.err;
    EXPECT_EQ(pieces.out.find("[ /_"), std::string::npos) << c.text << ": a letter spelled\n" << pieces.out;
    for (const char *sign : {"_36\n", "_37\n", "_47\n", "_64\n", "_128\n", "_147\n", "_148\n", "_151\n"})
      EXPECT_EQ(pieces.out.find(std::string("\t") + sign), std::string::npos) << c.text << ": read as a sign\n" << pieces.out;
    Outcome stages = fala("--stages -- \"" + std::string(c.text) + "\"");
    ASSERT_EQ(stages.status, 0) << stages.err;
    std::string expanded;  // blanks run together, as they are heard
    for (char ch : stages.out.substr(0, stages.out.find("# fichas")))
      if (ch != ' ' || expanded.empty() || expanded.back() != ' ') expanded += ch;
    EXPECT_NE(expanded.find(c.orvia), std::string::npos) << c.text << "\n" << expanded;
    for (const char *spelled : {"ag\xc3\xa1", "\xc3\xa9rre", "cifr\xc3\xa3o", "barra", "aspas"})
      EXPECT_EQ(expanded.find(spelled), std::string::npos) << c.text << "\n" << expanded;
  }
}

// eSpeak NG in the program (TIPOSAPI=4) synthesizes on a thread of its own,
// while -w runs on the headless display's virtual clock: its whole speech
// must still reach the file.
TEST(KalevoFala, TheEspeakServerFillsTheWaveFile) {
  TempDir dir;
  std::string ini = dir.read((buildTree() / "etc" / "KALEVO.INI").string());
  ini.replace(ini.find("[TRADUTOR]"), 10, "[TRADUTOR]\nSAPI=sim");
  ini.replace(ini.find("[SERVFALA]"), 10, "[SERVFALA]\nTIPOSAPI=4");
  std::filesystem::create_directories(dir.file("sys"));
  dir.write("sys/KALEVO.INI", ini);
  std::string wav = dir.file("espeak.wav");
  Outcome o = fala("-w " + wav + " -- \"Bom dia, tudo bem com voc\xc3\xaa?\"",
                   "KALEVO_DISPLAY=headless KALEVO_SYSDIR=" + dir.file("sys"));
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err.find("servidor de fala"), std::string::npos) << o.err;
  EXPECT_GT(waveSeconds(dir.read("espeak.wav")), 1.0);
}

// The Orvia voice's phonemes a clause a line, as eSpeak NG prints them:
// -q only prints; without it the text is spoken too (here into a file).
TEST(KalevoFala, OrviaPhonemesAClauseALine) {
  Outcome ipa = fala("-v orvia -q --ipa -- \"Bom dia, tudo bem? O carro.\"");
  ASSERT_EQ(ipa.status, 0) << ipa.err;
  EXPECT_EQ(ipa.out, "b\xcb\x88\xc3\xb5 d\xcb\x88i" "a\nt\xcb\x88ud\xca\x8a b\xcb\x88\xe1\xba\xbd\n\xca\x8a k\xcb\x88" "ax\xca\x8a\n");
  EXPECT_EQ(fala("-v orvia -q -x Bom dia").out, "b-'on d-'i-a\n");
  TempDir dir;
  Outcome spoken = fala("-v orvia --ipa -w " + dir.file("a.wav") + " Bom dia");
  ASSERT_EQ(spoken.status, 0) << spoken.err;
  EXPECT_EQ(spoken.out, "b\xcb\x88\xc3\xb5 d\xcb\x88i" "a\n");
  EXPECT_GT(waveSeconds(dir.read("a.wav")), 0.2);
}

// In the Orvia voice's file: -g puts its silence between each two words,
// an SSML break and a named sign's pause are silence too, and -k 20 changes
// the sound of the capital's word only, not its length.
TEST(KalevoFala, OrviaFileHoldsGapsBreaksAndRaisedCapitals) {
  TempDir dir;
  auto seconds = [&](const std::string &arguments) {
    Outcome r = fala("-v orvia -w " + dir.file("a.wav") + " " + arguments);
    EXPECT_EQ(r.status, 0) << arguments << r.err;
    return waveSeconds(dir.read("a.wav"));
  };
  double plain = seconds("um dois tres quatro");
  EXPECT_NEAR(seconds("-g 20 um dois tres quatro"), plain + 0.6, 0.01);  // three gaps of 200 ms
  double markup = seconds("-m '<speak>um dois</speak>'");
  EXPECT_NEAR(seconds("-m '<speak>um <break time=\"500ms\"/> dois</speak>'"), markup + 0.5, 0.1);
  double named = seconds("--punct um v\xc3\xadrgula dois");
  EXPECT_GT(seconds("--punct um, dois"), named + 0.1);
  std::string lower = (seconds("-k 20 bom dia maria"), dir.read("a.wav"));
  std::string capital = (seconds("-k 20 bom dia Maria"), dir.read("a.wav"));
  std::string still = (seconds("bom dia Maria"), dir.read("a.wav"));
  EXPECT_EQ(lower, (seconds("bom dia maria"), dir.read("a.wav")));
  EXPECT_EQ(capital.size(), still.size());
  EXPECT_NE(capital, still);
}

TEST(KalevoFala, OrviaVoiceWritesItsOwnSixteenKilohertzFile) {
  TempDir dir;
  std::string wav = dir.file("orvia.wav");
  Outcome slow = fala("-v orvia --velocidade 0 -w " + wav + " -- \"Ol\xc3\xa1, tudo bem?\"");
  ASSERT_EQ(slow.status, 0) << slow.err;
  std::string file = dir.read("orvia.wav");
  double seconds = waveSeconds(file);
  EXPECT_EQ(file.substr(24, 4), std::string("\x80\x3e\0\0", 4));  // 16 000 Hz
  EXPECT_GT(seconds, 0.5);
  // --velocidade makes it faster, VELOCIDADE of [SERVFALA] overridden for the run.
  ASSERT_EQ(fala("-v orvia --velocidade 6 -w " + wav + " -- \"Ol\xc3\xa1, tudo bem?\"").status, 0);
  EXPECT_LT(waveSeconds(dir.read("orvia.wav")), seconds * 0.8);

  // To standard output, with the Orvia voice and with the library's own.
  Outcome out = fala("-v orvia -w - Bom dia");
  ASSERT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.out.substr(0, 4), "RIFF");
  EXPECT_GT(waveSeconds(out.out), 0.2);  // "Bom dia": two syllables and short pauses
  Outcome own = fala("--wav=- Bom dia");
  ASSERT_EQ(own.status, 0) << own.err;
  EXPECT_GT(waveSeconds(own.out), 0.2);

  EXPECT_EQ(fala("-v nenhuma oi").status, 2);
  EXPECT_EQ(fala("-s depressa -v orvia oi").status, 2);
}

TEST(KalevoFala, OrviaThatCannotStartIsSaidAndTheFileStaysValid) {
  TempDir dir;
  std::string ini = (buildTree() / "etc" / "KALEVO.INI").string();
  std::ifstream in(ini);
  std::string base((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = base.find("\nMBROLA_DB=");
  ASSERT_NE(at, std::string::npos);
  base.insert(at + 11, dir.file("sem-voz") + "\n;");
  dir.write("sys/KALEVO.INI", base);
  std::string wav = dir.file("falhou.wav");
  Outcome o = fala("-v orvia -w " + wav + " oi", "KALEVO_DISPLAY=headless KALEVO_SYSDIR=" + dir.file("sys"));
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("sem-voz"), std::string::npos) << o.err;
  EXPECT_EQ(waveSeconds(dir.read("falhou.wav")), 0);
}

}  // namespace

// --help, --version and the command line's errors: status, which stream,
// UTF-8 under a UTF-8 locale, and an error in one line that names the
// option and points to --help.
TEST(KalevoFala, CommandLineConventions) {
  const std::string version = "kalevo-fala (Kalevo) " KALEVO_VERSAO "\nLicen\xc3\xa7" "a GPLv3+";
  for (const char *option : {"--help", "-h", "--version", "-V", "-x --help --nada"}) {
    Outcome r = fala(option);
    EXPECT_EQ(r.status, 0) << option << ": " << r.err;
    EXPECT_EQ(r.err, "") << option;
    bool help = std::string(option).find('V') == std::string::npos && std::string(option) != "--version";
    EXPECT_EQ(r.out.rfind(help ? "Uso: kalevo-fala [OP\xc3\x87\xc3\x95" "ES]" : version, 0), 0u) << option << "\n" << r.out;
  }
  struct Case {
    const char *arguments, *error;  // the whole line on stderr, after "kalevo-fala: "
  } cases[] = {
      {"--xyz oi", "op\xc3\xa7\xc3\xa3o desconhecida: --xyz"},
      {"-xj oi", "op\xc3\xa7\xc3\xa3o desconhecida: -j"},
      {"--pho -jx oi", "op\xc3\xa7\xc3\xa3o desconhecida: -j"},  // not the long option before it
      {"--voice", "falta o valor de --voice"},
      {"oi -s", "falta o valor de -s"},
      {"--speed", "falta o valor de --speed"},
      {"--s oi", "op\xc3\xa7\xc3\xa3o amb\xc3\xadgua: --s (--speed, --stdout, --stages)"},
      {"--help=sim", "a op\xc3\xa7\xc3\xa3o --help n\xc3\xa3o leva valor"},
      {"-s depressa oi", "a velocidade precisa de um n\xc3\xbamero inteiro: depressa"},
      {"-s 3x oi", "a velocidade precisa de um n\xc3\xbamero inteiro: 3x"},
      {"-v orvia -s 11 oi", "velocidade fora da faixa: 11 (de 80 a 450 palavras por minuto)"},
      {"-v espeak -s 451 oi", "velocidade fora da faixa: 451 (de 80 a 450 palavras por minuto)"},
      {"-s 79 oi", "velocidade fora da faixa: 79 (de 80 a 450 palavras por minuto)"},
      {"-v orvia --velocidade 11 oi", "velocidade fora da faixa: 11 (de 0 a 10)"},
      {"-v difone --velocidade 0 oi", "velocidade fora da faixa da voz difone: 0 (de 1 a 5)"},
      {"--velocidade 6 oi", "velocidade fora da faixa da voz difone: 6 (de 1 a 5)"},  // the build's configuration: difone
      {"-p 100 -v orvia oi", "tom fora da faixa: 100 (de 0 a 99)"},
      {"--tom -11 -v orvia oi", "tom fora da faixa: -11 (de -10 a 11)"},
      {"-v difone -p 2 oi", "a voz difone n\xc3\xa3o muda de tom (-p)"},
      {"-a 201 oi", "o volume precisa de um n\xc3\xbamero inteiro de 0 a 200: 201"},
      {"-g 1001 oi", "a pausa entre as palavras precisa de um n\xc3\xbamero inteiro de 0 a 1000: 1001"},
      {"-k 101 oi", "as mai\xc3\xbasculas s\xc3\xa3o -k 0 (nada), 1 (um clique), 2 (a palavra \"mai\xc3\xbascula\") ou de 3 a 100 "
                    "(o tom mais alto): 101"},
      // A pitch rise for capitals, and phonemes in IPA, only where the voice has them.
      {"-v difone -k 20 oi", "a voz difone n\xc3\xa3o muda o tom das mai\xc3\xbasculas (-k 20): use -k 1 ou 2, ou a voz orvia"},
      {"-v difone --ipa oi", "--ipa: a voz difone n\xc3\xa3o tem fonemas para escrever em IPA (s\xc3\xb3 a voz orvia); com a voz "
                             "difone, -x mostra o que ela diria"},
      {"-b 4 oi", "codifica\xc3\xa7\xc3\xa3o do texto desconhecida: 4 (1: UTF-8, 2: Windows-1252)"},
      {"--voice=sapi oi", "voz desconhecida: sapi (vozes: difone, orvia, espeak, speechd)"},
      {"-v speechd -w x.wav oi", "o speech-dispatcher n\xc3\xa3o grava a fala em arquivo (-w); escolha outra voz com -v"},
      {"-w a.wav --stdout oi", "o som s\xc3\xb3 vai para um lugar: -w a.wav e --stdout"},
      {"-f a.txt oi", "texto e -f ao mesmo tempo"},
      {"--pho -w a.wav oi", "--pho e --stages n\xc3\xa3o se combinam com -w, -x nem --ipa"},
  };
  for (const Case &c : cases) {
    Outcome r = fala(c.arguments);
    EXPECT_EQ(r.status, 2) << c.arguments;
    EXPECT_EQ(r.out, "") << c.arguments;
    EXPECT_EQ(r.err, "kalevo-fala: " + std::string(c.error) + " (veja kalevo-fala --help)\n") << c.arguments;
  }
  // A terminal in Latin-1 reads its messages in Latin-1, where a locale can
  // be made here.
  TempDir locales;
  if (std::system(("localedef -i pt_BR -f ISO-8859-1 " + locales.file("pt_BR.ISO-8859-1") + " 2>/dev/null").c_str()) == 0) {
    Outcome latin1 = fala("-v n\xedvel", "LOCPATH=" + locales.path.string() + " LC_ALL=pt_BR.ISO-8859-1");
    EXPECT_EQ(latin1.err, "kalevo-fala: voz desconhecida: n\xedvel (vozes: difone, orvia, espeak, speechd) "
                          "(veja kalevo-fala --help)\n");
  }
  // Options after the words too, as eSpeak NG takes them.
  EXPECT_EQ(fala("Ol\xc3\xa1 mundo -x").out, fala("-x Ol\xc3\xa1 mundo").out);
}

namespace {

int16_t peak(const std::string &wave) {
  int peak = 0;
  for (size_t i = 44; i + 1 < wave.size(); i += 2)
    peak = std::max(peak, std::abs(int(int16_t(uint8_t(wave[i]) | uint8_t(wave[i + 1]) << 8))));
  return int16_t(peak);
}

// The runs of at least minimum seconds of samples exactly at rest, in order.
std::vector<double> silentRuns(const std::string &wave, double minimum) {
  std::vector<double> runs;
  size_t run = 0;
  const double rate = 22050;  // the capture's
  for (size_t i = 44; i + 1 <= wave.size(); i += 2) {
    bool silent = i + 1 < wave.size() && wave[i] == 0 && wave[i + 1] == 0;
    if (silent) {
      ++run;
      continue;
    }
    if (run / rate >= minimum) runs.push_back(run / rate);
    run = 0;
  }
  return runs;
}

}  // namespace

// The pauses after a comma (150 ms) and a full stop (250 ms) are heard as
// silence after the sign's recording; the file holds them as silence too.
TEST(KalevoFala, DiphoneWaveFileHoldsThePausesAfterSigns) {
  TempDir dir;
  Outcome r = fala("-v difone -w " + dir.file("p.wav") + " 'um, dois. tr\xc3\xaas'");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<double> runs = silentRuns(dir.read("p.wav"), 0.1);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_NEAR(runs[0], 0.15, 0.01);
  EXPECT_NEAR(runs[1], 0.25, 0.01);
}

// Each voice by name writes a file with speech in it; --velocidade changes
// the diphone voice's speed too.
TEST(KalevoFala, EachVoiceByNameSpeaksIntoTheFile) {
  TempDir dir;
  for (const char *voice : {"difone", "orvia", "espeak"}) {
    std::string wav = dir.file(std::string(voice) + ".wav");
    Outcome r = fala(std::string("-v ") + voice + " -w " + wav + " 'Bom dia, tudo bem?'");
    ASSERT_EQ(r.status, 0) << voice << ": " << r.err;
    std::string file = dir.read(std::string(voice) + ".wav");
    EXPECT_GT(waveSeconds(file), 0.5) << voice;
    EXPECT_GT(peak(file), 2000) << voice;
  }
  double slow = 0, fast = 0;
  for (auto [speed, seconds] : {std::pair<const char *, double *>{"1", &slow}, {"5", &fast}}) {
    ASSERT_EQ(fala(std::string("--voice=difone --velocidade=") + speed + " -w " + dir.file("s.wav") + " 'Bom dia, tudo bem?'").status, 0);
    *seconds = waveSeconds(dir.read("s.wav"));
  }
  EXPECT_LT(fast, slow * 0.8);
}

// eSpeak NG's options: -s in words a minute slows and speeds every voice;
// -m never reads markup; --punct says the signs; -k tells capitals; -q says
// nothing.
TEST(KalevoFala, EspeakOptions) {
  TempDir dir;
  for (const char *voice : {"difone", "orvia", "espeak"}) {
    double seconds[2];
    for (int i = 0; i < 2; ++i) {
      Outcome r = fala(std::string("-v ") + voice + (i ? " -s 450" : " -s 80") + " -w " + dir.file("s.wav") +
                       " 'Bom dia, tudo bem com voc\xc3\xaa?'");
      ASSERT_EQ(r.status, 0) << voice << ": " << r.err;
      seconds[i] = waveSeconds(dir.read("s.wav"));
    }
    EXPECT_LT(seconds[1], seconds[0] * 0.7) << voice;
  }
  struct Case {
    const char *arguments, *pieces;  // what -x shows
  } cases[] = {
      {"-m '<speak>Bom <foo a=\"<b>\">dia</foo><break time=\"300ms\"/></speak>'",
       "palavras\tBom dia \t[ b/o~][ dj/i /a]\npausa\t\t300\n"},
      {"--punct=@ 'a@b'", "palavras\ta arroba b \t[a][a/ rr/O/ b/a][ /_b]\n"},
      {"-q oi", "palavras\toi \t[oy]\n"},
      {"-k 1 Ana", "clique\t\tclique\npalavras\tAna \t[a/ n/a]\n"},
      {"-k 2 'oi Ana'", "palavras\toi mai\xc3\xbascula Ana \t[oy][ m/ay /U/s/ k/u/ l/a][a/ n/a]\n"},
  };
  for (const Case &c : cases) {
    Outcome r = fala(std::string("-x ") + c.arguments);
    EXPECT_EQ(r.status, 0) << c.arguments << ": " << r.err;
    EXPECT_EQ(r.out, c.pieces) << c.arguments;
  }
  Outcome quiet = fala("-q -w " + dir.file("q.wav") + " 'Bom dia'");
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_LT(waveSeconds(dir.read("q.wav")), 0.05);
  Outcome english = fala("--voices=en");
  EXPECT_EQ(english.status, 0);
  EXPECT_EQ(english.out, "");
}

// --voices tries each voice here: the build tree has the diphone voice, the
// Orvia voice and eSpeak NG; speech-dispatcher is asked at an address where
// nobody answers.
TEST(KalevoFala, VoicesListsWhatCanSpeakHere) {
  Outcome r = fala("--voices", "KALEVO_DISPLAY=headless SPEECHD_ADDRESS=unix_socket:/nao/existe/speechd.sock");
  EXPECT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  ASSERT_EQ(got.size(), 4u) << r.out;
  const char *names[] = {"difone ", "orvia ", "espeak ", "speechd "};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(got[i].rfind(names[i], 0), 0u) << got[i];
    bool unavailable = got[i].find("indispon\xc3\xadvel: ") != std::string::npos;
    EXPECT_EQ(unavailable, i == 3) << got[i];
  }
  EXPECT_NE(got[0].find("(a da configura\xc3\xa7\xc3\xa3o)"), std::string::npos) << got[0];

  // Without the Orvia voice's MBROLA database, the line says so.
  TempDir dir;
  std::string ini = dir.read((buildTree() / "etc" / "KALEVO.INI").string());
  size_t at = ini.find("\nMBROLA_DB=");
  ASSERT_NE(at, std::string::npos);
  ini.insert(at + 11, dir.file("sem-voz") + "\n;");
  dir.write("sys/KALEVO.INI", ini);
  Outcome noOrvia = fala("--voices", "KALEVO_DISPLAY=headless SPEECHD_ADDRESS=unix_socket:/nao/existe/speechd.sock "
                                     "KALEVO_SYSDIR=" + dir.file("sys"));
  EXPECT_NE(noOrvia.out.find("orvia    a voz Orvia, com o sintetizador MBROLA; indispon\xc3\xadvel: "), std::string::npos)
      << noOrvia.out;
}
