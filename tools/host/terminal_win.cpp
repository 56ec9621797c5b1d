#include "terminal.h"

#include <io.h>
#include <windows.h>

namespace {

constexpr int kFallbackColumns = 80;

int lastColumns = 0;

} // namespace

namespace Terminal {

bool isTerminal(std::FILE *stream)
{
    return _isatty(_fileno(stream)) != 0;
}

int columns(std::FILE *stream)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    const HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (!GetConsoleScreenBufferInfo(console, &info))
        return kFallbackColumns;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

// The console sends no signal on a resize; its width is looked at instead.
void watchResizes()
{
    lastColumns = columns(stdout);
}

bool takeResized()
{
    const int now = columns(stdout);
    if (now == lastColumns)
        return false;
    lastColumns = now;
    return true;
}

} // namespace Terminal
