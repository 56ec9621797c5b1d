#ifndef KZM_GATEWAY_BDSEQSTATE_H
#define KZM_GATEWAY_BDSEQSTATE_H

#include "sparkplugnode.h"

#include <QtCore/QString>

// The Sparkplug bdSeq of an edge node's latest will, kept in a small file
// so that a restarted gateway goes on from the next one: the will of a
// session that is still half open (a hung process, a machine that rebooted
// within its keep-alive) then never names the new session, and a host does
// not mark the live node dead when it arrives.
//
// The file holds {"bdSeq": N}; it is replaced whole (a new file beside it,
// flushed to the disk, renamed over it), so that a crash leaves the old
// number or the new one, never half of either.
class BdSeqState
{
public:
    // The folder the file goes in by default: systemd's $STATE_DIRECTORY
    // (its first entry), else $XDG_STATE_HOME/kzm-gateway, else
    // ~/.local/state/kzm-gateway.
    static QString defaultFolder();
    // One file per edge node (so per line), named after its group and id:
    // "sparkplug-GROUP-EDGE_NODE.bdseq", any character a file name should
    // not hold written as %XX.
    static QString fileName(const Sparkplug::Identity &identity);

    // Reads the file at `path` and checks that it can be written (the
    // folder made when missing). A missing file is a first run, starting
    // at 0; a file that holds no bdSeq starts at 0 too, with *warning
    // saying so. False with *error when the file cannot be kept there.
    bool open(const QString &path, QString *warning, QString *error);

    const QString &path() const { return m_path; }
    // The bdSeq of the first connection: one more than the last one kept.
    quint64 first() const { return m_first; }

    // Keeps `bdSeq` as the latest will's; false with *error (the file
    // keeps what it held).
    bool save(quint64 bdSeq, QString *error);

private:
    QString m_path;
    quint64 m_first = 0;
    qint64 m_saved = -1;  // the number the file holds, -1 when unknown
};

#endif
