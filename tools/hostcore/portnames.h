#ifndef KZM_HOST_PORTNAMES_H
#define KZM_HOST_PORTNAMES_H

#include <QtCore/QString>
#include <QtCore/QVector>

// A serial port a user can pick, as the system describes it.
struct SerialPortInfo
{
    // As --port takes it: COM5 on Windows, /dev/ttyUSB0 elsewhere.
    QString name;
    // What the system calls it ("USB Serial Port (COM5)", the adapter's
    // product) and who made it; either may be empty.
    QString description;
    QString maker;
    // A name that stays with the adapter whatever order it was plugged in
    // (/dev/serial/by-id/...); empty where there is none.
    QString stablePath;
};

// The ports present, numbered ones in their numbers' order (COM2 before
// COM10).
QVector<SerialPortInfo> serialPorts();

enum class PortUse { Unknown, Free, InUse };

// Whether another program holds the port, where that can be told without
// disturbing it.
PortUse serialPortUse(const SerialPortInfo &port);

// "COM5  USB Serial Port (COM5), FTDI": the name first, as a picker shows it.
QString portChoiceText(const SerialPortInfo &port);

// Sorts `ports` by name, numbers in order.
void sortPorts(QVector<SerialPortInfo> *ports);

#endif
