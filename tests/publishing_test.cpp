// When the gateway publishes a change of a value: its variable's deadband
// and minimum interval, in virtual time, with statuses and the heartbeat
// that override them; the keys that set them, a unit and a description in
// the gateway's file; and the metadata message that carries those.

#include "driverlibrary.h"
#include "gatewaymodel.h"
#include "gatewayoptions.h"
#include "publishrule.h"
#include "values.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// One minute. The cases below probe it at exactly this age and one millisecond earlier.
constexpr qint64 kHeartbeatMs = 60000;

// Sets only what the publishing cases vary: the type, which decides how the raw bits are compared,
// and the two limits. A limit of 0 switches that limit off.
PublishedVariable variableOf(ValueType type, double deadband, int minIntervalMs)
{
    PublishedVariable variable;
    variable.variable.type = type;
    variable.limits.deadband = deadband;
    variable.limits.minIntervalMs = minIntervalMs;
    return variable;
}

// An Element holds its values as quint32, so a float has to enter the table as its bit pattern,
// not converted to a whole number.
quint32 floatBits(float value)
{
    return bitsOfFloat(value);
}

// An element published at 0 with `published` and status ok, now holding
// `value` with `status`.
Element elementOf(quint32 published, quint32 value, ValueStatus status = ValueStatus::Ok)
{
    // The published status is fixed at ok, so passing another status here makes a status change
    // even when the two values are equal. Publication at time 0 makes the nowMs given to
    // publishDue the age of that publication as well.
    Element element;
    element.attempted = true;
    element.haveValue = true;
    element.value = value;
    element.status = status;
    element.published = true;
    element.publishedValue = published;
    element.publishedStatus = ValueStatus::Ok;
    element.publishedAtMs = 0;
    return element;
}

// One call of publishDue and its expected answer. Both published and value are raw bits, to be
// read according to type: 0xFFFE is 65534 as UInt16 but -2 as Int16.
struct DueCase
{
    const char *name;
    ValueType type;
    double deadband;
    int minIntervalMs;
    quint32 published;
    quint32 value;
    ValueStatus status;
    qint64 nowMs;            // since the last publication
    bool due;
};

// A difference with NaN is NaN, and comparing that with a deadband is false. A plain distance test
// would therefore hold back a value turning into NaN or out of it, so the table has a case for
// each direction.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Both limits include their end: with a deadband of 5, 100 to 104 is held and 105 goes out; with
// an interval of 1000, 999 ms is too early and 1000 is due. Signed cases cross zero: 0xFFFFFFFB is
// -5 as Int32, so going to 4 is a change of 9, under the deadband of 10, though the raw bits lie
// far apart. The stale and failed rows keep the value at 100 and the age at 0, so nothing but the
// status can make them due.
const DueCase kDueCases[] = {
    {"a change smaller than the deadband", ValueType::UInt16, 5, 0, 100, 104, ValueStatus::Ok, 10, false},
    {"a change equal to the deadband", ValueType::UInt16, 5, 0, 100, 105, ValueStatus::Ok, 10, true},
    {"a change down equal to the deadband", ValueType::UInt16, 5, 0, 100, 95, ValueStatus::Ok, 10, true},
    {"no deadband: every change", ValueType::UInt16, 0, 0, 100, 101, ValueStatus::Ok, 0, true},
    {"no change, no deadband", ValueType::UInt16, 0, 0, 100, 100, ValueStatus::Ok, 10, false},
    {"signed words measured as signed: -2 to 3", ValueType::Int16, 5, 0, 0xFFFE, 3, ValueStatus::Ok, 10, true},
    {"signed words measured as signed: -2 to 1", ValueType::Int16, 5, 0, 0xFFFE, 1, ValueStatus::Ok, 10, false},
    {"unsigned words: 65535 to 0 is far", ValueType::UInt16, 5, 0, 0xFFFF, 0, ValueStatus::Ok, 10, true},
    {"i32 across zero", ValueType::Int32, 10, 0, 0xFFFFFFFB, 4, ValueStatus::Ok, 10, false},
    {"u32 in its upper half", ValueType::UInt32, 10, 0, 0xFFFFFFF0, 0xFFFFFFFA, ValueStatus::Ok, 10, true},
    {"a float within its deadband", ValueType::Float32, 0.5, 0, floatBits(21.5f), floatBits(21.9f), ValueStatus::Ok, 10, false},
    {"a float at its deadband", ValueType::Float32, 0.5, 0, floatBits(21.5f), floatBits(22.0f), ValueStatus::Ok, 10, true},
    {"a float turning NaN", ValueType::Float32, 1000, 0, floatBits(21.5f), floatBits(kNaN), ValueStatus::Ok, 10, true},
    {"a NaN turning a number", ValueType::Float32, 1000, 0, floatBits(kNaN), floatBits(1.0f), ValueStatus::Ok, 10, true},
    {"an infinity turning the other", ValueType::Float32, 1000, 0, floatBits(kInf), floatBits(-kInf), ValueStatus::Ok, 10, true},
    {"a change before the minimum interval ends", ValueType::UInt16, 0, 1000, 100, 200, ValueStatus::Ok, 999, false},
    {"a change as the minimum interval ends", ValueType::UInt16, 0, 1000, 100, 200, ValueStatus::Ok, 1000, true},
    {"the heartbeat refreshes what the deadband holds", ValueType::UInt16, 5, 0, 100, 101, ValueStatus::Ok, kHeartbeatMs, true},
    {"the heartbeat refreshes an unchanged value", ValueType::UInt16, 5, 0, 100, 100, ValueStatus::Ok, kHeartbeatMs, true},
    {"just before the heartbeat", ValueType::UInt16, 5, 0, 100, 101, ValueStatus::Ok, kHeartbeatMs - 1, false},
    {"stale at once, whatever the limits", ValueType::UInt16, 1000, 10000, 100, 100, ValueStatus::Stale, 0, true},
    {"failed at once, whatever the limits", ValueType::UInt16, 1000, 10000, 100, 100, ValueStatus::Failed, 0, true},
};

} // namespace

TEST(GatewayPublishing, AChangeGoesOutAsTheDeadbandAndIntervalAllowAndAStatusAtOnce)
{
    for (const DueCase &c : kDueCases) {
        // Names the row in a failure message, since all rows share one EXPECT_EQ.
        SCOPED_TRACE(c.name);
        const PublishedVariable variable = variableOf(c.type, c.deadband, c.minIntervalMs);
        EXPECT_EQ(publishDue(variable, elementOf(c.published, c.value, c.status), c.nowMs, kHeartbeatMs), c.due);
    }
    // Ok again after stale goes out at once too, as does a first publication.
    const PublishedVariable held = variableOf(ValueType::UInt16, 1000, 10000);
    // Value unchanged, age 0 and both limits large: the differing status is the one reason left to
    // publish.
    Element back = elementOf(100, 100);
    back.publishedStatus = ValueStatus::Stale;
    EXPECT_TRUE(publishDue(held, back, 0, kHeartbeatMs));
    // With published false, the recorded value, status and time must not count. They are equal to
    // the current ones here, and the element is still due.
    Element first = elementOf(100, 100);
    first.published = false;
    EXPECT_TRUE(publishDue(held, first, 0, kHeartbeatMs));
    // Takes the same unpublished element one step further back: lacking an attempt outweighs
    // lacking a publication.
    first.attempted = false;
    EXPECT_FALSE(publishDue(held, first, 0, kHeartbeatMs)) << "nothing before the first attempt";
}

// The gateway's loop in virtual time: every millisecond the value read and
// whatever is due published. A minimum interval holds changes back, and
// the latest of them goes out when it ends; none is lost, none is sent
// twice.
TEST(GatewayPublishing, TheLatestValueHeldByTheIntervalGoesOutWhenItEnds)
{
    const PublishedVariable variable = variableOf(ValueType::UInt16, 0, 1000);
    // Starts with the published and current values equal, so nothing is due until the first read
    // changes the value at 100 ms.
    Element element = elementOf(10, 10);
    struct Publication
    {
        qint64 atMs;
        quint32 value;
    };
    QVector<Publication> sent;
    const struct
    {
        // 20 is read at 100 and waits until 1000. 30 is overwritten by 40 before the interval ends
        // at 2000, so only 40 goes out. 50 goes out at 3000, and reading it again at 2600 adds
        // nothing. 10 arrives just as the interval ends at 4000 and goes out in that same
        // millisecond.
        qint64 atMs;
        quint32 value;
    } reads[] = {{100, 20}, {1200, 30}, {1300, 40}, {2500, 50}, {2600, 50}, {4000, 10}};
    int next = 0;
    // Running on to 5000 shows that the last value is not repeated. The heartbeat of 60000 lies
    // beyond the loop, so it cannot add a publication.
    for (qint64 now = 1; now <= 5000; ++now) {
        // The bound is tested first, so reads is not indexed past its end once the last entry is
        // used. Times must rise strictly: an entry whose millisecond has passed would never match
        // and would block those after it.
        if (next < int(sizeof reads / sizeof reads[0]) && reads[next].atMs == now)
            element.value = reads[next++].value;
        if (!publishDue(variable, element, now, kHeartbeatMs))
            continue;
        sent.append({now, element.value});
        // The loop has to record what it sent, as this is what the next publishDue call compares
        // with. Without the new value, the old change would still count; without the new time, the
        // next interval would be measured from the wrong start. The status stays ok throughout and
        // needs no update.
        element.publishedValue = element.value;
        element.publishedAtMs = now;
    }
    const QVector<Publication> expected = {{1000, 20}, {2000, 40}, {3000, 50}, {4000, 10}};
    // Stops the test on a different count, so the loop below cannot index past the end of sent.
    ASSERT_EQ(sent.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(sent[i].atMs, expected[i].atMs) << i;
        EXPECT_EQ(sent[i].value, expected[i].value) << i;
    }
}

namespace {

// Passes the content through a real file and the same arguments a command line would give. The
// temporary folder is removed on return, so command can be used afterwards but the file cannot. A
// false result may also mean that the file could not be written, in which case error is left as it
// was.
bool parseFile(const QByteArray &content, GatewayCommand *command, QString *error)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("gateway.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    // Closing flushes the buffered text; the parser opens the file by its path and could otherwise
    // find it incomplete.
    file.close();
    const bool parsed = parseGatewayCommand({QStringLiteral("kzm-gateway"), QStringLiteral("--config"), path}, command, error);
    // The folder's name differs from run to run, so a fixed word takes its place and messages can
    // be compared with literal text.
    error->replace(path, QStringLiteral("FILE"));
    return parsed;
}

} // namespace

TEST(GatewayPublishing, TheFileGivesEachVariableItsLimitsUnitAndDescription)
{
    GatewayCommand command;
    QString error;
    ASSERT_TRUE(parseFile(R"({"variables": ["D0", {"address": "D100", "type": "f32", "deadband": 0.5,
        "min_publish_interval": 1000, "unit": "°C", "description": "Tank 1 temperature"}]})",
                          &command, &error))
        << qPrintable(error);
    // A variable given as a bare string gets the defaults: both limits 0, so each change is
    // published, and empty texts.
    const ConfiguredVariable &plain = command.settings.variables[0];
    EXPECT_EQ(plain.limits.deadband, 0.0);
    EXPECT_EQ(plain.limits.minIntervalMs, 0);
    EXPECT_TRUE(plain.unit.isEmpty() && plain.description.isEmpty());
    const ConfiguredVariable &configured = command.settings.variables[1];
    EXPECT_EQ(configured.limits.deadband, 0.5);
    EXPECT_EQ(configured.limits.minIntervalMs, 1000);
    EXPECT_EQ(configured.unit, QStringLiteral("°C"));
    EXPECT_EQ(configured.description, QStringLiteral("Tank 1 temperature"));

    const struct
    {
        const char *variable;
        const char *error;
    } bad[] = {
        {R"({"address": "D0", "deadband": -1})", "\"variables[0].deadband\" needs a number from 0 up"},
        {R"({"address": "D0", "deadband": "5"})", "\"variables[0].deadband\" needs a number from 0 up"},
        {R"({"address": "D0", "min_publish_interval": 1.5})", "\"variables[0].min_publish_interval\" needs a whole number from 0 to 3600000"},
        {R"({"address": "D0", "min_publish_interval": 3600001})", "\"variables[0].min_publish_interval\" needs a whole number from 0 to 3600000"},
        {R"({"address": "D0", "unit": 5})", "\"variables[0].unit\" needs a text of at most 64 characters"},
        {R"({"address": "D0", "unit": "m\u0007"})", "\"variables[0].unit\" needs a text of at most 64 characters without control characters"},
        {R"({"address": "D0", "description": "line\nbreak"})", "\"variables[0].description\" needs a text of at most 1000 characters"},
        {R"({"address": "D0", "dedband": 5})", "\"variables[0].dedband\" is not a key of a variable; did you mean \"deadband\"?"},
    };
    for (const auto &c : bad) {
        SCOPED_TRACE(c.variable);
        GatewayCommand refused;
        // Each entry is placed alone in the variables array, which is why all the messages name
        // variables[0].
        EXPECT_FALSE(parseFile(QByteArray(R"({"variables": [)") + c.variable + "]}", &refused, &error));
        EXPECT_TRUE(error.startsWith(QStringLiteral("FILE: ") + QString::fromUtf8(c.error))) << qPrintable(error);
    }
    // 65 characters, one more than allowed.
    GatewayCommand tooLong;
    EXPECT_FALSE(parseFile(QByteArray(R"({"variables": [{"address": "D0", "unit": ")") + QByteArray(65, 'm') + "\"}]}",
                           &tooLong, &error));
    EXPECT_TRUE(error.contains(QLatin1String("\"variables[0].unit\" needs a text of at most 64 characters"))) << qPrintable(error);
}

TEST(GatewayPublishing, TheMetadataNamesEachValuesTypeUnitAndDescriptionAndBitsTakeNoDeadband)
{
    // Building a model needs a driver's api, so the test loads the library whose path the build
    // supplies in KZM_DRIVER_LIBRARY.
    DriverLibrary driver;
    QString error;
    ASSERT_TRUE(driver.load(QStringLiteral(KZM_DRIVER_LIBRARY), &error)) << qPrintable(error);
    GatewayCommand command;
    ASSERT_TRUE(parseFile(R"({"prefix": "plant/line1", "variables": [
        {"address": "D100", "type": "f32", "unit": "°C", "description": "Tank \"1\""},
        {"address": "D200", "count": 2, "topic": "pump", "unit": "rpm"}, "M5"]})",
                          &command, &error))
        << qPrintable(error);
    GatewayModel model;
    ASSERT_TRUE(buildModel(driver.api(), command.settings, &model, &error)) << qPrintable(error);
    EXPECT_EQ(model.metadataTopic, QStringLiteral("plant/line1/gateway/metadata"));
    // A count is spread out: D200 with a count of 2 becomes D200 and D201, each with its own topic
    // and a copy of the unit. A variable's own topic goes between the prefix and the address. Keys
    // without a value are left out, so M5 has just its address and type. Comparing parsed objects
    // makes key order and spacing in the payload irrelevant.
    const QJsonObject expected = QJsonDocument::fromJson(R"({
        "plant/line1/D100": {"address": "D100", "type": "f32", "unit": "°C", "description": "Tank \"1\""},
        "plant/line1/pump/D200": {"address": "D200", "type": "u16", "unit": "rpm"},
        "plant/line1/pump/D201": {"address": "D201", "type": "u16", "unit": "rpm"},
        "plant/line1/M5": {"address": "M5", "type": "bit"}})").object();
    EXPECT_EQ(QJsonDocument::fromJson(model.metadataPayload).object(), expected) << model.metadataPayload.constData();

    // The parser accepts a deadband on M0, as the ASSERT_TRUE shows; the refusal comes from
    // buildModel, which knows that M registers are bits. Its message names the variable as address
    // and count, "M0:8".
    GatewayCommand bits;
    ASSERT_TRUE(parseFile(R"({"variables": [{"address": "M0", "count": 8, "deadband": 1}]})", &bits, &error));
    GatewayModel refused;
    EXPECT_FALSE(buildModel(driver.api(), bits.settings, &refused, &error));
    EXPECT_TRUE(error.endsWith(QLatin1String("\"M0:8\": a deadband needs numbers; M registers are bits"))) << qPrintable(error);
}
