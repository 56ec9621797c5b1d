#include "imageupdate.h"

void StoreVariable(LocalRegister &image, const RegisterKind &kind, const VarInfo &var)
{
    switch (kind.element) {
    case ElementKind::Bit:
        image.PutBits(kind.area, var.address, var.count, var.value);
        break;
    case ElementKind::Word:
        image.PutWords(kind.area, var.address, var.count, var.value);
        break;
    case ElementKind::DWord:
        image.PutDWords(kind.area, var.address, var.count, var.value);
        break;
    }
}

void ReadImage(const LocalRegister &image, const RegisterKind &kind, int start, int count, QByteArray *buffer)
{
    switch (kind.element) {
    case ElementKind::Bit:
        image.GetBits(kind.area, start, count, buffer);
        break;
    case ElementKind::Word:
        image.GetWords(kind.area, start, count, buffer);
        break;
    case ElementKind::DWord:
        image.GetDWords(kind.area, start, count, buffer);
        break;
    }
}
