#pragma once

// The second-generation application DF Tachograph_G2 of an emulated card
// (Annex IC, Appendix 2, and Regulation (EU) 2021/1228 for version 2): its
// elementary files, made from a first-generation builder card so that both
// applications tell the same story, and the test certificates of
// tests/support/testpki.h.
//
// Layouts of the data dictionary (Annex IC, Appendix 1, generation 2):
//   0501 application identification, 17 bytes (record counts of the card)
//   0502 11 event groups of noOfEventsPerType records of 24 bytes
//   0503, 0504, 0507, 0508, 0520, 050E, 0521 as in the first generation
//   0505 pointer (2) + vehicle records of 48 bytes (31 + VIN)
//   0506 pointer (2) + place records of 21 bytes (10 + GNSS place 11)
//   0522 pointer (2) + specific condition records of 5 bytes
//   0523 pointer (2) + vehicle unit records of 10 bytes
//   0524 pointer (2) + GNSS accumulated driving records of 18 bytes
// and for version 2
//   0525 application identification V2, 10 bytes (counts of the files below)
//   0526 / 0527 pointer (2) + authentication status records of 5 bytes
//   0528 pointer (2) + border crossing records of 17 bytes
//   0529 pointer (2) + load/unload records of 20 bytes
//   0530 pointer (2) + load type entry records of 5 bytes
//   0540 VU configurations, as many bytes as 0525 says
// Certificates: C100 (card authentication) and C101 (card signing) carry
// the card key's CV certificate, C108 the member-state CA's, C109 is an
// unused link certificate (zeros).

#include "imagebuilder.h"
#include "testpki.h"

#include <QByteArray>
#include <QList>

namespace cardsim {

struct Gen2Options
{
    bool version2 = false;
    int vehicleUnitRecords = 12;
    int gnssRecords = 24;
    int borderCrossingRecords = 6;
    int loadUnloadRecords = 6;
    int loadTypeRecords = 4;
    int vuConfigurationLength = 24;
};

// The files of DF Tachograph_G2 for `card` (a driver card), in the order a
// card reader downloads them after EF ICC and EF IC: C101, C108, C109, then
// 0501, 0520, 050E, 0502, 0521, 0503, 0504, 0505, 0506, 0507, 0508, 0522,
// 0523, 0524 and for version 2 0525 to 0530 and 0540. signedFile is set
// for the files the card signs; C100 comes last (not downloaded).
QList<imagebuilder::CardEf> gen2Files(const imagebuilder::DriverCard &card, const testpki::Gen2Pki &pki,
                                      const Gen2Options &options = {});

} // namespace cardsim
