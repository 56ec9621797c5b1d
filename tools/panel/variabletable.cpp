/*
 * A table model with one row per element of each variable, showing the values of link snapshots,
 * their age and the state of writes. m_entries holds the variables with their readings, and
 * m_lines maps a row to an entry and an element, so it is rebuilt whenever entries come or go.
 * Changes to the list raise m_generation, and showSnapshot() accepts only readings of that same
 * generation, which keeps them from landing on the wrong variable. An edit leaves through
 * writeRequested() with an id, by which setWriteState() finds its row again.
 */
#include "variabletable.h"

#include "values.h"

#include <QtCore/QTimer>
#include <QtGui/QBrush>
#include <QtGui/QColor>

#include <algorithm>

namespace {

// Period of the repaint that lets the shown ages grow after markLinkLost(), when no snapshot
// triggers one.
constexpr int kAgeTickMs = 500;

} // namespace

VariableTable::VariableTable(const DriverApi &api, QObject *parent)
    : QAbstractTableModel(parent), m_api(api), m_ageTicks(new QTimer(this))
{
    // Started at once so that elapsed() has a meaning before the first snapshot. The age timer
    // stays stopped until the link is lost.
    m_sinceSnapshot.start();
    m_ageTicks->setInterval(kAgeTickMs);
    connect(m_ageTicks, &QTimer::timeout, this, &VariableTable::valuesChanged);
}

void VariableTable::setNumberFormat(NumberFormat format)
{
    // Only the text depends on the format; the raw values stay and need no new read.
    m_format = format;
    valuesChanged();
}

void VariableTable::setWordOrder(WordOrder order)
{
    if (order == m_wordOrder)
        return;
    m_wordOrder = order;
    for (Entry &entry : m_entries) {
        entry.variable.wordOrder = order;
        // A value of two registers was put together in the old order, so it is dropped until a
        // snapshot in the new order arrives. Values of one register are unaffected and stay.
        if (entry.variable.registersPerElement() == 2) {
            entry.values.clear();
            entry.fresh.clear();
            entry.statuses.clear();
            entry.reasons.clear();
            entry.ageMs = -1;
        }
    }
    if (!m_lines.isEmpty())
        emit dataChanged(index(0, 0), index(m_lines.size() - 1, ColumnCount - 1));
    // The new generation also turns away a snapshot still on its way that was read in the old
    // order.
    changed();
}

bool VariableTable::isWordPair(int row) const
{
    return row >= 0 && row < m_lines.size() && m_entries[m_lines[row].entry].variable.registersPerElement() == 2;
}

bool VariableTable::addVariable(const Variable &variable)
{
    // Only the same text counts as a duplicate; variables that overlap under different texts may
    // stand side by side.
    for (const Entry &entry : m_entries) {
        if (entry.variable.text == variable.text)
            return false;
    }
    // The last row is inclusive: four elements added to three rows announce rows 3 to 6. It needs
    // at least one element.
    beginInsertRows(QModelIndex(), m_lines.size(), m_lines.size() + variable.elements - 1);
    Entry entry;
    entry.variable = variable;
    // The table's word order replaces the one the variable came with.
    entry.variable.wordOrder = m_wordOrder;
    // data() and setWriteState() index the writes without a range check, so there must be one per
    // element from the start. The reading lists may stay empty, as they are read through value().
    entry.writes.resize(variable.elements);
    m_entries.append(entry);
    rebuildLines();
    endInsertRows();
    changed();
    return true;
}

void VariableTable::removeVariables(const QVector<int> &rows)
{
    // A row stands for its whole variable: picking one row of D0:4 removes all four.
    QVector<int> entries;
    for (int row : rows) {
        if (row >= 0 && row < m_lines.size())
            entries.append(m_lines[row].entry);
    }
    // Several rows can name the same entry, and removing it twice would take a neighbour along.
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    if (entries.isEmpty())
        return;
    beginResetModel();
    // From the back, so that the indices still to be removed stay right.
    for (int i = entries.size() - 1; i >= 0; --i)
        m_entries.remove(entries[i]);
    rebuildLines();
    endResetModel();
    changed();
}

void VariableTable::clear()
{
    beginResetModel();
    m_entries.clear();
    rebuildLines();
    endResetModel();
    changed();
}

void VariableTable::rebuildLines()
{
    // Must run between the begin and end calls of a model change, since rowCount() follows
    // m_lines. A variable of two elements and then a single one give the lines (0,0), (0,1) and
    // (1,0).
    m_lines.clear();
    for (int e = 0; e < m_entries.size(); ++e) {
        for (int element = 0; element < m_entries[e].variable.elements; ++element)
            m_lines.append(Line{e, element});
    }
}

QVector<Variable> VariableTable::variables() const
{
    QVector<Variable> list;
    for (const Entry &entry : m_entries)
        list.append(entry.variable);
    return list;
}

QStringList VariableTable::texts() const
{
    QStringList list;
    for (const Entry &entry : m_entries)
        list.append(entry.variable.text);
    return list;
}

void VariableTable::changed()
{
    // Raised before the signal, so that its receivers already meet the new generation.
    ++m_generation;
    emit listChanged();
}

void VariableTable::valuesChanged()
{
    // An empty table has no last row to name. The write column is left out because writes announce
    // their own changes.
    if (!m_lines.isEmpty())
        emit dataChanged(index(0, ValueColumn), index(m_lines.size() - 1, AgeColumn));
}

void VariableTable::showSnapshot(const LinkSnapshot &snapshot)
{
    // A snapshot of an earlier list is dropped whole. The size test also guards the indexing of
    // the readings below.
    if (snapshot.generation != m_generation || snapshot.readings.size() != m_entries.size())
        return;
    // The snapshot itself brings a repaint, so the timer is not needed while the link delivers.
    m_ageTicks->stop();
    // The ages in the snapshot count from now; ageMs() adds the time that passes after it.
    m_sinceSnapshot.restart();
    m_lagMs = snapshot.lagMs;
    m_passes = snapshot.passes;
    for (int i = 0; i < m_entries.size(); ++i) {
        m_entries[i].values = snapshot.readings[i].values;
        m_entries[i].fresh = snapshot.readings[i].fresh;
        m_entries[i].statuses = snapshot.readings[i].statuses;
        m_entries[i].reasons = snapshot.readings[i].reasons;
        m_entries[i].ageMs = snapshot.readings[i].ageMs;
    }
    valuesChanged();
}

void VariableTable::setWriteState(int writeId, WriteState state)
{
    for (int row = 0; row < m_lines.size(); ++row) {
        // A row remembers only its latest write, so a late answer to an earlier one matches
        // nothing and leaves the newer state alone.
        ElementWrite &write = m_entries[m_lines[row].entry].writes[m_lines[row].element];
        if (write.id == writeId) {
            write.state = state;
            emit dataChanged(index(row, WriteColumn), index(row, WriteColumn));
        }
    }
}

void VariableTable::forgetValues()
{
    // Unlike markLinkLost(), this drops the values and ages too. With no age left there is nothing
    // to count up. The list, its generation and the write states stay.
    m_ageTicks->stop();
    for (Entry &entry : m_entries) {
        entry.ageMs = -1;
        entry.values.clear();
        entry.fresh.clear();
        entry.statuses.clear();
        entry.reasons.clear();
    }
    valuesChanged();
}

void VariableTable::markLinkLost(const QString &reason)
{
    for (Entry &entry : m_entries) {
        // fill() with a size also stretches the list, so an entry that never had a reading gets a
        // full one too.
        entry.fresh.fill(false, entry.variable.elements);
        // A value read before stands, no longer current.
        for (ValueStatus &status : entry.statuses) {
            // Other statuses stand, so a read that had failed is not turned into a stale value.
            if (status == ValueStatus::Ok)
                status = ValueStatus::Stale;
        }
        QStringList reasons;
        for (int e = 0; e < entry.variable.elements; ++e)
            reasons.append(reason);
        entry.reasons = reasons;
    }
    // m_sinceSnapshot is not restarted, so the ages go on from the last snapshot and the timer
    // makes them visible.
    m_ageTicks->start();
    valuesChanged();
}

QVector<ElementRecord> VariableTable::records() const
{
    QVector<ElementRecord> records;
    for (const Line &line : m_lines) {
        const Entry &entry = m_entries[line.entry];
        // Without a snapshot the statuses are empty and the row is recorded as failed, with the
        // raw value 0. That holds after markLinkLost() too, which fills in reasons but adds no
        // statuses.
        const bool judged = line.element < entry.statuses.size();
        records.append({entry.variable.elementAddress(line.element), shownType(line), rawValue(line),
                        judged ? entry.statuses[line.element] : ValueStatus::Failed,
                        judged ? entry.reasons.value(line.element) : QStringLiteral("never read")});
    }
    return records;
}

VariableTable::WriteState VariableTable::writeState(int row) const
{
    // There is no range check here; the row must exist.
    const Line &line = m_lines[row];
    return m_entries[line.entry].writes[line.element].state;
}

qint64 VariableTable::ageMs(const Entry &entry) const
{
    // An age of 200 ms in the snapshot and 500 ms since give 700. The mark for never read, -1, is
    // passed on and does not grow.
    return entry.ageMs < 0 ? -1 : entry.ageMs + m_sinceSnapshot.elapsed();
}

bool VariableTable::isBehind(const Entry &entry) const
{
    // An age equal to the lag is still in time. An entry never read has the age -1, which is not
    // behind a lag of zero or more, so callers test isFresh() as well.
    return ageMs(entry) > m_lagMs;
}

bool VariableTable::isFresh(const Line &line) const
{
    // value() gives false past the end of the list, so a row without a reading is not fresh.
    return m_entries[line.entry].fresh.value(line.element);
}

quint32 VariableTable::rawValue(const Line &line) const
{
    const Entry &entry = m_entries[line.entry];
    // Gives 0 when there is no reading, so a 0 alone does not prove that one was made.
    return entry.values.value(line.element);
}

ValueType VariableTable::shownType(const Line &line) const
{
    return m_entries[line.entry].variable.shownType(m_format == NumberFormat::Signed);
}

QString VariableTable::valueText(const Line &line) const
{
    return formatTypedValue(shownType(line), rawValue(line), m_format == NumberFormat::Hex);
}

QStringList VariableTable::typeChoices(int row) const
{
    if (row < 0 || row >= m_lines.size())
        return {};
    const RegisterName &reg = *m_entries[m_lines[row].entry].variable.reg;
    QStringList choices;
    for (ValueType type : {ValueType::UInt16, ValueType::Int16, ValueType::UInt32, ValueType::Int32, ValueType::Float32}) {
        // The reason for a misfit is not used; the type is just not offered.
        QString unfit;
        if (typeFits(reg.element, QLatin1String(reg.name), type, &unfit))
            choices.append(QLatin1String(typeName(type)));
    }
    return choices;
}

// The variable again from its first address, as many values of the new
// type: the driver judges the registers they take.
bool VariableTable::changeType(int row, const QString &typeText)
{
    const int e = m_lines[row].entry;
    const Variable &old = m_entries[e].variable;
    // Choosing the type already in use still counts as a change when it had not been written out,
    // because the new text then names it.
    if (typeText == QLatin1String(typeName(old.type)) && old.typeWritten)
        return false;
    // D0 with four elements and the type i32 becomes "D0:i32:4"; a single element gets no count.
    const QString count = old.elements > 1 ? QStringLiteral(":%1").arg(old.elements) : QString();
    const QString text = addressText(*old.reg, old.address) + QLatin1Char(':') + typeText + count;
    Variable variable;
    QString error;
    // The table is untouched until both the parser and the duplicate test have passed, so a
    // refused type leaves the row as it was.
    if (!parseVariable(m_api, text, m_language, &variable, &error, old.wordOrder)) {
        emit writeRejected(error);
        return false;
    }
    for (const Entry &entry : m_entries) {
        if (entry.variable.text == variable.text) {
            emit writeRejected(tr("%1 is in the table already").arg(variable.text));
            return false;
        }
    }
    beginResetModel();
    Entry &entry = m_entries[e];
    // A fresh entry sheds the old type's values, ages and write states. The reference old points
    // into this same entry and must not be used from here on.
    entry = Entry();
    entry.variable = variable;
    entry.writes.resize(variable.elements);
    rebuildLines();
    endResetModel();
    changed();
    return true;
}

QString VariableTable::rowAddress(int row) const
{
    if (row < 0 || row >= m_lines.size())
        return QString();
    return m_entries[m_lines[row].entry].variable.elementAddress(m_lines[row].element);
}

int VariableTable::rowOf(const QString &address) const
{
    // Where variables overlap, as D0:4 and D2 do, the first matching row wins.
    for (int row = 0; row < m_lines.size(); ++row) {
        if (rowAddress(row) == address)
            return row;
    }
    return -1;
}

bool VariableTable::value(int row, double *value) const
{
    // Refuses a row that does not exist, is not fresh or has fallen behind, and then leaves the
    // output untouched.
    if (row < 0 || row >= m_lines.size() || !isFresh(m_lines[row]) || isBehind(m_entries[m_lines[row].entry]))
        return false;
    // Through the text, so that the trend shows what the table shows.
    const Line &line = m_lines[row];
    // Infinities and NaN have no place on a scale, so they count as no value.
    if (!isFiniteValue(shownType(line), rawValue(line)))
        return false;
    *value = formatTypedValue(shownType(line), rawValue(line), false).toDouble();
    return true;
}

ElementKind VariableTable::elementOf(int row) const
{
    return m_entries[m_lines[row].entry].variable.reg->element;
}

bool VariableTable::rawValue(int row, quint32 *raw) const
{
    // The same conditions as in value(), but the bits are handed over as read, without regard to
    // type or number format.
    if (row < 0 || row >= m_lines.size() || !isFresh(m_lines[row]) || isBehind(m_entries[m_lines[row].entry]))
        return false;
    *raw = rawValue(m_lines[row]);
    return true;
}

int VariableTable::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, so a valid parent gets 0.
    return parent.isValid() ? 0 : m_lines.size();
}

int VariableTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant VariableTable::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_lines.size())
        return QVariant();
    const Line &line = m_lines[index.row()];
    const Entry &entry = m_entries[line.entry];
    // Only a value whose last read was good is shown: the image holds zeros
    // before the first reply and the old value after an abandoned read.
    const bool read = isFresh(line);
    const WriteState writeState = entry.writes[line.element].state;
    // The editor opens empty on a row that is not fresh, so an old value is not offered for
    // writing back. setData() compares with this same text.
    if (role == Qt::EditRole && index.column() == ValueColumn)
        return read ? valueText(line) : QString();
    // The editor gets the variable's own type, while the cell displays the type as the number view
    // shows it.
    if (role == Qt::EditRole && index.column() == TypeColumn)
        return QLatin1String(typeName(entry.variable.type));
    if (role == Qt::ToolTipRole && index.column() == TypeColumn && entry.variable.registersPerElement() == 2) {
        const QString first = entry.variable.elementAddress(line.element);
        // Each element takes two registers: element 3 of a 32-bit variable at D100 has D107 as its
        // second.
        const QString second = addressText(*entry.variable.reg, entry.variable.address + 2 * line.element + 1);
        return m_wordOrder == WordOrder::LowFirst ? tr("%1 and %2, low word first").arg(first, second)
                                                  : tr("%1 and %2, high word first").arg(first, second);
    }
    if (role == Qt::ForegroundRole && (index.column() == ValueColumn || index.column() == AgeColumn)
        && (!read || isBehind(entry)))
        return QBrush(Qt::gray);
    // Why a value is not shown as live.
    if (role == Qt::ToolTipRole && (index.column() == ValueColumn || index.column() == AgeColumn)
        && !entry.reasons.value(line.element).isEmpty())
        return entry.reasons.value(line.element);
    // The rows of a variable of several registers say which one they belong to.
    if (role == Qt::ToolTipRole && index.column() == AddressColumn && entry.variable.elements > 1)
        return tr("%1, value %2 of %3").arg(entry.variable.text).arg(line.element + 1).arg(entry.variable.elements);
    if (role == Qt::BackgroundRole && index.column() == WriteColumn) {
        switch (writeState) {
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
        return entry.variable.elementAddress(line.element);
    case TypeColumn:
        return QLatin1String(typeName(shownType(line)));
    case ValueColumn:
        return read ? valueText(line) : QStringLiteral("--");
    case AgeColumn:
        // The age appears only when the value is late or not fresh, 2500 ms as "2.5 s"; a live
        // value leaves the cell blank.
        if (entry.ageMs >= 0)
            return isBehind(entry) || !read ? tr("%1 s").arg(double(ageMs(entry)) / 1000.0, 0, 'f', 1) : QString();
        // Before the first pass over the registers the cell stays blank, as nothing can be said
        // yet.
        return m_passes > 0 && !read ? tr("never read") : QString();
    case WriteColumn:
        switch (writeState) {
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
    case TypeColumn:
        return tr("Type");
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
    if (!index.isValid())
        return flags;
    const Variable &variable = m_entries[m_lines[index.row()].entry].variable;
    // Bits have no other type to choose, and the value can be edited only where the register is
    // writable.
    if ((index.column() == ValueColumn && variable.reg->writable)
        || (index.column() == TypeColumn && variable.reg->element != ElementKind::Bit)) {
        flags |= Qt::ItemIsEditable;
    }
    return flags;
}

bool VariableTable::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid())
        return false;
    if (index.column() == TypeColumn)
        return changeType(index.row(), value.toString());
    if (index.column() != ValueColumn)
        return false;
    const QString text = value.toString().trimmed();
    // An edit left as it was opened (a click elsewhere ends it) writes nothing.
    if (text == data(index, Qt::EditRole).toString())
        return false;
    // The write's state is shown on this row alone, so it writes this
    // register alone (the host's "D10=1,2,3" would run on into the next).
    if (text.contains(QLatin1Char(','))) {
        emit writeRejected(tr("%1: one value for one register; each register has its own row").arg(rowAddress(index.row())));
        return false;
    }
    // The row's value in the row's type: both words of a 32-bit one.
    const Variable &variable = m_entries[m_lines[index.row()].entry].variable;
    // A type is named only if the variable's text had one, as in "D0:i32=5"; otherwise the bare
    // address goes to the parser.
    const QString target = rowAddress(index.row())
                           + (variable.typeWritten ? QLatin1Char(':') + QLatin1String(typeName(variable.type)) : QString());
    WriteItem item;
    QString error;
    // On a refusal the row keeps the state of its previous write and no id is used up.
    if (!parseWrite(m_api, target + QLatin1Char('=') + text, m_language, &item, &error, variable.wordOrder)) {
        emit writeRejected(error);
        return false;
    }
    const Line &line = m_lines[index.row()];
    ElementWrite &write = m_entries[line.entry].writes[line.element];
    // The new id cuts the row off from its previous write. Id and pending state must be in place
    // before writeRequested(), since a receiver may answer at once through setWriteState().
    write.id = m_nextWriteId++;
    write.state = WriteState::Pending;
    emit dataChanged(index.siblingAtColumn(WriteColumn), index.siblingAtColumn(WriteColumn));
    emit writeRequested(write.id, item);
    // The value cell is not changed here; it follows when a snapshot brings what was read back.
    return true;
}

void VariableTable::retranslate()
{
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    // Cells hold translated words too, such as "pending" and "never read", so the whole table is
    // repainted along with the header.
    if (!m_lines.isEmpty())
        emit dataChanged(index(0, 0), index(m_lines.size() - 1, ColumnCount - 1));
}
