/*
 * Routes a variable or a read request to the image accessor that matches its register kind's
 * element type, so that callers need only a kind and never choose between bit, word and 32-bit
 * calls themselves.
 */
#include "imageupdate.h"

void StoreVariable(LocalRegister &image, const RegisterKind &kind, const VarInfo &var)
{
    switch (kind.element) {
    case Element::Bit:
        image.PutBits(kind.area, var.address, var.count, var.value);
        break;
    case Element::Word:
        image.PutWords(kind.area, var.address, var.count, var.value);
        break;
    case Element::DWord:
        image.PutDWords(kind.area, var.address, var.count, var.value);
        break;
    }
}

void ReadImage(const LocalRegister &image, const RegisterKind &kind, int start, int count, QByteArray *buffer)
{
    // A start outside the area leaves the buffer as it was, since the get returns before touching
    // it.
    switch (kind.element) {
    case Element::Bit:
        image.GetBits(kind.area, start, count, buffer);
        break;
    case Element::Word:
        image.GetWords(kind.area, start, count, buffer);
        break;
    case Element::DWord:
        image.GetDWords(kind.area, start, count, buffer);
        break;
    }
}
