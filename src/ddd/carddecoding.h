#pragma once

// Readers of driver card elementary files whose layout both card generations
// share (carddecoder.cpp); used by the first- and the second-generation card
// decoders only. Each reads the file's content from the start of r and
// clears the section's absent flag.

#include "bytereader.h"
#include "cardsections.h"

namespace carddecoding {

void decodeIcc(ByteReader &r, CardIccIdentification &icc);
void decodeIc(ByteReader &r, CardChipIdentification &ic);
void decodeIdentification(ByteReader &r, CardIdentification &id, DriverCardHolderIdentification &holder);
void decodeCardDownload(ByteReader &r, CardDownload &d);
void decodeDrivingLicence(ByteReader &r, CardDrivingLicenceInformation &d);
// EF Driver_Activity_Data: the two pointers, then the cyclic buffer of
// structureLength bytes.
void decodeDriverActivity(ByteReader &r, int structureLength, CardDriverActivity &d);
void decodeCurrentUsage(ByteReader &r, CardCurrentUse &c);
void decodeControlActivity(ByteReader &r, CardControlActivityDataRecord &c);

} // namespace carddecoding
