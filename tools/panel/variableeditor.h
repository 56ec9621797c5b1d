#ifndef KZM_PANEL_VARIABLEEDITOR_H
#define KZM_PANEL_VARIABLEEDITOR_H

#include "driverlibrary.h"
#include "variables.h"

#include <QtWidgets/QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// Where variables are typed: the address is checked by the driver as it is
// typed, its message shown beside it, and only a good one can be added,
// alone or as the first of a run.
class VariableEditor : public QWidget
{
    Q_OBJECT
public:
    VariableEditor(const DriverApi &api, QWidget *parent = nullptr);

    void setLanguage(int language);
    // How the driver's copy-limit question is put; yes goes on with the
    // addresses held at the register's highest.
    void setAsker(std::function<bool(const QString &question)> ask) { m_ask = std::move(ask); }
    void retranslate();

    QLineEdit *addressEdit() const { return m_address; }
    QLabel *messageLabel() const { return m_message; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *addRunButton() const { return m_addRun; }
    QSpinBox *copiesBox() const { return m_copies; }
    QSpinBox *stepBox() const { return m_step; }
    QPushButton *removeButton() const { return m_remove; }

signals:
    void variablesAdded(const QVector<Variable> &variables);
    void removeRequested();

private:
    void check();
    void addOne();
    void addRun();

    const DriverApi &m_api;
    int m_language = 1;
    std::function<bool(const QString &)> m_ask;
    QLineEdit *m_address;
    QLabel *m_message;
    QPushButton *m_add;
    QSpinBox *m_copies;
    QSpinBox *m_step;
    QPushButton *m_addRun;
    QPushButton *m_remove;
    QLabel *m_copiesCaption;
    QLabel *m_stepCaption;
};

#endif
