/*
 * Builds the log text of one exchange, with the exchange's kind choosing its shape. A served
 * request is shown as its decoded meaning, its raw frame and the answer. The answer is taken from
 * the fault injector's outcome rather than from the exchange's own reply, so the line shows the
 * bytes after any fault was applied.
 */
#include "simexchangelog.h"

#include "linetext.h"
#include "simregisters.h"

#include <QtCore/QString>

namespace {

QByteArray hex4(int address)
{
    // Pads to four digits, so 0x1F is written as 0x001F.
    return "0x" + QByteArray::number(address, 16).toUpper().rightJustified(4, '0');
}

// "D100:10" with its wire form after it, or the wire form alone.
QByteArray withRegisters(const QString &registers, const QByteArray &wire)
{
    return registers.isEmpty() ? wire : registers.toLatin1() + " (" + wire + ")";
}

QByteArray requestText(const SimFrame::Request &request)
{
    // Used by the two byte commands only; a bit request carries a byteCount of 0 and formats its
    // address separately.
    const QByteArray bytes = QByteArray::number(request.byteCount) + (request.byteCount == 1 ? " byte at " : " bytes at ") + hex4(request.address);
    switch (request.command) {
    case SimFrame::Command::ReadBytes:
        return "read " + withRegisters(SimRegisters::describeBytes(request.address, request.byteCount), "E00, " + bytes);
    case SimFrame::Command::WriteBytes:
        return "write " + withRegisters(SimRegisters::describeBytes(request.address, request.byteCount), "E10, " + bytes);
    case SimFrame::Command::SetBit:
        return "set " + withRegisters(SimRegisters::describeBit(request.address), "E7, bit " + hex4(request.address));
    case SimFrame::Command::ResetBit:
        return "reset " + withRegisters(SimRegisters::describeBit(request.address), "E8, bit " + hex4(request.address));
    }
    return QByteArray();
}

QByteArray answerText(const SimFaultInjector::Outcome *outcome)
{
    // A null outcome and an unsent reply both read as "nothing", with the fault named when there
    // is one.
    if (!outcome || !outcome->send)
        return outcome && outcome->fault ? QByteArray("nothing (") + outcome->fault + " fault)" : QByteArray("nothing");
    QByteArray text = lineText(outcome->reply);
    QByteArray notes;
    if (outcome->fault)
        notes += QByteArray(outcome->fault) + " fault";
    // A delay can accompany another fault, hence the separator: "NAK fault, delayed 50 ms".
    // Without a fault the note starts at "delayed".
    if (outcome->delayMs > 0)
        notes += QByteArray(notes.isEmpty() ? "" : ", ") + "delayed " + QByteArray::number(outcome->delayMs) + " ms";
    if (!notes.isEmpty())
        text += " (" + notes + ")";
    return text;
}

} // namespace

QByteArray describeExchange(const SimExchange &exchange, const SimFaultInjector::Outcome *outcome)
{
    switch (exchange.kind) {
    case SimExchange::Kind::Served:
        return requestText(exchange.request) + " " + lineText(exchange.frame) + " -> " + answerText(outcome);
    case SimExchange::Kind::Rejected:
        return "rejected " + lineText(exchange.frame) + " -> " + answerText(outcome);
    case SimExchange::Kind::CutShort:
        return "a frame cut short by a new <STX> -> nothing";
    }
    return QByteArray();
}
