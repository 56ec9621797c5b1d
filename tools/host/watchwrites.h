#ifndef KZM_HOST_WATCHWRITES_H
#define KZM_HOST_WATCHWRITES_H

#include "linkservice.h"
#include "valuetype.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>
#include <QtCore/QVector>

// Writes typed while watching, on the watched line: "D10=5" and Enter (or
// several, "D10=5 M3=1") queues each write as the write command would, and
// the lines under the table show what is being typed and how the latest
// writes ended, beside the values that show their effect.
//
// A write is refused, not queued, while the link is down or its port is
// away: queued then, it would go out whenever the controller came back,
// perhaps much later and unseen.
class WatchWrites
{
public:
    // The results kept on the screen.
    static constexpr int kShownResults = 3;
    // The longest line that can be typed.
    static constexpr int kLongestLine = 200;

    WatchWrites(const DriverApi &api, LinkService *link, int language, WordOrder wordOrder);

    // One key as typed: a printable character is added to the line,
    // Backspace takes one back, Enter writes the line, Ctrl-U clears it;
    // other keys, Escape and the escape sequences of arrows and function
    // keys are ignored. True when the screen has changed.
    bool key(char c);
    // Queues the writes of `text` at once, or shows why not.
    void submit(const QString &text);
    // After each step of the link: the writes that ended since. True when
    // one did, and the screen has changed.
    bool collect();
    // Writes queued and not yet ended.
    bool pending() const { return !m_entryOfJob.isEmpty(); }

    // The newest results, oldest first, then (with `prompt`) the line
    // being typed.
    QStringList lines(bool prompt) const;

private:
    struct Entry
    {
        QString text;    // as typed, or why it is no write
        QString result;  // "writing", "acknowledged", "failed (no reply)", why it was not written; empty for no write
        int serial = 0;
    };
    void addEntry(const QString &text, const QString &result, int job = 0);

    const DriverApi &m_api;
    LinkService *m_link;
    const int m_language;
    const WordOrder m_wordOrder;
    QString m_typed;
    int m_escape = 0;  // 0, or where an escape sequence is: 1 after ESC, 2 inside its parameters
    QVector<Entry> m_entries;
    QHash<int, int> m_entryOfJob;  // job id to the serial of its entry
    int m_nextSerial = 1;
};

#endif
