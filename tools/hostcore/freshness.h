#ifndef KZM_HOST_FRESHNESS_H
#define KZM_HOST_FRESHNESS_H

#include "commloop.h"
#include "linkrules.h"
#include "variables.h"

#include <QtCore/QVector>

// How current each element of the host's variables is, from the read
// exchanges the loop reports: the driver's image holds zeros before the
// first good reply and the old value after an abandoned read, and neither
// may be shown as live.
enum class ElementState {
    Fresh,       // the last read that covered it was good
    Abandoned,   // the last read that covered it was given up
    NeverRead,   // no good reply has covered it yet
};

// The stored numbers [first, end) whose values a read request brought into
// the image, from the register bytes it asked for (Exchange::dataBytes):
// bits come as the whole bytes that hold them, from the byte of the first;
// words take two bytes each, 32-bit values four. The bytes, not the
// request's count, decide: the driver asks for a "32CV" block's values
// from its count in 16-bit halves, and bounds every request's size.
struct ReadSpan
{
    int first;
    int end;

    bool holds(int number) const { return number >= first && number < end; }
};
ReadSpan readSpan(ElementKind element, int address, int dataBytes);

struct VariableFreshness
{
    ElementState state = ElementState::NeverRead;  // the worst of its elements, in the enum's order
    qint64 ageMs = -1;  // since its oldest element's last good read; -1 if some never had one
};

// How old a value may grow before it is behind: staleAfterMs of the read
// period the passes so far took on average.
qint64 readPeriodMs(quint64 passes, qint64 elapsedMs);
qint64 lagLimitMs(quint64 passes, qint64 elapsedMs);
// True when the variable's oldest value is older than lagLimitMs.
bool isLagging(const VariableFreshness &freshness, quint64 passes, qint64 elapsedMs);

class Freshness
{
public:
    explicit Freshness(const QVector<Variable> &variables);

    // Feeds one exchange of the loop; `nowMs` is the caller's clock.
    // Writes and retried reads change nothing.
    void record(const Exchange &exchange, qint64 nowMs);

    ElementState elementState(int variable, int element) const;
    // True once a good reply has covered the element: after an abandoned
    // read the image still holds that reply's value.
    bool hasBeenRead(int variable, int element) const;
    VariableFreshness of(int variable, qint64 nowMs) const;
    // The element's status under judgeElement, the one rule.
    ElementJudgement judge(int variable, int element, qint64 nowMs, qint64 readPeriodMs, bool linkDown) const;
    // True when some element of some variable has never had a good read
    // (abandoned every time, or not yet asked for).
    bool anyNeverRead() const;

private:
    struct Element
    {
        ElementState state = ElementState::NeverRead;
        bool everGood = false;
        qint64 lastGoodMs = 0;
    };
    struct Tracked
    {
        QString regName;
        ElementKind element;
        int address;  // of the first element, in the driver's stored numbers
        int registersPerElement;
        QVector<Element> elements;
    };

    QVector<Tracked> m_tracked;
};

#endif
