#ifndef KZM_PANEL_VARIABLETABLE_H
#define KZM_PANEL_VARIABLETABLE_H

#include "driverlibrary.h"
#include "linkworker.h"
#include "valuerecords.h"
#include "variables.h"

#include <QtCore/QAbstractTableModel>
#include <QtCore/QElapsedTimer>
#include <QtCore/QVector>

class QTimer;

// The panel's variables with their latest values and the state of the last
// write made to each register, one row per element (a register, or a 32-bit
// value in two): a variable of several takes as many rows, each with its own
// address, type, value and write. Editing a value asks for a write of that
// element; the model only checks the text and says so, the window hands it
// to the link. Editing the type gives the variable another one.
class VariableTable : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { AddressColumn, TypeColumn, ValueColumn, AgeColumn, WriteColumn, ColumnCount };
    enum class WriteState { None, Pending, Acknowledged, Failed };
    // How word and 32-bit values are shown (bits are 0 or 1 in each).
    enum class NumberFormat { Unsigned, Signed, Hex };

    VariableTable(const DriverApi &api, QObject *parent = nullptr);

    // The driver's message language for checking typed values (0 Chinese, 1 English).
    void setLanguage(int language) { m_language = language; }
    void setNumberFormat(NumberFormat format);
    // The order of the two words of every 32-bit value in word registers,
    // for the variables in the table and those added later. Their values
    // are unread again until the link reads them in the new order.
    void setWordOrder(WordOrder order);
    WordOrder wordOrder() const { return m_wordOrder; }
    // Whether the row's value takes two word registers, whose order matters.
    bool isWordPair(int row) const;

    // False when the table holds the variable already.
    bool addVariable(const Variable &variable);
    // Removes the variables that the rows belong to, all of their rows.
    void removeVariables(const QVector<int> &rows);
    void clear();
    QVector<Variable> variables() const;
    QStringList texts() const;
    // Goes up with every change of the list, so that late snapshots of an
    // older list are not shown against the new one.
    quint64 generation() const { return m_generation; }

    void showSnapshot(const LinkSnapshot &snapshot);
    void setWriteState(int writeId, WriteState state);
    // Values and write states go back to "not read yet" (a new connection).
    void forgetValues();
    // The link went away: no value is current any more. Every cell shows
    // "--" at once, its age goes on counting, `reason` on hover.
    void markLinkLost(const QString &reason);

    WriteState writeState(int row) const;
    // Every row's value as the last snapshot judged it, in the type shown,
    // for the log; hexValues() says whether it is shown in hex.
    QVector<ElementRecord> records() const;
    bool hexValues() const { return m_format == NumberFormat::Hex; }
    // Passes over the read list in the last snapshot shown.
    quint64 passes() const { return m_passes; }
    // The register a row shows ("D101" of "D100:4"), and its value in the
    // number format shown, for the trend; false while it has none.
    QString rowAddress(int row) const;
    bool value(int row, double *value) const;
    // The row's register kind and raw value as the controller gave it;
    // false while the value is not a current one (as value()).
    ElementKind elementOf(int row) const;
    bool rawValue(int row, quint32 *raw) const;
    QString displayedValue(int row) const { return data(index(row, ValueColumn), Qt::DisplayRole).toString(); }
    // The first row of the register named as rowAddress gives it; -1 if none.
    int rowOf(const QString &address) const;
    // The types the row's variable may take ("u16", ... "f32"); empty for bits.
    QStringList typeChoices(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

    void retranslate();

signals:
    void listChanged();
    // `writeId` names the write in setWriteState later.
    void writeRequested(int writeId, const WriteItem &item);
    void writeRejected(const QString &message);

private:
    struct ElementWrite
    {
        WriteState state = WriteState::None;
        int id = 0;
    };

    struct Entry
    {
        Variable variable;
        QVector<quint32> values;  // per element, as the image held them
        QVector<bool> fresh;  // per element
        QVector<ValueStatus> statuses;  // per element
        QStringList reasons;  // per element: why it is not ok
        qint64 ageMs = -1;
        QVector<ElementWrite> writes;  // per element
    };

    // A row of the view: an element of an entry.
    struct Line
    {
        int entry;
        int element;
    };

    bool isBehind(const Entry &entry) const;
    // The entry's age now: the snapshot's and the time since it came.
    qint64 ageMs(const Entry &entry) const;
    bool isFresh(const Line &line) const;
    quint32 rawValue(const Line &line) const;
    QString valueText(const Line &line) const;
    ValueType shownType(const Line &line) const;
    bool changeType(int row, const QString &typeText);
    void rebuildLines();
    void changed();
    void valuesChanged();

    const DriverApi &m_api;
    QVector<Entry> m_entries;
    QVector<Line> m_lines;
    quint64 m_generation = 1;
    int m_language = 1;
    NumberFormat m_format = NumberFormat::Unsigned;
    WordOrder m_wordOrder = WordOrder::LowFirst;
    qint64 m_lagMs = 0;
    QElapsedTimer m_sinceSnapshot;
    QTimer *m_ageTicks = nullptr;  // redraws the ages while no snapshot comes
    quint64 m_passes = 0;
    int m_nextWriteId = 1;
};

#endif
