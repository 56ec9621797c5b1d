#include "terminal.h"

#include <csignal>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int kFallbackColumns = 80;

volatile std::sig_atomic_t resized = 0;

void onResize(int)
{
    resized = 1;
}

} // namespace

namespace Terminal {

bool isTerminal(std::FILE *stream)
{
    return isatty(fileno(stream)) != 0;
}

bool redrawsInPlace(std::FILE *stream)
{
    return isTerminal(stream);
}

int columns(std::FILE *stream)
{
    winsize size = {};
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
        return kFallbackColumns;
    return size.ws_col;
}

int rows(std::FILE *stream)
{
    winsize size = {};
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_row;
}

void watchResizes()
{
    std::signal(SIGWINCH, onResize);
}

bool takeResized()
{
    if (!resized)
        return false;
    resized = 0;
    return true;
}

} // namespace Terminal
