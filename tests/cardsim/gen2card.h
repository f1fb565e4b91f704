#pragma once

// A second-generation driver card for the emulator: the first-generation
// application and DF Tachograph_G2 of a Gen2DriverCard of the test builder
// (tests/support/gen2cardbuilder.h), with the test certificates of
// tests/support/testpki.h in place of the builder's meaningless ones, so
// that the signatures the emulated card computes verify along the test
// chain root -> member-state CA -> card:
//
//   C101 (card sign certificate) and C100 (card authentication, not part of
//   a download) the card key's CV certificate, C108 the member-state CA's,
//   C109 the builder's unused link certificate.

#include "gen2cardbuilder.h"
#include "tachocard.h"
#include "testpki.h"

#include <memory>

namespace cardsim {

// The card with the test certificates of pki: what the emulator holds and
// a card reader downloads.
imagebuilder::Gen2DriverCard withTestCertificates(imagebuilder::Gen2DriverCard card,
                                                  const testpki::Gen2Pki &pki = testpki::Gen2Pki::shared());

// The emulated card of withTestCertificates(card, pki), signing with pki.card.
// The knobs of the builder card (omitFiles of gen1 included) apply to its files.
std::shared_ptr<TachoCard> makeGen2Card(const imagebuilder::Gen2DriverCard &card,
                                        TachoCard::Protocol protocol = TachoCard::Protocol::T1,
                                        const testpki::Gen2Pki &pki = testpki::Gen2Pki::shared());

} // namespace cardsim
