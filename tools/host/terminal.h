#ifndef KZM_HOST_TERMINAL_H
#define KZM_HOST_TERMINAL_H

#include <cstdio>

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

} // namespace Terminal

#endif
