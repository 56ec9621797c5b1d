#ifndef KZM_SIM_SIMFRAMER_H
#define KZM_SIM_SIMFRAMER_H

#include <QtCore/QByteArray>
#include <QtCore/qglobal.h>

// Cuts the byte stream from the line into candidate request frames: STX up
// to ETX and the two sum digits after it. Framing does not trust the count
// field, so a damaged frame cannot make it wait for bytes that never come.
//
// Resynchronisation rules, so that nothing wedges it:
// - bytes outside a frame are discarded (and counted);
// - an STX anywhere inside a frame abandons that frame and starts a new one;
// - a frame that grows past the longest legal request without ending is
//   dropped, and bytes are discarded up to the next STX.
class SimFramer
{
public:
    enum class Event {
        None,       // byte taken, no frame ended
        Frame,      // frame() holds a complete candidate frame
        Overflow,   // the frame being collected grew too long and was dropped
        Abandoned,  // an STX cut the frame being collected; a new one started
    };

    explicit SimFramer(int maxFrameLength);

    Event push(char byte);
    QByteArray frame() const { return m_frame; }
    quint64 bytesDiscarded() const { return m_bytesDiscarded; }

private:
    enum class State { Idle, Body, SumDigits };

    void start();

    const int m_maxFrameLength;
    State m_state = State::Idle;
    QByteArray m_frame;
    int m_sumDigitsLeft = 0;
    quint64 m_bytesDiscarded = 0;
};

#endif
