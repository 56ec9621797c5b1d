/*
 * Turns raw line bytes into readable text, one byte at a time, using a small table of names.
 */
#include "linetext.h"

namespace {

struct ControlName
{
    char byte;
    const char *name;
};

const ControlName kControlNames[] = {
    {'\x02', "<STX>"},
    {'\x03', "<ETX>"},
    {'\x06', "<ACK>"},
    {'\x15', "<NAK>"},
};

const char *controlName(char c)
{
    for (const ControlName &control : kControlNames) {
        if (control.byte == c)
            return control.name;
    }
    return nullptr;
}

} // namespace

QByteArray lineText(const QByteArray &bytes)
{
    QByteArray text;
    // Where char is signed, bytes from 0x80 are negative and fail the printable test; quint8 then
    // gives <80>, not a negative number.
    for (char c : bytes) {
        if (const char *name = controlName(c))
            text += name;
        else if (c >= 0x20 && c < 0x7F)
            text += c;
        else
            text += "<" + QByteArray::number(quint8(c), 16).toUpper().rightJustified(2, '0') + ">";
    }
    return text;
}
