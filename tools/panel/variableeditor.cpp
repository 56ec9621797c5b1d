/*
 * Takes a typed address, has it checked on each change and hands the resulting variables out
 * through variablesAdded(), keeping no list of its own. check() sets the message and enables both
 * add buttons together. addOne() and addRun() check the text once more to get the variable itself;
 * addRun() also obtains the texts of the copies and puts each through the same check.
 */
#include "variableeditor.h"

#include "addresscheck.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

// Only a reference to the api is kept, so it must outlive the widget. The child widgets get their
// parent when the layout takes them.
VariableEditor::VariableEditor(const DriverApi &api, QWidget *parent)
    : QWidget(parent),
      m_api(api),
      m_address(new QLineEdit),
      m_message(new QLabel),
      m_add(new QPushButton),
      m_copies(new QSpinBox),
      m_step(new QSpinBox),
      m_addRun(new QPushButton),
      m_remove(new QPushButton),
      m_copiesCaption(new QLabel),
      m_stepCaption(new QLabel)
{
    // The default way to ask, until setAsker() replaces it. An answer other than Yes, closing the
    // box included, counts as no.
    m_ask = [this](const QString &question) {
        return QMessageBox::question(this, windowTitle(), question) == QMessageBox::Yes;
    };
    m_message->setObjectName(QStringLiteral("addressMessage"));
    m_message->setStyleSheet(QStringLiteral("color: #cf222e"));
    m_copies->setRange(1, 999);
    m_copies->setValue(4);
    m_step->setRange(1, 999);
    m_step->setValue(1);
    m_copiesCaption->setBuddy(m_copies);
    m_stepCaption->setBuddy(m_step);

    QGridLayout *layout = new QGridLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_address, 0, 0);
    layout->addWidget(m_add, 0, 1);
    layout->addWidget(m_copiesCaption, 0, 2);
    layout->addWidget(m_copies, 0, 3);
    layout->addWidget(m_stepCaption, 0, 4);
    layout->addWidget(m_step, 0, 5);
    layout->addWidget(m_addRun, 0, 6);
    layout->addWidget(m_remove, 0, 7);
    layout->addWidget(m_message, 1, 0, 1, 8);
    layout->setColumnStretch(0, 1);
    // Room for a typed variable with its type and count.
    m_address->setMinimumWidth(m_address->fontMetrics().horizontalAdvance(QStringLiteral("32CV200:i32:100")) + 16);

    connect(m_address, &QLineEdit::textChanged, this, &VariableEditor::check);
    connect(m_address, &QLineEdit::returnPressed, this, &VariableEditor::addOne);
    connect(m_add, &QPushButton::clicked, this, &VariableEditor::addOne);
    connect(m_addRun, &QPushButton::clicked, this, &VariableEditor::addRun);
    connect(m_remove, &QPushButton::clicked, this, &VariableEditor::removeRequested);
    retranslate();
    check();
}

void VariableEditor::setLanguage(int language)
{
    m_language = language;
    // The message on show came in the old language, so it is fetched again.
    check();
}

void VariableEditor::check()
{
    const AddressCheck result = checkAddress(m_api, m_address->text(), m_language);
    m_message->setText(result.message);
    m_add->setEnabled(result.ok);
    m_addRun->setEnabled(result.ok);
}

void VariableEditor::addOne()
{
    const AddressCheck result = checkAddress(m_api, m_address->text(), m_language);
    // Return in the address field arrives here even while the button is disabled.
    if (!result.ok)
        return;
    emit variablesAdded({result.variable});
    // With the text selected, typing the next address replaces this one.
    m_address->selectAll();
}

namespace {

// "X377" of "X377:8": the address a copy starts at.
QString addressOf(const QString &variableText)
{
    return variableText.section(QLatin1Char(':'), 0, 0);
}

} // namespace

void VariableEditor::addRun()
{
    const AddressCheck first = checkAddress(m_api, m_address->text(), m_language);
    if (!first.ok)
        return;
    QString question;
    const QStringList texts = runTexts(m_api, first.variable, m_copies->value(), m_step->value(), m_language, &question);
    // The driver's question, then what each answer does.
    if (!question.isEmpty()) {
        // Without any copies the run is held at the first variable itself.
        const QString held = texts.isEmpty() ? first.variable.text : texts.last();
        if (!m_ask(question + QStringLiteral("\n\n")
                   + tr("Yes: hold at %1, the last address, and add the copies up to it").arg(addressOf(held))
                   + QLatin1Char('\n') + tr("No: add nothing")))
            return;
    }
    // The first variable leads and the copies follow in run order.
    QVector<Variable> variables{first.variable};
    QStringList refused;
    // A refused copy does not stop the run: the others are still added, and each refusal is shown
    // on a line of its own with its reason.
    for (const QString &text : texts) {
        const AddressCheck copy = checkAddress(m_api, text, m_language);
        if (copy.ok)
            variables.append(copy.variable);
        else
            refused.append(text + QStringLiteral(": ") + copy.message);
    }
    // With nothing refused the joined text is empty and clears the label. The next change of the
    // address overwrites it through check().
    m_message->setText(refused.join(QLatin1Char('\n')));
    emit variablesAdded(variables);
}

void VariableEditor::retranslate()
{
    m_address->setPlaceholderText(tr("Address, e.g. D100, D0:4, X17, M0:8, 32CV200"));
    m_add->setText(tr("Add"));
    m_copiesCaption->setText(tr("Copies"));
    m_stepCaption->setText(tr("Step"));
    m_addRun->setText(tr("Add a run"));
    m_remove->setText(tr("Remove selected"));
    check();
}
