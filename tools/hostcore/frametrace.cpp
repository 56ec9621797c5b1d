#include "frametrace.h"

#include "linetext.h"
#include <tarvello_kzm/records.h>

#include <QtCore/QDateTime>

#include <memory>

namespace {

QByteArray timestamp()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1();
}

} // namespace

FrameTrace::FrameTrace(std::FILE *out)
    : m_sink([out](const QByteArray &text) {
          std::fwrite(text.constData(), 1, size_t(text.size()), out);
          std::fputc('\n', out);
          std::fflush(out);
      })
{
}

void FrameTrace::sent(const QByteArray &frame, const char *note)
{
    if (!m_legendShown) {
        // Once, so that the numbers after "=" need no manual.
        m_sink("trace: > request, < reply, x bytes the loop set aside (late replies, noise, the replies to its sync"
               " requests), = the driver's result (1 good, 0 failed and sent again, 11/41/71 + the type code: given up"
               " after a rejected reply, no reply or a wrong length)");
        m_legendShown = true;
    }
    line(">", frame, note);
}

void FrameTrace::received(const QByteArray &reply, int expectedLength, bool late)
{
    line("<", reply,
         QByteArray::number(reply.size()) + " of " + QByteArray::number(expectedLength) + " bytes"
             + (late ? ", late reply to an earlier try" : ""));
}

void FrameTrace::judged(int comResult, FailureKind failure)
{
    QByteArray verdict = comResult == KzmResultGood ? QByteArray("good") : QByteArray("failed (") + failureKindName(failure) + ")";
    if (comResult == KzmResultResend)
        verdict += ", will resend";
    else if (comResult != KzmResultGood)
        verdict += ", given up";
    m_sink(timestamp() + " = " + QByteArray::number(comResult) + ' ' + verdict);
}

void FrameTrace::setAside(const QByteArray &bytes, const char *what)
{
    line("x", bytes, what);
}

void FrameTrace::line(const char *direction, const QByteArray &bytes, const QByteArray &note)
{
    const QByteArray shown = bytes.left(kBytesShown);
    const QByteArray cut = bytes.size() > kBytesShown
                               ? " ... (" + QByteArray::number(bytes.size() - kBytesShown) + " more bytes not shown)"
                               : QByteArray();
    m_sink(timestamp() + ' ' + direction + ' ' + (bytes.isEmpty() ? QByteArray("(nothing)") : shown.toHex(' ').toUpper())
           + cut + (note.isEmpty() ? QByteArray() : "  " + note) + " |" + lineText(shown) + '|' + cut);
}

FrameTrace::Sink FrameTrace::fileSink(QFile *file, qint64 maxBytes)
{
    auto written = std::make_shared<qint64>(0);
    return [file, written, maxBytes](const QByteArray &text) {
        if (*written > maxBytes)
            return;
        if (*written + text.size() + 1 > maxBytes) {
            file->write("trace cut: this run wrote " + QByteArray::number(*written)
                        + " bytes to the trace file, its limit; the rest is not traced\n");
            *written = maxBytes + 1;
        } else {
            file->write(text + '\n');
            *written += text.size() + 1;
        }
        file->flush();
    };
}
