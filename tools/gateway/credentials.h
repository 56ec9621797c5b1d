#ifndef KZM_GATEWAY_CREDENTIALS_H
#define KZM_GATEWAY_CREDENTIALS_H

#include <QtCore/QByteArray>
#include <QtCore/QString>

struct Credentials
{
    QByteArray username;   // empty: connect without credentials
    QByteArray password;
};

// From `file` when one is named (the user name on the first line, the
// password on the second), else from KZM_MQTT_USERNAME and
// KZM_MQTT_PASSWORD. A password without a user name is an error. Messages
// name the file or the variables, never what they hold.
// KZM_MQTT_PASSWORD is wiped from the environment once read (from the
// block /proc/PID/environ shows too), and every copy made on the way wiped.
bool loadCredentials(const QString &file, Credentials *credentials, QString *error);

// Overwrites the bytes of `secret` where they lie, for every copy that
// shares them, then empties it.
void wipe(QByteArray *secret);

#endif
