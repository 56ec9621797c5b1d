#ifndef TARVELLO_KZM_EXPORTS_H
#define TARVELLO_KZM_EXPORTS_H

// The driver's entry points. A host loads the library and resolves these by
// their plain names; every one works on the library's single driver object.
// None of them throws; the driver logs nothing.

#include "records.h"

#include <QtCore/QList>
#include <QtCore/QVector>

#if defined(_WIN32)
#  if defined(TARVELLO_KZM_BUILDING)
#    define KZM_EXPORT __declspec(dllexport)
#  elif defined(TARVELLO_KZM_STATIC)
// The driver's code linked into the program itself, as the tests do.
#    define KZM_EXPORT
#  else
#    define KZM_EXPORT __declspec(dllimport)
#  endif
#else
#  define KZM_EXPORT __attribute__((visibility("default")))
#endif

#if defined(__clang__)
// The editor functions return QString by value: the host is C++ and expects
// exactly that, only with unmangled names.
#  pragma clang diagnostic push
#  pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#elif defined(_MSC_VER)
#  pragma warning(push)
#  pragma warning(disable : 4190)
#endif

extern "C" {

// Keeps the host's settings record for all later calls and zeroes its
// resetOnSetA and resetOnSetB. No lock.
KZM_EXPORT void KZM_CDECL SetComInfo(ComInfo *info);

// Remembers three values that nothing reads. No lock.
KZM_EXPORT void KZM_CDECL FlashLocalRegister(int a, int b, int c);

// Registers the function called when a write or one-time read is done,
// replacing an earlier one; arg is kept and not used. No lock.
KZM_EXPORT void KZM_CDECL RegistCallBackFuncIntf(CallBackFuncIntf fn, int arg);

// Appends a copy of *var to the cyclic read list. Returns the list's length.
// Takes ListMutex.
KZM_EXPORT int KZM_CDECL AddListReadVar(VarInfo *var);

// Appends a copy of *var to the write list unless it already holds 1024
// entries. Returns the list's length (1024 when refused). Takes ListMutex.
KZM_EXPORT int KZM_CDECL AddListWriteVar(VarInfo *var);

// The request to send next, or null when there is nothing to send. The
// pointer stays valid until DataCom disposes of the request. Takes ListMutex
// (and RegisterMutex inside it when a write is built) unless a request is
// already queued.
KZM_EXPORT ComFrame *KZM_CDECL ComCommunication();

// Hands over the reply received for the request last returned by
// ComCommunication (empty when none came). Returns 1 for a good reply, 0 for a
// failed one that will be resent, or the failure code of an abandoned
// request. Takes RegisterMutex while decoding, then ListMutex.
KZM_EXPORT int KZM_CDECL DataCom(QByteArray *reply);

// Copies count units of the named register from the local image into
// *buffer, from its first byte on. Returns 1. Takes RegisterMutex.
KZM_EXPORT int KZM_CDECL GetRegisterData(QString *regName, int start, int station, QByteArray *buffer, int count);

// Writes count units of *value to the named register: into the image only,
// or queued for the controller when ComInfo::writeMode is 2. Returns 1 in
// image mode; in queued mode the write list's length, or 0 when nothing could
// be queued. Takes ListMutex and RegisterMutex, never both at once.
KZM_EXPORT int KZM_CDECL SetRegisterData(QString *regName, int start, int station, QByteArray *value, int count);

// Replaces the cyclic read list by merged block reads of the given
// addresses. Returns the number of blocks. Takes ListMutex.
KZM_EXPORT int KZM_CDECL ReCreatReadVarList(QList<AddrInfo> *addrs);

// Queues a one-time read of *var, cut into pieces and skipping pieces that
// are already waiting; rewrites address, count, station and the spare fields
// of *var. Returns the one-time list's length, or 0 for a negative address.
// Takes ListMutex.
KZM_EXPORT int KZM_CDECL AddListOnceReadVar(VarInfo *var);

// Checks an address typed in the editor; *addrValue receives the converted
// number. Returns the first failure's message in the language (0 Chinese,
// 1 English), or an empty text. No lock.
KZM_EXPORT QString KZM_CDECL CheckAddrCorrect(QString regName, QString addrText, int *addrValue, int count, int language, int addrType);

// Converts an address text to the stored register number; negative on
// failure. No lock.
KZM_EXPORT int KZM_CDECL AddrStringToInt(QString regName, QString addrText);

// Generates the addresses startAddr + step ... startAddr + copies * step, clamped
// to the register's highest address. Returns the copy-limit question when an
// address was clamped, else an empty text. No lock.
KZM_EXPORT QString KZM_CDECL AddrMutilCopy(QString regName, int startAddr, int copies, int step, QList<QString> *addrTexts, QVector<int> *addrValues, int language);

}

#if defined(__clang__)
#  pragma clang diagnostic pop
#elif defined(_MSC_VER)
#  pragma warning(pop)
#endif

#endif
