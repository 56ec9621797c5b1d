#include "driver/driver.h"
#include "registerkinds.h"

void Tarvello_Kzm::UpdateLocalRegister(const VarInfo &var)
{
    const RegisterKind *kind = FindRegisterKind(var.regName);
    if (!kind)
        return;
    DriverLock lock(RegisterMutex);
    switch (kind->element) {
    case Element::Bit:
        localRegister.PutBits(kind->area, var.address, var.count, var.value);
        break;
    case Element::Word:
        localRegister.PutWords(kind->area, var.address, var.count, var.value);
        break;
    case Element::DWord:
        localRegister.PutDWords(kind->area, var.address, var.count, var.value);
        break;
    }
}
