#ifndef KZM_GATEWAY_TLSFILES_H
#define KZM_GATEWAY_TLSFILES_H

#include <QtCore/QString>

// The client certificate and key, checked before the first connect: a key
// that cannot be read without a passphrase (a service has no one to type
// it) or that does not belong to the certificate could never work, and the
// broker would only be retried for ever. False with *error naming the file
// and OpenSSL's reason. A key that others than its owner may read gets a
// warning in the log.
bool checkClientKey(const QString &certFile, const QString &keyFile, QString *error);

#endif
