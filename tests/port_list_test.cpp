// The serial port list that kzm-host ports and the panel's picker show.

#include "portnames.h"

#include <QtCore/QStringList>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

namespace {

// Builds a port record from Latin-1 text. Description and maker default to empty, so a case can
// name just the parts it is about.
SerialPortInfo port(const char *name, const char *description = "", const char *maker = "")
{
    SerialPortInfo info;
    info.name = QLatin1String(name);
    info.description = QLatin1String(description);
    info.maker = QLatin1String(maker);
    return info;
}

TEST(PortList, ChoiceTextPutsTheNameFirstAndTheMakerOnce)
{
    // Two spaces follow the name and a comma precedes the maker, but only where there is text to
    // separate: COM3 alone gets neither. The maker is dropped when the description already holds
    // it in any letter case, as "prolific" is in "Prolific USB-Serial".
    const struct
    {
        SerialPortInfo port;
        const char *shown;
    } cases[] = {
        {port("COM5", "USB Serial Port (COM5)", "FTDI"), "COM5  USB Serial Port (COM5), FTDI"},
        {port("COM1", "Communications Port (COM1)"), "COM1  Communications Port (COM1)"},
        {port("/dev/ttyUSB0", "FT232R USB UART", "FTDI"), "/dev/ttyUSB0  FT232R USB UART, FTDI"},
        {port("/dev/ttyACM0", "Prolific USB-Serial", "prolific"), "/dev/ttyACM0  Prolific USB-Serial"},
        {port("/dev/ttyS0", "", "Acme"), "/dev/ttyS0  Acme"},
        {port("COM3"), "COM3"},
    };
    for (const auto &entry : cases)
        EXPECT_EQ(portChoiceText(entry.port).toStdString(), entry.shown);
}

TEST(PortList, NumberedPortsSortByTheirNumbers)
{
    // Plain text order would put COM10 before COM2 and com1 after all the upper-case names. The
    // expected order compares the digits as numbers and ignores case.
    QVector<SerialPortInfo> ports{port("COM10"), port("/dev/ttyUSB1"), port("COM2"), port("com1"),
                                  port("/dev/ttyS0"), port("/dev/ttyUSB0"), port("COM3")};
    sortPorts(&ports);
    QStringList names;
    for (const SerialPortInfo &info : ports)
        names.append(info.name);
    EXPECT_EQ(names.join(QLatin1Char(' ')).toStdString(), "/dev/ttyS0 /dev/ttyUSB0 /dev/ttyUSB1 com1 COM2 COM3 COM10");
}

#ifndef _WIN32
// A pseudo-terminal's other end stands in for an adapter: in use while
// this process holds it open, free once it is closed.
TEST(PortList, APortIsInUseWhileAProcessHoldsItOpen)
{
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // The other end can be opened only after both grantpt and unlockpt have succeeded.
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const SerialPortInfo line = port(ptsname(master));
    const int held = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(held, 0);
    EXPECT_EQ(serialPortUse(line), PortUse::InUse);
    close(held);
    // The master is still open here, so the device still exists and what changed is just that its
    // other end was closed.
    EXPECT_NE(serialPortUse(line), PortUse::InUse);
    close(master);
    EXPECT_EQ(serialPortUse(port("/dev/no-such-port")), PortUse::Unknown);
}
#endif

} // namespace
