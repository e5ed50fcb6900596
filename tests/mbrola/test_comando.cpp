// The mbrola command run as eSpeak NG runs it, through pipes, and as a
// program by itself; and the shared library as a program loads it.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "apoio.h"
#include "klversao.h"

namespace {

// Handles of a spawned command: its pid, the write end of its standard input and the read end of
// its standard output. The defaults (-1) are what spawn returns when a pipe cannot be made, so
// callers check pid > 0 before using the descriptors.
struct Child {
  pid_t pid = -1;
  int in = -1, out = -1;
};

// Runs args[0] by path with args as its argv, connected through two pipes. The child's stdin reads
// what the caller writes to in, and its stdout is what the caller reads from out. stderr stays
// shared with the test.
Child spawn(const std::vector<std::string> &args) {
  int toChild[2], fromChild[2];
  // On failure of either pipe the result has pid -1, which the tests catch with ASSERT_GT. A first
  // pipe that did succeed is left open.
  if (pipe(toChild) != 0 || pipe(fromChild) != 0) return {};
  pid_t pid = fork();
  // Child side: move the pipe ends onto descriptors 0 and 1, then drop the ends that belong to the
  // parent.
  if (pid == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    close(toChild[1]);
    close(fromChild[0]);
    std::vector<char *> argv;
    // The pointers borrow the strings in args, which stay alive until execv replaces the process
    // image.
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Only reached if execv fails. _exit ends the child at once, without running the parent's
    // copied atexit handlers or flushing its stdio buffers. Status 127 shows up in waitpid.
    _exit(127);
  }
  // The parent closes the child's ends so that closing in later gives the child end of file, and
  // so that out reports end of file once the child exits.
  close(toChild[0]);
  close(fromChild[1]);
  return {pid, toChild[1], fromChild[0]};
}

// Reads n bytes, waiting at most 10 s in all.
std::string readExactly(int fd, size_t n) {
  // Collects exactly n bytes or fewer. Callers compare the size or the content, so a short result
  // fails their check instead of hanging.
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // Polls in 100 ms slices so the 10 s deadline is rechecked even when nothing arrives.
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[65536];
    // Never asks for more than the bytes still missing, so the bytes of a following answer stay in
    // the pipe for nothingToRead to see.
    ssize_t r = read(fd, buffer, std::min(sizeof buffer, n - got.size()));
    // End of file (0) or an error stops the wait early.
    if (r <= 0) break;
    got.append(buffer, size_t(r));
  }
  return got;
}

// True when nothing arrives within 50 ms. A closed pipe makes poll report POLLHUP, so end of file
// also counts as something to read here.
bool nothingToRead(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 50) == 0;
}

// The state letter of /proc/PID/stat, as eSpeak NG reads it.
char processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // rfind finds the last ')', because the command name inside the parentheses may itself contain
  // ')' or spaces. The state letter comes after the following space. A process that is gone gives
  // an empty read and '?'.
  size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

// Waits up to 500 × 10 ms = 5 s for state 'S' (sleeping). The tests take that to mean the command
// has handled all its input and blocks reading more.
bool waitSleeping(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    if (processState(pid) == 'S') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A short or failed write fails the test right away rather than leaving the command waiting for
// the rest.
void send(int fd, const std::string &text) { ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size())); }

// Samples in host byte order, 2 bytes each, as they appear on a raw or WAV stream on this machine.
std::string asBytes(const std::vector<short> &samples) {
  return std::string(reinterpret_cast<const char *>(samples.data()), samples.size() * 2);
}

// Reads four bytes at at as a little-endian number, the byte order of WAV header fields.
uint32_t le32(const std::string &s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(s[at + size_t(i)])) << (8 * i);
  return v;
}

// What run collects: the exit code (-1 if the shell did not exit normally) and the whole standard
// output and standard error.
struct Outcome {
  int status;
  std::string out, err;
};

// Runs the command through the shell with input fed from a file and both outputs caught in files
// of dir. Each call overwrites the files of the previous one.
Outcome run(const TempDir &dir, std::vector<std::string> args, const std::string &input) {
  std::string in = dir.write("stdin", input), out = dir.file("stdout"), err = dir.file("stderr");
  std::string command;
  // Each argument is wrapped in single quotes so that paths with spaces pass as one word.
  for (const std::string &a : args) command += "'" + a + "' ";
  command += "< '" + in + "' > '" + out + "' 2> '" + err + "'";
  int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, dir.read("stdout"), dir.read("stderr")};
}

}  // namespace

// Drives the command the way eSpeak NG does: options -e and -v 1.0, phonemes on stdin and WAV on
// stdout. Each "#" is awaited before the next text is sent.
TEST_F(SyntheticVoice, CommandSpeaksThroughPipesTheWayESpeakDrivesIt) {
  const std::string utterance = "_ 50\na 100 50 150\ni 60\n_ 50\n";
  // Durations 50 + 100 + 60 + 50 = 260 ms at 16000 Hz give 4160 samples, 8320 bytes.
  const std::string expected = asBytes(speak(utterance));
  ASSERT_EQ(expected.size(), 2u * 4160);

  // If the child dies while the test writes, the write fails with EPIPE instead of killing the
  // test process with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  Child child = spawn({MBROLA_COMANDO, "-e", "-v", "1.0", voicePath, "-", "-.wav"});
  ASSERT_GT(child.pid, 0);

  // An empty utterance ended by "#" gets the 44-byte WAV header out of the command, and no
  // samples.
  send(child.in, "#\n");
  std::string header = readExactly(child.out, 44);
  ASSERT_EQ(header.size(), 44u);
  EXPECT_EQ(header.substr(0, 4), "RIFF");
  EXPECT_EQ(header.substr(8, 8), "WAVEfmt ");
  // Offset 24 holds the sample rate, offset 34 the bits per sample, and the data chunk starts at
  // 36.
  EXPECT_EQ(le32(header, 24), 16000u);
  EXPECT_EQ(header[34], 16);
  EXPECT_EQ(header.substr(36, 4), "data");
  // Once the command sleeps, nothing beyond the header may be waiting.
  ASSERT_TRUE(waitSleeping(child.pid));
  EXPECT_TRUE(nothingToRead(child.out));

  // Each "#" answers with the samples of what came before it, and no more.
  for (int round = 0; round < 2; ++round) {
    // Two rounds show that one utterance leaves nothing behind that changes the next.
    send(child.in, utterance + "#\n");
    EXPECT_EQ(readExactly(child.out, expected.size()), expected);
    ASSERT_TRUE(waitSleeping(child.pid));
    EXPECT_TRUE(nothingToRead(child.out));
  }

  // SIGUSR1 throws away what is pending.
  send(child.in, "a 500\ni 500\n");
  // The pending lines have no "#", so they are only buffered when the signal arrives.
  ASSERT_TRUE(waitSleeping(child.pid));
  kill(child.pid, SIGUSR1);
  // Gives the signal time to be handled before the next text is sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(waitSleeping(child.pid));
  send(child.in, utterance + "#\n");
  // Had the 1000 ms of pending phonemes survived, this answer would start with their sound instead
  // of matching the expected 4160 samples.
  EXPECT_EQ(readExactly(child.out, expected.size()), expected);
  ASSERT_TRUE(waitSleeping(child.pid));
  EXPECT_TRUE(nothingToRead(child.out));

  // With -e an unknown phoneme is silence.
  send(child.in, "o 100\n#\n");
  // 100 ms of the unknown phoneme is 1600 silent samples, 3200 zero bytes.
  EXPECT_EQ(readExactly(child.out, 3200), std::string(3200, '\0'));

  // End of input ends the command. It must then exit by itself with status 0.
  close(child.in);
  int status = 0;
  waitpid(child.pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(child.out);
}

TEST_F(SyntheticVoice, CommandWritesWaveFilesAndReportsErrors) {
  const std::string utterance = "_ 50\na 100 50 150\n; a comment\ns 70\n#\ni 60\n_ 50\n";
  // The "#" in the middle of the text and the comment line still end up in one output file. Its
  // size is checked against the library's own rendering.
  const std::string expected = asBytes(speak(utterance));

  // The same phonemes are read once from a named file and once from standard input ("-").
  for (const char *input : {"file", "-"}) {
    SCOPED_TRACE(input);
    std::string phonemes = dir.write("in.pho", utterance);
    std::string wav = dir.file("out.wav");
    Outcome r = run(dir, {MBROLA_COMANDO, voicePath, input == std::string("-") ? "-" : phonemes, wav}, utterance);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string file = dir.read("out.wav");
    // The WAV header is 44 bytes. The RIFF size at 4 counts everything after its own 8 bytes (36 +
    // data), and the data size sits at 40.
    ASSERT_EQ(file.size(), 44 + expected.size());
    EXPECT_EQ(le32(file, 4), 36 + expected.size());
    EXPECT_EQ(le32(file, 40), expected.size());
    EXPECT_EQ(file.substr(44), expected);
  }

  // Volume 2 doubles the samples.
  Outcome loud = run(dir, {MBROLA_COMANDO, "-v", "2", voicePath, "-", "-"}, "a 100\n");
  std::vector<short> plain = speak("a 100\n");
  ASSERT_EQ(loud.out.size(), 44 + plain.size() * 2);
  for (size_t n = 0; n < plain.size(); ++n) {
    short s;
    std::memcpy(&s, loud.out.data() + 44 + 2 * n, 2);
    // Doubled values saturate at the 16-bit limits. A tolerance of 1 allows for rounding when the
    // ratio is applied.
    ASSERT_NEAR(s, std::clamp(plain[n] * 2, -32768, 32767), 1);
  }

  struct Case {
    std::vector<std::string> args;
    const char *input;
    int status;
    const char *message;
  };
  // Starts like a WAV file, so the voice loader must reject it on its magic rather than on its
  // size.
  std::string notAVoice = dir.write("not-a-voice", "RIFF....WAVEfmt " + std::string(100, 'x'));
  // Status 1 is for a voice or phoneme failure, 2 for a bad command line. With -e a bad line is
  // still reported but the run succeeds.
  const Case cases[] = {
      {{MBROLA_COMANDO, voicePath, "-", "-"}, "a 100\no 100\n#\n", 1, "unknown phoneme o"},
      {{MBROLA_COMANDO, voicePath, "-", "-"}, "a 100 x 5\n", 1, "not a pair of numbers"},
      {{MBROLA_COMANDO, "-e", voicePath, "-", "-"}, "a 100 x 5\na 100\n", 0, "not a pair of numbers"},
      {{MBROLA_COMANDO, notAVoice, "-", "-"}, "", 1, "wrong magic"},
      {{MBROLA_COMANDO, dir.file("absent"), "-", "-"}, "", 1, "cannot open"},
      {{MBROLA_COMANDO, voicePath, dir.file("absent.pho"), "-"}, "", 1, "cannot open"},
      {{MBROLA_COMANDO, voicePath, "-"}, "", 2, "expected VOICE INPUT OUTPUT, got 2 names"},
      {{MBROLA_COMANDO, "-v", "loud", voicePath, "-", "-"}, "", 2, "volume"},
      {{MBROLA_COMANDO, "-x", voicePath, "-", "-"}, "", 2, "unknown option"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    // args[1] is the first argument after the command, which tells most cases apart in a failure
    // report.
    SCOPED_TRACE(c.args[1]);
    Outcome r = run(dir, c.args, c.input);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST_F(SyntheticVoice, SharedLibraryExportsTheEntryPointsOnly) {
  // RTLD_NOW resolves every symbol at load time. RTLD_LOCAL keeps the library's symbols apart from
  // the same code linked into this test binary.
  void *library = dlopen(MBROLA_BIBLIOTECA, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const char *names[] = {"init_MBR", "init_rename_MBR", "write_MBR", "flush_MBR", "read_MBR", "readtype_MBR",
                         "close_MBR", "reset_MBR", "lastError_MBR", "lastErrorStr_MBR", "setNoError_MBR",
                         "getNoError_MBR", "setFreq_MBR", "getFreq_MBR", "setVolumeRatio_MBR",
                         "getVolumeRatio_MBR", "getVersion_MBR", "getDatabaseInfo_MBR", "setParser_MBR",
                         "init_Phone", "reset_Phone", "close_Phone", "appendf0_Phone", "resetError_MBR"};
  // Every listed name must be exported.
  for (const char *name : names) EXPECT_NE(dlsym(library, name), nullptr) << name;
  // The three internal symbols listed must not be visible from outside the library.
  for (const char *name : {"_Z15mbrolaLastSpansv", "_Z11mbLoadVoicePKhmR5MbVoz", "_Z8mbRenderRK5MbVozRKSt6vectorI6MbFoneSaIS3_EERS2_IfSaIfEERS2_I6MbSpanSaIS9_EE"})
    EXPECT_EQ(dlsym(library, name), nullptr) << name;

  // The library on its own speaks like the code linked into this test.
  auto init = reinterpret_cast<int (*)(const char *)>(dlsym(library, "init_MBR"));
  auto write = reinterpret_cast<int (*)(const char *)>(dlsym(library, "write_MBR"));
  auto read = reinterpret_cast<int (*)(short *, int)>(dlsym(library, "read_MBR"));
  auto close = reinterpret_cast<void (*)()>(dlsym(library, "close_MBR"));
  // These calls go through the loaded library, not through the copy linked into the test.
  ASSERT_EQ(init(voicePath.c_str()), 0);
  write("_ 20\na 100 50 130\n#\n");
  std::vector<short> out(4000);
  // read_MBR returns the number of samples it gave. 20 + 100 ms should give 1920 of the 4000 asked
  // for.
  out.resize(size_t(read(out.data(), 4000)));
  EXPECT_EQ(out, speak("_ 20\na 100 50 130\n"));
  close();
  dlclose(library);
}

namespace {

// Reads four bytes at at as a big-endian number, the byte order of Sun audio header fields.
uint32_t be32(const std::string &s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | uint8_t(s[at + size_t(i)]);
  return v;
}

}  // namespace

// The output names of the stock configurations: WAV, Sun audio and bare
// samples, on standard output or as files; a voice given by its folder.
TEST_F(SyntheticVoice, CommandWritesEveryOutputKind) {
  const std::string utterance = "_ 50\na 100 50 150\ns 70\n#\ni 60 50 120\n_ 50\n";
  const std::string samples = asBytes(speak(utterance));
  // The Sun audio body holds the same samples with the two bytes of each sample swapped.
  std::string swapped = samples;
  for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
  // Copies the voice file into voz/sintetica/ under the folder's own name, then cuts the path back
  // to the folder. The command is given the folder, with a trailing "/".
  std::string folder = dir.write("voz/sintetica/sintetica", dir.read("sintetica"));
  folder.resize(folder.rfind('/'));

  struct Case {
    std::string output;
    const char *kind;
    bool toFile;
  };
  // Names of "-" or "-.ext" write to stdout. Any other name is a file, and case does not matter
  // ("OUT.RAW"). An extension the cases do not list, ".snd", gives WAV.
  const Case cases[] = {{"-", "wav", false},        {"-.wav", "wav", false},     {"-.au", "au", false},
                        {"-.raw", "raw", false},    {"out.au", "au", true},      {"OUT.RAW", "raw", true},
                        {"out.wav", "wav", true},   {"out.snd", "wav", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.output);
    std::string output = c.toFile ? dir.file(c.output) : c.output;
    Outcome r = run(dir, {MBROLA_COMANDO, folder + "/", "-", output}, utterance);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string got = c.toFile ? dir.read(c.output) : r.out;
    if (std::string(c.kind) == "raw") {
      EXPECT_EQ(got, samples);
    } else if (std::string(c.kind) == "au") {
      ASSERT_EQ(got.size(), 24 + samples.size());
      EXPECT_EQ(got.substr(0, 4), ".snd");
      EXPECT_EQ(be32(got, 4), 24u);
      // A file gets the real data size. A stream gets 0xffffffff, the Sun audio value for an
      // unknown size, because the header goes out before the length is known.
      EXPECT_EQ(be32(got, 8), c.toFile ? uint32_t(samples.size()) : 0xffffffffu);
      // Offset 4 is the offset of the data, 16 the sample rate and 20 the channel count.
      EXPECT_EQ(be32(got, 12), 3u);  // 16-bit linear
      EXPECT_EQ(be32(got, 16), 16000u);
      EXPECT_EQ(be32(got, 20), 1u);
      EXPECT_EQ(got.substr(24), swapped);
    } else {
      ASSERT_EQ(got.size(), 44 + samples.size());
      EXPECT_EQ(got.substr(0, 4), "RIFF");
      // On a stream the WAV data size is the fixed 0x7fffffff, because the length is not known
      // when the header is written.
      EXPECT_EQ(le32(got, 40), c.toFile ? uint32_t(samples.size()) : 0x7fffffffu);
      EXPECT_EQ(got.substr(44), samples);
    }
  }
}

// A driver that waits for sound before it sends more gets it before any "#":
// the header, then the samples of the first phoneme.
TEST_F(SyntheticVoice, CommandSendsSoundBeforeTheUtteranceEnds) {
  // No "#" follows, so whatever comes out is sound the command gives before the utterance ends.
  const std::string lines = "a 200 0 120 100 130\ni 150 50 140\n";
  write_MBR(lines.c_str());
  std::vector<short> early(8000);
  // The library linked into the test shows how many samples are ready without a flush. A negative
  // return is taken as zero.
  early.resize(size_t(std::max(0, read_MBR(early.data(), 8000))));
  // Drops the pending phonemes so that later tests start clean.
  reset_MBR();
  // The early part must be substantial for the test to mean anything.
  ASSERT_GT(early.size(), 1000u);

  signal(SIGPIPE, SIG_IGN);
  for (const char *output : {"-.wav", "-.au"}) {
    SCOPED_TRACE(output);
    Child child = spawn({MBROLA_COMANDO, voicePath, "-", output});
    ASSERT_GT(child.pid, 0);
    send(child.in, lines);
    size_t header = std::string(output) == "-.au" ? 24 : 44;
    // The command must send exactly the header and that early part, no more and no less, before it
    // blocks waiting for input.
    std::string got = readExactly(child.out, header + early.size() * 2);
    ASSERT_EQ(got.size(), header + early.size() * 2);
    // Only the WAV body is compared byte for byte. The Sun audio body has its bytes swapped, so
    // for it only the length is checked.
    if (header == 44) {
      EXPECT_EQ(got.substr(header), asBytes(early));
    }
    ASSERT_TRUE(waitSleeping(child.pid));
    EXPECT_TRUE(nothingToRead(child.out));
    close(child.in);
    int status = 0;
    waitpid(child.pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(child.out);
  }
}

// The exit status when the output fails, as --help states it: a stream
// whose reader closed it early ends with 0 and no word (eSpeak NG closes
// the pipe when it stops speaking); any other failed write is 1, said.
TEST_F(SyntheticVoice, CommandStatusWhenTheOutputFails) {
  // --help must state the exit status rule that the cases below check.
  Outcome help = run(dir, {MBROLA_COMANDO, "--help"}, "");
  EXPECT_NE(help.out.find("Exit status: 0 when all was written, and also when the reader of a stream on\n"
                          "standard output closed it early"),
            std::string::npos)
      << help.out;

  // 200 × 100 ms is 20 s, 320000 samples or 640000 bytes.
  std::string longUtterance;  // far more sound than a pipe holds
  for (int i = 0; i < 200; ++i) longUtterance += "a 100\n";
  // The exit status is written to a file, because a pipeline reports the status of its last
  // command (head), not the status of mbrola.
  std::string in = dir.write("long.pho", longUtterance), err = dir.file("err"), st = dir.file("status");
  struct Case {
    const char *output, *redirect;
    int status;
    const char *message;
  } cases[] = {
      {"-", "| head -c 100 >/dev/null", 0, ""},
      {"-.au", "| head -c 100 >/dev/null", 0, ""},
      {"-", ">/dev/full", 1, "mbrola: cannot write the standard output: "},
      {"/dev/full", "", 1, "mbrola: cannot"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.output) + " " + c.redirect);
    // Input comes from the phoneme file. The redirect applies to the whole group, so head or
    // /dev/full receives mbrola's output.
    std::string command = std::string("{ '") + MBROLA_COMANDO + "' '" + voicePath + "' - '" + c.output + "' <'" +
                          in + "' 2>'" + err + "'; echo $? >'" + st + "'; } " + c.redirect;
    // The shell group itself must succeed, whatever mbrola returned.
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(std::stoi(dir.read("status")), c.status);
    std::string said = dir.read("err");
    // rfind(message, 0) == 0 checks that stderr starts with the message. An empty message means
    // stderr must stay empty.
    if (*c.message) EXPECT_EQ(said.rfind(c.message, 0), 0u) << said;
    else EXPECT_EQ(said, "");
  }
}

// --help and --version on standard output; a bad command line is one line
// on stderr and status 2; the forms eSpeak NG and scripts use keep working.
TEST_F(SyntheticVoice, CommandLineConventions) {
  // Help goes to stdout with status 0 and starts with the usage line.
  Outcome help = run(dir, {MBROLA_COMANDO, "--help"}, "");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: mbrola [-e] [-v VOLUME] VOICE INPUT OUTPUT\n", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  // Both the long and the short option print the version line and the license.
  for (const char *option : {"--version", "-V"}) {
    Outcome version = run(dir, {MBROLA_COMANDO, option}, "");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("mbrola (Kalevo) " KALEVO_VERSAO "\nLicense GPLv3+", 0), 0u) << version.out;
  }
  // Each bad command line must give exactly this one line on stderr, status 2 and nothing on
  // stdout.
  struct Bad {
    std::vector<std::string> args;
    const char *err;
  } bad[] = {
      {{"--bogus", voicePath, "-", "-"}, "mbrola: unknown option: --bogus (see mbrola --help)\n"},
      {{"-x", voicePath, "-", "-"}, "mbrola: unknown option: -x (see mbrola --help)\n"},
      {{voicePath, "-", "-", "-v"}, "mbrola: missing value for -v (see mbrola --help)\n"},
      {{"--volume", "alto", voicePath, "-", "-"}, "mbrola: bad volume ratio: alto (see mbrola --help)\n"},
      {{}, "mbrola: expected VOICE INPUT OUTPUT, got 0 names (see mbrola --help)\n"},
  };
  for (const Bad &b : bad) {
    std::vector<std::string> args{MBROLA_COMANDO};
    args.insert(args.end(), b.args.begin(), b.args.end());
    // The input would be spoken if the command line were accepted, so an empty stdout shows it was
    // refused.
    Outcome r = run(dir, args, "a 100\n");
    EXPECT_EQ(r.status, 2) << b.err;
    EXPECT_EQ(r.out, "") << b.err;
    EXPECT_EQ(r.err, b.err);
  }
  // The plain output that every equivalent form below must reproduce byte for byte.
  const std::string plain = run(dir, {MBROLA_COMANDO, voicePath, "-", "-.raw"}, "a 100\n").out;
  ASSERT_FALSE(plain.empty());
  // The forms shown: options joined with their value (-ev1), options after the names, --volume=1,
  // and "--" to end the options.
  const std::vector<std::string> same[] = {
      {"-e", "-v", "1.0", voicePath, "-", "-.raw"},
      {"-ev1", voicePath, "-", "-.raw"},
      {voicePath, "-", "-.raw", "-e", "--volume=1"},
      {"--", voicePath, "-", "-.raw"},
  };
  for (const std::vector<std::string> &args : same) {
    std::vector<std::string> all{MBROLA_COMANDO};
    all.insert(all.end(), args.begin(), args.end());
    Outcome r = run(dir, all, "a 100\n");
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    EXPECT_EQ(r.out, plain) << args[0];
  }
}

// A voice folder whose voice is a FIFO, or a device as the voice: the command
// says so and ends at once instead of waiting or reading for ever.
TEST_F(SyntheticVoice, CommandRefusesAVoiceThatIsNoRegularFile) {
  // A folder br4 whose voice br4/br4 is a FIFO. Reading it would block until a writer appears.
  std::filesystem::create_directories(dir.file("br4"));
  ASSERT_EQ(mkfifo(dir.file("br4/br4").c_str(), 0600), 0);
  const std::pair<std::string, std::string> cases[] = {
      {dir.file("br4"), dir.file("br4/br4") + " is a FIFO"},
      {"/dev/zero", "/dev/zero is not a regular file"},
  };
  for (const auto &[voice, message] : cases) {
    // timeout ends a hung command after 15 s with its own status, so a hang fails the status check
    // instead of stalling the test.
    Outcome r = run(dir, {"timeout", "15", MBROLA_COMANDO, voice, "-", dir.file("o.wav")}, "a 100\n");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }
}
