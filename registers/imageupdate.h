#ifndef TARVELLO_KZM_IMAGEUPDATE_H
#define TARVELLO_KZM_IMAGEUPDATE_H

#include "localregister.h"

#include <tarvello_kzm/records.h>

// Stores a variable's value bytes into its kind's area: count bits, words or
// "32CV" halves from `address` on, by the put rules of the image. The caller
// holds the image's lock.
void StoreVariable(LocalRegister &image, const RegisterKind &kind, const VarInfo &var);

// Copies count units of a kind's area from `start` on into the buffer, by
// the get rules of the image. The caller holds the image's lock.
void ReadImage(const LocalRegister &image, const RegisterKind &kind, int start, int count, QByteArray *buffer);

#endif
