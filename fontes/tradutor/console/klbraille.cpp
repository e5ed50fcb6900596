// The console's line on a Braille display through BrlAPI: the row with the
// cursor (or a message box's text) by pages of the display's width, and the
// display's keys into the key queue.
//
// libbrlapi is opened with dlopen so that the game runs where it is not
// installed; its header gives only the types and constants. The calls are
// made on the program's thread; a watcher thread only waits for the
// connection to become readable and posts MSG_BRAILLE_INPUT, then waits until
// the program has read what came.
#include "klbraille.h"

#include <brlapi.h>
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "klcodepage.h"
#include "klcrt_headless.h"
#include "klcrt_internal.h"

namespace {

// The soname of BrlAPI 0.8 (BRLTTY 6), the one whose calls are used here.
const char *const BRLAPI_LIBRARY = "libbrlapi.so.0.8";

struct BrlApiCalls {
  size_t (*getHandleSize)();
  int (*openConnection)(brlapi_handle_t *, const brlapi_connectionSettings_t *, brlapi_connectionSettings_t *);
  void (*closeConnection)(brlapi_handle_t *);
  int (*getDisplaySize)(brlapi_handle_t *, unsigned *, unsigned *);
  int (*enterTtyModeWithPath)(brlapi_handle_t *, const int *, int, const char *);
  int (*leaveTtyMode)(brlapi_handle_t *);
  int (*write)(brlapi_handle_t *, const brlapi_writeArguments_t *);
  int (*readKey)(brlapi_handle_t *, int, brlapi_keyCode_t *);
  brlapi__exceptionHandler_t (*setExceptionHandler)(brlapi_handle_t *, brlapi__exceptionHandler_t);
};

struct BrailleLine {
  void *library = nullptr;
  BrlApiCalls api{};
  brlapi_handle_t *handle = nullptr;  // null: no connection
  int descriptor = -1;
  bool holding = false;  // in tty mode: the display shows this program
  int cells = 0;         // the display's width
  bool stopHookInstalled = false;

  // What is shown: a screen row or a box's text (Windows-1252), the cursor's
  // column in it (-1: none) and the first column of the page on the display.
  std::string text;
  int cursor = -1;
  int pageStart = 0;
  bool showingBox = false;
  std::string written;  // the last write (UTF-8 and cursor), so repeats are skipped

  std::thread watcher;
  int wakePipe[2] = {-1, -1};
  std::mutex lock;
  std::condition_variable readDone;
  bool inputPosted = false;
  bool watching = false;  // the display is held: its keys are awaited
  bool stopping = false;
};

BrailleLine line;

template <typename F>
bool bind(F &call, const char *name) {
  call = reinterpret_cast<F>(::dlsym(line.library, name));
  return call != nullptr;
}

bool loadLibrary() {
  if (line.library) return true;
  line.library = ::dlopen(BRLAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!line.library) return false;
  BrlApiCalls &a = line.api;
  bool bound = bind(a.getHandleSize, "brlapi_getHandleSize") && bind(a.openConnection, "brlapi__openConnection") &&
               bind(a.closeConnection, "brlapi__closeConnection") &&
               bind(a.getDisplaySize, "brlapi__getDisplaySize") &&
               bind(a.enterTtyModeWithPath, "brlapi__enterTtyModeWithPath") &&
               bind(a.leaveTtyMode, "brlapi__leaveTtyMode") && bind(a.write, "brlapi__write") &&
               bind(a.readKey, "brlapi__readKey") && bind(a.setExceptionHandler, "brlapi__setExceptionHandler");
  if (!bound) {
    ::dlclose(line.library);
    line.library = nullptr;
  }
  return bound;
}

// The library's own handler aborts the program on an error the server
// reports; a Braille display's trouble must not end the game. The failed
// call has returned its error already.
void ignoreException(brlapi_handle_t *, int, brlapi_packetType_t, const void *, size_t) {}

// A write to a server that has gone raises SIGPIPE, which would end the
// game: it is held back around each call and dropped if it came.
template <typename F>
int withoutSigpipe(F call) {
  sigset_t pipeOnly, before;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &before);
  int result = call();
  sigset_t waiting;
  sigpending(&waiting);
  if (sigismember(&waiting, SIGPIPE) && !sigismember(&before, SIGPIPE)) {
    const timespec now{0, 0};
    sigtimedwait(&pipeOnly, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return result;
}

// Keys come only while the display is held; without the focus nothing is
// read, so the watcher rests until the focus comes back.
void watch() {
  pollfd fds[2] = {{line.descriptor, POLLIN, 0}, {line.wakePipe[0], POLLIN, 0}};
  for (;;) {
    {
      std::unique_lock<std::mutex> guard(line.lock);
      line.readDone.wait(guard, [] { return line.stopping || (line.watching && !line.inputPosted); });
      if (line.stopping) return;
    }
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) {
      char bytes[16];
      if (::read(line.wakePipe[0], bytes, sizeof bytes) <= 0) return;
      continue;  // the focus changed or the program ends: look again
    }
    if (!fds[0].revents) continue;
    std::lock_guard<std::mutex> guard(line.lock);
    if (line.stopping || !line.watching) continue;
    line.inputPosted = true;
    ConsoleEvent event;
    event.kind = ConsoleEventKind::User;
    event.message = MSG_BRAILLE_INPUT;
    consoleBackend->post(event);
  }
}

// Tells the watcher whether to wait for keys, waking it from its poll.
void setWatching(bool watching) {
  {
    std::lock_guard<std::mutex> guard(line.lock);
    line.watching = watching;
  }
  line.readDone.notify_all();
  const char byte = 0;
  [[maybe_unused]] ssize_t woken = ::write(line.wakePipe[1], &byte, 1);
}

void stopWatcher() {
  if (!line.watcher.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(line.lock);
    line.stopping = true;
  }
  line.readDone.notify_all();
  // A byte on the pipe wakes the watcher from its poll (the condition
  // variable, from its rest); the pipe is never full.
  const char byte = 0;
  [[maybe_unused]] ssize_t woken = ::write(line.wakePipe[1], &byte, 1);
  line.watcher.join();
  ::close(line.wakePipe[0]);
  ::close(line.wakePipe[1]);
  line.wakePipe[0] = line.wakePipe[1] = -1;
  line.stopping = false;
  line.inputPosted = false;
  line.watching = false;
}

// Ends the connection without a word (the display or BRLTTY went away, or
// the program ends); the server gives the display back itself.
void closeConnection() {
  if (!line.handle) return;
  stopWatcher();
  if (line.holding) withoutSigpipe([] { return line.api.leaveTtyMode(line.handle); });
  line.holding = false;
  withoutSigpipe([] {
    line.api.closeConnection(line.handle);
    return 0;
  });
  std::free(line.handle);
  line.handle = nullptr;
  line.descriptor = -1;
  line.written.clear();
  if (consoleBackend == &headlessConsoleBackend) headlessAwaitOutsideKeys(false);
}

void stopAtExit() { brailleLineStop(); }

// The length that pages go over: a screen row is 80 columns; a box's text
// as long as it is.
int textLength() { return line.showingBox ? static_cast<int>(line.text.size()) : SCREEN_COLS; }

void showPage() {
  if (!line.holding || line.cells <= 0) return;
  std::string utf8;
  int count = 0;
  for (int i = line.pageStart; i < line.pageStart + line.cells; ++i, ++count) {
    uint8_t c = i < static_cast<int>(line.text.size()) ? static_cast<uint8_t>(line.text[i]) : ' ';
    uint32_t u = cp1252ToUnicode(c);
    // Controls and the code page's holes would make the server refuse the text.
    if (u < 32 || (u >= 0x7F && u <= 0x9F)) c = '?';
    utf8 += cp1252ToUtf8(std::string_view(reinterpret_cast<const char *>(&c), 1));
  }
  int at = line.cursor - line.pageStart;
  int cursor = line.cursor >= 0 && at >= 0 && at < line.cells ? at + 1 : BRLAPI_CURSOR_OFF;
  std::string key = utf8 + '\0' + std::to_string(cursor);
  if (key == line.written) return;
  brlapi_writeArguments_t arguments = BRLAPI_WRITEARGUMENTS_INITIALIZER;
  arguments.regionBegin = 1;
  arguments.regionSize = count;
  arguments.text = utf8.c_str();
  arguments.textSize = static_cast<int>(utf8.size());
  arguments.cursor = cursor;
  arguments.charset = "UTF-8";
  if (withoutSigpipe([&] { return line.api.write(line.handle, &arguments); }) < 0) {
    closeConnection();
    return;
  }
  line.written = key;
}

void pageToCursor() {
  int at = std::min(std::max(line.cursor, 0), std::max(textLength() - 1, 0));
  line.pageStart = line.cells > 0 ? at / line.cells * line.cells : 0;
}

void pan(int direction) {
  int next = line.pageStart + direction * line.cells;
  if (next < 0 || next >= textLength()) return;  // the line's end: the window stays
  line.pageStart = next;
  showPage();
}

// Sends a key as the keyboard gives it: down, the character it makes, up.
void pressKey(uint8_t virtualKey, int character, brlapi_keyCode_t flags) {
  ConsoleEvent event;
  event.shift = (flags & BRLAPI_KEY_FLG_SHIFT) != 0;
  event.ctrl = (flags & BRLAPI_KEY_FLG_CONTROL) != 0;
  event.alt = (flags & BRLAPI_KEY_FLG_MOD1) != 0;
  event.kind = event.alt && !event.ctrl ? ConsoleEventKind::SysKeyDown : ConsoleEventKind::KeyDown;
  event.code = virtualKey;
  dispatchConsoleEvent(event);
  if (character >= 0) {
    event.kind = ConsoleEventKind::Char;
    event.code = static_cast<uint8_t>(character);
    dispatchConsoleEvent(event);
  }
  event.kind = ConsoleEventKind::KeyUp;
  event.code = virtualKey;
  dispatchConsoleEvent(event);
}

struct SymbolKey {
  brlapi_keyCode_t symbol;
  uint8_t virtualKey;
  int character;  // -1: none
};

const SymbolKey SYMBOL_KEYS[] = {
    {BRLAPI_KEY_SYM_BACKSPACE, VK_BACK, 8}, {BRLAPI_KEY_SYM_TAB, VK_TAB, 9},
    {BRLAPI_KEY_SYM_LINEFEED, VK_RETURN, 13}, {BRLAPI_KEY_SYM_ESCAPE, VK_ESCAPE, 27},
    {BRLAPI_KEY_SYM_HOME, VK_HOME, -1},     {BRLAPI_KEY_SYM_LEFT, VK_LEFT, -1},
    {BRLAPI_KEY_SYM_UP, VK_UP, -1},         {BRLAPI_KEY_SYM_RIGHT, VK_RIGHT, -1},
    {BRLAPI_KEY_SYM_DOWN, VK_DOWN, -1},     {BRLAPI_KEY_SYM_PAGE_UP, VK_PRIOR, -1},
    {BRLAPI_KEY_SYM_PAGE_DOWN, VK_NEXT, -1}, {BRLAPI_KEY_SYM_END, VK_END, -1},
    {BRLAPI_KEY_SYM_INSERT, VK_INSERT, -1}, {BRLAPI_KEY_SYM_DELETE, VK_DELETE, -1},
};

void symbolKey(brlapi_keyCode_t code) {
  const brlapi_keyCode_t flags = code & BRLAPI_KEY_FLAGS_MASK;
  const brlapi_keyCode_t symbol = code & BRLAPI_KEY_CODE_MASK;
  for (const SymbolKey &k : SYMBOL_KEYS)
    if (k.symbol == symbol) return pressKey(k.virtualKey, k.character, flags);
  if (symbol >= BRLAPI_KEY_SYM_FUNCTION && symbol < BRLAPI_KEY_SYM_FUNCTION + 12)
    return pressKey(static_cast<uint8_t>(VK_F1 + (symbol - BRLAPI_KEY_SYM_FUNCTION)), -1, flags);
  // A character: Latin-1 keysyms are their code point; the others carry it
  // under the Unicode flag.
  uint32_t codePoint = 0;
  if (symbol < 0x100) codePoint = static_cast<uint32_t>(symbol);
  else if (symbol & BRLAPI_KEY_SYM_UNICODE) codePoint = static_cast<uint32_t>(symbol & (BRLAPI_KEY_SYM_UNICODE - 1));
  else return;
  int c = unicodeToCp1252(codePoint);
  // Typed on a Braille keyboard, a letter is what the player wrote, also in
  // chord mode (where the PC keyboard's letters are dots).
  if (c >= 32) queuePut(static_cast<uint8_t>(c));
}

void commandKey(brlapi_keyCode_t code) {
  const brlapi_keyCode_t command = code & BRLAPI_KEY_CMD_BLK_MASK;
  const unsigned argument = static_cast<unsigned>(code & BRLAPI_KEY_CMD_ARG_MASK);
  if (command == BRLAPI_KEY_CMD_PASSDOTS) {
    // Dots the server's table had no character for: the console's own cells.
    brailleChord(static_cast<uint8_t>((argument & 63) | (argument & BRLAPI_DOTC ? 64 : 0)));
    return;
  }
  if (command != 0) return;  // routing keys and the other cell commands
  switch (code & BRLAPI_KEY_CODE_MASK) {
    case BRLAPI_KEY_CMD_FWINLT:
    case BRLAPI_KEY_CMD_FWINLTSKIP:
    case BRLAPI_KEY_CMD_LNBEG:
      pan(-1);
      break;
    case BRLAPI_KEY_CMD_FWINRT:
    case BRLAPI_KEY_CMD_FWINRTSKIP:
    case BRLAPI_KEY_CMD_LNEND:
      pan(1);
      break;
    case BRLAPI_KEY_CMD_HOME:
    case BRLAPI_KEY_CMD_RETURN:
      pageToCursor();
      showPage();
      break;
    default:
      break;
  }
}

void readKeys() {
  brlapi_keyCode_t code;
  while (line.handle && line.holding) {
    int got = withoutSigpipe([&] { return line.api.readKey(line.handle, 0, &code); });
    if (got < 0) {
      closeConnection();
      return;
    }
    if (got == 0) return;
    if ((code & BRLAPI_KEY_TYPE_MASK) == BRLAPI_KEY_TYPE_CMD) commandKey(code & ~BRLAPI_KEY_TYPE_MASK);
    else symbolKey(code);
  }
}

}  // namespace

void brailleLineStart(bool wanted) {
  if (line.handle || !wanted || consoleBackend == &terminalConsoleBackend) return;
  if (consoleBackend == &headlessConsoleBackend) {
    const char *asked = std::getenv("KALEVO_BRAILLE_LINE");
    if (!asked || std::strcmp(asked, "1") != 0) return;
  }
  if (!loadLibrary()) return;
  line.handle = static_cast<brlapi_handle_t *>(std::calloc(1, line.api.getHandleSize()));
  if (!line.handle) return;
  line.api.setExceptionHandler(line.handle, ignoreException);
  int descriptor = withoutSigpipe([] { return line.api.openConnection(line.handle, nullptr, nullptr); });
  unsigned width = 0, height = 0;
  if (descriptor < 0 || line.api.getDisplaySize(line.handle, &width, &height) < 0 || width == 0 ||
      ::pipe(line.wakePipe) != 0) {
    if (descriptor >= 0) line.api.closeConnection(line.handle);
    std::free(line.handle);
    line.handle = nullptr;
    return;
  }
  line.descriptor = descriptor;
  // A display of several rows shows one line here: the first row's cells.
  line.cells = static_cast<int>(width);
  line.watcher = std::thread(watch);
  if (!line.stopHookInstalled) {
    line.stopHookInstalled = true;
    std::atexit(stopAtExit);
  }
  if (consoleBackend == &headlessConsoleBackend) headlessAwaitOutsideKeys(true);
}

void brailleLineFocus(bool focused) {
  if (!line.handle || focused == line.holding) return;
  if (!focused) {
    setWatching(false);
    withoutSigpipe([] { return line.api.leaveTtyMode(line.handle); });
    line.holding = false;
    line.written.clear();
    return;
  }
  // No path: the display is taken for this program wherever it runs (the
  // window has no virtual terminal of its own).
  if (withoutSigpipe([] { return line.api.enterTtyModeWithPath(line.handle, nullptr, 0, nullptr); }) < 0) {
    closeConnection();
    return;
  }
  line.holding = true;
  line.written.clear();
  showPage();
  readKeys();  // keys that came with the answer
  if (line.handle) setWatching(true);
}

void brailleLineShowScreen() {
  if (!line.handle) return;
  int row = std::min(std::max(console.cursorY, 0), SCREEN_ROWS - 1);
  line.text.assign(reinterpret_cast<const char *>(console.chars + row * SCREEN_COLS), SCREEN_COLS);
  line.cursor = std::min(std::max(console.cursorX, 0), SCREEN_COLS - 1);
  line.showingBox = false;
  pageToCursor();
  showPage();
}

void brailleLineShowText(const std::string &text) {
  if (!line.handle) return;
  line.text = text;
  std::replace(line.text.begin(), line.text.end(), '\n', ' ');
  line.cursor = -1;
  line.showingBox = true;
  line.pageStart = 0;
  showPage();
}

void brailleLineInput() {
  readKeys();
  {
    std::lock_guard<std::mutex> guard(line.lock);
    line.inputPosted = false;
  }
  line.readDone.notify_all();
}

void brailleLineStop() { closeConnection(); }
