#ifndef TARVELLO_KZM_RECORDS_H
#define TARVELLO_KZM_RECORDS_H

// Records shared with the host. The host is a 32-bit process built against
// these exact layouts: every integer is 32 bits and every QString/QByteArray
// member is one pointer-sized implicitly shared handle. The offsets below are
// held by static_asserts on 32-bit builds.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/qglobal.h>

#if defined(_WIN32) && defined(_M_IX86) || defined(__i386__)
#  if defined(_MSC_VER)
#    define KZM_CDECL __cdecl
#  else
#    define KZM_CDECL __attribute__((cdecl))
#  endif
#else
#  define KZM_CDECL
#endif

// One variable of the host: which registers, how many, which data.
struct VarInfo
{
    qint32 typeCode = 0;      // host's kind number; 1..11 shift the failure codes
    qint32 varId = 0;         // host's identifier; with typeCode, the variable's identity
    qint32 writeFlag = 0;
    qint32 comParamA = 0;
    qint32 comParamB = 0;
    qint32 hostSpare1 = 0;
    QString regName;          // one of the twelve register names
    QString auxText;
    qint32 hostSpare2 = 0;
    qint32 address = 0;       // stored register number; first bit for bit registers
    qint32 station = 0;       // never sent on the wire
    qint32 count = 0;         // units to transfer
    qint32 hostSpare3 = 0;
    qint32 hostSpare4 = 0;
    QByteArray value;         // data bytes of a write
};

// One queued request. The host receives a pointer to the head of the queue.
struct ComFrame
{
    QByteArray frame;         // request bytes to send
    qint32 frameLen = 0;      // bytes in frame
    qint32 replyLen = 0;      // expected reply length; -1 accepts any length
    qint32 replyDataStart = 0;
    qint32 replyDataChars = 0;
    VarInfo var;              // the variable the request was built from
    qint32 reserved1 = 0;
    qint32 reserved2 = 0;
    qint32 reserved3 = 0;
};

// The host's settings and counters. Owned by the host; the driver uses
// bytes 0 to 75 and nothing beyond.
struct ComInfo
{
    qint32 hostHead[4];
    qint32 maxFrameCount;     // most units one request may carry
    qint32 hostGap;
    qint32 defaultStation;
    qint32 retryLimit;        // failed replies tolerated before abandoning
    qint32 failCount;         // written by the driver
    qint32 stationFromCaller;
    qint32 resetOnSetA;       // zeroed by SetComInfo
    qint32 repliesNeeded;     // written by the driver
    qint32 repliesDone;       // written by the driver
    qint32 resetOnSetB;       // zeroed by SetComInfo
    qint32 comParamA;
    qint32 comParamB;
    qint32 writeMode;         // 2: SetRegisterData queues writes
    qint32 cycleDone;         // written by the driver and the host
    qint32 notifyTag;         // first argument of every callback
};

// The host's address record handed to ReCreatReadVarList; only text,
// regName, count and address are read.
struct AddrInfo
{
    QString hostName;
    quint8 hostFlags[4] = {0, 0, 0, 0};
    QString hostText;
    QString text;             // copied into VarInfo::auxText
    QString regName;
    qint32 count = 0;         // in the register's count unit
    qint32 hostValue = 0;
    qint32 address = 0;       // stored register number; bit number for bit registers
};

// The host's notification: (notifyTag, typeCode, varId, status).
typedef void (KZM_CDECL *CallBackFuncIntf)(int notifyTag, int typeCode, int varId, int status);

// The status argument of CallBackFuncIntf.
enum KzmNotifyStatus {
    KzmNotifyDone = 1,       // the variable's request ended with a good reply
    KzmNotifyAbandoned = 2,  // it was given up after too many failed replies
};

// What DataCom returns besides the code of an abandoned request.
enum KzmDataComResult {
    KzmResultResend = 0,     // a failed reply: the request stays queued and is sent again
    KzmResultGood = 1,       // a good reply, whatever the typeCode
};

#if defined(__i386__) || defined(_M_IX86)
#include <cstddef>
static_assert(sizeof(VarInfo) == 60, "VarInfo layout");
static_assert(offsetof(VarInfo, typeCode) == 0 && offsetof(VarInfo, varId) == 4
              && offsetof(VarInfo, writeFlag) == 8 && offsetof(VarInfo, comParamA) == 12
              && offsetof(VarInfo, comParamB) == 16 && offsetof(VarInfo, hostSpare1) == 20
              && offsetof(VarInfo, regName) == 24 && offsetof(VarInfo, auxText) == 28
              && offsetof(VarInfo, hostSpare2) == 32 && offsetof(VarInfo, address) == 36
              && offsetof(VarInfo, station) == 40 && offsetof(VarInfo, count) == 44
              && offsetof(VarInfo, hostSpare3) == 48 && offsetof(VarInfo, hostSpare4) == 52
              && offsetof(VarInfo, value) == 56,
              "VarInfo field offsets");
static_assert(sizeof(ComFrame) == 92, "ComFrame layout");
static_assert(offsetof(ComFrame, frame) == 0 && offsetof(ComFrame, frameLen) == 4
              && offsetof(ComFrame, replyLen) == 8 && offsetof(ComFrame, replyDataStart) == 12
              && offsetof(ComFrame, replyDataChars) == 16 && offsetof(ComFrame, var) == 20
              && offsetof(ComFrame, reserved1) == 80 && offsetof(ComFrame, reserved2) == 84
              && offsetof(ComFrame, reserved3) == 88,
              "ComFrame field offsets");
static_assert(offsetof(ComFrame, var) + offsetof(VarInfo, regName) == 44
              && offsetof(ComFrame, var) + offsetof(VarInfo, address) == 56,
              "ComFrame var field offsets");
static_assert(sizeof(ComInfo) == 76, "ComInfo layout");
static_assert(offsetof(ComInfo, hostHead) == 0 && offsetof(ComInfo, maxFrameCount) == 16
              && offsetof(ComInfo, hostGap) == 20 && offsetof(ComInfo, defaultStation) == 24
              && offsetof(ComInfo, retryLimit) == 28 && offsetof(ComInfo, failCount) == 32
              && offsetof(ComInfo, stationFromCaller) == 36 && offsetof(ComInfo, resetOnSetA) == 40
              && offsetof(ComInfo, repliesNeeded) == 44 && offsetof(ComInfo, repliesDone) == 48
              && offsetof(ComInfo, resetOnSetB) == 52 && offsetof(ComInfo, comParamA) == 56
              && offsetof(ComInfo, comParamB) == 60 && offsetof(ComInfo, writeMode) == 64
              && offsetof(ComInfo, cycleDone) == 68 && offsetof(ComInfo, notifyTag) == 72,
              "ComInfo field offsets");
static_assert(sizeof(AddrInfo) == 32, "AddrInfo layout");
static_assert(offsetof(AddrInfo, hostName) == 0 && offsetof(AddrInfo, hostFlags) == 4
              && offsetof(AddrInfo, hostText) == 8 && offsetof(AddrInfo, text) == 12
              && offsetof(AddrInfo, regName) == 16 && offsetof(AddrInfo, count) == 20
              && offsetof(AddrInfo, hostValue) == 24 && offsetof(AddrInfo, address) == 28,
              "AddrInfo field offsets");
static_assert(sizeof(CallBackFuncIntf) == 4, "CallBackFuncIntf is one code pointer");
#endif

#endif
