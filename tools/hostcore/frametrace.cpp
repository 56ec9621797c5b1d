/*
 * Turns each frame, verdict and set-aside chunk into one line of text and passes it to a sink: a
 * stdio stream, a size-limited file or a function of the caller's. sent(), received() and
 * setAside() share line(), which adds the time, the hex and the text; judged() builds its own
 * line, since a verdict has no bytes to show. Lines are handed over without a newline, so both
 * sinks made here add their own.
 */
#include "frametrace.h"

#include "linetext.h"
#include <tarvello_kzm/records.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>

#include <memory>

namespace {

QByteArray timestamp()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1();
}

// The trace's words in the language of the translators the program has
// installed (the panel's Chinese), as UTF-8; English in every tool that
// installs none. The bytes themselves are never translated.
QByteArray words(const char *english)
{
    return QCoreApplication::translate("FrameTrace", english).toUtf8();
}

} // namespace

FrameTrace::FrameTrace(std::FILE *out)
    : m_sink([out](const QByteArray &text) {
          std::fwrite(text.constData(), 1, size_t(text.size()), out);
          std::fputc('\n', out);
          // Flushed after each line, so the trace can be followed live and what was written
          // outlasts a crash of the program.
          std::fflush(out);
      })
{
}

void FrameTrace::sent(const QByteArray &frame, const char *note)
{
    if (!m_legendShown) {
        // Once, so that the numbers after "=" need no manual.
        m_sink(words("trace: > request, < reply, x bytes the loop set aside (late replies, noise, the replies to its sync"
                     " requests), = the driver's result (1 good, 0 failed and sent again, 11/41/71 + the type code: given up"
                     " after a rejected reply, no reply or a wrong length)"));
        m_legendShown = true;
    }
    line(">", frame, note ? words(note) : QByteArray());
}

void FrameTrace::received(const QByteArray &reply, int expectedLength, bool late)
{
    line("<", reply,
         QCoreApplication::translate("FrameTrace", "%1 of %2 bytes").arg(reply.size()).arg(expectedLength).toUtf8()
             + (late ? words(", late reply to an earlier try") : QByteArray()));
}

// A bad sum that will be retried reads "0 failed (bad sum), will resend"; a result of 41 after
// silence reads "41 failed (no reply), given up". Every result besides good and resend counts as
// given up, so the failure codes need no list here.
void FrameTrace::judged(int comResult, FailureKind failure)
{
    QByteArray verdict = comResult == KzmResultGood
                             ? words("good")
                             : QCoreApplication::translate("FrameTrace", "failed (%1)")
                                   .arg(QCoreApplication::translate("FrameTrace", failureKindName(failure)))
                                   .toUtf8();
    if (comResult == KzmResultResend)
        verdict += words(", will resend");
    else if (comResult != KzmResultGood)
        verdict += words(", given up");
    m_sink(timestamp() + " = " + QByteArray::number(comResult) + ' ' + verdict);
}

void FrameTrace::setAside(const QByteArray &bytes, const char *what)
{
    line("x", bytes, words(what));
}

void FrameTrace::line(const char *direction, const QByteArray &bytes, const QByteArray &note)
{
    // Hex and text both show this same prefix, so the note about the cut follows each of them: a
    // frame of 1500 bytes shows 1024 and then "476 more bytes not shown", twice.
    const QByteArray shown = bytes.left(kBytesShown);
    const QByteArray cut = bytes.size() > kBytesShown
                               ? " ... ("
                                     + QCoreApplication::translate("FrameTrace", "%1 more bytes not shown")
                                           .arg(bytes.size() - kBytesShown)
                                           .toUtf8()
                                     + ")"
                               : QByteArray();
    m_sink(timestamp() + ' ' + direction + ' ' + (bytes.isEmpty() ? words("(nothing)") : shown.toHex(' ').toUpper())
           + cut + (note.isEmpty() ? QByteArray() : "  " + note) + " |" + lineText(shown) + '|' + cut);
}

FrameTrace::Sink FrameTrace::fileSink(QFile *file, qint64 maxBytes)
{
    // Shared, because std::function copies the lambda it holds: with a count of its own, each copy
    // of the sink would get the full limit again. The count covers what this sink wrote, not what
    // the file held before.
    auto written = std::make_shared<qint64>(0);
    return [file, written, maxBytes](const QByteArray &text) {
        if (*written > maxBytes)
            return;
        // The 1 is for the newline. With a limit of 100 and 90 written, a 9-byte line still fits
        // exactly; the next line brings the cut notice instead, which itself goes past the limit.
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
