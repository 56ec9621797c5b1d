/*
 * Only reads that end good or abandoned move the count; writes and other outcomes change nothing.
 */
#include "scancounter.h"

bool ScanCounter::record(const Exchange &exchange)
{
    const bool good = exchange.outcome == Exchange::Outcome::Good;
    if (exchange.request.writeFlag != 0 || !(good || exchange.outcome == Exchange::Outcome::Abandoned))
        return false;
    // One abandoned read spoils the pass until its end resets the flag.
    m_passComplete = m_passComplete && good;
    if (++m_requestsInPass < m_blocks)
        return false;
    const bool scan = m_passComplete;
    ++m_passes;
    m_scans += scan ? 1 : 0;
    m_requestsInPass = 0;
    m_passComplete = true;
    return scan;
}
