#include "frametrace.h"

#include <QtCore/QDateTime>

namespace {

struct ControlName
{
    char byte;
    const char *name;
};

const ControlName kControlNames[] = {
    {'\x02', "<STX>"},
    {'\x03', "<ETX>"},
    {'\x06', "<ACK>"},
    {'\x15', "<NAK>"},
};

QByteArray asText(const QByteArray &bytes)
{
    QByteArray text;
    for (char c : bytes) {
        const ControlName *control = nullptr;
        for (const ControlName &candidate : kControlNames) {
            if (candidate.byte == c)
                control = &candidate;
        }
        if (control)
            text += control->name;
        else if (c >= 0x20 && c < 0x7F)
            text += c;
        else
            text += "<" + QByteArray::number(quint8(c), 16).toUpper().rightJustified(2, '0') + ">";
    }
    return text;
}

QByteArray timestamp()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1();
}

} // namespace

void FrameTrace::sent(const QByteArray &frame)
{
    line(">", frame, QByteArray());
}

void FrameTrace::received(const QByteArray &reply, int expectedLength)
{
    line("<", reply, QByteArray::number(reply.size()) + " of " + QByteArray::number(expectedLength) + " bytes");
}

void FrameTrace::judged(int comResult)
{
    const char *verdict = comResult == 1 ? "good" : comResult == 0 ? "failed, will resend" : "failed, abandoned";
    std::fprintf(m_out, "%s = %d %s\n", timestamp().constData(), comResult, verdict);
}

void FrameTrace::line(const char *direction, const QByteArray &bytes, const QByteArray &note)
{
    std::fprintf(m_out, "%s %s %s%s%s |%s|\n", timestamp().constData(), direction,
                 bytes.isEmpty() ? "(nothing)" : bytes.toHex(' ').toUpper().constData(),
                 note.isEmpty() ? "" : "  ", note.constData(), asText(bytes).constData());
    std::fflush(m_out);
}
