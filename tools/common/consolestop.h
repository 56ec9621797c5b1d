#ifndef KZM_COMMON_CONSOLESTOP_H
#define KZM_COMMON_CONSOLESTOP_H

// The Windows console for the tools: UTF-8 output (the Chinese texts show
// as such) with escape sequences where the console takes them (Windows 10
// and later; see Terminal::redrawsInPlace), and Ctrl-C, Ctrl-Break and closing the
// window turned into a stop request that the tool acts on between two
// exchanges, as SIGINT and SIGTERM are elsewhere. Windows only.
namespace ConsoleStop {

void install();
// 0 while no stop was asked for; SIGINT after Ctrl-C, SIGTERM after the
// others, so that the exit status is the one a POSIX shell would show.
int requested();
// Waits up to `timeoutMs` for a stop request.
bool waitRequested(int timeoutMs);

} // namespace ConsoleStop

#endif
