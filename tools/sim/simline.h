#ifndef KZM_SIM_SIMLINE_H
#define KZM_SIM_SIMLINE_H

#include "simoptions.h"

#include <QtCore/QString>

// Opening the simulator's end of the line with plain POSIX calls. Both
// return non-blocking descriptors in raw mode: no echo, no line editing, no
// translation of the control bytes the protocol uses.

struct SimPty
{
    int master = -1;  // the simulator's end
    int slave = -1;   // held open by the simulator, see openSimPty
    QString slavePath;
};

// A new pseudo-terminal. The simulator keeps a descriptor of the slave side
// open for its whole life: the master then never sees a hang-up while no
// client has the slave open (which would make poll() spin), and the raw
// settings stay in place for the next client.
bool openSimPty(SimPty *pty, QString *error);

// A serial device set to the options' baud rate, data bits, parity and stop
// bits. Returns the descriptor, or -1 with *error set.
int openSimDevice(const QString &path, const SimOptions &options, QString *error);

#endif
