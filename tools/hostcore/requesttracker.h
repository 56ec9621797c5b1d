#ifndef KZM_HOST_REQUESTTRACKER_H
#define KZM_HOST_REQUESTTRACKER_H

#include <tarvello_kzm/records.h>
#include "failurekind.h"

#include <QtCore/QHash>
#include <QtCore/QQueue>
#include <QtCore/QString>
#include <QtCore/QVector>

#include <mutex>

struct Exchange;

// Writes and one-time reads handed to one of the driver's queues
// (AddListWriteVar or AddListOnceReadVar), and what became of them. A job is
// the requests of one host action (one write, one read), each a piece with
// an identity (typeCode, varId) of its own, so that the driver calls back
// for every piece and a given-up piece is never hidden behind a later good
// one. Nothing here waits: the loop's owner steps the loop and hands every
// exchange to record().
//
// Threads: submit() may be called from any thread; record(), takeFinished(),
// abandonAll() and the rest run on the loop's thread, where the driver's
// callback lands.
class RequestTracker
{
public:
    typedef int(KZM_CDECL *Enqueue)(VarInfo *var);

    // Unshifted failure codes from DataCom.
    static constexpr int kTypeCode = 0;
    // Entries the driver's write and one-time read lists hold.
    static constexpr int kDriverListEntries = 1024;
    // Pieces every host tool leaves with the driver at once: few enough that
    // its lists never fill, enough to keep its write and one-time read turns
    // busy. The rest wait in the tracker.
    static constexpr int kMaxInDriver = 64;

    struct PieceOutcome
    {
        int status = 0;  // the callback's: KzmNotifyDone, KzmNotifyAbandoned; 0 while none came
        bool sent = false;  // its request went out at least once
        FailureKind lastFailure = FailureKind::None;  // of its last failed reply
    };

    struct Job
    {
        int id = 0;
        QVector<PieceOutcome> pieces;

        // KzmNotifyDone when every piece was done, else KzmNotifyAbandoned
        // (also for a job ended by abandonAll()).
        int status() const;
    };

    // At most `maxInDriver` pieces are left with the driver at once; the
    // rest wait here and follow as earlier ones complete.
    RequestTracker(Enqueue enqueue, int maxInDriver);

    // Queues the pieces of one job, in order. Returns the job's id (above
    // 0), or 0 with *error set when the driver refused one of its pieces:
    // the job is then forgotten, and pieces of it already queued end
    // unreported.
    int submit(QVector<VarInfo> pieces, QString *error);

    // After every step of the loop: notes which pieces went out and how
    // their replies failed, collects the driver's callbacks, applies the
    // idle rule and hands waiting pieces on. False, with *error set, when
    // the driver refused a waiting piece (that job is forgotten).
    bool record(const Exchange &exchange, QString *error);

    // Jobs whose every piece was called back, since the last call.
    QVector<Job> takeFinished();

    // Two idle turns in a row with pieces outstanding: after one idle turn
    // the driver's turn counters are reset, so a servable queue is served
    // at the next; a second one means it will not serve them.
    bool stalled() const { return m_idleTurns >= kIdleTurnsTolerated; }

    // Ends every unfinished job as it stands (pieces without a callback
    // keep status 0); their late callbacks are ignored.
    QVector<Job> abandonAll();

    // Pieces not yet called back, waiting here or with the driver.
    int unfinishedPieces() const;
    // Pieces with the driver, not yet called back.
    int piecesInDriver() const;
    // The job whose piece carries `varId`; 0 when none (or no longer) does.
    int jobOf(int varId) const;
    // Where an unfinished job's pieces stand; a job with no pieces when it
    // is finished or unknown.
    Job progress(int id) const;

private:
    static constexpr int kIdleTurnsTolerated = 2;

    struct Waiting
    {
        int job = 0;
        int piece = 0;
        VarInfo var;
    };
    struct InDriver
    {
        int job = 0;
        int piece = 0;
    };

    bool handOn(const Waiting &waiting, QString *error);
    bool feed(QString *error);
    void forget(int job);
    void finishIfDone(int job);

    const Enqueue m_enqueue;
    const int m_maxInDriver;
    // Guards everything below. A standard mutex, whose locking ThreadSanitizer
    // sees (QMutex locks inside an uninstrumented Qt).
    mutable std::mutex m_mutex;
    QHash<int, Job> m_jobs;  // unfinished, by id
    QHash<int, int> m_remaining;  // pieces of each unfinished job not yet called back
    QQueue<Waiting> m_waiting;
    QHash<int, InDriver> m_inDriver;  // by varId
    QVector<Job> m_finished;
    int m_idleTurns = 0;
};

#endif
