/*
 * Splits a broker address into host and port by the shape of its text: brackets first, then
 * several colons for a bare IPv6 address, then a single colon for HOST:PORT, and otherwise a host
 * alone. The host is then checked as IPv6 or as a host name, and the port by its range. Both
 * outputs are written only after these checks, so a refused address leaves the caller's values as
 * they were. brokerAddressText goes the other way and puts the brackets back.
 */
#include "brokeraddress.h"

#include <QtCore/QStringList>

#include <arpa/inet.h>

namespace {

constexpr int kMaxHostName = 253;
constexpr int kMaxLabel = 63;

bool isIpv6(const QString &text)
{
    unsigned char address[16];
    // The two encodings agree only for plain ASCII, so text with other characters is refused
    // rather than judged by its converted form.
    return inet_pton(AF_INET6, text.toLatin1().constData(), address) == 1 && text.toLatin1() == text.toUtf8();
}

bool isHostName(const QString &text)
{
    if (text.isEmpty() || text.size() > kMaxHostName)
        return false;
    // A trailing dot is the root's: "broker.plant." is a full name.
    const QString name = text.endsWith(QLatin1Char('.')) ? text.chopped(1) : text;
    // split() keeps empty parts, so "a..b" yields an empty label and is refused, as is "." once
    // its dot is gone.
    for (const QString &label : name.split(QLatin1Char('.'))) {
        if (label.isEmpty() || label.size() > kMaxLabel || label.startsWith(QLatin1Char('-')) || label.endsWith(QLatin1Char('-')))
            return false;
        for (const QChar c : label) {
            if (c.unicode() > 0x7F || !(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')))
                return false;
        }
    }
    return true;
}

bool readPort(const QString &text, int *port)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // toInt() alone would take "+1883", so the first character must be a digit.
    if (!ok || text.isEmpty() || !text.at(0).isDigit() || value < 1 || value > 65535)
        return false;
    *port = value;
    return true;
}

} // namespace

bool parseBrokerAddress(const QString &text, QString *host, int *port, QString *error)
{
    if (text.contains(QStringLiteral("://"))) {
        *error = QStringLiteral("needs HOST or HOST:PORT, without a scheme such as mqtt://");
        return false;
    }
    QString name = text;
    QString portText;
    bool portGiven = false;
    if (text.startsWith(QLatin1Char('['))) {
        const int close = text.indexOf(QLatin1Char(']'));
        const QString rest = close < 0 ? QString() : text.mid(close + 1);
        if (close < 0 || (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':')))) {
            *error = QStringLiteral("needs [IPV6] or [IPV6]:PORT, such as [::1]:1883");
            return false;
        }
        // For "[::1]:1883", close is 4: the name is the 3 characters "::1" and rest is ":1883". In
        // "[::1]:" the port counts as given but is empty, which readPort refuses.
        name = text.mid(1, close - 1);
        portGiven = !rest.isEmpty();
        portText = rest.mid(1);
        if (!isIpv6(name)) {
            *error = QStringLiteral("\"%1\" in brackets is not an IPv6 address").arg(name);
            return false;
        }
    } else if (text.count(QLatin1Char(':')) > 1) {
        // The whole text stays the host: "::1:1883" is read as an address, not as a port after
        // "::1".
        if (!isIpv6(text)) {
            *error = QStringLiteral("needs HOST or HOST:PORT; an IPv6 address with a port goes in brackets, such as [::1]:1883");
            return false;
        }
    } else if (text.contains(QLatin1Char(':'))) {
        const int colon = text.indexOf(QLatin1Char(':'));
        name = text.left(colon);
        portGiven = true;
        portText = text.mid(colon + 1);
    }
    if (!isIpv6(name) && !isHostName(name)) {
        *error = name.isEmpty() ? QStringLiteral("needs HOST or HOST:PORT")
                                : QStringLiteral("\"%1\" is neither a host name nor an IP address").arg(name);
        return false;
    }
    int parsedPort = *port;
    if (portGiven && !readPort(portText, &parsedPort)) {
        *error = QStringLiteral("needs HOST:PORT with a port from 1 to 65535");
        return false;
    }
    *host = name;
    *port = parsedPort;
    return true;
}

QString brokerAddressText(const QString &host, int port)
{
    const QString shown = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return QStringLiteral("%1:%2").arg(shown).arg(port);
}
