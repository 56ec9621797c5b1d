/*
 * Answers questions about the terminal through ioctl and termios. The signal handler only flags a
 * resize; takeResized() picks the flag up later, once watchResizes() has installed the handler.
 * KeyInput changes the settings of standard input for as long as it lives.
 */
#include "terminal.h"

#include <csignal>

#include <sys/ioctl.h>
#include <termios.h>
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
    // Cleared before the caller asks for the new size, so a resize after that is flagged again.
    resized = 0;
    return true;
}

struct KeyInput::Saved
{
    termios settings;
};

KeyInput::KeyInput()
{
    termios settings = {};
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &settings) != 0)
        return;
    m_saved.reset(new Saved{settings});
    // Each key as it comes, no echo (the screen shows the line itself);
    // signals stay, so that Ctrl-C stops as before.
    settings.c_lflag &= ~tcflag_t(ICANON | ECHO);
    // With both at 0, read() returns at once when no key is waiting.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    // Without m_saved, active() is false and the destructor restores nothing.
    if (tcsetattr(STDIN_FILENO, TCSANOW, &settings) != 0)
        m_saved.reset();
}

KeyInput::~KeyInput()
{
    if (m_saved)
        tcsetattr(STDIN_FILENO, TCSANOW, &m_saved->settings);
}

int KeyInput::next()
{
    unsigned char c = 0;
    if (!m_saved || read(STDIN_FILENO, &c, 1) != 1)
        return -1;
    // Taken from an unsigned byte, so 0xFF gives 255 and not -1.
    return c;
}

} // namespace Terminal
