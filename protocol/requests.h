#ifndef TARVELLO_KZM_REQUESTS_H
#define TARVELLO_KZM_REQUESTS_H

#include <tarvello_kzm/records.h>

#include <optional>

// The request builders: one variable in, one request out, nothing queued and
// nothing stored. A register name that no request can be built for (any
// name outside the table; for writes also "X", and a "32CV" write of less
// than one whole value) gives no request.

// One E00 read of the variable's registers; bit registers as whole bytes
// from the byte that holds bit `address`, `count` of them.
std::optional<ComFrame> BuildReadRequest(const VarInfo &var);

// One E7/E8 bit write or one E10 word write of the variable's value.
std::optional<ComFrame> BuildWriteRequest(const VarInfo &var);

#endif
