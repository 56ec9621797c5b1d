#include "variabletable.h"

#include "values.h"

#include <QtGui/QBrush>
#include <QtGui/QColor>

#include <algorithm>

VariableTable::VariableTable(const DriverApi &api, QObject *parent) : QAbstractTableModel(parent), m_api(api)
{
}

void VariableTable::setHex(bool hex)
{
    m_hex = hex;
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, ValueColumn), index(m_rows.size() - 1, ValueColumn));
}

bool VariableTable::addVariable(const Variable &variable)
{
    for (const Row &row : m_rows) {
        if (row.variable.text == variable.text)
            return false;
    }
    beginInsertRows(QModelIndex(), m_rows.size(), m_rows.size());
    Row row;
    row.variable = variable;
    m_rows.append(row);
    endInsertRows();
    changed();
    return true;
}

void VariableTable::removeVariables(QVector<int> rows)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int i = rows.size() - 1; i >= 0; --i) {
        if (rows[i] < 0 || rows[i] >= m_rows.size())
            continue;
        beginRemoveRows(QModelIndex(), rows[i], rows[i]);
        m_rows.remove(rows[i]);
        endRemoveRows();
    }
    changed();
}

void VariableTable::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
    changed();
}

QVector<Variable> VariableTable::variables() const
{
    QVector<Variable> list;
    for (const Row &row : m_rows)
        list.append(row.variable);
    return list;
}

QStringList VariableTable::texts() const
{
    QStringList list;
    for (const Row &row : m_rows)
        list.append(row.variable.text);
    return list;
}

void VariableTable::changed()
{
    ++m_generation;
    emit listChanged();
}

void VariableTable::showSnapshot(const LinkSnapshot &snapshot)
{
    if (snapshot.generation != m_generation || snapshot.readings.size() != m_rows.size())
        return;
    m_lagMs = snapshot.lagMs;
    m_passes = snapshot.passes;
    for (int i = 0; i < m_rows.size(); ++i) {
        m_rows[i].bytes = snapshot.readings[i].bytes;
        m_rows[i].fresh = snapshot.readings[i].fresh;
        m_rows[i].ageMs = snapshot.readings[i].ageMs;
    }
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, ValueColumn), index(m_rows.size() - 1, AgeColumn));
}

void VariableTable::setWriteState(int writeId, WriteState state)
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].writeId == writeId) {
            m_rows[i].writeState = state;
            emit dataChanged(index(i, WriteColumn), index(i, WriteColumn));
        }
    }
}

void VariableTable::forgetValues()
{
    for (Row &row : m_rows) {
        row.ageMs = -1;
        row.bytes.clear();
        row.fresh.clear();
    }
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, ValueColumn), index(m_rows.size() - 1, AgeColumn));
}

bool VariableTable::isBehind(const Row &row) const
{
    return row.ageMs > m_lagMs;
}

bool VariableTable::anyFresh(const Row &row) const
{
    return row.fresh.contains(true);
}

bool VariableTable::firstValue(int row, double *value) const
{
    if (row < 0 || row >= m_rows.size() || m_rows[row].fresh.value(0) == false || isBehind(m_rows[row]))
        return false;
    *value = decodeValues(m_rows[row].variable.reg->element, m_rows[row].bytes, 1).first();
    return true;
}

QString VariableTable::valuesText(const Row &row) const
{
    // Only a value whose last read was good is shown: the image holds zeros
    // before the first reply and the old value after an abandoned read.
    QStringList parts;
    const ElementKind element = row.variable.reg->element;
    const QVector<quint32> values = decodeValues(element, row.bytes, row.variable.elements);
    for (int e = 0; e < values.size(); ++e)
        parts.append(row.fresh.value(e) ? formatValue(element, values[e], m_hex, false) : QStringLiteral("--"));
    return parts.join(QLatin1Char(','));
}

int VariableTable::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

int VariableTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant VariableTable::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const Row &row = m_rows[index.row()];
    const bool read = anyFresh(row);
    if (role == Qt::EditRole && index.column() == ValueColumn)
        return read ? valuesText(row) : QString();
    if (role == Qt::ForegroundRole && index.column() == ValueColumn && read && isBehind(row))
        return QBrush(Qt::gray);
    if (role == Qt::BackgroundRole && index.column() == WriteColumn) {
        switch (row.writeState) {
        case WriteState::Pending:
            return QBrush(QColor(0xFF, 0xF1, 0xB8));
        case WriteState::Acknowledged:
            return QBrush(QColor(0xCF, 0xF0, 0xCF));
        case WriteState::Failed:
            return QBrush(QColor(0xF8, 0xC8, 0xC8));
        case WriteState::None:
            break;
        }
    }
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (index.column()) {
    case AddressColumn:
        return row.variable.text;
    case ValueColumn:
        return read ? valuesText(row) : QStringLiteral("--");
    case AgeColumn:
        if (row.ageMs >= 0)
            return isBehind(row) ? tr("%1 s").arg(double(row.ageMs) / 1000.0, 0, 'f', 1) : QString();
        return m_passes > 0 ? tr("never read") : QString();
    case WriteColumn:
        switch (row.writeState) {
        case WriteState::Pending:
            return tr("pending");
        case WriteState::Acknowledged:
            return tr("acknowledged");
        case WriteState::Failed:
            return tr("failed");
        case WriteState::None:
            break;
        }
    }
    return QVariant();
}

QVariant VariableTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case AddressColumn:
        return tr("Address");
    case ValueColumn:
        return tr("Value");
    case AgeColumn:
        return tr("Age");
    case WriteColumn:
        return tr("Write");
    }
    return QVariant();
}

Qt::ItemFlags VariableTable::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == ValueColumn && m_rows[index.row()].variable.reg->writable)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool VariableTable::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.column() != ValueColumn)
        return false;
    Row &row = m_rows[index.row()];
    const QString text = value.toString().trimmed();
    // An edit left as it was opened (a click elsewhere ends it) writes nothing.
    if (text == data(index, Qt::EditRole).toString())
        return false;
    WriteItem item;
    QString error;
    if (!parseWrite(m_api, row.variable.text + QLatin1Char('=') + text, m_language, &item, &error)) {
        emit writeRejected(error);
        return false;
    }
    row.writeId = m_nextWriteId++;
    row.writeState = WriteState::Pending;
    emit dataChanged(index.siblingAtColumn(WriteColumn), index.siblingAtColumn(WriteColumn));
    emit writeRequested(row.writeId, item);
    return true;
}

void VariableTable::retranslate()
{
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 0), index(m_rows.size() - 1, ColumnCount - 1));
}
