#include "pieces.h"

#include <algorithm>

namespace {

// Runs of at most `runLength` elements from element 0 to elements - 1.
QVector<Piece> elementRuns(const Variable &variable, int runLength)
{
    const int step = variable.registersPerElement();
    QVector<Piece> pieces;
    for (int first = 0; first < variable.elements; first += runLength) {
        const int elements = std::min(runLength, variable.elements - first);
        pieces.append({variable.address + first * step, driverCount(variable.reg->element, elements * step), first, elements});
    }
    return pieces;
}

// Bit runs that each lie within J whole bytes.
QVector<Piece> alignedBitRuns(const Variable &variable, int maxFrameCount)
{
    const int windowBits = 8 * maxFrameCount;
    const int begin = variable.address;
    const int end = variable.address + variable.elements;
    QVector<Piece> pieces;
    // Windows start on a byte boundary and are clipped to the variable. With a limit of 2 bytes,
    // 20 bits from address 13 become 13 to 23 and 24 to 32; sixteen bits taken straight from 13
    // would touch three bytes.
    for (int window = begin - begin % 8; window < end; window += windowBits) {
        const int from = std::max(window, begin);
        const int to = std::min(window + windowBits, end);
        pieces.append({from, to - from, from - begin, to - from});
    }
    return pieces;
}

int wholeValuesPerRequest(int maxFrameCount)
{
    // A 32-bit value takes two of the frame's units, so a limit of 32 carries 16 values. At least
    // one is returned, which keeps elementRuns advancing.
    return std::max(1, maxFrameCount / 2);
}

// Word registers that hold 32-bit values go in runs of whole pairs.
int wordRun(const Variable &variable, int maxFrameCount)
{
    return variable.registersPerElement() == 2 ? wholeValuesPerRequest(maxFrameCount) : maxFrameCount;
}

} // namespace

QVector<Piece> readPieces(const Variable &variable, int maxFrameCount)
{
    switch (variable.reg->element) {
    case ElementKind::Bit:
        return alignedBitRuns(variable, maxFrameCount);
    case ElementKind::Word:
        return elementRuns(variable, wordRun(variable, maxFrameCount));
    case ElementKind::DWord:
        return elementRuns(variable, wholeValuesPerRequest(maxFrameCount));
    }
    return {};
}

QVector<Piece> writePieces(const Variable &variable, int maxFrameCount)
{
    switch (variable.reg->element) {
    case ElementKind::Bit:
        return elementRuns(variable, 1);
    case ElementKind::Word:
        return elementRuns(variable, wordRun(variable, maxFrameCount));
    case ElementKind::DWord:
        return elementRuns(variable, wholeValuesPerRequest(maxFrameCount));
    }
    return {};
}

QVector<VarInfo> writeRequests(const WriteItem &item, int maxFrameCount)
{
    const Variable &variable = item.variable;
    const int width = valueBytes(variable.reg->element) * variable.registersPerElement();
    QVector<VarInfo> requests;
    for (const Piece &piece : writePieces(variable, maxFrameCount)) {
        VarInfo request;
        request.writeFlag = 1;
        request.regName = variable.regName();
        request.address = piece.address;
        request.count = piece.count;
        request.value = item.valueBytes.mid(piece.firstElement * width, piece.elements * width);
        requests.append(request);
    }
    return requests;
}

QVector<VarInfo> onceReadRequests(const Variable &variable, int maxFrameCount)
{
    QVector<VarInfo> requests;
    for (const Piece &piece : readPieces(variable, maxFrameCount)) {
        VarInfo request;
        request.regName = variable.regName();
        request.address = piece.address;
        request.count = piece.count;
        requests.append(request);
    }
    return requests;
}

// A variable cut into several pieces yields several records with the same text, in the order of
// the variables and, within one, of rising address.
QList<AddrInfo> readListRecords(const QVector<Variable> &variables, int maxFrameCount)
{
    QList<AddrInfo> records;
    for (const Variable &variable : variables) {
        for (const Piece &piece : readPieces(variable, maxFrameCount)) {
            AddrInfo record;
            record.text = variable.text;
            record.regName = variable.regName();
            record.address = piece.address;
            record.count = piece.count;
            records.append(record);
        }
    }
    return records;
}
