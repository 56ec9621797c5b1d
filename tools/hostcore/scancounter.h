#ifndef KZM_HOST_SCANCOUNTER_H
#define KZM_HOST_SCANCOUNTER_H

#include "commloop.h"

// Passes over the cyclic read list, from the loop's exchanges. A pass is as
// many read requests disposed of (completed or given up) as the list has
// blocks; a scan is a pass in which every one of them completed, so that a
// pass over a dead link is not counted as fresh data. One-time reads must
// not run beside it: their requests would be counted as passes.
class ScanCounter
{
public:
    explicit ScanCounter(int blocks) : m_blocks(blocks > 0 ? blocks : 1) {}

    // True when the exchange ended a pass that was a scan.
    bool record(const Exchange &exchange);

    quint64 passes() const { return m_passes; }
    quint64 scans() const { return m_scans; }

private:
    const int m_blocks;
    int m_requestsInPass = 0;
    bool m_passComplete = true;
    quint64 m_passes = 0;
    quint64 m_scans = 0;
};

#endif
