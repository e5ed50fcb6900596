// The SDL display on SDL's dummy video driver: key translation into the
// Windows-style events, posted messages, and the pixels drawn.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "klcrt_backend.h"

namespace {

// Every test drives the display only through this one backend object, so the window and event
// queue it owns are shared by the fixture, the helpers and the test bodies.
const ConsoleBackend &b = sdlConsoleBackend;

// Turns one event into short text so that a whole sequence compares as one string; key and
// character kinds carry their code and then the letters s, c, a for Shift, Ctrl and Alt in that
// order, so a Ctrl key-down of 13 reads "down 13 c".
std::string describe(const ConsoleEvent &e) {
  std::string s;
  switch (e.kind) {
    case ConsoleEventKind::KeyDown: s = "down " + std::to_string(e.code); break;
    case ConsoleEventKind::SysKeyDown: s = "sys " + std::to_string(e.code); break;
    case ConsoleEventKind::KeyUp: s = "up " + std::to_string(e.code); break;
    case ConsoleEventKind::Char: s = "char " + std::to_string(e.code); break;
    case ConsoleEventKind::Close: return "close";
    case ConsoleEventKind::Quit: return "quit";
    case ConsoleEventKind::Paint: return "paint";
    case ConsoleEventKind::FocusIn: return "focus";
    case ConsoleEventKind::FocusOut: return "blur";
    case ConsoleEventKind::RightDown: return "rdown " + std::to_string(e.x) + "," + std::to_string(e.y);
    case ConsoleEventKind::RightUp: return "rup " + std::to_string(e.x) + "," + std::to_string(e.y);
    case ConsoleEventKind::PointerMove: return "move " + std::to_string(e.x) + "," + std::to_string(e.y);
    case ConsoleEventKind::User:
      return "user " + std::to_string(e.message) + " " + std::to_string(e.param1) + " " + std::to_string(e.param2);
    // Any kind not listed above reads "other", so an unexpected kind still shows up in a failed
    // comparison.
    default: return "other";
  }
  // Only the four key and character kinds reach this line, because every other case returns from
  // the switch; the others never show modifiers.
  std::string mods = std::string(e.shift ? "s" : "") + (e.ctrl ? "c" : "") + (e.alt ? "a" : "");
  return mods.empty() ? s : s + " " + mods;
}

// Builds a synthetic SDL key event; zeroing it first leaves the window ID, repeat flag and other
// unset fields at 0, and the type parameter lets keyUp reuse the same builder with the state
// following the type.
SDL_Event keyDown(SDL_Scancode sc, SDL_Keycode sym, Uint16 mod = KMOD_NONE, Uint32 type = SDL_KEYDOWN) {
  SDL_Event e;
  SDL_zero(e);
  e.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = sc;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  return e;
}

SDL_Event keyUp(SDL_Scancode sc, SDL_Keycode sym, Uint16 mod = KMOD_NONE) { return keyDown(sc, sym, mod, SDL_KEYUP); }

// SDL_strlcpy cuts the text to the event's fixed buffer and always ends it with a terminator.
SDL_Event text(const char *utf8) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_TEXTINPUT;
  SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
  return e;
}

// Only the sub-event is set, so the window ID stays 0.
SDL_Event windowEvent(Uint8 which) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_WINDOWEVENT;
  e.window.event = which;
  return e;
}

// Only the button and position are filled; motion events are built by hand in the test, as they
// use other fields.
SDL_Event mouseButton(Uint32 type, Uint8 button, int x, int y) {
  SDL_Event e;
  SDL_zero(e);
  e.type = type;
  e.button.button = button;
  e.button.x = x;
  e.button.y = y;
  return e;
}

// Polls until the backend reports nothing pending, joining the descriptions with " | "; an empty
// queue gives an empty string, which also makes this the way to throw pending events away.
std::string drain() {
  std::string out;
  ConsoleEvent e;
  while (b.poll(e)) out += (out.empty() ? "" : " | ") + describe(e);
  return out;
}

class SdlDisplay : public ::testing::Test {
 protected:
  // The drivers are chosen before the backend starts SDL, so the tests need no real screen or
  // sound device; the last argument 1 overwrites any value already in the environment.
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }

  // createWindow fills m with the cell metrics the other tests read; MetricsComeFromTheOpenedFont
  // checks the resulting cell width against the 13 asked for here.
  void SetUp() override {
    const char *why = nullptr;
    ASSERT_TRUE(b.open(&why)) << (why ? why : "");
    WindowRequest request{"retenza", "", 13, 28, 700, false};
    ASSERT_TRUE(b.createWindow(request, m));
    // Pumping and flushing drops the events SDL queued while the window was made, and drain drops
    // whatever the backend already holds, so each test begins with an empty queue.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    drain();
    // The backend does not hand out its window, so window IDs 1 to 255 are tried and the last one
    // that exists is kept; the assertion below stops the test when none is found.
    for (Uint32 id = 1; id < 256; ++id)
      if (SDL_Window *w = SDL_GetWindowFromID(id)) window = w;
    ASSERT_NE(window, nullptr);
  }

  void TearDown() override { b.destroyWindow(); }

  // Events are pushed in list order and then drained; each one is copied because SDL_PushEvent
  // takes a non-const pointer.
  std::string feed(std::initializer_list<SDL_Event> events) {
    for (SDL_Event e : events) SDL_PushEvent(&e);
    return drain();
  }

  // A pixel of what the window shows.
  Rgb pixel(int x, int y) {
    // The byte offset is y times the row pitch plus x times the bytes per pixel; only that many
    // bytes are copied into a zeroed value, and SDL_GetRGB decodes it with the surface's own
    // format; x and y must lie inside the surface.
    SDL_Surface *s = SDL_GetWindowSurface(window);
    Uint32 value = 0;
    std::memcpy(&value, static_cast<uint8_t *>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel,
                s->format->BytesPerPixel);
    Rgb c{};
    SDL_GetRGB(value, s->format, &c.r, &c.g, &c.b);
    return c;
  }

  // These are the sizes of the window surface, which the clipping, scrolling and magnifier checks
  // use instead of the metrics.
  int width() { return SDL_GetWindowSurface(window)->w; }
  int height() { return SDL_GetWindowSurface(window)->h; }

  // How many pixels of a rectangle have exactly this colour.
  int count(int x, int y, int w, int h, Rgb c) {
    int n = 0;
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) {
        Rgb p = pixel(i, j);
        n += p.r == c.r && p.g == c.g && p.b == c.b;
      }
    return n;
  }

  // Filled by createWindow in SetUp; window is the one found by the ID scan.
  CellMetrics m{};
  SDL_Window *window = nullptr;
};

// YELLOW is BLUE with each channel inverted (255-0, 255-0, 255-255), which is what the caret test
// expects over a blue cell.
const Rgb BLACK{0, 0, 0}, WHITE{255, 255, 255}, BLUE{0, 0, 255}, RED{255, 0, 0}, GREEN{0, 255, 0},
    YELLOW{255, 255, 0};

// One key scenario: a name for the failure message, the SDL events pushed in order, and the
// drained text they must give.
struct KeyCase {
  const char *name;
  std::vector<SDL_Event> events;
  const char *expected;
};

// The expected codes are Windows virtual-key codes, such as 65 for A, 112 for F1 and 219 to 221
// for the bracket and backslash keys; Ctrl characters are the control codes, so Ctrl+A gives 1 and
// Ctrl+Z gives 26.
TEST_F(SdlDisplay, KeysBecomeWindowsKeyDownCharacterAndKeyUp) {
  const KeyCase cases[] = {
      {"Enter", {keyDown(SDL_SCANCODE_RETURN, SDLK_RETURN), keyUp(SDL_SCANCODE_RETURN, SDLK_RETURN)},
       "down 13 | char 13 | up 13"},
      {"Ctrl+Enter keeps 13 with Ctrl", {keyDown(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LCTRL)}, "down 13 c | char 13 c"},
      {"Ctrl+Backspace", {keyDown(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_RCTRL)}, "down 8 c | char 8 c"},
      {"Tab and Esc", {keyDown(SDL_SCANCODE_TAB, SDLK_TAB), keyDown(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)},
       "down 9 | char 9 | down 27 | char 27"},
      {"Ctrl+Tab makes no character", {keyDown(SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LCTRL)}, "down 9 c"},
      {"Ctrl+A; text the driver adds is not sent twice",
       {keyDown(SDL_SCANCODE_A, 'a', KMOD_LCTRL), text("a")}, "down 65 c | char 1 c"},
      {"Ctrl+Z", {keyDown(SDL_SCANCODE_Z, 'z', KMOD_LCTRL)}, "down 90 c | char 26 c"},
      {"Ctrl+Space", {keyDown(SDL_SCANCODE_SPACE, ' ', KMOD_LCTRL), text(" ")}, "down 32 c | char 32 c"},
      {"Ctrl with the keys of [ \\ ] makes 27 28 29; Ctrl+; nothing",
       {keyDown(SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET, KMOD_LCTRL),
        keyDown(SDL_SCANCODE_BACKSLASH, SDLK_BACKSLASH, KMOD_LCTRL),
        keyDown(SDL_SCANCODE_RIGHTBRACKET, SDLK_RIGHTBRACKET, KMOD_LCTRL),
        keyDown(SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, KMOD_LCTRL)},
       "down 219 c | char 27 c | down 220 c | char 28 c | down 221 c | char 29 c | down 186 c"},
      {"a letter types through the text", {keyDown(SDL_SCANCODE_A, 'a', KMOD_LSHIFT), text("A")},
       "down 65 s | char 65 s"},
      {"Alt+A is a system key and types nothing", {keyDown(SDL_SCANCODE_A, 'a', KMOD_LALT), text("a")}, "sys 65 a"},
      {"Alt+Enter types nothing", {keyDown(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT)}, "sys 13 a"},
      {"Alt+F4 closes the window", {keyDown(SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT)}, "sys 115 a | close"},
      {"F10 is a system key", {keyDown(SDL_SCANCODE_F10, SDLK_F10)}, "sys 121"},
      {"Ctrl+Alt+F11 is a plain key-down", {keyDown(SDL_SCANCODE_F11, SDLK_F11, KMOD_LCTRL | KMOD_LALT)},
       "down 122 ca"},
      {"Ctrl+Alt+A makes no Ctrl character", {keyDown(SDL_SCANCODE_A, 'a', KMOD_LCTRL | KMOD_LALT)}, "down 65 ca"},
      {"Ctrl+Break is Cancel, Pause alone is Pause",
       {keyDown(SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_LCTRL), keyDown(SDL_SCANCODE_PAUSE, SDLK_PAUSE)},
       "down 3 c | down 19"},
      {"F1, F12, F13", {keyDown(SDL_SCANCODE_F1, SDLK_F1), keyDown(SDL_SCANCODE_F12, SDLK_F12),
                        keyDown(SDL_SCANCODE_F13, SDLK_F13)},
       "down 112 | down 123 | down 124"},
      {"editing and cursor keys",
       {keyDown(SDL_SCANCODE_INSERT, SDLK_INSERT), keyDown(SDL_SCANCODE_DELETE, SDLK_DELETE),
        keyDown(SDL_SCANCODE_HOME, SDLK_HOME), keyDown(SDL_SCANCODE_END, SDLK_END),
        keyDown(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP), keyDown(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN),
        keyDown(SDL_SCANCODE_LEFT, SDLK_LEFT), keyDown(SDL_SCANCODE_UP, SDLK_UP),
        keyDown(SDL_SCANCODE_RIGHT, SDLK_RIGHT), keyDown(SDL_SCANCODE_DOWN, SDLK_DOWN)},
       "down 45 | down 46 | down 36 | down 35 | down 33 | down 34 | down 37 | down 38 | down 39 | down 40"},
      {"the keypad follows NumLock",
       {keyDown(SDL_SCANCODE_KP_8, SDLK_KP_8), keyDown(SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM),
        keyDown(SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD), keyDown(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER)},
       "down 38 | down 104 | down 46 | down 13 | char 13"},
      {"AZERTY: digits by position, letters by layout",
       {keyDown(SDL_SCANCODE_1, '&'), keyDown(SDL_SCANCODE_Q, 'a')}, "down 49 | down 65"},
      {"modifier keys themselves", {keyDown(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT),
                                    keyDown(SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RCTRL),
                                    keyDown(SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT), keyUp(SDL_SCANCODE_LALT, SDLK_LALT)},
       "down 16 s | down 17 c | sys 18 a | up 18"},
      {"Windows-1252 text; what it lacks is dropped", {text("a\xC3\xA7\xC3\xA3o\xE2\x82\xAC"), text("\xE6\x97\xA5x")},
       "char 97 | char 231 | char 227 | char 111 | char 128 | char 120"},
      {"AltGr (right Alt) characters pass, its plain letter does not",
       {keyDown(SDL_SCANCODE_Q, 'q', KMOD_RALT), text("/"), keyDown(SDL_SCANCODE_Q, 'q', KMOD_RALT), text("q")},
       "sys 81 a | char 47 a | sys 81 a"},
      {"Braille chord keys come down and up in order",
       {keyDown(SDL_SCANCODE_D, 'd'), text("d"), keyDown(SDL_SCANCODE_S, 's'), text("s"),
        keyUp(SDL_SCANCODE_D, 'd'), keyUp(SDL_SCANCODE_S, 's')},
       "down 68 | char 100 | down 83 | char 115 | up 68 | up 83"},
  };
  // Each case is pushed and drained on its own, so a failing case shows only its own events next
  // to its name.
  for (const KeyCase &c : cases) {
    for (SDL_Event e : c.events) SDL_PushEvent(&e);
    EXPECT_EQ(drain(), c.expected) << c.name;
  }
}

// Close and quit are two kinds; a left-button press gives no event at all, while right-button
// presses and motion carry their position.
TEST_F(SdlDisplay, WindowAndPointerEvents) {
  EXPECT_EQ(feed({windowEvent(SDL_WINDOWEVENT_CLOSE)}), "close");
  SDL_Event quit;
  SDL_zero(quit);
  quit.type = SDL_QUIT;
  EXPECT_EQ(feed({quit}), "quit");
  EXPECT_EQ(feed({windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), windowEvent(SDL_WINDOWEVENT_FOCUS_LOST)}),
            "focus | blur");
  // Several exposes in a row are one repaint.
  EXPECT_EQ(feed({windowEvent(SDL_WINDOWEVENT_EXPOSED), windowEvent(SDL_WINDOWEVENT_EXPOSED)}), "paint");

  // Built by hand because mouseButton fills only the button fields, not the motion ones.
  SDL_Event move;
  SDL_zero(move);
  move.type = SDL_MOUSEMOTION;
  move.motion.x = 30;
  move.motion.y = 40;
  EXPECT_EQ(feed({mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 2),
                  mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 10, 20), move,
                  mouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 30, 40)}),
            "rdown 10,20 | move 30,40 | rup 30,40");
}

// After invalidate the paint comes only behind the focus event, once the queue is empty, and the
// second drain shows that it is not sent again.
TEST_F(SdlDisplay, InvalidatedAreaIsRepaintedOnceWhenTheQueueIsEmpty) {
  b.invalidate(false);
  EXPECT_EQ(feed({windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED)}), "focus | paint");
  EXPECT_EQ(drain(), "");
}

// The main thread blocks in wait while the helper thread posts after 50 ms, so wait must return on
// a post from another thread; joining before drain makes sure the post has finished.
TEST_F(SdlDisplay, MessagePostedFromAnotherThreadWakesTheWait) {
  std::thread poster([] {
    SDL_Delay(50);
    ConsoleEvent e;
    e.kind = ConsoleEventKind::User;
    e.message = 957;
    e.param1 = 11;
    e.param2 = 22;
    b.post(e);
  });
  b.wait(false);
  poster.join();
  EXPECT_EQ(drain(), "user 957 11 22");
}

// The outer size is 80 cells across and 25 down, so a cell width of 9 gives an outer width of 720.
TEST_F(SdlDisplay, MetricsComeFromTheOpenedFont) {
  EXPECT_GT(m.cellWidth, 5);
  EXPECT_LE(m.cellWidth, 13);  // the requested width is not exceeded
  EXPECT_GE(m.cellHeight, 18);
  EXPECT_LE(m.cellHeight, 30);
  EXPECT_GT(m.ascent, 0);
  EXPECT_LT(m.ascent, m.cellHeight);
  EXPECT_EQ(m.outerWidth, 80 * m.cellWidth);
  EXPECT_EQ(m.outerHeight, 25 * m.cellHeight);
  // Never larger than the text area.
  int w, h;
  // The maximum window size, read back from SDL, must fit within that 80 by 25 area.
  SDL_GetWindowMaximumSize(window, &w, &h);
  EXPECT_LE(w, m.outerWidth);
  EXPECT_LE(h, m.outerHeight);
}

// The four bytes start at column 1 of row 1 (x cw, y ch), so they fill columns 1 to 4 and leave
// column 0, column 5 and rows 0 and 2 black.
TEST_F(SdlDisplay, TextIsDrawnInItsCellsOnly) {
  const int cw = m.cellWidth, ch = m.cellHeight;
  const uint8_t text[] = {'W', 0x81, ' ', 0xC7};  // 0x81 has no character
  b.drawText(cw, ch, text, 4, WHITE, BLUE);
  b.present();
  EXPECT_GT(count(cw, ch, cw, ch, WHITE), 0) << "the W";
  EXPECT_GT(count(4 * cw, ch, cw, ch, WHITE), 0) << "the C cedilla";
  // Columns 2 and 3 hold 0x81 and the space, so both cells are pure background: 2 times cw times
  // ch blue pixels.
  EXPECT_EQ(count(2 * cw, ch, 2 * cw, ch, BLUE), 2 * cw * ch) << "no glyph, only the background";
  EXPECT_EQ(count(0, ch, cw, ch, BLACK), cw * ch) << "left neighbour untouched";
  EXPECT_EQ(count(5 * cw, ch, cw, ch, BLACK), cw * ch) << "right neighbour untouched";
  EXPECT_EQ(count(cw, 0, 4 * cw, ch, BLACK), 4 * cw * ch) << "row above untouched";
  EXPECT_EQ(count(cw, 2 * ch, 4 * cw, ch, BLACK), 4 * cw * ch) << "row below untouched";

  // Runs that leave the client area are cut, not written past it.
  const uint8_t many[200] = {};
  b.drawText(-5 * cw, -ch / 2, many, 200, WHITE, RED);
  b.drawText(width() - cw, height() - 1, many, 200, WHITE, RED);
  b.drawText(width() + 10, 0, many, 1, WHITE, RED);
  b.present();
  // WHITE and RED both have red 255, so checking only the red channel passes whether the corner
  // pixel holds glyph or background.
  EXPECT_EQ(pixel(0, 0).r, 255);
  EXPECT_EQ(pixel(width() - 1, height() - 1).r, 255);
}

TEST_F(SdlDisplay, ScrollMovesPixelsUpAndFillsTheFreedRow) {
  // rows counts the whole cell rows that fit on the surface.
  const int cw = m.cellWidth, ch = m.cellHeight, rows = height() / ch;
  const uint8_t blanks[3] = {' ', ' ', ' '};
  // The green blanks fill columns 0 to 2 of row 1; scrolling the area from 0 to rows times ch up
  // by ch moves them to row 0, leaves row 1 with what row 2 held (black) and fills the last row
  // red.
  b.drawText(0, ch, blanks, 3, WHITE, GREEN);
  b.scrollPixels(0, rows * ch, ch, RED);
  b.present();
  EXPECT_EQ(count(0, 0, 3 * cw, ch, GREEN), 3 * cw * ch);
  EXPECT_EQ(count(0, ch, 3 * cw, ch, BLACK), 3 * cw * ch);
  EXPECT_EQ(count(0, (rows - 1) * ch, width(), ch, RED), width() * ch);
  // Odd arguments change nothing and write nowhere else.
  b.scrollPixels(0, rows * ch, 0, BLUE);
  b.scrollPixels(-100, 100000, 100000, BLUE);
  b.present();
  EXPECT_EQ(count(0, 0, width(), height(), BLUE), width() * height());
}

// No present call comes between the caret calls and the checks, so showCaret and hideCaret change
// the surface at once.
TEST_F(SdlDisplay, CaretInvertsTheCellBottomAndGoesAway) {
  const int cw = m.cellWidth, ch = m.cellHeight;
  const uint8_t blank = ' ';
  b.drawText(2 * cw, 0, &blank, 1, WHITE, BLUE);
  // The caret is cw wide and 2 pixels high at the ascent line of column 1; over black it turns
  // white, and the cell below the bar stays black.
  b.showCaret(cw, m.ascent, cw, 2);
  EXPECT_EQ(count(cw, m.ascent, cw, 2, WHITE), 2 * cw);
  EXPECT_EQ(count(cw, m.ascent + 2, cw, ch - m.ascent - 2, BLACK), cw * (ch - m.ascent - 2));
  // Moving the caret to the blue cell of column 2 inverts it to yellow and puts the black of
  // column 1 back; hideCaret then restores the blue.
  b.showCaret(2 * cw, m.ascent, cw, 2);
  EXPECT_EQ(count(2 * cw, m.ascent, cw, 2, YELLOW), 2 * cw) << "blue inverted";
  EXPECT_EQ(count(cw, m.ascent, cw, 2, BLACK), 2 * cw) << "the caret moved";
  b.hideCaret();
  EXPECT_EQ(count(2 * cw, m.ascent, cw, 2, BLUE), 2 * cw);
}

TEST_F(SdlDisplay, MagnifierStretchesTheSnapshot) {
  const int cw = m.cellWidth, ch = m.cellHeight;
  const uint8_t blank = ' ';
  b.drawText(0, 0, &blank, 1, WHITE, BLUE);
  // The blue blank sits in cell 0,0; the snapshot covers the whole outer area, and drawing the
  // half-size source into the full size doubles each pixel, so the blue cell covers 2 cw by 2 ch.
  b.magnifyBegin(m.outerWidth, m.outerHeight);
  b.magnifyDraw(0, 0, m.outerWidth / 2, m.outerHeight / 2, m.outerWidth, m.outerHeight);
  // The checked rectangle stops one pixel short of 2 cw and 2 ch, so a pixel lost to rounding at
  // the edge does not fail the test.
  EXPECT_EQ(count(0, 0, 2 * cw - 1, 2 * ch - 1, BLUE), (2 * cw - 1) * (2 * ch - 1));
  // From x 2 cw + 1 the picture shows column 1 of the source, which is black.
  EXPECT_EQ(count(2 * cw + 1, 0, cw, ch, BLACK), cw * ch);
  // The picture moved with the pointer; a source outside the snapshot shows black.
  b.magnifyDraw(cw / 2, 0, m.outerWidth / 2, m.outerHeight / 2, m.outerWidth, m.outerHeight);
  EXPECT_EQ(count(cw + 1, 0, cw - 2, ch, BLACK), (cw - 2) * ch);
  // A source far outside the snapshot leaves every pixel black.
  b.magnifyDraw(100000, 100000, m.outerWidth / 2, m.outerHeight / 2, m.outerWidth, m.outerHeight);
  EXPECT_EQ(count(0, 0, width(), height(), BLACK), width() * height());
  b.magnifyEnd();
  b.magnifyDraw(0, 0, 10, 10, 20, 20);  // no snapshot: nothing happens
}

}  // namespace
