#ifndef KZM_SIM_SIMEXCHANGELOG_H
#define KZM_SIM_SIMEXCHANGELOG_H

#include "simcontroller.h"
#include "simfaults.h"

#include <QtCore/QByteArray>

// One log line (without time or newline) for a request the simulator took:
// what it asked in register terms, its bytes, and what went back, faults
// included:
//
//   read D100 (E00, 2 bytes at 0x40C8) <STX>E0040C802<ETX>E9 -> <STX>D204<ETX>DD
//   set M5 (E7, bit 0x0005) <STX>E70500<ETX>44 -> nothing (drop fault)
//
// `outcome` is null when no reply was due (a frame cut short).
QByteArray describeExchange(const SimExchange &exchange, const SimFaultInjector::Outcome *outcome);

#endif
