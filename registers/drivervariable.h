#ifndef TARVELLO_KZM_DRIVERVARIABLE_H
#define TARVELLO_KZM_DRIVERVARIABLE_H

#include <tarvello_kzm/records.h>

// A variable the driver builds itself (a host write cut into pieces, a
// read-list block): no host identity (typeCode 0, varId -1), the settings'
// comParamA and comParamB, the spare fields 0. Station, text, address,
// count and value are the builder's.
inline VarInfo DriverVariable(const ComInfo &info, const QString &regName, qint32 writeFlag)
{
    VarInfo var;
    var.typeCode = 0;
    var.varId = -1;
    var.writeFlag = writeFlag;
    var.comParamA = info.comParamA;
    var.comParamB = info.comParamB;
    var.regName = regName;
    var.hostSpare3 = 0;
    var.hostSpare4 = 0;
    return var;
}

#endif
