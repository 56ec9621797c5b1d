/*
 * Checks a client certificate and key as a pair before they are used. The key is loaded first,
 * then the certificate, then the two are compared; the first step that fails ends the check with
 * its own message. Each message takes its reason from OpenSSL's error queue, which is emptied in
 * the same call.
 */
#include "tlsfiles.h"

#include "gatewaylog.h"

#include <QtCore/QFile>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

#include <sys/stat.h>

namespace {

// Never asks: an encrypted key fails to load.
int noPassphrase(char *, int, int, void *)
{
    return 0;
}

// OpenSSL's reason for the latest failure, and the queue emptied.
QString openSslReason()
{
    const unsigned long code = ERR_peek_last_error();
    const char *reason = ERR_reason_error_string(code);
    ERR_clear_error();
    return reason ? QString::fromUtf8(reason) : QStringLiteral("unknown OpenSSL error %1").arg(code);
}

// The first PEM object of its kind in `file`, or null.
template <typename T>
T *readPem(const QString &file, T *(*read)(BIO *, T **, pem_password_cb *, void *))
{
    const std::unique_ptr<BIO, decltype(&BIO_free)> input(BIO_new_file(QFile::encodeName(file).constData(), "r"), &BIO_free);
    // The null second argument makes OpenSSL allocate the object, so the caller must free it.
    // Passing noPassphrase replaces the default callback, which would prompt on the terminal.
    return input ? read(input.get(), nullptr, &noPassphrase, nullptr) : nullptr;
}

void warnIfOthersCanRead(const QString &file)
{
    struct stat info;
    // Any group or other bit counts: 0640 leaves 040 and warns, 0600 leaves 0. A failed stat stays
    // silent here, as loading the key reports the missing file.
    if (::stat(QFile::encodeName(file).constData(), &info) == 0 && (info.st_mode & (S_IRWXG | S_IRWXO)))
        logLine(QStringLiteral("warning: the key %1 can be read by others than its owner (chmod 600 it)").arg(file));
}

} // namespace

bool checkClientKey(const QString &certFile, const QString &keyFile, QString *error)
{
    if (keyFile.isEmpty())
        return true;
    warnIfOthersCanRead(keyFile);
    // Drops errors left by earlier OpenSSL calls, so that they cannot be reported as this key's
    // reason.
    ERR_clear_error();
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(readPem<EVP_PKEY>(keyFile, &PEM_read_bio_PrivateKey),
                                                                  &EVP_PKEY_free);
    if (!key) {
        *error = QStringLiteral("cannot read the key --key-file %1 (a service has no one to type a passphrase: it must "
                                "not be encrypted): %2").arg(keyFile, openSslReason());
        return false;
    }
    // Only the first certificate in the file is read, so in a chain file the client's own must
    // come first.
    const std::unique_ptr<X509, decltype(&X509_free)> certificate(readPem<X509>(certFile, &PEM_read_bio_X509), &X509_free);
    if (!certificate) {
        *error = QStringLiteral("cannot read the certificate --cert-file %1: %2").arg(certFile, openSslReason());
        return false;
    }
    // Compares public keys only; expiry and issuer are not looked at.
    if (X509_check_private_key(certificate.get(), key.get()) != 1) {
        *error = QStringLiteral("the key --key-file %1 does not belong to the certificate --cert-file %2: %3")
                     .arg(keyFile, certFile, openSslReason());
        return false;
    }
    return true;
}
