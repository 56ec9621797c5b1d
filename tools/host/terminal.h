#ifndef KZM_HOST_TERMINAL_H
#define KZM_HOST_TERMINAL_H

#include <cstdio>
#include <memory>

// The terminal the live table is drawn on: its width, and whether it has
// been resized since the last look (SIGWINCH).
namespace Terminal {

bool isTerminal(std::FILE *stream);
// A terminal that takes the escape sequences a redraw in place needs.
// Windows consoles before Windows 10 refuse them: there the live table is
// printed afresh every time, as into a file.
bool redrawsInPlace(std::FILE *stream);

// Columns of the terminal behind `stream`; 80 when it does not say.
int columns(std::FILE *stream);
// Its rows; 0 when it does not say.
int rows(std::FILE *stream);

void watchResizes();
// True once after each resize.
bool takeResized();

// The keys typed on the terminal behind standard input, one at a time,
// without waiting for Enter and without echo, while a KeyInput lives; the
// terminal's settings come back when it goes. Ctrl-C still stops. Does
// nothing when standard input is no terminal.
class KeyInput
{
public:
    KeyInput();
    ~KeyInput();
    KeyInput(const KeyInput &) = delete;
    KeyInput &operator=(const KeyInput &) = delete;

    bool active() const { return m_saved != nullptr; }
    // The next key typed, or -1 when none is waiting.
    int next();

private:
    struct Saved;
    std::unique_ptr<Saved> m_saved;
};

} // namespace Terminal

#endif
