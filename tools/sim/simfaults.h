#ifndef KZM_SIM_SIMFAULTS_H
#define KZM_SIM_SIMFAULTS_H

#include "simoptions.h"

#include <QtCore/QByteArray>

#include <random>

// Decides, reply by reply, which line fault to play, from a seeded PRNG so
// that a failing run can be repeated exactly.
//
// Each reply draws all its chances in a fixed order, whatever comes of them,
// so the sequence depends on the seed and the number of replies only. At most
// one of the reply faults applies, tried in this order:
// - drop: no reply at all;
// - NAK: the one byte 0x15 instead of the reply;
// - wrong length: a data reply loses its last byte or gains a copy of it
//   (even chance); an ACK, having nothing to cut, gains a second byte;
// - bad sum: the check fails while the length stays right; a data reply's
//   last sum digit changes, an ACK becomes 0x07.
// A delay of delayMs may come on top of any of them except a drop. With a
// noise rate, a burst of 1 to 8 random bytes may come on top of any of them,
// before, inside or after the reply (alone for a drop); its chances are drawn
// only then, so that the other faults' sequences stay as they were.
class SimFaultInjector
{
public:
    struct Outcome
    {
        bool send = true;
        QByteArray reply;
        int delayMs = 0;
        int faults = 0;  // faults applied to this reply
        const char *fault = nullptr;  // the reply fault played, if any: "drop", "NAK", ...
    };

    explicit SimFaultInjector(const SimOptions &options);

    Outcome apply(const QByteArray &reply);

private:
    double draw();
    void addNoise(Outcome *outcome);

    SimOptions m_options;
    std::mt19937 m_random;
};

#endif
