#ifndef TARVELLO_KZM_REPLYDECODING_H
#define TARVELLO_KZM_REPLYDECODING_H

#include "localregister.h"

#include <tarvello_kzm/records.h>

#include <QtCore/QByteArray>

// Value of one data character. Never fails: '0'-'9' and ':'-'?' give
// c & 0x0F, 'A'-'F' and 'a'-'f' give 10 to 15, other letters wrap the same way,
// and everything below '0', '@' itself and bytes from 0x80 up give 0.
quint8 HexDigitValue(quint8 c);

// Where the data characters of a reply lie, as the request describes them.
struct ReplyDigits
{
    const QByteArray &reply;
    qint64 dataStart;   // index of the first data character
    qint64 dataChars;   // number of data characters
};

// Store the data of a good reply into an area from element `first` on
// (a byte of a bit area, a word, or a 32-bit value). Elements whose
// characters lie beyond the reply, or that fall outside the area, are
// skipped.
void DecodeBytes(const ReplyDigits &data, AreaSpan<quint8> area, qint64 first);
void DecodeWords(const ReplyDigits &data, AreaSpan<quint16> area, qint64 first);
void DecodeDWords(const ReplyDigits &data, AreaSpan<quint32> area, qint64 first);

// Stores the data of a good data reply into the image at the place of the
// variable the request was built for, of the kind its builder found. The
// caller holds the image's lock.
void DecodeReply(LocalRegister &image, const RegisterKind &kind, const ComFrame &request, const QByteArray &reply);

#endif
