#ifndef TARVELLO_KZM_REQUESTFIELDS_H
#define TARVELLO_KZM_REQUESTFIELDS_H

#include <tarvello_kzm/records.h>

// The fields of a request besides its frame bytes, written over a reused
// request: the reply it expects and the variable it was built from.
struct ReplyShape
{
    qint32 replyLen;
    qint32 replyDataStart;
    qint32 replyDataChars;
};

// A handle already shared is left alone: a slot built again for the same
// variable then takes no reference counts (atomic operations) at all.
template <typename Shared>
void assignShared(Shared &to, const Shared &from)
{
    if (!to.isSharedWith(from))
        to = from;
}

inline void CopyVariable(const VarInfo &from, VarInfo *to)
{
    to->typeCode = from.typeCode;
    to->varId = from.varId;
    to->writeFlag = from.writeFlag;
    to->comParamA = from.comParamA;
    to->comParamB = from.comParamB;
    to->hostSpare1 = from.hostSpare1;
    assignShared(to->regName, from.regName);
    assignShared(to->auxText, from.auxText);
    to->hostSpare2 = from.hostSpare2;
    to->address = from.address;
    to->station = from.station;
    to->count = from.count;
    to->hostSpare3 = from.hostSpare3;
    to->hostSpare4 = from.hostSpare4;
    assignShared(to->value, from.value);
}

// Everything but the frame bytes, which the frame builders write in place.
inline void FillRequest(ComFrame *request, const ReplyShape &reply, const VarInfo &var)
{
    request->frameLen = request->frame.size();
    request->replyLen = reply.replyLen;
    request->replyDataStart = reply.replyDataStart;
    request->replyDataChars = reply.replyDataChars;
    CopyVariable(var, &request->var);
    request->reserved1 = 0;
    request->reserved2 = 0;
    request->reserved3 = 0;
}

#endif
