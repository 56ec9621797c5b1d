#ifndef KZM_GATEWAY_BROKERADDRESS_H
#define KZM_GATEWAY_BROKERADDRESS_H

#include <QtCore/QString>

// The broker's address as --broker takes it: HOST or HOST:PORT, where HOST
// is a host name (letters, digits, '-', '_' and dots, in labels of at most
// 63 characters), an IPv4 address, or an IPv6 address in brackets
// ("[::1]:1883", "[fe80::1]"); an IPv6 address alone ("::1") is taken too,
// with no port after it. What cannot be an address is refused here, at
// start, rather than looked up for ever. *port keeps its value when none is
// given. False with *error ("needs ...").
bool parseBrokerAddress(const QString &text, QString *host, int *port, QString *error);

// "host:1883", "[::1]:1883": as the user would write it back.
QString brokerAddressText(const QString &host, int port);

#endif
