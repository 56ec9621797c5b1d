/*
 * Lets the user choose a port and the line's settings, and shows how the link is doing.
 * connection() and setConnection() carry the settings between the widgets and a PanelConnection. A
 * click on the button only emits a request; the bar itself changes when setBusy(), setConnected(),
 * showLink() or showClosed() is called. Two flags are kept apart: m_connected decides the button's
 * text and whether settings can be edited, m_closed whether the state label holds the closed
 * message, which retranslate() may then write again.
 */
#include "connectionbar.h"

#include "lineoptions.h"
#include "portnames.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

namespace {

// The rates offered at first; setConnection() appends another one when a connection brings it.
const int kBauds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// The caption texts, in the order of the setting widgets.
const char *const kCaptions[] = {
    QT_TRANSLATE_NOOP("ConnectionBar", "Port"),     QT_TRANSLATE_NOOP("ConnectionBar", "Baud"),
    QT_TRANSLATE_NOOP("ConnectionBar", "Data"),     QT_TRANSLATE_NOOP("ConnectionBar", "Parity"),
    QT_TRANSLATE_NOOP("ConnectionBar", "Stop"),     QT_TRANSLATE_NOOP("ConnectionBar", "Retries"),
    QT_TRANSLATE_NOOP("ConnectionBar", "Frame max"), QT_TRANSLATE_NOOP("ConnectionBar", "Poll every"),
    QT_TRANSLATE_NOOP("ConnectionBar", "Timeout"),   QT_TRANSLATE_NOOP("ConnectionBar", "Margin"),
};

// How the bar counts each kind of failed reply.
struct FailureName
{
    FailureKind kind;
    const char *counted;
};

// The texts are only marked for translation here and go through tr() in showLink(), so they follow
// the current language. A kind without a row would not be shown by the bar.
const FailureName kFailureNames[] = {
    {FailureKind::NoReply, QT_TRANSLATE_NOOP("ConnectionBar", "no reply %1")},
    {FailureKind::Nak, QT_TRANSLATE_NOOP("ConnectionBar", "NAK %1")},
    {FailureKind::WrongLength, QT_TRANSLATE_NOOP("ConnectionBar", "wrong length %1")},
    {FailureKind::BadSum, QT_TRANSLATE_NOOP("ConnectionBar", "bad sum %1")},
    {FailureKind::LateReply, QT_TRANSLATE_NOOP("ConnectionBar", "late reply %1")},
};

// One decimal is kept: 12340000 ns gives "12.3".
QString milliseconds(qint64 ns)
{
    return QString::number(double(ns) / 1e6, 'f', 1);
}

QComboBox *choices(const QStringList &items)
{
    QComboBox *box = new QComboBox;
    box->addItems(items);
    return box;
}

// Both ends of the row's range are included. The items are plain decimal numbers, since
// connection() reads them back with toInt().
QStringList numberChoices(const LineOptionRow &row)
{
    QStringList items;
    for (int value = row.lowest; value <= row.highest; ++value)
        items.append(QString::number(value));
    return items;
}

// Makes one item of each character up to the terminating zero, so the option table alone decides
// which letters are offered.
QStringList letterChoices(const LineOptionRow &row)
{
    QStringList items;
    for (const char *letter = row.letters; *letter; ++letter)
        items.append(QString(QLatin1Char(*letter)));
    return items;
}

QSpinBox *spinBox(int lowest, int highest)
{
    QSpinBox *box = new QSpinBox;
    box->setRange(lowest, highest);
    return box;
}

QSpinBox *spinBox(const LineOptionRow &row)
{
    return spinBox(row.lowest, row.highest);
}

// There is no default case, so a compiler can warn when a new state lacks a text; a value outside
// the enumeration gives an empty string.
QString stateText(LinkState state)
{
    switch (state) {
    case LinkState::Unknown:
        return ConnectionBar::tr("waiting for a reply");
    case LinkState::Up:
        return ConnectionBar::tr("link up");
    case LinkState::Retrying:
        return ConnectionBar::tr("retrying");
    case LinkState::Failed:
        return ConnectionBar::tr("link failed");
    }
    return QString();
}

// Unknown leaves the switch and shares the grey at the end with a value outside the enumeration.
const char *stateColour(LinkState state)
{
    switch (state) {
    case LinkState::Up:
        return "#1a7f37";
    case LinkState::Retrying:
        return "#9a6700";
    case LinkState::Failed:
        return "#cf222e";
    case LinkState::Unknown:
        break;
    }
    return "#57606a";
}

} // namespace

ConnectionBar::ConnectionBar(QWidget *parent) : QWidget(parent)
{
    m_port = new QComboBox;
    m_port->setObjectName(QStringLiteral("port"));
    // Editable, so that a pseudo-terminal or any device path can be typed.
    m_port->setEditable(true);
    m_port->setMinimumContentsLength(16);
    // The list must be filled before setConnection() below, which looks the port up in it.
    listPorts();
    QStringList bauds;
    for (int baud : kBauds)
        bauds.append(QString::number(baud));
    m_baud = choices(bauds);
    m_dataBits = choices({QStringLiteral("7"), QStringLiteral("8")});
    m_parity = choices(letterChoices(lineOption(LineOption::Parity)));
    m_stopBits = choices(numberChoices(lineOption(LineOption::StopBits)));
    m_retries = spinBox(lineOption(LineOption::Retries));
    m_maxFrameCount = spinBox(lineOption(LineOption::MaxFrame));
    // The lowest value, 0, is shown as "no pause", a text set in retranslate().
    m_pollInterval = spinBox(0, kLongestIntervalMs);
    m_pollInterval->setObjectName(QStringLiteral("pollInterval"));
    m_timeout = spinBox(lineOption(LineOption::Timeout));
    m_timeout->setObjectName(QStringLiteral("replyTimeout"));
    m_timeoutMargin = spinBox(lineOption(LineOption::TimeoutMargin));
    m_timeoutMargin->setObjectName(QStringLiteral("timeoutMargin"));
    for (QSpinBox *box : {m_pollInterval, m_timeout, m_timeoutMargin}) {
        box->setSingleStep(10);
        box->setAccelerated(true);
    }
    // The table's defaults, as in kzm-host.
    setConnection(PanelConnection());
    m_connect = new QPushButton;
    m_state = new QLabel;
    m_rate = new QLabel;
    m_state->setObjectName(QStringLiteral("linkState"));
    m_rate->setObjectName(QStringLiteral("scanRate"));
    m_counts = new QLabel;
    m_counts->setObjectName(QStringLiteral("failureCounts"));
    // Texts that change with every snapshot must not resize the window.
    m_rate->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_counts->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_state->setMinimumWidth(m_state->fontMetrics().horizontalAdvance(QStringLiteral("waiting for a reply")));

    // The settings on one row, the link's state and rate below them, then
    // the failures by kind.
    QVBoxLayout *rows = new QVBoxLayout(this);
    rows->setContentsMargins(4, 4, 4, 0);
    rows->setSpacing(2);
    // The line's settings first, the loop's (poll, timeouts) on the next
    // row before the link's state: the bar fits a window of 1024 pixels.
    QHBoxLayout *settingsRow = new QHBoxLayout;
    QHBoxLayout *linkRow = new QHBoxLayout;
    // The caption made in round i is later filled from kCaptions[i], so this order and that table
    // must agree.
    const QList<QWidget *> settings = settingWidgets();
    for (int i = 0; i < settings.size(); ++i) {
        QLabel *caption = new QLabel;
        caption->setBuddy(settings[i]);
        m_captions.append(caption);
        // The three settings of the loop go to the lower row, the others to the upper one; the
        // caption follows its widget.
        QHBoxLayout *row = settings[i] == m_pollInterval || settings[i] == m_timeout || settings[i] == m_timeoutMargin
                               ? linkRow
                               : settingsRow;
        row->addWidget(caption);
        row->addWidget(settings[i]);
    }
    settingsRow->addWidget(m_connect);
    settingsRow->addStretch(1);
    linkRow->addSpacing(12);
    linkRow->addWidget(m_state);
    linkRow->addSpacing(12);
    // The stretch factor gives the rate the rest of the row; its ignored size hint would otherwise
    // leave it little room.
    linkRow->addWidget(m_rate, 1);
    // The widgets were made without a parent. Adding the rows to the bar's own layout makes them
    // its children, so they are deleted with it.
    rows->addLayout(settingsRow);
    rows->addLayout(linkRow);
    rows->addWidget(m_counts);
    // m_connected is read at the time of the click, so one connection serves both requests. The
    // flag itself changes in setConnected(), not here.
    connect(m_connect, &QPushButton::clicked, this,
            [this] { emit m_connected ? disconnectRequested() : connectRequested(); });
    // Needs the captions, the button and the port list in place. It also gives the first port item
    // its text, which listPorts() left empty.
    retranslate();
    showClosed(QString());
}

// The one list behind the layout, the captions and the enabling in setConnected(). A new setting
// goes in here and, at the same position, in kCaptions; without its caption retranslate() would
// read past the end of that table.
QList<QWidget *> ConnectionBar::settingWidgets() const
{
    return {m_port, m_baud, m_dataBits, m_parity, m_stopBits, m_retries, m_maxFrameCount, m_pollInterval, m_timeout,
            m_timeoutMargin};
}

// Item 0 is kept for the built-in simulator and carries no data; the ports found follow from index
// 1 with their name as item data. setConnection(), connection() and portOfText() rely on that
// layout.
void ConnectionBar::listPorts()
{
    m_port->clear();
    m_port->addItem(QString());  // the built-in simulator; its text is set by retranslate()
    // Each port with what the system calls it; the name alone is the port.
    for (const SerialPortInfo &port : serialPorts()) {
        // The text shown may hold more than the name, so the name is stored as data for the
        // session to use.
        m_port->addItem(portChoiceText(port), port.name);
        // The name that stays with the adapter, for a file that must find
        // it again after the adapters are plugged in another order.
        if (!port.stablePath.isEmpty())
            m_port->setItemData(m_port->count() - 1, tr("Also reachable as %1, whatever the order adapters are plugged in")
                                                         .arg(port.stablePath),
                                Qt::ToolTipRole);
    }
}

// Looks the port up by its text because typing in an editable box does not move the current index.
// The search starts at 1 to pass over the simulator; text that matches no item, such as a typed
// device path, comes back unchanged.
QString ConnectionBar::portOfText(const QString &text) const
{
    for (int i = 1; i < m_port->count(); ++i) {
        if (m_port->itemText(i) == text)
            return m_port->itemData(i).toString();
    }
    return text;
}

PanelConnection ConnectionBar::connection() const
{
    PanelConnection connection;
    const QString port = m_port->currentText().trimmed();
    // The index alone is not enough: it stays 0 when a path is typed over the simulator's entry,
    // so the text must match as well.
    connection.builtInSimulator = m_port->currentIndex() == 0 && port == m_port->itemText(0);
    SessionSettings &session = connection.session;
    session.line.port = connection.builtInSimulator ? QString() : portOfText(port);
    session.line.baud = m_baud->currentText().toInt();
    session.line.dataBits = m_dataBits->currentText().toInt();
    // at(0) needs a selected letter. The box is not editable, so its text is one of the table's
    // letters.
    session.line.parity = m_parity->currentText().at(0).toLatin1();
    session.line.stopBits = m_stopBits->currentText().toInt();
    session.retryLimit = m_retries->value();
    session.maxFrameCount = m_maxFrameCount->value();
    session.timeoutMs = m_timeout->value();
    session.timeoutMarginMs = m_timeoutMargin->value();
    connection.pollIntervalMs = m_pollInterval->value();
    return connection;
}

void ConnectionBar::setConnection(const PanelConnection &connection)
{
    const SessionSettings &session = connection.session;
    // Searches the item data, not the text shown. Index 0 is the simulator and -1 means not found,
    // so only an index above 0 counts as a listed port; an unlisted one is put in as edit text, as
    // if it had been typed.
    const int listed = m_port->findData(session.line.port);
    if (connection.builtInSimulator)
        m_port->setCurrentIndex(0);
    else if (listed > 0)
        m_port->setCurrentIndex(listed);
    else
        m_port->setEditText(session.line.port);
    // A baud outside the list is added, so that a loaded file is shown as it is.
    if (m_baud->findText(QString::number(session.line.baud)) < 0)
        m_baud->addItem(QString::number(session.line.baud));
    // On a box that is not editable, setCurrentText() selects a matching item and does nothing
    // without one, which is why a missing rate is added first. The data bits below work the same
    // way.
    m_baud->setCurrentText(QString::number(session.line.baud));
    if (m_dataBits->findText(QString::number(session.line.dataBits)) < 0)
        m_dataBits->addItem(QString::number(session.line.dataBits));
    m_dataBits->setCurrentText(QString::number(session.line.dataBits));
    m_parity->setCurrentText(QString(QLatin1Char(session.line.parity)));
    m_stopBits->setCurrentText(QString::number(session.line.stopBits));
    // A spin box holds a value outside its range at the nearest limit, so what connection()
    // returns later can differ from what was set here.
    m_retries->setValue(session.retryLimit);
    m_maxFrameCount->setValue(session.maxFrameCount);
    m_timeout->setValue(session.timeoutMs);
    m_timeoutMargin->setValue(session.timeoutMarginMs);
    m_pollInterval->setValue(connection.pollIntervalMs);
}

// Locks the settings while connected, so that they keep showing what the connection was opened
// with. It does not write the closed message after setBusy() or showLink() has cleared m_closed;
// that takes a call to showClosed().
void ConnectionBar::setConnected(bool connected)
{
    m_connected = connected;
    for (QWidget *widget : settingWidgets())
        widget->setEnabled(!connected);
    // Ends the lock that setBusy() put on the button, whichever way the attempt went.
    m_connect->setEnabled(true);
    retranslate();
}

void ConnectionBar::setBusy(const QString &what)
{
    // Without this a retranslate() while not yet connected would replace the busy text with the
    // old closed message.
    m_closed = false;
    m_connect->setEnabled(false);
    m_state->setText(what);
}

void ConnectionBar::showLink(const LinkSnapshot &snapshot)
{
    m_closed = false;
    m_state->setText(QStringLiteral("<b style='color:%1'>%2</b>")
                         .arg(QLatin1String(stateColour(snapshot.stats.state)), stateText(snapshot.stats.state)));
    const LinkStats &stats = snapshot.stats;
    QStringList rate{tr("%1 scans/s").arg(snapshot.scansPerSecond, 0, 'f', 1),
                     tr("scans %1 of %2 passes").arg(snapshot.scans).arg(snapshot.passes)};
    // Before the first reply there is no minimum, average or maximum to show, so the part is left
    // out.
    if (stats.response.count > 0) {
        rate.append(tr("response min %1 · avg %2 · max %3 ms")
                        .arg(milliseconds(stats.response.minNs), milliseconds(stats.response.averageNs()),
                             milliseconds(stats.response.maxNs)));
    }
    // lossRatio() is a fraction and is shown as a percentage: 0.05 becomes "5.0%".
    rate.append(tr("loss %1%").arg(100.0 * stats.lossRatio(), 0, 'f', 1));
    QStringList counts{tr("retries %1").arg(stats.retries), tr("abandoned %1").arg(stats.abandoned)};
    // Retries and abandoned are listed even at zero; a kind of failure appears once it has
    // happened, which keeps the row short.
    for (const FailureName &name : kFailureNames) {
        if (stats.failuresOf(name.kind) > 0)
            counts.append(tr(name.counted).arg(stats.failuresOf(name.kind)));
    }
    m_rate->setText(rate.join(QStringLiteral("  ·  ")));
    m_counts->setText(counts.join(QStringLiteral("  ·  ")));
}

// Keeps the reason so that retranslate() can build the message again in another language. The rate
// and counts are cleared because they belong to the link that ended. m_connected is left alone;
// setConnected() handles that.
void ConnectionBar::showClosed(const QString &reason)
{
    m_closed = true;
    m_closedReason = reason;
    m_state->setText(reason.isEmpty() ? tr("not connected") : tr("disconnected: %1").arg(reason));
    m_rate->clear();
    m_counts->clear();
}

void ConnectionBar::retranslate()
{
    for (int i = 0; i < m_captions.size(); ++i)
        m_captions[i]->setText(tr(kCaptions[i]));
    // Text and index are read before item 0 is renamed, because the comparison needs its old text,
    // and renaming the current item also rewrites the edit field. A path typed while the index is
    // still 0 would be lost without being put back.
    const QString shown = m_port->currentText();
    const bool builtInShown = m_port->currentIndex() == 0 && shown == m_port->itemText(0);
    m_port->setItemText(0, tr("Built-in simulator"));
    if (builtInShown)
        m_port->setCurrentIndex(0);
    else
        m_port->setEditText(shown);
    m_connect->setText(m_connected ? tr("Disconnect") : tr("Connect"));
    // The state of a live link comes with the next snapshot; that of a
    // closed one would otherwise stay in the language it was set in.
    if (m_closed && !m_connected)
        showClosed(m_closedReason);
    m_port->setToolTip(tr("A serial port, a device path, or the built-in simulated controller"));
    const QString milliseconds = tr(" ms");
    m_pollInterval->setSuffix(milliseconds);
    // A spin box shows this text in place of the number at its lowest value; the timeout's
    // "adaptive" below works the same way.
    m_pollInterval->setSpecialValueText(tr("no pause"));
    m_pollInterval->setToolTip(tr("The pause after each pass over the variables; writes go out at once"));
    m_timeout->setSuffix(milliseconds);
    m_timeout->setSpecialValueText(tr("adaptive"));
    m_timeout->setToolTip(tr("How long to wait for a reply: adaptive follows the controller, "
                             "or a fixed wait in milliseconds"));
    m_timeoutMargin->setSuffix(milliseconds);
    m_timeoutMargin->setToolTip(tr("The least wait beyond a reply's time on the wire; the adaptive timeout "
                                   "never goes below it"));
}
