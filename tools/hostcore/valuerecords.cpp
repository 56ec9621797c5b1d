/*
 * Turns a scan's elements into comma-joined text rows that share one UTC time stamp, with typed
 * values formatted by the value module.
 */
#include "valuerecords.h"

#include "values.h"

QString recordTimeText(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QString csvHeader()
{
    return QStringLiteral("time,address,value,status,reason");
}

QStringList csvRows(const ScanRecord &record, bool hex)
{
    const QString time = recordTimeText(record.time);
    QStringList rows;
    for (const ElementRecord &element : record.elements) {
        // A failed element's bits mean nothing, so its field stays empty while the row keeps its
        // five columns.
        const QString value = element.status == ElementRecord::Status::Failed
                                  ? QString()
                                  : formatTypedValue(element.type, element.value, hex);
        rows.append(QStringList{time, element.address, value, QLatin1String(valueStatusName(element.status)), element.reason}
                        .join(QLatin1Char(',')));
    }
    return rows;
}
