// The page's display (web build): the 80 x 25 screen drawn as text in the
// document's #tela, every line the program writes also appended to the
// #registro live region (what a screen reader and its Braille display read),
// keys from the document's keyboard events. The program's blocking waits
// yield to the browser (Asyncify), so the page never freezes.
//
// The page's script (game/web/retenza-pagina.js) owns the document; this
// file calls it through Module.tela and takes its queued events from
// Module.fila.
#include <emscripten.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "klbraille.h"
#include "klcodepage.h"
#include "klcrt_backend.h"
#include "klcrt_internal.h"
#include "klcrt_web_keys.h"

// ------------------------------------------------------------ the page

EM_JS(void, pageDrawRow, (int row, const char *text, const uint8_t *colours), {
  Module.tela.linha(row, UTF8ToString(text), HEAPU8.subarray(colours, colours + 80 * 6));
});
EM_JS(void, pageCaret, (int column, int row, int shown), { Module.tela.caret(column, row, shown); });
EM_JS(void, pageLogLine, (const char *text), { Module.tela.registrar(UTF8ToString(text)); });
EM_JS(void, pageTitle, (const char *text), { Module.tela.titulo(UTF8ToString(text)); });
EM_JS(void, pageWaitingForKey, (), { Module.tela.esperandoTecla(); });
// The next queued page event into out[0..5] (kind, code, shift, ctrl, alt,
// numLock) and its key text; false when none.
EM_JS(int, pageNextEvent, (int *out, char *key, int keySize), {
  var e = Module.fila.shift();
  if (!e) return 0;
  HEAP32[out >> 2] = e.tipo;
  HEAP32[(out >> 2) + 1] = e.codigo | 0;
  HEAP32[(out >> 2) + 2] = e.shift ? 1 : 0;
  HEAP32[(out >> 2) + 3] = e.ctrl ? 1 : 0;
  HEAP32[(out >> 2) + 4] = e.alt ? 1 : 0;
  HEAP32[(out >> 2) + 5] = e.numLock ? 1 : 0;
  stringToUTF8((e.code || "") + "\n" + (e.key || ""), key, keySize);
  return 1;
});
EM_JS(int, pageEventsPending, (), { return Module.fila.length; });
// Sleeps until the page has an event or the time is up (a negative time:
// no limit).
EM_ASYNC_JS(void, pageWait, (int milliseconds), {
  if (Module.fila.length) return;
  await new Promise(function(acordar) {
    Module.acordar = acordar;
    if (milliseconds >= 0) setTimeout(acordar, milliseconds);
  });
  Module.acordar = null;
});

namespace {

// The page's event kinds (retenza-pagina.js).
enum : int { PAGE_KEY_DOWN = 1, PAGE_KEY_UP = 2, PAGE_WAVE_DONE = 3, PAGE_FOCUS_IN = 4, PAGE_FOCUS_OUT = 5 };

constexpr int CELL_WIDTH = 8, CELL_HEIGHT = 16;

struct WebDisplay {
  uint8_t chars[SCREEN_ROWS][SCREEN_COLS];
  uint8_t colours[SCREEN_ROWS][SCREEN_COLS * 6];  // fg r g b, bg r g b
  bool dirty[SCREEN_ROWS];
  bool repaintPending = false;
  bool repainting = false;
  bool drawingBox = false;  // a message box's frame, until it is presented
  // The line being written, not yet in the live region: its row and the
  // cells drawn, [liveLeft, liveRight).
  int liveRow = -1, liveLeft = 0, liveRight = 0;
  // Whether the line began as the echo of a key: such a line goes to the
  // live region when it is complete, not letter by letter at each wait.
  bool liveEcho = false;
  bool keyTaken = false;  // a key delivered since the last line completed
  std::deque<ConsoleEvent> posted;
  std::vector<std::pair<uint64_t, ConsoleEvent>> timers;
  bool focusSent = false;
};

WebDisplay page;

uint64_t webClock() { return static_cast<uint64_t>(emscripten_get_now()); }

// The line being written goes to the live region: its cells without the
// trailing blanks, when any is not blank.
void flushLiveLine() {
  if (page.liveRow < 0) return;
  const uint8_t *row = page.chars[page.liveRow];
  int right = page.liveRight;
  while (right > page.liveLeft && row[right - 1] == ' ') --right;
  int left = page.liveLeft;
  while (left < right && row[left] == ' ') ++left;
  page.liveRow = -1;
  page.keyTaken = false;
  if (left >= right) return;
  pageLogLine(cp1252ToUtf8(std::string(reinterpret_cast<const char *>(row + left), right - left)).c_str());
}

bool webOpen(const char **) { return true; }

bool webCreateWindow(const WindowRequest &, CellMetrics &m) {
  m.cellWidth = CELL_WIDTH;
  m.cellHeight = CELL_HEIGHT;
  m.ascent = 12;
  m.overhang = 0;
  m.outerWidth = SCREEN_COLS * CELL_WIDTH;
  m.outerHeight = SCREEN_ROWS * CELL_HEIGHT;
  std::memset(page.chars, ' ', sizeof page.chars);
  std::memset(page.colours, 0, sizeof page.colours);
  for (bool &d : page.dirty) d = true;
  ConsoleEvent focus;
  focus.kind = ConsoleEventKind::FocusIn;
  page.posted.push_back(focus);
  return true;
}

void webDestroyWindow() { flushLiveLine(); }
void webSetTitle(const char *title) { pageTitle(cp1252ToUtf8(title ? title : "").c_str()); }
void webWorkArea(int &width, int &height) {
  width = 1024;
  height = 734;
}

void webDrawText(int x, int y, const uint8_t *text, int n, Rgb fg, Rgb bg) {
  int row = y / CELL_HEIGHT, column = (x < 0 ? 0 : x) / CELL_WIDTH;
  if (row < 0 || row >= SCREEN_ROWS || column >= SCREEN_COLS) return;
  if (n > SCREEN_COLS - column) n = SCREEN_COLS - column;
  if (n <= 0) return;
  if (!page.repainting && !page.drawingBox) {
    // Text added at the end, or the end rewritten (a backspace), goes on
    // the line; any other place starts a new one.
    bool continues = page.liveRow == row && column >= page.liveLeft &&
                     (column == page.liveRight || column + n <= page.liveRight);
    if (!continues) {
      flushLiveLine();
      page.liveRow = row;
      page.liveLeft = column;
      page.liveRight = column;
      page.liveEcho = page.keyTaken;
    }
    if (column + n > page.liveRight) page.liveRight = column + n;
  }
  std::memcpy(&page.chars[row][column], text, static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    uint8_t *c = &page.colours[row][(column + i) * 6];
    c[0] = fg.r, c[1] = fg.g, c[2] = fg.b, c[3] = bg.r, c[4] = bg.g, c[5] = bg.b;
  }
  page.dirty[row] = true;
}

// The page redraws whole rows: no pixels to move.
bool webCanBlitScroll() { return false; }
void webScrollPixels(int, int, int, Rgb) {}

// A scroll or a clear: the line written so far is complete, as the rows it
// stood on are about to change.
void webInvalidate(bool) {
  flushLiveLine();
  page.repaintPending = true;
}

void webUpdate() {
  if (!page.repaintPending) return;
  page.repaintPending = false;
  page.repainting = true;
  paintConsoleRect(0, 0, SCREEN_COLS * CELL_WIDTH, SCREEN_ROWS * CELL_HEIGHT);
  page.repainting = false;
}

void webPresent() {
  page.drawingBox = false;
  for (int row = 0; row < SCREEN_ROWS; ++row) {
    if (!page.dirty[row]) continue;
    page.dirty[row] = false;
    std::string line = cp1252ToUtf8(std::string(reinterpret_cast<const char *>(page.chars[row]), SCREEN_COLS));
    pageDrawRow(row, line.c_str(), page.colours[row]);
  }
}

void webShowCaret(int x, int y, int, int) { pageCaret(x / CELL_WIDTH, y / CELL_HEIGHT, 1); }
void webHideCaret() { pageCaret(0, 0, 0); }

void webMagnifyBegin(int, int) {}
void webMagnifyDraw(int, int, int, int, int, int) {}
void webMagnifyEnd() {}

void releaseDueTimers() {
  uint64_t now = webClock();
  for (size_t i = 0; i < page.timers.size();) {
    if (page.timers[i].first <= now) {
      page.posted.push_back(page.timers[i].second);
      page.timers.erase(page.timers.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
}

ConsoleEvent keyEvent(ConsoleEventKind kind, uint8_t code, bool shift, bool ctrl, bool alt) {
  ConsoleEvent e;
  e.kind = kind;
  e.code = code;
  e.shift = shift, e.ctrl = ctrl, e.alt = alt;
  return e;
}

// One page event into the window's events, as the SDL window makes them:
// a key-down is followed by the character it types; Alt+F4 closes.
void takePageEvent() {
  int v[6];
  char text[128];
  if (!pageNextEvent(v, text, sizeof text)) return;
  std::string_view both(text);
  size_t cut = both.find('\n');
  std::string_view code = both.substr(0, cut), key = cut == std::string_view::npos ? "" : both.substr(cut + 1);
  bool shift = v[2], ctrl = v[3], alt = v[4];
  switch (v[0]) {
    case PAGE_KEY_DOWN: {
      uint8_t vk = webVirtualKey(code, key, v[5]);
      if (vk == 0) return;
      bool system = (alt && !ctrl) || vk == VK_F10;
      page.posted.push_back(
          keyEvent(system ? ConsoleEventKind::SysKeyDown : ConsoleEventKind::KeyDown, vk, shift, ctrl, alt));
      int c = webKeyChar(vk, key, ctrl, alt);
      if (c >= 0) page.posted.push_back(keyEvent(ConsoleEventKind::Char, static_cast<uint8_t>(c), shift, ctrl, alt));
      if (system && vk == VK_F1 + 3) page.posted.push_back(keyEvent(ConsoleEventKind::Close, 0, false, false, false));
      return;
    }
    case PAGE_KEY_UP: {
      uint8_t vk = webVirtualKey(code, key, v[5]);
      if (vk != 0) page.posted.push_back(keyEvent(ConsoleEventKind::KeyUp, vk, shift, ctrl, alt));
      return;
    }
    case PAGE_WAVE_DONE: {
      // The page's wave device names its block in code: the handle and the id.
      ConsoleEvent e;
      e.kind = ConsoleEventKind::User;
      e.message = MSG_WAVE_DONE;
      e.param1 = static_cast<uintptr_t>(std::strtoull(std::string(code).c_str(), nullptr, 10));
      e.param2 = static_cast<uintptr_t>(std::strtoull(std::string(key).c_str(), nullptr, 10));
      page.posted.push_back(e);
      return;
    }
    case PAGE_FOCUS_IN:
    case PAGE_FOCUS_OUT: {
      ConsoleEvent e;
      e.kind = v[0] == PAGE_FOCUS_IN ? ConsoleEventKind::FocusIn : ConsoleEventKind::FocusOut;
      page.posted.push_back(e);
      return;
    }
    default:
      return;
  }
}

bool webPoll(ConsoleEvent &event) {
  releaseDueTimers();
  while (page.posted.empty() && pageEventsPending()) takePageEvent();
  if (page.posted.empty()) return false;
  event = page.posted.front();
  page.posted.pop_front();
  if (event.kind == ConsoleEventKind::KeyDown || event.kind == ConsoleEventKind::SysKeyDown ||
      event.kind == ConsoleEventKind::Char)
    page.keyTaken = true;
  return true;
}

// Yields to the browser until the page has an event or a timer is due.
void webWait(bool waitingForKey) {
  releaseDueTimers();
  if (!page.posted.empty() || pageEventsPending()) return;
  if (waitingForKey) {
    // What the program wrote before asking (its question) is read now.
    if (!page.liveEcho) flushLiveLine();
    pageWaitingForKey();
  }
  int timeout = -1;
  if (!page.timers.empty()) {
    uint64_t now = webClock(), due = page.timers.front().first;
    for (const auto &t : page.timers)
      if (t.first < due) due = t.first;
    timeout = due > now ? static_cast<int>(due - now) : 0;
  }
  pageWait(timeout);
  releaseDueTimers();
}

void webPost(const ConsoleEvent &event) { page.posted.push_back(event); }
void webPostAt(uint64_t due, const ConsoleEvent &event) { page.timers.push_back({due, event}); }
void webSleep(unsigned milliseconds) { emscripten_sleep(milliseconds); }

// Enter or Escape closes the box; other keys and text are dropped, every
// other event stays queued for later.
void webAwaitMessageBoxClose() {
  flushLiveLine();
  std::deque<ConsoleEvent> kept;
  for (;;) {
    ConsoleEvent e;
    if (!webPoll(e)) {
      webWait(true);
      continue;
    }
    bool key = e.kind == ConsoleEventKind::KeyDown || e.kind == ConsoleEventKind::SysKeyDown ||
               e.kind == ConsoleEventKind::KeyUp || e.kind == ConsoleEventKind::Char;
    if (e.kind == ConsoleEventKind::KeyDown && (e.code == VK_RETURN || e.code == VK_ESCAPE)) break;
    if (e.kind == ConsoleEventKind::Close || e.kind == ConsoleEventKind::Quit) {
      kept.push_back(e);
      break;
    }
    if (!key) kept.push_back(e);
  }
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) page.posted.push_front(*it);
}

}  // namespace

const ConsoleBackend webConsoleBackend = {
    "web",           webOpen,           webCreateWindow, webDestroyWindow, webSetTitle,    webWorkArea,
    webDrawText,     webCanBlitScroll,  webScrollPixels, webInvalidate,    webUpdate,      webPresent,
    webShowCaret,    webHideCaret,      nullptr,         webMagnifyBegin,  webMagnifyDraw, webMagnifyEnd,
    webPoll,         webWait,           webPost,         webSleep,         webClock,       webAwaitMessageBoxClose,
    webPostAt,
};

// The page has no BrlAPI: the player's screen reader drives the Braille
// display from the live region.
void brailleLineStart(bool) {}
void brailleLineFocus(bool) {}
void brailleLineShowScreen() {}
// A message box's text: one line of the live region, not its frame's rows.
void brailleLineShowText(const std::string &text) {
  if (consoleBackend != &webConsoleBackend || !console.created) return;
  flushLiveLine();
  pageLogLine(cp1252ToUtf8(text).c_str());
  page.drawingBox = true;
}
void brailleLineInput() {}
void brailleLineStop() { flushLiveLine(); }
