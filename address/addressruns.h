#ifndef TARVELLO_KZM_ADDRESSRUNS_H
#define TARVELLO_KZM_ADDRESSRUNS_H

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVector>

namespace AddressTools {

// The addresses of `copies` copies of a variable: startAddr + k * step for
// k = 1 .. copies, as written numbers (octal digits' value for "X"/"Y", "SM"
// and "SD" from 8000, "32CV" from 200). Addresses above the register's
// highest are replaced by the highest one; lower ones are kept and shown as
// unsigned 32-bit numbers. Both containers are emptied first and then hold
// one entry per copy, text i belonging to value i; an unknown name or
// copies <= 0 leaves them empty. Returns the copy-limit question in the
// language when an address was replaced, else an empty text. Does nothing
// unless both containers are given.
QString AddrMutilCopy(const QString &regName, int startAddr, int copies, int step, QList<QString> *addrTexts,
                      QVector<int> *addrValues, int language);

} // namespace AddressTools

#endif
