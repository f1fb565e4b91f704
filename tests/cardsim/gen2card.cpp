#include "gen2card.h"

namespace ib = imagebuilder;

namespace cardsim {

ib::Gen2DriverCard withTestCertificates(ib::Gen2DriverCard card, const testpki::Gen2Pki &pki)
{
    card.cardSignCertificate = pki.cardCertificate;
    card.caCertificate = pki.memberStateCertificate;
    return card;
}

std::shared_ptr<TachoCard> makeGen2Card(const ib::Gen2DriverCard &builderCard, TachoCard::Protocol protocol,
                                        const testpki::Gen2Pki &pki)
{
    const ib::Gen2DriverCard card = withTestCertificates(builderCard, pki);
    auto emulated = std::make_shared<TachoCard>(card.gen1, protocol);
    QList<ib::CardEf> files;
    for (ib::CardEf ef : card.elementaryFiles()) {
        // EF ICC and EF IC live in the master file, once.
        if (ef.fileId == ib::EfIcc || ef.fileId == ib::EfIc || card.omitFiles.contains(ef.fileId))
            continue;
        ef.data = card.dataOverride.value(ef.fileId, ef.data);
        files.append(ef);
    }
    ib::CardEf authentication;
    authentication.fileId = ib::EfCardCertificate;
    authentication.data = pki.cardCertificate;
    files.append(authentication);
    emulated->addGen2Application(files, pki.card);
    return emulated;
}

} // namespace cardsim
