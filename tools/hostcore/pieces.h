#ifndef KZM_HOST_PIECES_H
#define KZM_HOST_PIECES_H

#include "variables.h"

#include <QtCore/QList>
#include <QtCore/QVector>

// A variable cut into the requests the driver makes of it, each within the
// per-request limit J = maxFrameCount, so that each piece is one request
// with a callback of its own.
struct Piece
{
    int address;       // the driver's stored number (bit number for bits)
    int count;         // in the driver's count unit
    int firstElement;  // index of the piece's first element in the variable
    int elements;
};

// Reads: bits in windows of 8 x J bits aligned to whole bytes, since the
// driver reads a bit run as the J bytes that hold it; words in runs of J;
// 32-bit values ("32CV", or pairs of word registers) in runs of J / 2 whole
// values, so that both halves of a value come in one reply. (The driver's own cutting
// of "32CV" runs steps by J values while each piece holds J / 2 of them, so
// the host never leaves it a "32CV" run longer than J.)
QVector<Piece> readPieces(const Variable &variable, int maxFrameCount);

// Writes: one piece per bit, since a bit write carries one bit; words in runs
// of J, as the driver's SetRegisterData cuts them; 32-bit values ("32CV",
// or pairs of word registers) in runs of J / 2 whole values, so that no
// value is split between two requests.
QVector<Piece> writePieces(const Variable &variable, int maxFrameCount);

// The requests for AddListWriteVar, one per write piece, each with its
// share of the value bytes.
QVector<VarInfo> writeRequests(const WriteItem &item, int maxFrameCount);

// The requests for AddListOnceReadVar, one per read piece.
QVector<VarInfo> onceReadRequests(const Variable &variable, int maxFrameCount);

// The records for ReCreatReadVarList: one per read piece, so that no "32CV"
// run is left for the driver to cut.
QList<AddrInfo> readListRecords(const QVector<Variable> &variables, int maxFrameCount);

#endif
