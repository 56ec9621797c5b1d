#include "terminal.h"

#include <conio.h>
#include <io.h>
#include <windows.h>

namespace {

constexpr int kFallbackColumns = 80;

int lastColumns = 0;
int lastRows = 0;

HANDLE consoleOf(std::FILE *stream)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

bool screenInfo(std::FILE *stream, CONSOLE_SCREEN_BUFFER_INFO *info)
{
    return GetConsoleScreenBufferInfo(consoleOf(stream), info) != 0;
}

} // namespace

namespace Terminal {

bool isTerminal(std::FILE *stream)
{
    return _isatty(_fileno(stream)) != 0;
}

// ConsoleStop::install() asked for escape sequences; the mode tells
// whether the console took them.
bool redrawsInPlace(std::FILE *stream)
{
    DWORD mode = 0;
    return isTerminal(stream) && GetConsoleMode(consoleOf(stream), &mode)
           && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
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

// The console gives keys one at a time without echo through _getch already.
struct KeyInput::Saved
{
};

KeyInput::KeyInput()
{
    if (isTerminal(stdin))
        m_saved.reset(new Saved);
}

KeyInput::~KeyInput() = default;

int KeyInput::next()
{
    if (!m_saved || !_kbhit())
        return -1;
    const int c = _getch();
    // Arrows and function keys come as 0 or 0xE0 and a second code.
    if (c == 0 || c == 0xE0) {
        _getch();
        return -1;
    }
    return c;
}

} // namespace Terminal

