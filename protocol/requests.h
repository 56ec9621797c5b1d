#ifndef TARVELLO_KZM_REQUESTS_H
#define TARVELLO_KZM_REQUESTS_H

#include <tarvello_kzm/records.h>

struct RegisterKind;

// The request builders: one variable in, one request out, nothing queued and
// nothing stored. Each fills *request, reusing its buffers (a request slot
// built again and again allocates nothing), and returns the variable's
// register kind, which the reply's decoding needs again. A register name
// that no request can be built for (any name outside the table; for writes
// also "X", and a "32CV" write of less than one whole value) gives null and
// leaves *request as it was.

// One E00 read of the variable's registers; bit registers as whole bytes
// from the byte that holds bit `address`, `count` of them.
const RegisterKind *BuildReadRequest(const VarInfo &var, ComFrame *request);
// The same for a variable whose kind is known already.
void BuildReadRequest(const RegisterKind &kind, const VarInfo &var, ComFrame *request);

// One E7/E8 bit write or one E10 word write of the variable's value.
const RegisterKind *BuildWriteRequest(const VarInfo &var, ComFrame *request);

#endif
