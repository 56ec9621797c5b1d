// A host's recording as kzm-sim --replay reads it: outside input, so every
// field is checked and a bad line is named by file and line.

#include "simrecording.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

const char kHeader[] = R"({"kzm_recording":1,"command":"read D0","started":"2026-12-24T10:00:00.000Z"})";
const char kGood[] = R"({"time":"2026-12-24T10:00:00.010Z","request":"0245","reply":"0230","result":"good","failure":"none","response_ms":1.5})";
// An exchange without an answer has an empty reply and a null time, and the two must go together.
const char kTimeout[] = R"({"time":"2026-12-24T10:00:00.090Z","request":"0245","reply":"","result":"retry","failure":"no reply","response_ms":null})";

TEST(SimRecording, ReadsTheRequestsRepliesAndDelays)
{
    const QByteArray text = QByteArray(kHeader) + "\n" + kGood + "\n\n" + kTimeout + "\n";
    Recording recording;
    QString error;
    ASSERT_TRUE(parseRecording(text, QStringLiteral("r.jsonl"), &recording, &error)) << qPrintable(error);
    EXPECT_EQ(recording.command, QStringLiteral("read D0"));
    // An assertion, not an expectation, because the lines below index both exchanges.
    ASSERT_EQ(recording.exchanges.size(), 2);
    EXPECT_EQ(recording.exchanges[0].request, QByteArray("\x02\x45"));
    EXPECT_EQ(recording.exchanges[0].reply, QByteArray("\x02\x30"));
    // The recorded 1.5 ms is kept as 1500 microseconds; -1 stands for no answer, which keeps it
    // apart from a measured 0.
    EXPECT_EQ(recording.exchanges[0].responseUs, 1500);
    EXPECT_EQ(recording.exchanges[1].reply, QByteArray());
    EXPECT_EQ(recording.exchanges[1].responseUs, -1);
    // Blank lines are skipped but still counted, so the number matches what an editor shows.
    EXPECT_EQ(recording.exchanges[1].line, 4);
}

struct BadLine
{
    const char *line;     // after the header, on line 2 (or the header itself)
    bool isHeader;
    const char *message;  // what the error says after "r.jsonl:2: "
};

// The exchange rows have one fault each, so the expected message belongs to that field. A missing
// response_ms gets the same message as one out of range, and 1e300 is a valid JSON number but too
// large for any integer count of microseconds. The last rows replace the header itself.
const BadLine kBadLines[] = {
    {R"({"time":)", false, "not JSON"},
    {R"([1,2])", false, "not a JSON object"},
    {R"({"time":"yesterday","request":"0245","reply":"","result":"retry","failure":"no reply","response_ms":null})", false, "\"time\" must be an ISO 8601 time"},
    {R"({"time":"2026-12-24T10:00:00Z","request":"","reply":"","result":"retry","failure":"no reply","response_ms":null})", false, "\"request\" must be one or more pairs of hex digits"},
    {R"({"time":"2026-12-24T10:00:00Z","request":"024","reply":"","result":"retry","failure":"no reply","response_ms":null})", false, "\"request\" must be one or more pairs"},
    {R"({"time":"2026-12-24T10:00:00Z","request":"02zz","reply":"","result":"retry","failure":"no reply","response_ms":null})", false, "\"request\" must be one or more pairs"},
    {R"({"time":"2026-12-24T10:00:00Z","request":"0245","reply":7,"result":"retry","failure":"no reply","response_ms":null})", false, "\"reply\" must be a hex string"},
    {R"({"time":"2026-12-24T10:00:00Z","request":"0245","reply":"","result":"fine","failure":"no reply","response_ms":null})", false, "\"result\" must be good, retry, abandoned or sync"},
    {R"({"time":"2026-12-24T10:00:00Z","request":"0245","reply":"","result":"retry","failure":"gremlins","response_ms":null})", false, "\"failure\" must be none"},
    {R"({"time":"2026-12-24T10:00:00Z","request":"0245","reply":"","result":"retry","failure":"no reply","response_ms":3})", false, "\"response_ms\" must be null when nothing came"},
    {R"({"time":"2026-12-24T10:00:00Z","request":"0245","reply":"06","result":"good","failure":"none","response_ms":-1})", false, "\"response_ms\" must be a number from 0"},
    {R"({"time":"2026-12-24T10:00:00Z","request":"0245","reply":"06","result":"good","failure":"none"})", false, "\"response_ms\" must be a number from 0"},
    {R"({"time":"2026-12-24T10:00:00Z","request":"0245","reply":"06","result":"good","failure":"none","response_ms":1e300})", false, "\"response_ms\" must be a number from 0"},
    {R"({"command":"read D0"})", true, "not a recording"},
    {R"({"kzm_recording":2,"command":"read D0"})", true, "recording format 2 is not known"},
    {R"({"kzm_recording":1,"command":5})", true, "\"command\" must be a string"},
};

TEST(SimRecording, ABadLineIsNamedWithItsFileAndLineAndNothingIsRead)
{
    // Longer than any request the simulator frames.
    const std::string longRequest = std::string(R"({"time":"2026-12-24T10:00:00Z","request":")") + std::string(2 * 600, 'a')
                                    + R"(","reply":"","result":"retry","failure":"no reply","response_ms":null})";
    // Copied into a vector so that the overlong request, built at run time, can join the table.
    // The case keeps only a pointer into longRequest, which must therefore outlive the loop and
    // stay unchanged.
    std::vector<BadLine> cases(std::begin(kBadLines), std::end(kBadLines));
    cases.push_back({longRequest.c_str(), false, "\"request\" is longer than"});
    for (const BadLine &bad : cases) {
        SCOPED_TRACE(bad.line);
        const QByteArray text = bad.isHeader ? QByteArray("\n") + bad.line + "\n" + kGood
                                             : QByteArray(kHeader) + "\n" + bad.line + "\n" + kGood;
        Recording recording;
        // A marker to show that a failed parse leaves the caller's recording as it was, even when
        // a valid header came before the bad line.
        recording.command = QStringLiteral("untouched");
        QString error;
        EXPECT_FALSE(parseRecording(text, QStringLiteral("r.jsonl"), &recording, &error));
        // Only the beginning is compared, so the table can hold shortened messages.
        EXPECT_TRUE(error.startsWith(QStringLiteral("r.jsonl:2: ") + QString::fromUtf8(bad.message))) << qPrintable(error);
        EXPECT_EQ(recording.command, QStringLiteral("untouched"));
    }
    Recording recording;
    QString error;
    // With nothing but blank lines there is no line to blame, so the error names the file alone.
    EXPECT_FALSE(parseRecording("\n\n", QStringLiteral("empty.jsonl"), &recording, &error));
    EXPECT_EQ(error, QStringLiteral("empty.jsonl: empty, not a recording"));
}

} // namespace
