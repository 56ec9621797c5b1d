#ifndef KZM_PANEL_CONNECTIONBAR_H
#define KZM_PANEL_CONNECTIONBAR_H

#include "linkworker.h"

#include <QtWidgets/QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

// The line's settings, the connect button, and the link's state and scan
// rate, always in view.
class ConnectionBar : public QWidget
{
    Q_OBJECT
public:
    explicit ConnectionBar(QWidget *parent = nullptr);

    PanelConnection connection() const;
    void setConnection(const PanelConnection &connection);
    // While connected the settings are locked and the button disconnects.
    void setConnected(bool connected);
    void setBusy(const QString &what);
    void showLink(const LinkSnapshot &snapshot);
    void showClosed(const QString &reason);
    void retranslate();

    QPushButton *connectButton() const { return m_connect; }
    QComboBox *portBox() const { return m_port; }

signals:
    void connectRequested();
    void disconnectRequested();

private:
    void listPorts();
    // The port a picked entry stands for ("COM5  USB Serial Port (COM5)" is
    // COM5); typed text is taken as it is.
    QString portOfText(const QString &text) const;
    QList<QWidget *> settingWidgets() const;

    QComboBox *m_port;
    QComboBox *m_baud;
    QComboBox *m_dataBits;
    QComboBox *m_parity;
    QComboBox *m_stopBits;
    QSpinBox *m_retries;
    QSpinBox *m_maxFrameCount;
    QSpinBox *m_pollInterval;
    QSpinBox *m_timeout;
    QSpinBox *m_timeoutMargin;
    QPushButton *m_connect;
    QLabel *m_state;
    QLabel *m_rate;
    QLabel *m_counts;
    QList<QLabel *> m_captions;
    bool m_connected = false;
    bool m_closed = false;
    QString m_closedReason;
};

#endif
