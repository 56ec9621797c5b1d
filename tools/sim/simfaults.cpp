#include "simfaults.h"

#include "simframe.h"

namespace {

int digitValue(char digit)
{
    return digit <= '9' ? digit - '0' : digit - 'A' + 10;
}

QByteArray withWrongLength(QByteArray reply, bool cut)
{
    if (reply.isEmpty())
        return reply;
    // A one-byte reply is lengthened even when cut is true, since cutting it would leave nothing
    // to send.
    if (cut && reply.size() > 1)
        reply.chop(1);
    else
        reply.append(reply.back());
    return reply;
}

QByteArray withBadSum(QByteArray reply)
{
    if (reply.isEmpty())
        return reply;
    if (reply.size() == 1) {
        reply[0] = char(reply.at(0) ^ 0x01);
        return reply;
    }
    const int last = reply.size() - 1;
    // Flipping the lowest bit always yields another valid hex digit, such as '9' to '8' or 'A' to
    // 'B'.
    reply[last] = SimFrame::hexDigit(unsigned(digitValue(reply.at(last))) ^ 1);
    return reply;
}

} // namespace

SimFaultInjector::SimFaultInjector(const SimOptions &options)
    : m_options(options)
    , m_random(options.seed)
{
}

// Uniform in [0, 1) from the raw generator output, so the sequence is the
// same on every standard library.
double SimFaultInjector::draw()
{
    // The generator yields 32-bit values, so dividing by 2^32 stays below 1: a rate of 0 never
    // fires and a rate of 1 always does.
    return double(m_random()) / 4294967296.0;
}

void SimFaultInjector::addNoise(Outcome *outcome)
{
    if (m_options.noiseRate <= 0)
        return;
    const bool noise = draw() < m_options.noiseRate;
    const int at = int(draw() * double(outcome->reply.size() + 1));
    const int length = 1 + int(draw() * 8);
    if (!noise)
        return;
    QByteArray burst;
    for (int i = 0; i < length; ++i)
        burst.append(char(m_random() & 0xFF));
    outcome->reply.insert(at, burst);
    outcome->send = true;
    ++outcome->faults;
    if (!outcome->fault)
        outcome->fault = "noise";
}

SimFaultInjector::Outcome SimFaultInjector::apply(const QByteArray &reply)
{
    const bool drop = draw() < m_options.dropRate;
    const bool nak = draw() < m_options.nakRate;
    const bool wrongLength = draw() < m_options.wrongLengthRate;
    const bool cut = draw() < 0.5;
    const bool badSum = draw() < m_options.badSumRate;
    const bool delay = draw() < m_options.delayRate && m_options.delayMs > 0;

    Outcome outcome;
    outcome.reply = reply;
    if (drop) {
        outcome.send = false;
        outcome.reply.clear();
        outcome.faults = 1;
        outcome.fault = "drop";
        addNoise(&outcome);
        return outcome;
    }
    if (nak) {
        outcome.reply = QByteArray(1, SimFrame::kNak);
        outcome.fault = "NAK";
    } else if (wrongLength) {
        outcome.reply = withWrongLength(reply, cut);
        outcome.fault = "wrong length";
    } else if (badSum) {
        outcome.reply = withBadSum(reply);
        outcome.fault = "bad sum";
    }
    outcome.faults = (nak || wrongLength || badSum) ? 1 : 0;
    if (delay) {
        outcome.delayMs = m_options.delayMs;
        ++outcome.faults;
    }
    addNoise(&outcome);
    return outcome;
}
