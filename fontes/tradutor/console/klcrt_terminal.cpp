// The terminal display: the console's 80 x 25 screen drawn as text on the
// terminal of standard output, keys read from standard input in raw mode.
// A Braille display, a console screen reader or a remote shell reads the
// terminal's own cells.
//
// A cell is one pixel: drawText's x and y are the column and row. What the
// model draws goes into a frame; present() sends only the cells in which the
// frame differs from what the terminal shows, using the terminal's own
// scrolling when the frame moved up by a row. The cursor rests at the
// model's cursor and is visible while a key is awaited.
//
// A terminal smaller than 80 x 25 shows a window of the screen that holds
// the cursor: its rows follow the cursor (the frame scrolls up as the text
// goes down), its columns go by pages of the terminal's width, so that a
// 40-cell line shows columns 0-39 or 40-79. A larger terminal shows the
// screen at its top left.
//
// The terminal is put back (modes, colours, cursor below the screen) on
// every way out: the window's destruction, the program's end, the signals
// that end it (SIGQUIT too) and, last, a crash. A suspend from the shell
// (kill -TSTP) puts it back the same way before the program stops; on
// SIGCONT the modes are taken again and the whole screen is drawn anew.
// Ctrl+Z typed at the game is a key (26), as in the window: raw mode makes
// no signal of it.
#include "klcrt_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "klcodepage.h"
#include "klcrt_internal.h"
#include "klcrt_terminal_keys.h"

extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

const int IN = STDIN_FILENO, OUT = STDOUT_FILENO;

const Rgb PALETTE[16] = {
    {0, 0, 0},       {0, 0, 255},     {0, 255, 0},     {0, 255, 255},
    {255, 0, 0},     {142, 0, 142},   {68, 34, 34},    {192, 192, 192},
    {128, 128, 128}, {128, 128, 255}, {128, 255, 128}, {128, 255, 255},
    {255, 128, 128}, {255, 128, 255}, {255, 255, 0},   {255, 255, 255},
};
// The PC's colour order (blue is 1) in the terminal's (red is 1).
const int ANSI_OF_PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Options, set before opening.
bool drawScreen = true;
bool readKeys = true;

bool opened = false;
bool windowUp = false;   // the screen is ours: raw mode, our drawing
bool keysRaw = false;    // termios changed
bool outputDead = false; // the terminal went away
bool utf8 = true;
termios savedTerminal;
int savedInputFlags = -1;  // standard input's file status flags, shared with the shell
int wakePipe[2] = {-1, -1};
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t quitSignal = 0;
volatile sig_atomic_t continued = 0;  // SIGCONT: the terminal must be taken again
const auto startTime = std::chrono::steady_clock::now();

// Restoring, ready for a signal handler: bytes and a flag only.
char restoreBytes[96];
size_t restoreLength = 0;
volatile sig_atomic_t restoreArmed = 0;

// What is written to standard error while the screen is up would land in
// the middle of it: it is kept and shown below the screen at the end.
int savedStderr = -1, stderrCapture = -1;

// Events, from this thread (keys) and any other (posted messages).
enum : size_t { EVENT_RING = 1024 };
std::mutex queueLock;
ConsoleEvent ring[EVENT_RING];
size_t ringHead = 0, ringCount = 0;

TerminalKeyDecoder decoder;
uint64_t lastByteAt = 0;
bool inputEnded = false;
bool brailleRefusalDue = false;

// The screen. Cells hold the character and palette indices; a blank shows
// only its background.
struct Cell {
  uint8_t ch = ' ', fg = 15, bg = 0;
};
Cell frame[SCREEN_ROWS][SCREEN_COLS];
Cell shown[SCREEN_ROWS][SCREEN_COLS];  // by terminal row and column
bool shownKnown[SCREEN_ROWS];
int termCols = 80, termRows = 25;
int viewCols = 80, viewRows = 25, viewX = 0, viewY = 0;
bool scrollRegion = false;
int ttyX = -1, ttyY = -1;  // the terminal's cursor; -1: not known
int sgrFg = -1, sgrBg = -1;
bool cursorShown = true;
bool caretWanted = false;
int caretX = 0, caretY = 0;
bool repaintPending = false, clearPending = false;
std::string out;

uint64_t nowMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startTime).count());
}

void wake() {
  if (wakePipe[1] >= 0) {
    char byte = 1;
    ssize_t ignored = ::write(wakePipe[1], &byte, 1);
    (void)ignored;
  }
}

void pushEvent(const ConsoleEvent &event) {
  std::lock_guard<std::mutex> lock(queueLock);
  if (ringCount == EVENT_RING) return;  // far beyond any real backlog
  ring[(ringHead + ringCount) % EVENT_RING] = event;
  ++ringCount;
}

bool popEvent(ConsoleEvent &event) {
  std::lock_guard<std::mutex> lock(queueLock);
  if (ringCount == 0) return false;
  event = ring[ringHead];
  ringHead = (ringHead + 1) % EVENT_RING;
  --ringCount;
  return true;
}

bool eventsWaiting() {
  std::lock_guard<std::mutex> lock(queueLock);
  return ringCount > 0;
}

// ---------------------------------------------------------------- output

void writeAll(const char *data, size_t n) {
  while (n > 0 && !outputDead) {
    ssize_t done = ::write(OUT, data, n);
    if (done > 0) {
      data += done;
      n -= static_cast<size_t>(done);
    } else if (done < 0 && errno == EINTR) {
      continue;
    } else if (done < 0 && errno == EAGAIN) {
      pollfd p{OUT, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      outputDead = true;  // hung up: nothing more can be shown
    }
  }
}

void flushOut() {
  if (!out.empty()) writeAll(out.data(), out.size());
  out.clear();
}

void captureStderr() {
  if (savedStderr >= 0 || !::isatty(STDERR_FILENO)) return;
  int capture = ::memfd_create("kalevo-stderr", MFD_CLOEXEC);
  if (capture < 0) return;
  savedStderr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (savedStderr < 0 || ::dup2(capture, STDERR_FILENO) < 0) {
    if (savedStderr >= 0) ::close(savedStderr);
    savedStderr = -1;
    ::close(capture);
    return;
  }
  stderrCapture = capture;
}

// Async-signal-safe.
void writeRaw(int fd, const char *p, size_t n) {
  while (n > 0) {
    ssize_t done = ::write(fd, p, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;
    p += done;
    n -= static_cast<size_t>(done);
  }
}

// Async-signal-safe: standard error back, with what was kept.
void releaseStderr() {
  if (savedStderr < 0) return;
  ::dup2(savedStderr, STDERR_FILENO);
  ::close(savedStderr);
  savedStderr = -1;
  char buffer[512];
  ssize_t got;
  if (::lseek(stderrCapture, 0, SEEK_SET) == 0)
    while ((got = ::read(stderrCapture, buffer, sizeof buffer)) > 0)
      writeRaw(STDERR_FILENO, buffer, static_cast<size_t>(got));
  ::close(stderrCapture);
  stderrCapture = -1;
}

// Async-signal-safe: the bytes made ready at opening, and the saved modes.
void restoreNow() {
  if (!restoreArmed) return;
  restoreArmed = 0;
  writeRaw(OUT, restoreBytes, restoreLength);
  if (keysRaw) ::tcsetattr(IN, TCSANOW, &savedTerminal);
  // A shell left with non-blocking input would fail its next read.
  if (savedInputFlags >= 0) ::fcntl(IN, F_SETFL, savedInputFlags);
  releaseStderr();
}

void restoreTerminal() {
  if (windowUp) flushOut();
  out.clear();
  restoreNow();
  windowUp = false;
  keysRaw = false;
}

void crashed(int signal) {
  restoreNow();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void sanitizerDeath() { restoreNow(); }

// The shell gets its terminal as at the end, then the program really stops
// (the default action, which the shell reports as a stopped job). Running
// again, the terminal is taken back by the program's thread.
void suspendRequested(int signal) {
  const int savedErrno = errno;
  restoreNow();
  struct sigaction ours {}, stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  ::sigaction(signal, &stop, &ours);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::raise(signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);  // stops here until SIGCONT
  ::sigaction(signal, &ours, nullptr);
  continued = 1;
  wake();
  errno = savedErrno;
}

// Also after a SIGSTOP, which no handler sees: the shell may have changed
// the modes meanwhile.
void continuedSignal(int) {
  const int savedErrno = errno;
  continued = 1;
  wake();
  errno = savedErrno;
}

void quitRequested(int signal) {
  if (quitSignal) {
    // Asked twice: the program did not get to its end; leave now.
    restoreNow();
    ::_exit(EXIT_QUIT);
  }
  quitSignal = signal;
  wake();
}

void windowResized(int) {
  resized = 1;
  wake();
}

void catchSignal(int signal, void (*handler)(int), bool onlyIfDefault) {
  struct sigaction now {};
  if (::sigaction(signal, nullptr, &now) != 0) return;
  // A signal ignored at start (nohup) stays ignored; a sanitizer's own
  // handler is left in place.
  if (now.sa_handler == SIG_IGN) return;
  if (onlyIfDefault && now.sa_handler != SIG_DFL) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(signal, &action, nullptr);
}

// The character set of the locale: UTF-8 unless it names an 8-bit one.
bool localeIsUtf8() {
  const char *names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char *name : names) {
    const char *value = std::getenv(name);
    if (!value || !*value) continue;
    std::string v;
    for (const char *p = value; *p; ++p)
      if (*p != '-' && *p != '_') v += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    if (v.find("utf8") != std::string::npos) return true;
    return v.find("iso8859") == std::string::npos && v.find("latin") == std::string::npos &&
           v.find("cp1252") == std::string::npos;
  }
  return true;
}

void querySize() {
  winsize ws{};
  if (::ioctl(OUT, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    termCols = ws.ws_col;
    termRows = ws.ws_row;
  } else {
    termCols = SCREEN_COLS;
    termRows = SCREEN_ROWS;
  }
  viewCols = std::min(termCols, int{SCREEN_COLS});
  viewRows = std::min(termRows, int{SCREEN_ROWS});
}

void prepareRestore() {
  // Colours off, the whole screen scrolls again, the cursor on the line
  // below the screen and visible.
  int below = viewRows;
  int n = std::snprintf(restoreBytes, sizeof restoreBytes, "\x1b[0m%s\x1b[%d;1H\r\n\x1b[?25h",
                        scrollRegion ? "\x1b[r" : "", below);
  restoreLength = n > 0 ? std::min(static_cast<size_t>(n), sizeof restoreBytes) : 0;
}

void moveTo(int x, int y) {
  if (ttyX == x && ttyY == y) return;
  char buffer[32];
  if (ttyY == y && ttyX >= 0 && x == 0) {
    out += '\r';
  } else {
    std::snprintf(buffer, sizeof buffer, "\x1b[%d;%dH", y + 1, x + 1);
    out += buffer;
  }
  ttyX = x;
  ttyY = y;
}

void setColours(int fg, int bg) {
  if (fg == sgrFg && bg == sgrBg) return;
  char buffer[32];
  int f = fg < 8 ? 30 + ANSI_OF_PC[fg] : 90 + ANSI_OF_PC[fg - 8];
  int b = bg < 8 ? 40 + ANSI_OF_PC[bg] : 100 + ANSI_OF_PC[bg - 8];
  if (fg != sgrFg && bg != sgrBg) std::snprintf(buffer, sizeof buffer, "\x1b[%d;%dm", f, b);
  else if (fg != sgrFg) std::snprintf(buffer, sizeof buffer, "\x1b[%dm", f);
  else std::snprintf(buffer, sizeof buffer, "\x1b[%dm", b);
  out += buffer;
  sgrFg = fg;
  sgrBg = bg;
}

void putCharacter(uint8_t c) {
  uint32_t u = cp1252ToUnicode(c);
  if (u < 32 || (u >= 0x7F && u < 0xA0)) u = ' ';
  if (!utf8) {
    out += static_cast<char>(u <= 0xFF ? u : '?');
    return;
  }
  out += cp1252ToUtf8(std::string(1, static_cast<char>(u == ' ' ? ' ' : c)));
}

bool sameLook(const Cell &a, const Cell &b) {
  if (a.bg != b.bg || a.ch != b.ch) return false;
  return a.ch == ' ' || a.fg == b.fg;
}

bool rowMatches(int frameRow, int termRow) {
  if (!shownKnown[termRow]) return false;
  for (int c = 0; c < viewCols; ++c)
    if (!sameLook(frame[frameRow][viewX + c], shown[termRow][c])) return false;
  return true;
}

void forgetShown() {
  for (bool &known : shownKnown) known = false;
  ttyX = ttyY = -1;
  sgrFg = sgrBg = -1;
}

void clearTerminal() {
  out += "\x1b[0m";
  if (scrollRegion) out += "\x1b[r";
  scrollRegion = termRows > SCREEN_ROWS;
  if (scrollRegion) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "\x1b[1;%dr", viewRows);
    out += buffer;
  }
  out += "\x1b[H\x1b[2J";
  forgetShown();
  prepareRestore();
}

// The window of the screen that holds the cursor.
void followCursor() {
  int cx = std::min(console.cursorX, SCREEN_COLS - 1), cy = console.cursorY;
  if (viewCols < SCREEN_COLS) viewX = std::min((cx / viewCols) * viewCols, SCREEN_COLS - viewCols);
  else viewX = 0;
  if (viewRows < SCREEN_ROWS) {
    if (cy < viewY) viewY = cy;
    if (cy >= viewY + viewRows) viewY = cy - viewRows + 1;
    viewY = std::clamp(viewY, 0, SCREEN_ROWS - viewRows);
  } else {
    viewY = 0;
  }
}

// The frame moved up by a row on the terminal: one line feed at the bottom
// scrolls it, and the new bottom row is the blank the feed leaves.
void scrollIfItSaves() {
  if (viewRows < 2) return;
  int same = 0, shifted = 0;
  for (int r = 0; r < viewRows; ++r) {
    if (rowMatches(viewY + r, r)) ++same;
    if (r + 1 < viewRows && rowMatches(viewY + r, r + 1)) ++shifted;
  }
  if (shifted <= same + 1) return;
  const Cell &fill = frame[viewY + viewRows - 1][viewX];
  moveTo(0, viewRows - 1);
  setColours(fill.fg, fill.bg);
  out += "\n";
  ttyX = 0;
  for (int r = 0; r + 1 < viewRows; ++r) {
    std::memcpy(shown[r], shown[r + 1], sizeof shown[r]);
    shownKnown[r] = shownKnown[r + 1];
  }
  for (int c = 0; c < SCREEN_COLS; ++c) shown[viewRows - 1][c] = Cell{' ', fill.fg, fill.bg};
  shownKnown[viewRows - 1] = true;
}

void drawDifferences() {
  for (int r = 0; r < viewRows; ++r) {
    const bool known = shownKnown[r];
    for (int c = 0; c < viewCols; ++c) {
      const Cell &want = frame[viewY + r][viewX + c];
      if (known && sameLook(want, shown[r][c])) continue;
      moveTo(c, r);
      setColours(want.fg, want.bg);
      putCharacter(want.ch);
      shown[r][c] = want;
      // At the terminal's last column the cursor waits to wrap: its place
      // is not sure until it is set again.
      if (++ttyX >= termCols) ttyX = ttyY = -1;
    }
    shownKnown[r] = true;
  }
}

void placeCursor() {
  int cx = std::min(console.cursorX, SCREEN_COLS - 1), cy = console.cursorY;
  if (caretWanted) cx = std::min(caretX, SCREEN_COLS - 1), cy = caretY;
  cx -= viewX;
  cy -= viewY;
  if (cx >= 0 && cx < viewCols && cy >= 0 && cy < viewRows) moveTo(cx, cy);
  if (caretWanted != cursorShown) {
    out += caretWanted ? "\x1b[?25h" : "\x1b[?25l";
    cursorShown = caretWanted;
  }
}

void render() {
  if (!windowUp || !drawScreen) return;
  if (clearPending) {
    clearPending = false;
    clearTerminal();
  }
  int oldX = viewX;
  followCursor();
  if (oldX != viewX) forgetShown();
  scrollIfItSaves();
  drawDifferences();
  placeCursor();
  flushOut();
}

void handleResize() {
  resized = 0;
  querySize();
  clearPending = true;
  render();
}

// ---------------------------------------------------------------- input

void queueKeyEvent(const ConsoleEvent &event, void *) { pushEvent(event); }

bool keysReadable() { return readKeys && keysRaw; }

// Takes what the terminal has typed, without waiting.
void readInput() {
  if (!keysReadable() || inputEnded) return;
  uint8_t buffer[256];
  for (;;) {
    ssize_t got = ::read(IN, buffer, sizeof buffer);
    if (got > 0) {
      terminalKeysFeed(decoder, buffer, static_cast<size_t>(got), queueKeyEvent, nullptr);
      lastByteAt = nowMs();
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got == 0 || (got < 0 && errno != EAGAIN)) {
      // The terminal is gone: nobody can answer any more.
      inputEnded = true;
      ConsoleEvent quit;
      quit.kind = ConsoleEventKind::Quit;
      pushEvent(quit);
    }
    break;
  }
  if (terminalKeysPending(decoder) && nowMs() - lastByteAt >= TERMINAL_ESCAPE_TIMEOUT_MS)
    terminalKeysTimeout(decoder, queueKeyEvent, nullptr);
}

void drainWakePipe() {
  char buffer[64];
  while (wakePipe[0] >= 0 && ::read(wakePipe[0], buffer, sizeof buffer) > 0) {
  }
}

// Blocks until a byte is typed, something is posted or a signal comes; at
// most timeoutMs (-1: no limit).
void block(int timeoutMs) {
  pollfd fds[2];
  nfds_t n = 0;
  fds[n++] = pollfd{wakePipe[0], POLLIN, 0};
  if (keysReadable() && !inputEnded) fds[n++] = pollfd{IN, POLLIN, 0};
  ::poll(fds, n, timeoutMs);
}

int escapeWait() {
  if (!terminalKeysPending(decoder)) return -1;
  uint64_t since = nowMs() - lastByteAt;
  return since >= TERMINAL_ESCAPE_TIMEOUT_MS ? 0 : static_cast<int>(TERMINAL_ESCAPE_TIMEOUT_MS - since);
}

bool somethingDue() { return eventsWaiting() || resized || continued || quitSignal || repaintPending; }

// ---------------------------------------------------------------- the table

bool terminalOpen(const char **why) {
  if (opened) return true;
  if (drawScreen && !terminalConsoleUsable()) {
    *why = "standard input and output must be a terminal that can place its cursor (not TERM=dumb)";
    return false;
  }
  if (::pipe(wakePipe) != 0) {
    *why = "no pipe could be made";
    return false;
  }
  for (int fd : wakePipe) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  utf8 = localeIsUtf8();
  decoder.utf8 = utf8;
  opened = true;
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) catchSignal(signal, quitRequested, false);
  if (drawScreen) catchSignal(SIGWINCH, windowResized, false);
  catchSignal(SIGTSTP, suspendRequested, false);
  catchSignal(SIGCONT, continuedSignal, false);
  std::atexit(restoreTerminal);
  return true;
}

// Raw keys: one at a time, no echo, Ctrl+C and Ctrl+Z as keys, Enter as 13.
bool applyRawKeys() {
  termios raw = savedTerminal;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR | ISTRIP));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(IN, TCSANOW, &raw) != 0) return false;
  if (savedInputFlags >= 0) ::fcntl(IN, F_SETFL, savedInputFlags | O_NONBLOCK);
  return true;
}

void startRawKeys() {
  if (!readKeys || keysRaw || !::isatty(IN) || ::tcgetattr(IN, &savedTerminal) != 0) return;
  savedInputFlags = ::fcntl(IN, F_GETFL);
  keysRaw = applyRawKeys();
}

// Running again after a stop: the modes, the kept standard error and the
// whole screen, as at the window's creation. Armed before the modes change,
// so that a new suspend always finds what to put back.
void retakeTerminal() {
  continued = 0;
  if (!windowUp) return;
  if (!restoreArmed) {
    if (drawScreen) {
      std::fflush(stderr);
      captureStderr();
    }
    restoreArmed = 1;
  }
  if (keysRaw) applyRawKeys();
  if (!drawScreen) return;
  cursorShown = true;  // the restoring showed it
  querySize();         // the window may have changed meanwhile
  clearPending = true;
  render();
}

bool terminalCreateWindow(const WindowRequest &, CellMetrics &m) {
  m.cellWidth = 1;
  m.cellHeight = 1;
  m.ascent = 0;
  m.overhang = 0;
  m.outerWidth = SCREEN_COLS;
  m.outerHeight = SCREEN_ROWS;
  startRawKeys();
  windowUp = true;
  restoreArmed = 1;
  restoreLength = 0;
  if (drawScreen) {
    std::fflush(stderr);
    captureStderr();
    querySize();
    for (auto &row : frame)
      for (Cell &cell : row) cell = Cell{};
    viewX = viewY = 0;
    clearTerminal();
    out += "\x1b[?25l";
    cursorShown = false;
    flushOut();
    repaintPending = true;
  }
  // Crashes and SIGQUIT (a quit that leaves a core) put the terminal back
  // too; a sanitizer's handler is kept and tells through its death callback.
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT}) catchSignal(signal, crashed, true);
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(sanitizerDeath);
  ConsoleEvent focus;
  focus.kind = ConsoleEventKind::FocusIn;
  pushEvent(focus);
  return true;
}

void terminalDestroyWindow() {
  caretWanted = false;
  restoreTerminal();
}

void terminalSetTitle(const char *) {}

void terminalWorkArea(int &width, int &height) {
  width = 1024;
  height = 734;
}

int paletteIndex(Rgb c) {
  for (int i = 0; i < 16; ++i)
    if (PALETTE[i].r == c.r && PALETTE[i].g == c.g && PALETTE[i].b == c.b) return i;
  return 0;
}

void terminalDrawText(int x, int y, const uint8_t *text, int n, Rgb fg, Rgb bg) {
  if (!text || y < 0 || y >= SCREEN_ROWS) return;
  const uint8_t f = static_cast<uint8_t>(paletteIndex(fg)), b = static_cast<uint8_t>(paletteIndex(bg));
  for (int i = 0; i < n; ++i) {
    int column = x + i;
    if (column < 0 || column >= SCREEN_COLS) continue;
    frame[y][column] = Cell{text[i], f, b};
  }
}

bool terminalCanBlitScroll() { return false; }
void terminalScrollPixels(int, int, int, Rgb) {}

void terminalInvalidate(bool erase) {
  repaintPending = true;
  if (erase) clearPending = true;
}

void terminalUpdate() {
  if (!repaintPending) return;
  repaintPending = false;
  paintConsoleRect(0, 0, SCREEN_COLS, SCREEN_ROWS);  // presents when done
}

void terminalPresent() { render(); }

void terminalShowCaret(int x, int y, int, int) {
  caretWanted = true;
  caretX = x;
  caretY = y;
  render();
}

void terminalHideCaret() {
  caretWanted = false;
  render();
}

void terminalBeep() {
  if (!windowUp || !drawScreen) return;
  out += '\a';
  flushOut();
}

void terminalMagnifyBegin(int, int) {}
void terminalMagnifyDraw(int, int, int, int, int, int) {}
void terminalMagnifyEnd() {}

bool terminalPoll(ConsoleEvent &event) {
  if (continued) retakeTerminal();
  if (resized) handleResize();
  drainWakePipe();
  readInput();
  if (popEvent(event)) return true;
  if (quitSignal) {
    // SIGTERM, SIGHUP, SIGINT: a quit request, as the window system gives.
    event = ConsoleEvent{};
    event.kind = ConsoleEventKind::Quit;
    return true;
  }
  if (repaintPending) {
    repaintPending = false;
    event = ConsoleEvent{};
    event.kind = ConsoleEventKind::Paint;
    event.w = SCREEN_COLS;
    event.h = SCREEN_ROWS;
    return true;
  }
  return false;
}

void terminalWait(bool waitingForKey) {
  if (waitingForKey && brailleRefusalDue) {
    brailleRefusalDue = false;
    showMessageBox("Braille",
                   "O modo Braille (as teclas S D F J K L apertadas juntas) n\xe3o funciona num terminal: "
                   "o terminal n\xe3o avisa quando uma tecla \xe9 solta. Para escrever em Braille, "
                   "jogue na janela gr\xe1" "fica.");
    return;
  }
  if (somethingDue()) return;
  block(escapeWait());
}

void terminalPost(const ConsoleEvent &event) {
  pushEvent(event);
  wake();
}

void terminalSleep(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

uint64_t terminalClock() { return nowMs(); }


// Enter or Escape closes the box; other keys are dropped. A break, a close
// or a quit ends the wait and stays queued for the model.
void boxKey(const ConsoleEvent &event, void *context) {
  int &closing = *static_cast<int *>(context);
  switch (event.kind) {
    case ConsoleEventKind::Char:
      if (event.code == 13 || event.code == 27) closing = 1;
      break;
    case ConsoleEventKind::KeyDown:
      if (event.code == VK_CANCEL) {
        pushEvent(event);
        closing = 1;
      }
      break;
    case ConsoleEventKind::Close:
    case ConsoleEventKind::Quit:
      pushEvent(event);
      closing = 1;
      break;
    default:
      break;
  }
}

void terminalAwaitMessageBoxClose() {
  if (!windowUp || !drawScreen || !keysReadable()) return;
  int closing = 0;
  while (!closing && !quitSignal && !inputEnded) {
    if (continued) retakeTerminal();
    if (resized) handleResize();
    drainWakePipe();
    uint8_t buffer[256];
    ssize_t got = ::read(IN, buffer, sizeof buffer);
    if (got > 0) {
      terminalKeysFeed(decoder, buffer, static_cast<size_t>(got), boxKey, &closing);
      lastByteAt = nowMs();
    } else if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
      inputEnded = true;
      break;
    }
    if (terminalKeysPending(decoder) && nowMs() - lastByteAt >= TERMINAL_ESCAPE_TIMEOUT_MS)
      terminalKeysTimeout(decoder, boxKey, &closing);
    if (!closing) block(escapeWait());
  }
}

}  // namespace

const ConsoleBackend terminalConsoleBackend = {
    "terminal",           terminalOpen,          terminalCreateWindow, terminalDestroyWindow,
    terminalSetTitle,     terminalWorkArea,      terminalDrawText,     terminalCanBlitScroll,
    terminalScrollPixels, terminalInvalidate,    terminalUpdate,       terminalPresent,
    terminalShowCaret,    terminalHideCaret,     terminalBeep,         terminalMagnifyBegin,
    terminalMagnifyDraw,  terminalMagnifyEnd,    terminalPoll,         terminalWait,
    terminalPost,         terminalSleep,         terminalClock,        terminalAwaitMessageBoxClose,
    nullptr,
};

// A "dumb" terminal cannot place its cursor: the screen cannot be drawn.
bool terminalConsoleUsable() {
  const char *term = std::getenv("TERM");
  return ::isatty(IN) && ::isatty(OUT) && !(term && std::strcmp(term, "dumb") == 0);
}

bool selectTerminalConsoleKeysOnly(bool keys) {
  drawScreen = false;
  readKeys = keys;
  const char *why = nullptr;
  if (!terminalConsoleBackend.open(&why)) {
    std::fprintf(stderr, "The terminal display could not start: %s.\n", why ? why : "unknown reason");
    return false;
  }
  consoleBackend = &terminalConsoleBackend;
  return true;
}

void terminalRefuseBrailleMode() {
  brailleRefusalDue = true;
  wake();
}
