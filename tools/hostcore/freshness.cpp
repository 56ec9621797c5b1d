/*
 * Keeps, for each element of each variable, how the latest finished read that covered it ended and
 * when the last good one came. record() works out from the register name, address and byte count
 * which elements a read covered and stamps them; the queries derive ages and statuses from those
 * stamps when asked. Ages are plain differences, so record() and the queries must be given times
 * from the same clock.
 */
#include "freshness.h"

#include <algorithm>

// Two bytes of bits asked for at 10 give [8, 24), because the byte that holds bit 10 starts at 8.
// Six bytes of words at 100 give [100, 103).
ReadSpan readSpan(ElementKind element, int address, int dataBytes)
{
    switch (element) {
    case ElementKind::Bit:
        return {address - address % 8, address - address % 8 + 8 * dataBytes};
    case ElementKind::Word:
        return {address, address + dataBytes / 2};
    case ElementKind::DWord:
        return {address, address + dataBytes / 4};
    }
    return {address, address};
}

qint64 readPeriodMs(quint64 passes, qint64 elapsedMs)
{
    // Until the first pass is complete, the time so far stands for the period, which also avoids a
    // division by zero.
    return elapsedMs / qint64(std::max<quint64>(passes, 1));
}

qint64 lagLimitMs(quint64 passes, qint64 elapsedMs)
{
    return staleAfterMs(readPeriodMs(passes, elapsedMs));
}

bool isLagging(const VariableFreshness &freshness, quint64 passes, qint64 elapsedMs)
{
    // A variable with an element never read has age -1 and so does not count as lagging;
    // anyNeverRead() finds those.
    return freshness.ageMs > lagLimitMs(passes, elapsedMs);
}

Freshness::Freshness(const QVector<Variable> &variables)
{
    for (const Variable &variable : variables)
        m_tracked.append({variable.regName(), variable.reg->element, variable.address, variable.registersPerElement(),
                          QVector<Element>(variable.elements)});
}

void Freshness::record(const Exchange &exchange, qint64 nowMs)
{
    const bool good = exchange.outcome == Exchange::Outcome::Good;
    // A try that will be repeated has settled nothing yet, so only good and given-up reads go on
    // from here.
    if (exchange.request.writeFlag != 0 || !(good || exchange.outcome == Exchange::Outcome::Abandoned))
        return;
    const VarInfo &request = exchange.request;
    for (int v = 0; v < m_tracked.size(); ++v) {
        Tracked &tracked = m_tracked[v];
        if (tracked.regName != request.regName)
            continue;
        const ReadSpan span = readSpan(tracked.element, request.address, exchange.dataBytes);
        // A value in two registers is read only when both came in the reply.
        const int step = tracked.registersPerElement;
        const int endRegister = span.end - tracked.address;
        if (endRegister <= 0)
            continue;
        // The start rounds up and the end rounds down, so half-covered values are left out. With
        // two registers per element, a variable at 100 and a span of [101, 106) give first = 1 and
        // end = 3: registers 102 to 105.
        const int first = (std::max(0, span.first - tracked.address) + step - 1) / step;
        const int end = std::min(tracked.elements.size(), endRegister / step);
        for (int e = first; e < end; ++e) {
            Element &element = tracked.elements[e];
            // A given-up read changes only the state. everGood and lastGoodMs stay, so the old
            // value's age keeps growing.
            element.state = good ? ElementState::Fresh : ElementState::Abandoned;
            if (good) {
                element.everGood = true;
                element.lastGoodMs = nowMs;
            }
        }
    }
}

ElementState Freshness::elementState(int variable, int element) const
{
    return m_tracked[variable].elements[element].state;
}

bool Freshness::hasBeenRead(int variable, int element) const
{
    return m_tracked[variable].elements[element].everGood;
}

VariableFreshness Freshness::of(int variable, qint64 nowMs) const
{
    VariableFreshness freshness;
    freshness.state = ElementState::Fresh;
    qint64 oldestGoodMs = nowMs;
    bool everyElementRead = true;
    for (const Element &element : m_tracked[variable].elements) {
        // Relies on the enum running from best to worst; reordering it would change the result.
        freshness.state = std::max(freshness.state, element.state);
        everyElementRead = everyElementRead && element.everGood;
        oldestGoodMs = std::min(oldestGoodMs, element.lastGoodMs);
    }
    freshness.ageMs = everyElementRead ? nowMs - oldestGoodMs : -1;
    return freshness;
}

ElementJudgement Freshness::judge(int variable, int element, qint64 nowMs, qint64 readPeriodMs, bool linkDown) const
{
    const Element &e = m_tracked[variable].elements[element];
    // For an element never read the age passed here means nothing, but judgeElement tests everGood
    // first and ignores it.
    return judgeElement(e.everGood, e.state == ElementState::Fresh, nowMs - e.lastGoodMs, readPeriodMs, linkDown);
}

bool Freshness::anyNeverRead() const
{
    for (const Tracked &tracked : m_tracked) {
        for (const Element &element : tracked.elements) {
            if (!element.everGood)
                return true;
        }
    }
    return false;
}
