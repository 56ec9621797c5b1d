#ifndef KZM_GATEWAY_GATEWAYMODEL_H
#define KZM_GATEWAY_GATEWAYMODEL_H

#include "gatewaysettings.h"
#include "linkrules.h"
#include "variables.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>
#include <QtCore/QVector>

// What a subscriber is told of an element is its ValueStatus under the host
// core's one rule (judgeElement): "ok", "stale" (the value is the last good
// one, its ts when that was read), "failed" (no value). Nothing is published
// before the first attempt.

// One register of a published variable, on a topic of its own.
struct Element
{
    int variable = 0;        // index in GatewayModel::variables
    int index = 0;           // element index within the variable
    QString address;         // in the register's notation: "D101", "X20"
    QString topic;           // PREFIX/D101, or PREFIX/TOPIC for a configured topic
    QByteArray topicUtf8;    // as published: made once, shared by every message

    bool attempted = false;  // a read has covered it, or the link went down: it is published
    bool haveValue = false;  // a good read has covered it
    quint32 value = 0;       // as the driver carries it (two's complement)
    ValueStatus status = ValueStatus::Failed;
    qint64 readAtMs = 0;     // wall clock of the last good read, or of the first failure

    bool published = false;
    quint32 publishedValue = 0;
    ValueStatus publishedStatus = ValueStatus::Failed;
    qint64 publishedAtMs = 0;  // monotonic, for the heartbeat
};

struct PublishedVariable
{
    Variable variable;
    int intervalMs = 0;
    bool writable = false;
    qint64 writeMin = 0;     // the accepted range of a write (its type: variable.type)
    qint64 writeMax = 0;
    PublishLimits limits;
    QString unit;            // empty: none
    QString description;
    int firstElement = 0;    // index in GatewayModel::elements
    qint64 nextDueMs = 0;    // monotonic
    qint64 lastReadMs = 0;   // how long its latest round took
};

// The read period the staleness rule (staleAfterMs) is measured in: the
// variable's interval and the time its latest round took, or the current
// one so far. A read given up after its retries makes its round long.
qint64 roundPeriodMs(const PublishedVariable &variable, qint64 currentRoundMs);

// The message on an element's value topic,
// {"value":V,"status":"S","reason":"R","ts":"T"}: V the value as a number
// in the variable's type ("-1", "21.5"), null without one (`value` null)
// and for a float that is NaN or an infinity, which JSON has no number
// for; the reason ("nan", "inf" or "-inf") only then. Its keys in that
// order: as documented, and as consumers that read its start rely on
// ("value" first). QJsonDocument writes keys sorted, so this one is
// written here, into one buffer allocated once, since every value
// published is one; its parts are a number or null, a status name, a
// float's name and an ISO time, none of which needs escaping.
QByteArray valuePayload(const PublishedVariable &variable, const quint32 *value, ValueStatus status, const QByteArray &ts);

// The message on PREFIX/ADDR/result: the result, its reason and the value
// written when there are, and ts; written by QJsonDocument, keys sorted.
QByteArray resultPayload(const char *result, const QString &reason, const double *value, const QString &ts);

struct GatewayModel
{
    QVector<PublishedVariable> variables;
    QVector<Element> elements;
    QHash<QString, int> elementByTopic;
    QStringList setFilters;  // PARENT/+/set for every level that holds writable element topics
    // The gateway's own, below PREFIX/gateway: PREFIX/+ holds values only.
    QString statusTopic;       // online, or offline (the will)
    QString linkTopic;         // up or down
    QString diagnosticsTopic;
    QString metadataTopic;     // every value's address, type, unit and description
    QByteArray metadataPayload;
};

// The message on PREFIX/gateway/metadata: by each value's topic, its
// address, its type ("u16", "f32", "bit") and, when given, its unit and
// description. Written by QJsonDocument.
QByteArray metadataPayload(const GatewayModel &model);

// Checks every variable with the driver (address, count, writability) and
// lays out the topics. False with *error naming the variable's origin.
bool buildModel(const DriverApi &api, const GatewaySettings &settings, GatewayModel *model, QString *error);

#endif
