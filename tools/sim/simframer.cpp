/*
 * Collects frames one byte at a time, moving from Idle through Body to SumDigits and back. A
 * finished frame stays readable until the next STX clears the buffer.
 */
#include "simframer.h"

#include "simframe.h"

SimFramer::SimFramer(int maxFrameLength)
    : m_maxFrameLength(maxFrameLength)
{
}

void SimFramer::start()
{
    m_frame.clear();
    m_frame.append(SimFrame::kStx);
    m_state = State::Body;
}

SimFramer::Event SimFramer::push(char byte)
{
    if (byte == SimFrame::kStx) {
        const bool cutFrame = m_state != State::Idle;
        start();
        return cutFrame ? Event::Abandoned : Event::None;
    }
    if (m_state == State::Idle) {
        ++m_bytesDiscarded;
        return Event::None;
    }

    m_frame.append(byte);
    if (m_state == State::Body && byte == SimFrame::kEtx) {
        m_state = State::SumDigits;
        m_sumDigitsLeft = 2;
    } else if (m_state == State::SumDigits && --m_sumDigitsLeft == 0) {
        m_state = State::Idle;
        return Event::Frame;
    }
    // Tested after completion, so a frame whose last sum digit lands exactly on the limit still
    // counts as a frame.
    if (m_frame.size() >= m_maxFrameLength) {
        m_state = State::Idle;
        return Event::Overflow;
    }
    return Event::None;
}
