#ifndef KZM_HOST_PORTNAMES_H
#define KZM_HOST_PORTNAMES_H

#include <QtCore/QStringList>

// The serial ports a user can pick, as they are given to --port: device
// paths (/dev/ttyUSB0) here, COM names (COM3) on Windows.
QStringList serialPortNames();

#endif
