#ifndef KZM_HOST_REPLYTIMEOUT_H
#define KZM_HOST_REPLYTIMEOUT_H

#include "linesettings.h"

#include <QtCore/qglobal.h>

// How long the loop waits for a reply, following the controller the way a
// retransmission timeout follows a network path: from the response times
// measured, the time a reply takes beyond its wire time is smoothed (srtt)
// with its mean deviation (rttvar), and the wait is the wire time of request
// and reply plus srtt + 4 rttvar, where 4 rttvar is never less than the
// margin (so the wait is never below the wire time plus the margin, and a
// steady slow controller does not get a wait that ends as its reply does),
// never more than kLimitMs. Each timeout of the same request doubles
// the wait for its resend, up to the limit. A fixed timeout turns all of this
// off: every request then gets exactly that long.
class ReplyTimeout
{
public:
    // The longest wait for a reply, and the time after which a controller
    // that answered nothing is taken as never answering: above the 1 to 2 s
    // some controllers take while busy, so that they are still read.
    static constexpr int kLimitMs = 4000;

    // `fixedMs` 0: adaptive.
    ReplyTimeout(const LineSettings &line, int marginMs, int fixedMs);

    bool isFixed() const { return m_fixedMs > 0; }

    // The wait for the reply of a request of `requestLength` bytes expecting
    // `replyLength` (-1: any read's longest) that has timed out `timeouts`
    // times already.
    qint64 timeoutNs(int requestLength, int replyLength, int timeouts) const;

    // A measured response: from the request's last byte on the wire to the
    // reply's last byte in.
    void addResponse(qint64 responseNs, int replyLength);

private:
    const LineSettings m_line;
    const qint64 m_marginNs;
    const int m_fixedMs;
    bool m_measured = false;
    qint64 m_smoothedNs = 0;
    qint64 m_deviationNs = 0;
};

#endif
