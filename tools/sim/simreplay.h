#ifndef KZM_SIM_SIMREPLAY_H
#define KZM_SIM_SIMREPLAY_H

#include "simoptions.h"
#include "simport.h"
#include "simrecording.h"

#include <QtCore/QString>

#include <functional>

// Serves a recording on a line instead of a controller: each request must
// be the recorded one, and gets the recorded reply bytes at the recorded
// delay after the request's end (at once when `fast`), or nothing where the
// recording has a timeout. The host then judges the same bytes the same way,
// so a site's session can be run again at a desk.
class SimReplay
{
public:
    struct Result
    {
        bool ok = false;       // every exchange served as recorded
        int served = 0;        // exchanges served
        QString message;       // why not, when !ok
    };

    // Called with each exchange served, for --verbose and --log.
    using ExchangeLog = std::function<void(const QByteArray &line)>;

    // The recorded delays count from the request's last byte on a wire of
    // the options' baud and framing, as the host measured them.
    SimReplay(const Recording &recording, const SimOptions &line, bool fast)
        : m_recording(recording), m_line(line), m_fast(fast)
    {
    }
    void setExchangeLog(const ExchangeLog &log) { m_log = log; }

    // Serves `line` until the recording is done and the client has let go
    // of the line, a request differs from the recording, or `stop` is
    // requested. A pseudo-terminal's slave the simulator holds open is let
    // go once the recording is done, so that the client's close shows as a
    // hang-up.
    Result serve(SimPort *line, const SimStop &stop);

private:
    const Recording m_recording;
    const SimOptions m_line;
    const bool m_fast;
    ExchangeLog m_log;
};

#endif
