#include "freshness.h"

#include <algorithm>

Freshness::Freshness(const QVector<Variable> &variables)
{
    for (const Variable &variable : variables) {
        m_tracked.append({variable.regName(), variable.address, QVector<Element>(variable.elements)});
        m_countPerElement.append(driverCount(variable.reg->element, 1));
    }
}

void Freshness::record(const Exchange &exchange, qint64 nowMs)
{
    const bool good = exchange.outcome == Exchange::Outcome::Good;
    if (exchange.request.writeFlag != 0 || !(good || exchange.outcome == Exchange::Outcome::Abandoned))
        return;
    const VarInfo &request = exchange.request;
    for (int v = 0; v < m_tracked.size(); ++v) {
        Tracked &tracked = m_tracked[v];
        if (tracked.regName != request.regName)
            continue;
        // Stored numbers count elements; the request's count is in the
        // driver's unit (two per 32-bit value).
        const int requestEnd = request.address + request.count / m_countPerElement[v];
        const int first = std::max(0, request.address - tracked.address);
        const int end = std::min(tracked.elements.size(), requestEnd - tracked.address);
        for (int e = first; e < end; ++e) {
            Element &element = tracked.elements[e];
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

VariableFreshness Freshness::of(int variable, qint64 nowMs) const
{
    VariableFreshness freshness;
    freshness.state = ElementState::Fresh;
    qint64 oldestGoodMs = nowMs;
    bool everyElementRead = true;
    for (const Element &element : m_tracked[variable].elements) {
        freshness.state = std::max(freshness.state, element.state);
        everyElementRead = everyElementRead && element.everGood;
        oldestGoodMs = std::min(oldestGoodMs, element.lastGoodMs);
    }
    freshness.ageMs = everyElementRead ? nowMs - oldestGoodMs : -1;
    return freshness;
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
