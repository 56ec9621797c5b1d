#ifndef TARVELLO_KZM_COMRESULT_H
#define TARVELLO_KZM_COMRESULT_H

#include <QtCore/qglobal.h>

// Result kinds of one reply, as DataCom reports them.
enum ComResultKind : int {
    ResultGood = 0,
    ResultRejected = 1,     // failed the reply check
    ResultNoReply = 2,      // empty where a reply was expected
    ResultWrongLength = 3,
};

// The ComResult code of a kind for a variable's typeCode: typeCodes 1 to 11
// shift the failure codes, every other value leaves them unshifted.
qint32 MakeComResult(int kind, qint32 typeCode);

#endif
