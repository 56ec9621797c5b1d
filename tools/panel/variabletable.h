#ifndef KZM_PANEL_VARIABLETABLE_H
#define KZM_PANEL_VARIABLETABLE_H

#include "driverlibrary.h"
#include "linkworker.h"
#include "variables.h"

#include <QtCore/QAbstractTableModel>
#include <QtCore/QVector>

// The panel's variables with their latest values and the state of the last
// write made to each. Editing a value asks for a write; the model only
// checks the text and says so, the window hands it to the link.
class VariableTable : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { AddressColumn, ValueColumn, AgeColumn, WriteColumn, ColumnCount };
    enum class WriteState { None, Pending, Acknowledged, Failed };

    VariableTable(const DriverApi &api, QObject *parent = nullptr);

    // The driver's message language for checking typed values (0 Chinese, 1 English).
    void setLanguage(int language) { m_language = language; }
    void setHex(bool hex);

    // False when the table holds the variable already.
    bool addVariable(const Variable &variable);
    void removeVariables(QVector<int> rows);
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

    WriteState writeState(int row) const { return m_rows[row].writeState; }
    // The first element's value, for the trend; false while it has none.
    bool firstValue(int row, double *value) const;
    QString displayedValue(int row) const { return data(index(row, ValueColumn), Qt::DisplayRole).toString(); }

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
    struct Row
    {
        Variable variable;
        QByteArray bytes;
        QVector<bool> fresh;  // per element
        qint64 ageMs = -1;
        WriteState writeState = WriteState::None;
        int writeId = 0;
    };

    bool isBehind(const Row &row) const;
    bool anyFresh(const Row &row) const;
    QString valuesText(const Row &row) const;
    void changed();

    const DriverApi &m_api;
    QVector<Row> m_rows;
    quint64 m_generation = 1;
    int m_language = 1;
    bool m_hex = false;
    qint64 m_lagMs = 0;
    quint64 m_passes = 0;
    int m_nextWriteId = 1;
};

#endif
