/*
 * Reads the size of the visible console window and finds a resize by comparing it with the size
 * seen at the last look. watchResizes() stores the first size; without it the initial zeros would
 * make the first takeResized() report a change.
 */
#include "terminal.h"

#include <io.h>
#include <windows.h>

namespace {

constexpr int kFallbackColumns = 80;

int lastColumns = 0;
int lastRows = 0;

bool screenInfo(std::FILE *stream, CONSOLE_SCREEN_BUFFER_INFO *info)
{
    const HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return GetConsoleScreenBufferInfo(console, info) != 0;
}

} // namespace

namespace Terminal {

bool isTerminal(std::FILE *stream)
{
    return _isatty(_fileno(stream)) != 0;
}

int columns(std::FILE *stream)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!screenInfo(stream, &info))
        return kFallbackColumns;
    // Both edges belong to the window, hence the 1: Left 0 and Right 79 make 80 columns.
    return info.srWindow.Right - info.srWindow.Left + 1;
}

int rows(std::FILE *stream)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!screenInfo(stream, &info))
        return 0;
    return info.srWindow.Bottom - info.srWindow.Top + 1;
}

// The console sends no signal on a resize; its size is looked at instead.
void watchResizes()
{
    lastColumns = columns(stdout);
    lastRows = rows(stdout);
}

bool takeResized()
{
    const int nowColumns = columns(stdout);
    const int nowRows = rows(stdout);
    if (nowColumns == lastColumns && nowRows == lastRows)
        return false;
    lastColumns = nowColumns;
    lastRows = nowRows;
    return true;
}

} // namespace Terminal
