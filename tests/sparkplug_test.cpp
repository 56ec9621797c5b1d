// The Sparkplug B session layer without a broker: topics and ids, the
// session's seq and bdSeq (and the file that keeps it across restarts),
// births, data by change, and the checks on commands, over a small gateway
// model.

#include "sparkplug_b.pb.h"
#include "sparkplugedge.h"
#include "sparkplugnode.h"
#include "writelimit.h"
#include "values.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace Sparkplug;
using Payload = sparkplug_b::Payload;
using Metric = sparkplug_b::Payload_Metric;

namespace {

// A heartbeat far beyond any test's clock: DDATA by change alone.
constexpr qint64 kNoRefresh = 3600000;

// One row of the table in makeModel(), with just what differs between the variables; ranges, types
// and elements are derived from it.
struct Configured
{
    const char *reg;
    // Counts from the first register of the kind, not as the name is written: X with 15 is named
    // X17, and 32CV with 0 is named 32CV200.
    int address;
    int elements;
    bool writable;
    bool isSigned;
};

// `published` and its elements appended to `model`, as the gateway's file
// makes them.
void addVariable(GatewayModel *model, PublishedVariable published)
{
    // Taken before the loop appends, while the size is still the index that the first new element
    // will get.
    published.firstElement = model->elements.size();
    for (int i = 0; i < published.variable.elements; ++i) {
        Element element;
        // The variable is appended only after the loop, so the present size is the index it will
        // have.
        element.variable = model->variables.size();
        element.index = i;
        element.address = published.variable.elementAddress(i);
        model->elements.append(element);
    }
    model->variables.append(published);
}

// D100:2 writable words, M5 a read-only bit, 32CV200 a writable signed
// 32-bit value limited to -1000..1000, X17 an input bit.
GatewayModel makeModel()
{
    // The order fixes the element indexes used all through the tests: 0 is D100, 1 is D101, 2 is
    // M5, 3 is 32CV200 and 4 is X17. The metric aliases checked below are one higher, so D100 has
    // 1 and D101 has 2. A row added anywhere but at the end shifts them.
    const Configured configured[] = {
        {"D", 100, 2, true, false},
        {"M", 5, 1, false, false},
        {"32CV", 0, 1, true, true},
        {"X", 15, 1, false, false},
    };
    GatewayModel model;
    for (const Configured &c : configured) {
        PublishedVariable published;
        // The result is dereferenced a few lines down, so `reg` must be a name that findRegister()
        // knows.
        published.variable.reg = findRegister(QLatin1String(c.reg));
        published.variable.address = c.address;
        published.variable.elements = c.elements;
        published.writable = c.writable;
        published.variable.type = registerType(published.variable.reg->element, c.isSigned);
        // By default everything the register can hold may be written; a narrower range is set
        // after the loop.
        const ValueRange range = rangeOf(published.variable.reg->element);
        published.writeMin = range.lowest;
        published.writeMax = range.highest;
        addVariable(&model, published);
    }
    // Index 2 is the third row, 32CV200. The narrower range lets a test tell a value outside the
    // variable's own limits, such as 1001, from one outside its type.
    model.variables[2].writeMin = -1000;
    model.variables[2].writeMax = 1000;
    return model;
}

// A Boolean diagnostic for the node's birth or data, to which Node adds the alias.
NodeMetric flag(const char *name, bool value)
{
    NodeMetric metric;
    metric.name = QLatin1String(name);
    metric.type = DataType::Boolean;
    metric.boolValue = value;
    return metric;
}

// Leaves `type` at the default of NodeMetric; the tests read such a metric back from long_value.
NodeMetric counter(const char *name, quint64 value)
{
    NodeMetric metric;
    metric.name = QLatin1String(name);
    metric.unsignedValue = value;
    return metric;
}

// EXPECT is used because ASSERT cannot stand in a function that returns a value. After a failed
// parse the checks that follow run on whatever was filled in.
Payload decoded(const QByteArray &bytes)
{
    Payload payload;
    EXPECT_TRUE(payload.ParseFromArray(bytes.constData(), bytes.size()));
    return payload;
}

// Plays the part of a successful read. `value` is the raw register content, so -2 is passed as
// 0xFFFE for a word or 0xFFFFFFFE for 32 bits. To get a stale element, call this first and then
// change the status, as this sets it to Ok again.
void setRead(GatewayModel *model, int element, quint32 value, qint64 atMs)
{
    Element &e = model->elements[element];
    e.haveValue = true;
    e.value = value;
    e.status = ValueStatus::Ok;
    e.readAtMs = atMs;
}

// Builds the bytes a host would publish. `fill` runs before this returns, so it may capture locals
// by reference. The length is passed along because protobuf bytes may hold zeros.
QByteArray command(const std::function<void(Payload *)> &fill)
{
    Payload payload;
    payload.set_timestamp(1);
    fill(&payload);
    const std::string bytes = payload.SerializeAsString();
    return QByteArray(bytes.data(), int(bytes.size()));
}

// The marker text cannot be mistaken for a state file, nor for an empty one, when the file cannot
// be opened.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Replaces the whole content. It returns a bool so that the caller can ASSERT on it and a test
// never goes on with the content of an earlier case.
bool writeAll(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// The node gets the address of the model, so a test changes m_model in place and the next call on
// m_node works from the new state. The model has to be declared first, so that it is built before
// the node and outlives it. A test that looks at data calls nodeBirth(), then deviceBirth(), and
// only then deviceData(); commands are checked without any birth.
class SparkplugNodeTest : public ::testing::Test
{
protected:
    GatewayModel m_model = makeModel();
    Node m_node{{QStringLiteral("plant"), QStringLiteral("gw1"), QStringLiteral("plc")}, &m_model};
};

} // namespace

TEST(SparkplugTopics, IdentitiesTopicsAndDeviceNames)
{
    Identity identity;
    QString error;
    ASSERT_TRUE(parseIdentity(QStringLiteral("plant/gw1/plc"), &identity, &error));
    EXPECT_EQ(topic(identity, MessageType::NBirth), QStringLiteral("spBv1.0/plant/NBIRTH/gw1"));
    EXPECT_EQ(topic(identity, MessageType::NCmd), QStringLiteral("spBv1.0/plant/NCMD/gw1"));
    EXPECT_EQ(topic(identity, MessageType::DData), QStringLiteral("spBv1.0/plant/DDATA/gw1/plc"));
    EXPECT_EQ(topic(identity, MessageType::DCmd), QStringLiteral("spBv1.0/plant/DCMD/gw1/plc"));
    EXPECT_EQ(stateTopic(QStringLiteral("scada")), QStringLiteral("spBv1.0/STATE/scada"));
    // The same Identity is used again, so the device "plc" of the first parse has to be cleared,
    // not merely left unset.
    ASSERT_TRUE(parseIdentity(QStringLiteral("plant/gw1"), &identity, &error));
    EXPECT_TRUE(identity.device.isEmpty());

    // Too few parts, too many, empty ones, the MQTT wildcards + and #, and a control character.
    // Each message must name the part at fault.
    const struct
    {
        const char *text;
        const char *problem;
    } bad[] = {
        {"plant", "GROUP/EDGE_NODE"},
        {"a/b/c/d", "GROUP/EDGE_NODE"},
        {"/gw1", "group is empty"},
        {"plant//plc", "edge node is empty"},
        {"plant/g+1", "edge node must not hold"},
        {"plant/gw1/p#", "device must not hold"},
        {"pl\nant/gw1", "group must not hold"},
    };
    for (const auto &c : bad) {
        EXPECT_FALSE(parseIdentity(QString::fromUtf8(c.text), &identity, &error)) << c.text;
        EXPECT_TRUE(error.contains(QLatin1String(c.problem))) << c.text << ": " << qPrintable(error);
    }
    EXPECT_FALSE(parseIdentity(QStringLiteral("plant/") + QString(201, QLatin1Char('n')), &identity, &error));

    // The name is the last part of the port's path, or "sim" without a port. A + or # would be a
    // wildcard in the topic, so each becomes an underscore.
    EXPECT_EQ(deviceNameForPort(QStringLiteral("/dev/ttyUSB0")), QStringLiteral("ttyUSB0"));
    EXPECT_EQ(deviceNameForPort(QString()), QStringLiteral("sim"));
    EXPECT_EQ(deviceNameForPort(QStringLiteral("/tmp/a+b#c")), QStringLiteral("a_b_c"));
}

TEST_F(SparkplugNodeTest, BirthsNameEveryElementWithTypeAliasAndNullWhenNotCurrent)
{
    // D101, element 1, is left unread on purpose, so that a value never read and a stale one can
    // be compared in the same birth.
    setRead(&m_model, 0, 0xFFFF, 1000);   // D100
    setRead(&m_model, 2, 1, 1001);        // M5
    setRead(&m_model, 3, 0xFFFFFFFE, 1002);  // 32CV200 = -2
    setRead(&m_model, 4, 1, 900);
    m_model.elements[4].status = ValueStatus::Stale;  // X17: read once, not lately
    // The node's birth has to come first: it starts the session with seq 0, and the device's birth
    // then takes 1.
    const Outgoing nbirth = m_node.nodeBirth(7, {flag("Link/Up", true)}, 5000);
    EXPECT_EQ(nbirth.topic, QStringLiteral("spBv1.0/plant/NBIRTH/gw1"));
    const Payload node = decoded(nbirth.payload);
    EXPECT_EQ(node.seq(), 0u);
    // bdSeq and the rebirth control come ahead of the diagnostics passed in, so the first
    // diagnostic is metric 2.
    ASSERT_EQ(node.metrics_size(), 3);
    EXPECT_EQ(node.metrics(0).name(), "bdSeq");
    EXPECT_EQ(node.metrics(0).long_value(), 7u);
    EXPECT_FALSE(node.metrics(0).has_alias()) << "bdSeq goes by name, as in the will";
    // tck-id-operational-behavior-data-commands-rebirth-name, -datatype, -value, -name-aliases
    EXPECT_EQ(node.metrics(1).name(), "Node Control/Rebirth");
    // 11 is Boolean in Sparkplug's numbering of data types; below, 6 is UInt16 and 3 is Int32.
    EXPECT_EQ(node.metrics(1).datatype(), 11u);
    EXPECT_EQ(node.metrics(1).value_case(), Metric::kBooleanValue);
    EXPECT_FALSE(node.metrics(1).boolean_value());
    EXPECT_FALSE(node.metrics(1).has_alias()) << "a host asks for a rebirth without knowing an alias";
    EXPECT_EQ(node.metrics(2).name(), "Link/Up");
    EXPECT_TRUE(node.metrics(2).has_alias());
    EXPECT_EQ(node.metrics(2).datatype(), 11u);

    const Payload device = decoded(m_node.deviceBirth(5001).payload);
    EXPECT_EQ(device.seq(), 1u);
    struct Expected
    {
        const char *name;
        quint32 datatype;
        bool isNull;
        // Tells which member of the protobuf oneof is set. A null metric must set none, not send a
        // zero.
        Metric::ValueCase valueCase;
        quint64 value;
    };
    // D101 was never read and X17 is stale, and both must be null while keeping name and datatype.
    // -2 appears as 0xFFFFFFFE because int_value is an unsigned 32-bit field that carries the
    // two's complement.
    const Expected expected[] = {
        {"D100", 6, false, Metric::kIntValue, 65535},
        {"D101", 6, true, Metric::VALUE_NOT_SET, 0},
        {"M5", 11, false, Metric::kBooleanValue, 1},
        {"32CV200", 3, false, Metric::kIntValue, 0xFFFFFFFE},
        {"X17", 11, true, Metric::VALUE_NOT_SET, 0},
    };
    ASSERT_EQ(device.metrics_size(), 5);
    QSet<quint64> aliases;
    for (int i = 0; i < 5; ++i) {
        const Metric &metric = device.metrics(i);
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(metric.name(), expected[i].name);
        EXPECT_EQ(metric.datatype(), expected[i].datatype);
        EXPECT_EQ(metric.is_null(), expected[i].isNull);
        EXPECT_EQ(metric.value_case(), expected[i].valueCase);
        // For a null metric int_value() gives the protobuf default 0, which is what those rows
        // expect.
        const quint64 value = metric.value_case() == Metric::kBooleanValue ? quint64(metric.boolean_value())
                                                                            : quint64(metric.int_value());
        EXPECT_EQ(value, expected[i].value);
        EXPECT_TRUE(metric.has_timestamp());
        aliases.insert(metric.alias());
    }
    // The time of the read, 1000, not that of the birth, 5001.
    EXPECT_EQ(device.metrics(0).timestamp(), 1000u);
    // tck-id-payloads-alias-uniqueness: across the node's and the device's births.
    EXPECT_EQ(aliases.size(), 5);
    EXPECT_FALSE(aliases.contains(node.metrics(2).alias())) << "an alias of the node is used twice";
}

TEST_F(SparkplugNodeTest, SignedWordsAndUnsigned32BitValuesAsTheReferenceDecodersReadThem)
{
    // The types are changed before the births, which tell a host the datatype; data messages leave
    // it out.
    m_model.variables[0].variable.type = ValueType::Int16;
    m_model.variables[2].variable.type = ValueType::UInt32;
    setRead(&m_model, 0, 0xFFFE, 1);  // -2 as Int16: sign-extended to 32 bits
    setRead(&m_model, 3, 0xFFFFFFFE, 1);
    m_node.nodeBirth(0, {}, 1);
    const Payload device = decoded(m_node.deviceBirth(2).payload);
    EXPECT_EQ(device.metrics(0).datatype(), 2u);
    // The raw word 0xFFFE is widened with its sign, so that a decoder that takes the field as a
    // signed 32-bit number also gets -2 and not 65534.
    EXPECT_EQ(device.metrics(0).int_value(), 0xFFFFFFFEu);
    EXPECT_EQ(device.metrics(3).datatype(), 7u);
    // A UInt32 goes in long_value, unlike the Int32 of the same register, which goes in int_value.
    EXPECT_EQ(device.metrics(3).value_case(), Metric::kLongValue);
    EXPECT_EQ(device.metrics(3).long_value(), 0xFFFFFFFEu);
}

TEST_F(SparkplugNodeTest, DataCarriesOnlyChangesByAliasAndSeqRunsRoundWithoutGaps)
{
    Outgoing out;
    EXPECT_FALSE(m_node.deviceData(1, kNoRefresh, &out)) << "DDATA before DBIRTH";
    setRead(&m_model, 0, 10, 1);
    m_node.nodeBirth(0, {}, 1);
    m_node.deviceBirth(1);
    // The birth has already told the host every value, so it is the state that later data is
    // compared with.
    EXPECT_FALSE(m_node.deviceData(2, kNoRefresh, &out)) << "nothing changed";

    // Only the time of the read is new here, and that alone must not cause a message. D101 was
    // null in the birth, so its first value is a change.
    setRead(&m_model, 0, 10, 3);  // read again, same value
    setRead(&m_model, 1, 20, 3);  // first value of D101
    ASSERT_TRUE(m_node.deviceData(3, kNoRefresh, &out));
    EXPECT_EQ(out.topic, QStringLiteral("spBv1.0/plant/DDATA/gw1/plc"));
    Payload data = decoded(out.payload);
    ASSERT_EQ(data.metrics_size(), 1);
    // tck-id-payloads-alias-data-cmd-requirement, tck-id-payloads-metric-datatype-not-req
    EXPECT_FALSE(data.metrics(0).has_name());
    EXPECT_FALSE(data.metrics(0).has_datatype());
    EXPECT_EQ(data.metrics(0).alias(), 2u);
    EXPECT_EQ(data.metrics(0).int_value(), 20u);
    EXPECT_TRUE(data.metrics(0).has_timestamp());
    // NBIRTH took 0 and DBIRTH 1. The calls that returned false in between used no number, or a
    // host would see a gap.
    EXPECT_EQ(data.seq(), 2u);

    // A value gone stale turns null, and is sent again once read well.
    m_model.elements[0].status = ValueStatus::Stale;
    ASSERT_TRUE(m_node.deviceData(4, kNoRefresh, &out));
    data = decoded(out.payload);
    ASSERT_EQ(data.metrics_size(), 1);
    EXPECT_EQ(data.metrics(0).alias(), 1u);
    EXPECT_TRUE(data.metrics(0).is_null());
    // The null has been sent once, so the element counts as unchanged until it is read again.
    EXPECT_FALSE(m_node.deviceData(4, kNoRefresh, &out));
    // The value is the same 10 as before the null, yet it has to be sent, since the host's last
    // word on it is "no value".
    setRead(&m_model, 0, 10, 5);
    ASSERT_TRUE(m_node.deviceData(5, kNoRefresh, &out));
    data = decoded(out.payload);
    ASSERT_EQ(data.metrics_size(), 1);
    EXPECT_FALSE(data.metrics(0).is_null());
    EXPECT_EQ(data.metrics(0).int_value(), 10u);

    // The seq of the message just decoded: 2 for D101, 3 for the null and 4 for the value that
    // came back.
    quint64 expected = 4;
    // More than 256 rounds, so seq passes from 255 to 0 once. Every value differs from the one
    // before, starting with 0 after 10, so each round does give a message. The last has (4 + 300)
    // % 256 = 48.
    for (int i = 0; i < 300; ++i) {
        setRead(&m_model, 0, quint32(i), 4);
        ASSERT_TRUE(m_node.deviceData(4, kNoRefresh, &out));
        expected = (expected + 1) % 256;
        ASSERT_EQ(decoded(out.payload).seq(), expected);
    }
    // The death takes the next number in the same run, 49 here. From then on changes are kept back
    // until the device is born again.
    EXPECT_EQ(decoded(m_node.deviceDeath(5).payload).seq(), (expected + 1) % 256);
    EXPECT_FALSE(m_node.deviceBorn());
    setRead(&m_model, 0, 999, 6);
    EXPECT_FALSE(m_node.deviceData(6, kNoRefresh, &out)) << "DDATA after DDEATH";
    EXPECT_EQ(decoded(m_node.nodeBirth(1, {}, 7).payload).seq(), 0u) << "a rebirth starts seq over";
}

TEST_F(SparkplugNodeTest, NodeDataOnlyForChangedDiagnostics)
{
    // NaN compares unequal even to itself, so a plain comparison of doubleValue would report a
    // change at each call. Two nulls must count as equal whatever value they hold.
    NodeMetric noFigure = counter("Line/Response ms", 0);
    noFigure.type = DataType::Double;
    noFigure.doubleValue = std::nan("");
    noFigure.isNull = true;
    QVector<NodeMetric> diagnostics = {flag("Link/Up", true), counter("Line/Scans", 5), noFigure};
    const Payload birth = decoded(m_node.nodeBirth(0, diagnostics, 1).payload);
    Outgoing out;
    EXPECT_FALSE(m_node.nodeData(diagnostics, 2, &out)) << "a null figure is no change";
    diagnostics[1].unsignedValue = 6;
    ASSERT_TRUE(m_node.nodeData(diagnostics, 3, &out));
    const Payload data = decoded(out.payload);
    ASSERT_EQ(data.metrics_size(), 1);
    // Metric 3 of the birth is "Line/Scans", after bdSeq, the rebirth control and "Link/Up". The
    // data names it by the alias given there.
    EXPECT_EQ(data.metrics(0).alias(), birth.metrics(3).alias());
    EXPECT_FALSE(data.metrics(0).has_name());
    EXPECT_FALSE(data.metrics(0).has_datatype()) << "tck-id-payloads-metric-datatype-not-req";
    EXPECT_EQ(data.metrics(0).long_value(), 6u);
    // The birth had 0 and the call that found nothing used no number.
    EXPECT_EQ(data.seq(), 1u);
}

TEST_F(SparkplugNodeTest, DeathCarriesBdSeqAndNoSeq)
{
    // A static function that needs no node or session, as the will is handed to the broker before
    // any birth. 42 is the bdSeq, which ties the death to the birth with the same number; 9 is the
    // time.
    const Payload death = decoded(Node::deathPayload(42, 9));
    EXPECT_FALSE(death.has_seq());
    ASSERT_EQ(death.metrics_size(), 1);
    EXPECT_EQ(death.metrics(0).name(), "bdSeq");
    EXPECT_EQ(death.metrics(0).datatype(), 4u);
    EXPECT_EQ(death.metrics(0).long_value(), 42u);
}

TEST_F(SparkplugNodeTest, DeviceCommandsAreCheckedMetricByMetric)
{
    // Adds one metric and leaves out the name if it is null, and the alias or datatype if it is 0,
    // so the cases can cover absent fields. The pointer belongs to the payload and is used at once
    // to set the value.
    const auto metric = [](Payload *p, const char *name, quint64 alias, quint32 datatype) {
        Metric *m = p->add_metrics();
        if (name)
            m->set_name(name);
        if (alias)
            m->set_alias(alias);
        if (datatype)
            m->set_datatype(datatype);
        return m;
    };
    const struct
    {
        const char *what;
        std::function<void(Payload *)> fill;
        int element;      // -1: refused
        // The value as a signed number after decoding: quint32(-5) in int_value of an Int32 has to
        // come out as -5.
        qint64 value;
        const char *reason;
    } cases[] = {
        {"by name", [&](Payload *p) { metric(p, "D101", 0, 6)->set_int_value(4660); }, 1, 4660, ""},
        {"by alias", [&](Payload *p) { metric(p, nullptr, 1, 6)->set_int_value(7); }, 0, 7, ""},
        {"long_value", [&](Payload *p) { metric(p, "D100", 0, 0)->set_long_value(65535); }, 0, 65535, ""},
        {"signed in range", [&](Payload *p) { metric(p, "32CV200", 0, 3)->set_int_value(quint32(-5)); }, 3, -5, ""},
        {"read-only", [&](Payload *p) { metric(p, "M5", 0, 11)->set_boolean_value(true); }, -1, 0, "M5 is not writable"},
        {"input", [&](Payload *p) { metric(p, "X17", 0, 11)->set_boolean_value(true); }, -1, 0, "X17 is not writable"},
        {"unknown name", [&](Payload *p) { metric(p, "D999", 0, 6)->set_int_value(1); }, -1, 0, "D999: no such metric"},
        {"unknown alias", [&](Payload *p) { metric(p, nullptr, 77, 6)->set_int_value(1); }, -1, 0, "alias 77: no such"},
        {"no name no alias", [&](Payload *p) { metric(p, nullptr, 0, 6)->set_int_value(1); }, -1, 0, "without name or alias"},
        {"wrong datatype", [&](Payload *p) { metric(p, "D100", 0, 11)->set_boolean_value(true); }, -1, 0, "D100 is UInt16"},
        {"word too big", [&](Payload *p) { metric(p, "D100", 0, 6)->set_int_value(65536); }, -1, 0, "65536 is outside UInt16"},
        {"negative word", [&](Payload *p) { metric(p, "D100", 0, 0)->set_long_value(quint64(-1)); }, -1, 0, "outside UInt16"},
        {"beyond the variable's range", [&](Payload *p) { metric(p, "32CV200", 0, 3)->set_int_value(1001); }, -1, 0,
         "1001 is outside -1000 to 1000"},
        {"name and alias disagree", [&](Payload *p) { metric(p, "D100", 2, 6)->set_int_value(1); }, -1, 0,
         "D100: its name and alias 2 name different metrics"},
        {"name and alias agree", [&](Payload *p) { metric(p, "D100", 1, 6)->set_int_value(1); }, 0, 1, ""},
        {"null", [&](Payload *p) { metric(p, "D100", 0, 6)->set_is_null(true); }, -1, 0, "null value"},
        {"no value", [&](Payload *p) { metric(p, "D100", 0, 6); }, -1, 0, "takes int_value or long_value"},
        {"string for a word", [&](Payload *p) { metric(p, "D100", 0, 0)->set_string_value("5"); }, -1, 0, "takes int_value"},
        {"empty", [&](Payload *) {}, -1, 0, "holds no metric"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // No birth has been sent in this test, so names and aliases must be known from the model
        // alone.
        const CommandResult result = m_node.deviceCommand(command(c.fill));
        if (c.element >= 0) {
            // ASSERT, as the next lines index the list. The same holds for the refusals below.
            ASSERT_EQ(result.writes.size(), 1);
            EXPECT_EQ(result.writes[0].element, c.element);
            EXPECT_EQ(result.writes[0].value, c.value);
            EXPECT_TRUE(result.refusals.isEmpty()) << qPrintable(result.refusals.join(QLatin1Char('\n')));
        } else {
            EXPECT_TRUE(result.writes.isEmpty());
            ASSERT_EQ(result.refusals.size(), 1);
            EXPECT_TRUE(result.refusals[0].contains(QLatin1String(c.reason))) << qPrintable(result.refusals[0]);
        }
    }

    // One bad metric does not stop the good one beside it.
    const CommandResult mixed = m_node.deviceCommand(command([&](Payload *p) {
        // The bad metric comes first, so giving up at the first refusal would lose the write to
        // D100.
        metric(p, "M5", 0, 11)->set_boolean_value(true);
        metric(p, "D100", 0, 6)->set_int_value(3);
    }));
    EXPECT_EQ(mixed.writes.size(), 1);
    EXPECT_EQ(mixed.refusals.size(), 1);
    // Bytes that are no protobuf message count as a single refusal, as there are no metrics to go
    // through.
    EXPECT_EQ(m_node.deviceCommand(QByteArray("\xff\xff\xff garbage", 12)).refusals.size(), 1);

    // A command of many bad metrics costs a bounded list: the first ones and a count.
    const CommandResult flood = m_node.deviceCommand(command([&](Payload *p) {
        for (int i = 0; i < 5000; ++i)
            metric(p, nullptr, 0, 6)->set_int_value(1);
    }));
    // The list holds kMostRefusals entries and one closing line with the number of those left out,
    // however many metrics are sent.
    ASSERT_EQ(flood.refusals.size(), kMostRefusals + 1);
    EXPECT_EQ(flood.refusals.last(), QStringLiteral("%1 more metrics refused, not listed").arg(5000 - kMostRefusals));
}

namespace {

// D100:f32:2 and D104:i32, writable: values in two registers each.
GatewayModel pairModel()
{
    GatewayModel model;
    const struct
    {
        int address;
        ValueType type;
        int elements;
    } configured[] = {{100, ValueType::Float32, 2}, {104, ValueType::Int32, 1}};
    // Three elements result, each two registers wide: 0 at D100, 1 at D102 and 2 at D104.
    for (const auto &c : configured) {
        PublishedVariable published;
        published.variable.reg = findRegister(QStringLiteral("D"));
        published.variable.address = c.address;
        published.variable.elements = c.elements;
        published.variable.type = c.type;
        published.writable = true;
        // The range comes from the type and not from the register, as makeModel() has it: a D
        // register alone holds 16 bits, while these values take 32.
        const ValueRange range = rangeOfType(c.type);
        published.writeMin = range.lowest;
        published.writeMax = range.highest;
        addVariable(&model, published);
    }
    return model;
}

} // namespace

TEST(SparkplugPairs, FloatsAndInt32InTwoRegistersAreOneMetricEachAndNaNIsNeverWritten)
{
    GatewayModel model = pairModel();
    Node node({QStringLiteral("plant"), QStringLiteral("gw1"), QStringLiteral("plc")}, &model);
    // Raw bits as read from the two registers. 0x41AC0000 has exponent 131 - 127 = 4 and fraction
    // 1.34375, and 1.34375 * 16 = 21.5.
    setRead(&model, 0, 0x41AC0000, 1);  // 21.5
    setRead(&model, 1, 0x7FC00000, 1);  // NaN
    setRead(&model, 2, 0xFFFE7960, 1);  // -100000
    node.nodeBirth(0, {}, 1);
    const Payload device = decoded(node.deviceBirth(2).payload);
    ASSERT_EQ(device.metrics_size(), 3);
    EXPECT_EQ(device.metrics(0).name(), "D100");
    EXPECT_EQ(device.metrics(0).datatype(), 9u);
    EXPECT_EQ(device.metrics(0).float_value(), 21.5f);
    EXPECT_EQ(device.metrics(1).name(), "D102");
    // A NaN in the controller is passed on as a float value, not turned into null: it was read
    // well. Only the way back, a command, refuses it.
    EXPECT_TRUE(std::isnan(device.metrics(1).float_value()));
    EXPECT_EQ(device.metrics(2).name(), "D104");
    EXPECT_EQ(device.metrics(2).datatype(), 3u);
    EXPECT_EQ(qint32(device.metrics(2).int_value()), -100000);

    // Builds a command of one named metric. `value` sets whichever field the case needs, even one
    // that does not fit the datatype.
    const auto floatCommand = [](const char *name, quint32 datatype, const std::function<void(Metric *)> &value) {
        return command([&](Payload *p) {
            Metric *m = p->add_metrics();
            m->set_name(name);
            m->set_datatype(datatype);
            value(m);
        });
    };
    const CommandResult good = node.deviceCommand(floatCommand("D102", 9, [](Metric *m) { m->set_float_value(-0.25f); }));
    ASSERT_EQ(good.writes.size(), 1);
    EXPECT_EQ(good.writes[0].element, 1);
    // -0.25 is exact in binary, so the float widened to a double can be compared with ==.
    EXPECT_EQ(good.writes[0].value, -0.25);
    // The values that are not finite are refused for themselves, the next two for their field or
    // datatype, and the last for its range: 3000000000 is above 2147483647.
    const struct
    {
        const char *what;
        QByteArray payload;
        const char *refusal;
    } refused[] = {
        {"NaN", floatCommand("D100", 9, [](Metric *m) { m->set_float_value(std::nanf("")); }),
         "D100: nan is not written: a float takes finite numbers only"},
        {"infinity", floatCommand("D100", 9, [](Metric *m) { m->set_float_value(-HUGE_VALF); }),
         "D100: -inf is not written: a float takes finite numbers only"},
        {"a whole number for a float", floatCommand("D100", 9, [](Metric *m) { m->set_int_value(5); }),
         "D100: a Float metric takes float_value"},
        {"a double", floatCommand("D100", 10, [](Metric *m) { m->set_double_value(1.5); }),
         "D100 is Float, the command says Double (datatype 10)"},
        {"Int32 beyond its range", floatCommand("D104", 3, [](Metric *m) { m->set_long_value(3000000000u); }),
         "D104: 3000000000 is outside Int32 (-2147483648 to 2147483647)"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        const CommandResult result = node.deviceCommand(c.payload);
        EXPECT_TRUE(result.writes.isEmpty());
        // Compares the whole list, so it demands the exact wording and no second refusal.
        EXPECT_EQ(result.refusals, QStringList{QLatin1String(c.refusal)});
    }
}

TEST_F(SparkplugNodeTest, RebirthCommandAndHostState)
{
    const Payload birth = decoded(m_node.nodeBirth(0, {flag("Link/Up", true)}, 1).payload);
    QStringList refusals;
    // Clears the refusals first, so that each check sees only those of its own command.
    const auto rebirth = [&](const std::function<void(Metric *)> &fill) {
        refusals.clear();
        return m_node.nodeCommandAsksRebirth(command([&](Payload *p) { fill(p->add_metrics()); }), &refusals);
    };
    EXPECT_TRUE(rebirth([](Metric *m) { m->set_name("Node Control/Rebirth"), m->set_boolean_value(true); }));
    // The rebirth command has no alias; the node's one alias is a diagnostic's.
    const quint64 diagnosticAlias = birth.metrics(2).alias();
    EXPECT_FALSE(rebirth([&](Metric *m) { m->set_alias(diagnosticAlias), m->set_boolean_value(true); }));
    // value(0) gives an empty string when the list is empty, so a missing refusal fails the check
    // instead of stopping the run.
    EXPECT_TRUE(refusals.value(0).contains(QStringLiteral("alias %1 is not a command").arg(diagnosticAlias)));
    // A rebirth is asked for only by the right name together with a Boolean that is true. The
    // number 1 in the next command is not taken for true and gives one refusal.
    EXPECT_FALSE(rebirth([](Metric *m) { m->set_name("Node Control/Rebirth"), m->set_boolean_value(false); }));
    EXPECT_FALSE(rebirth([](Metric *m) { m->set_name("Node Control/Rebirth"), m->set_int_value(1); }));
    EXPECT_EQ(refusals.size(), 1);
    EXPECT_FALSE(rebirth([](Metric *m) { m->set_name("Node Control/Reboot"), m->set_boolean_value(true); }));
    EXPECT_TRUE(refusals.value(0).contains(QLatin1String("Node Control/Reboot is not a command")));

    bool online = false;
    qint64 timestamp = 0;
    QString error;
    EXPECT_TRUE(Node::parseHostState("{\"online\":true,\"timestamp\":1700000000000}", &online, &timestamp, &error));
    EXPECT_TRUE(online);
    EXPECT_EQ(timestamp, 1700000000000);
    // The return value tells whether the text was understood, not whether the host is there: a
    // host that reports itself offline still gives true.
    EXPECT_TRUE(Node::parseHostState("{\"online\":false,\"timestamp\":5}", &online, &timestamp, &error));
    EXPECT_FALSE(online);
    // Plain text, a string for the Boolean, a missing timestamp and JSON that is no object.
    for (const char *bad : {"ONLINE", "{\"online\":\"yes\",\"timestamp\":5}", "{\"online\":true}", "[true]"})
        EXPECT_FALSE(Node::parseHostState(bad, &online, &timestamp, &error)) << bad;
}

// A device with nothing writable takes no DCMD: one could only be refused.
TEST_F(SparkplugNodeTest, DcmdIsSubscribedOnlyWhereSomethingIsWritable)
{
    GatewaySettings settings;
    settings.sparkplug = {QStringLiteral("plant"), QStringLiteral("gw1"), QStringLiteral("plc")};
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "writable" : "read only");
        // A copy, so that taking away the write permission in one round does not reach the
        // fixture's model.
        GatewayModel model = m_model;
        // In the first round the flags stay as they are, D and 32CV writable; in the second all
        // are cleared.
        for (PublishedVariable &variable : model.variables)
            variable.writable = variable.writable && writable;
        MqttSettings mqtt;
        SparkplugEdge(settings, &model, nullptr).configure(&mqtt);
        // The node's command topic is wanted in both rounds, as a host may ask for a rebirth even
        // where nothing can be written.
        EXPECT_TRUE(mqtt.filters.contains(QStringLiteral("spBv1.0/plant/NCMD/gw1")));
        EXPECT_EQ(mqtt.filters.contains(QStringLiteral("spBv1.0/plant/DCMD/gw1/plc")), writable);
    }
}

// The state file that carries bdSeq from one run to the next on a line.
TEST(SparkplugBdSeqState, EachRunStartsOnePastTheLastWillKept)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The node's name holds a space and a slash. They are escaped as %20 and %2F, so the name
    // stays a single file and does not turn into a folder level.
    const QString path = folder.filePath(QStringLiteral("state/") + BdSeqState::fileName({QStringLiteral("plant"), QStringLiteral("line 1/a"), QString()}));
    EXPECT_TRUE(path.endsWith(QLatin1String("/state/sparkplug-plant-line%201%2Fa.bdseq"))) << qPrintable(path);
    QString warning;
    QString error;
    BdSeqState state;
    ASSERT_TRUE(state.open(path, &warning, &error)) << qPrintable(error);  // its folder made
    EXPECT_EQ(state.first(), 0u) << "a first run";
    EXPECT_TRUE(warning.isEmpty());
    ASSERT_TRUE(state.save(254, &error)) << qPrintable(error);
    EXPECT_EQ(readAll(path), QByteArray("{\"bdSeq\":254}\n"));
    // A second object stands for the next run of the program and knows only what the file says.
    BdSeqState next;
    ASSERT_TRUE(next.open(path, &warning, &error));
    EXPECT_EQ(next.first(), 255u);
    ASSERT_TRUE(next.save(255, &error));
    // The same object is opened again and must take its start from the file. After 255 comes 0, as
    // bdSeq is kept within 0 to 255.
    ASSERT_TRUE(next.open(path, &warning, &error));
    EXPECT_EQ(next.first(), 0u) << "255, then round again";
    EXPECT_TRUE(warning.isEmpty());
    // Saving several times must leave the state file alone in its folder, with nothing from the
    // writing beside it.
    EXPECT_EQ(QDir(folder.filePath(QStringLiteral("state"))).entryList(QDir::Files).size(), 1) << "no new file left behind";
}

TEST(SparkplugBdSeqState, AFileThatHoldsNoBdSeqIsSaidSoAndWrittenAnew)
{
    // An empty file, a bare number, values on either side of 0 to 255, a fraction, a string,
    // another key, JSON cut short and bytes that are no UTF-8.
    const char *const bad[] = {"", "7", "{\"bdSeq\":256}", "{\"bdSeq\":-1}", "{\"bdSeq\":1.5}", "{\"bdSeq\":\"3\"}",
                               "{\"seq\":3}", "{\"bdSeq\":3", "\xff\xfe"};
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("line.bdseq"));
    for (const char *content : bad) {
        SCOPED_TRACE(content);
        // Written anew in each round, because open() has replaced the content of the last one.
        ASSERT_TRUE(writeAll(path, content));
        BdSeqState state;
        QString warning;
        QString error;
        // Content that cannot be used is a warning and not a failure, so the session can still
        // start.
        ASSERT_TRUE(state.open(path, &warning, &error)) << qPrintable(error);
        EXPECT_EQ(state.first(), 0u);
        EXPECT_TRUE(warning.contains(path + QStringLiteral(" is not a bdSeq state file"))) << qPrintable(warning);
        EXPECT_TRUE(warning.contains(QLatin1String("starting at bdSeq 0"))) << qPrintable(warning);
        // save() is not called here: open() itself puts the new starting state in the file.
        EXPECT_EQ(readAll(path), QByteArray("{\"bdSeq\":0}\n"));
    }
}

TEST(SparkplugBdSeqState, AFolderWhereItCannotBeKeptIsAnErrorAndALinkIsReplacedNotFollowed)
{
    QTemporaryDir folder;
    // An ordinary file where a folder is needed makes the path impossible for any user, while a
    // folder without write permission would not stop root.
    const QString blocked = folder.filePath(QStringLiteral("file"));
    ASSERT_TRUE(writeAll(blocked, "not a folder"));
    BdSeqState state;
    QString warning;
    QString error;
    EXPECT_FALSE(state.open(blocked + QStringLiteral("/line.bdseq"), &warning, &error));
    EXPECT_TRUE(error.contains(QLatin1String("for the Sparkplug bdSeq"))) << qPrintable(error);

    // A link planted where the file goes: the file takes its place, and
    // what it pointed at is left alone.
    const QString target = folder.filePath(QStringLiteral("target"));
    ASSERT_TRUE(writeAll(target, "precious"));
    const QString path = folder.filePath(QStringLiteral("line.bdseq"));
    ASSERT_TRUE(QFile::link(target, path));
    // The object whose open() has just failed is used again, so a failure must not keep a later
    // open() from working.
    ASSERT_TRUE(state.open(path, &warning, &error)) << qPrintable(error);
    EXPECT_EQ(readAll(target), QByteArray("precious"));
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(readAll(path), QByteArray("{\"bdSeq\":0}\n"));
}

// A unit and a description travel as the metric's properties in DBIRTH;
// data then follows the variable's deadband and minimum interval, while
// null-ness goes at once and the heartbeat sends what the deadband held.
TEST_F(SparkplugNodeTest, BirthCarriesUnitAndDescriptionAndDataKeepsTheLimits)
{
    // A reference into the model, so the settings take effect there. They belong to the variable
    // and thus hold for both D100 and D101, each compared with its own last value.
    PublishedVariable &words = m_model.variables[0];  // D100:2
    words.unit = QStringLiteral("°C");
    words.description = QStringLiteral("Tank 1 temperature");
    words.limits.deadband = 5;
    words.limits.minIntervalMs = 1000;
    m_model.variables[1].unit = QStringLiteral("on");  // M5: a unit, no description
    setRead(&m_model, 0, 100, 0);
    setRead(&m_model, 1, 200, 0);
    setRead(&m_model, 2, 0, 0);
    m_node.nodeBirth(0, {}, 0);
    const Payload birth = decoded(m_node.deviceBirth(0).payload);
    // Lists the properties as key=value in the order sent. Keys and values are parallel lists in
    // the payload, so one index serves both.
    const auto properties = [&](int index) {
        QStringList list;
        const sparkplug_b::Payload_PropertySet &set = birth.metrics(index).properties();
        for (int i = 0; i < set.keys_size(); ++i) {
            EXPECT_EQ(set.values(i).type(), quint32(DataType::String));
            list << QStringLiteral("%1=%2").arg(QString::fromStdString(set.keys(i)), QString::fromStdString(set.values(i).string_value()));
        }
        return list.join(QLatin1Char(' '));
    };
    EXPECT_EQ(properties(0), QStringLiteral("engUnit=°C description=Tank 1 temperature"));
    EXPECT_EQ(properties(1), QStringLiteral("engUnit=°C description=Tank 1 temperature"));
    // A property that is not set is left out, not sent as an empty text.
    EXPECT_EQ(properties(2), QStringLiteral("engUnit=on"));
    EXPECT_FALSE(birth.metrics(3).has_properties()) << "no unit, no description: no properties";
    NodeMetric timed = counter("Diagnostics/response_ms_avg", 0);
    timed.unit = QStringLiteral("ms");
    const Payload nodeBirth = decoded(m_node.nodeBirth(0, {timed, counter("Diagnostics/requests", 0)}, 0).payload);
    ASSERT_EQ(nodeBirth.metrics_size(), 4);
    ASSERT_EQ(nodeBirth.metrics(2).properties().keys_size(), 1);
    EXPECT_EQ(nodeBirth.metrics(2).properties().keys(0), "engUnit");
    EXPECT_EQ(nodeBirth.metrics(2).properties().values(0).string_value(), "ms");
    EXPECT_FALSE(nodeBirth.metrics(3).has_properties());
    // The node's birth just above began a new session, so the device is born again before any
    // data. Its time 0 is where the first interval below starts.
    m_node.deviceBirth(0);

    // Short enough to be reached by choosing the time passed in, unlike kNoRefresh. No test waits
    // for real time to pass.
    const qint64 refresh = 60000;
    // Gives the aliases sent at `nowMs`, with "null" added for a null, or an empty string when
    // nothing is due. Each message sent becomes the new base for deadband, interval and heartbeat,
    // so the order of the calls below matters.
    const auto sentAliases = [&](qint64 nowMs) {
        Outgoing out;
        QStringList aliases;
        if (m_node.deviceData(nowMs, refresh, &out)) {
            const Payload data = decoded(out.payload);
            EXPECT_FALSE(data.metrics(0).has_properties()) << "properties only in the birth";
            for (const Metric &m : data.metrics())
                aliases << QStringLiteral("%1%2").arg(m.alias()).arg(m.is_null() ? QStringLiteral("null") : QString());
        }
        return aliases.join(QLatin1Char(' '));
    };
    // The birth sent 100, so 104 is 4 away and under the deadband of 5, though the interval of
    // 1000 ms is over.
    setRead(&m_model, 0, 104, 1500);   // within the deadband
    EXPECT_EQ(sentAliases(1500), QString());
    // 105 is exactly 5 away from 100, which is enough. From here on the base is 105, sent at 1600.
    setRead(&m_model, 0, 105, 1600);   // at it, the interval since the birth over
    EXPECT_EQ(sentAliases(1600), QStringLiteral("1"));
    setRead(&m_model, 0, 200, 2000);   // far, but within the interval
    EXPECT_EQ(sentAliases(2000), QString());
    // 999 ms after the last message and so still held; 2600 makes it exactly 1000, and 200 goes
    // out.
    EXPECT_EQ(sentAliases(2599), QString());
    EXPECT_EQ(sentAliases(2600), QStringLiteral("1")) << "the latest value when the interval ends";
    m_model.elements[1].status = ValueStatus::Stale;  // D101: at once, whatever the limits
    EXPECT_EQ(sentAliases(2601), QStringLiteral("2null"));
    // The value is the same 200 as in the birth and comes 99 ms after the null, so deadband and
    // interval would both hold it back if they applied.
    setRead(&m_model, 1, 200, 2700);
    EXPECT_EQ(sentAliases(2700), QStringLiteral("2")) << "a value again at once";
    // Only 1 away from the 200 sent at 2600. The heartbeat counts from that message, so it is due
    // at 62600 and not a millisecond earlier.
    setRead(&m_model, 0, 201, 3000);   // held by the deadband until the heartbeat
    EXPECT_EQ(sentAliases(2600 + refresh - 1), QString());
    EXPECT_EQ(sentAliases(2600 + refresh), QStringLiteral("1"));
    // 201 has been sent by now, so nothing is held back, and the heartbeat does not repeat a value
    // the host already has.
    EXPECT_EQ(sentAliases(2600 + 2 * refresh), QString()) << "unchanged: nothing, even at the heartbeat";
}
