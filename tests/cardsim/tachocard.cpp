#include "tachocard.h"

namespace cardsim {

namespace {

constexpr quint16 swOk = 0x9000;
constexpr quint16 swWrongLength = 0x6700;
constexpr quint16 swSecurityNotSatisfied = 0x6982;
constexpr quint16 swConditionsNotSatisfied = 0x6985;
constexpr quint16 swNoCurrentEf = 0x6986;
constexpr quint16 swFileNotFound = 0x6A82;
constexpr quint16 swWrongP1P2 = 0x6A86;
constexpr quint16 swWrongOffset = 0x6B00;
constexpr quint16 swInsNotSupported = 0x6D00;
constexpr quint16 swClaNotSupported = 0x6E00;

const QByteArray tachographAid = QByteArray::fromHex("FF544143484F");
const QByteArray tachographG2Aid = QByteArray::fromHex("FF534D524454");

QByteArray status(quint16 sw, const QByteArray &data = QByteArray())
{
    QByteArray r = data;
    r.append(char(sw >> 8));
    r.append(char(sw & 0xFF));
    return r;
}

} // namespace

imagebuilder::DriverCard makeCard(CardMode mode)
{
    using namespace imagebuilder;
    DriverCard card = sampleDriverCard(3);
    card.lastCardDownload = timeReal(2024, 2, 20, 8, 30);
    switch (mode) {
    case CardMode::Driver:
        break;
    case CardMode::Workshop:
        card.cardType = 2;
        card.identification.cardNumber = "D000000000000201";
        break;
    case CardMode::NoDrivingLicence:
        card.omitFiles.insert(EfDrivingLicenceInfo);
        break;
    case CardMode::AlternativeCertificates:
        card.cardCertificateId = EfCardCertificateAlt;
        card.caCertificateId = EfCaCertificateAlt;
        break;
    case CardMode::ShortEventsData:
        card.application.noOfEventsPerType = 6;
        break;
    case CardMode::Exact126Multiple:
        card.application.noOfCardVehicleRecords = 4;
        while (card.vehicles.records.size() > 4)
            card.vehicles.records.removeFirst();
        break;
    case CardMode::EmptyDriver:
        card.vehicles.records.clear();
        card.lastCardDownload = 0;
        break;
    case CardMode::Activity9000:
        card.application.activityStructureLength = 9000 - 4;
        break;
    case CardMode::Activity12492:
        card.application.activityStructureLength = 12492 - 4;
        break;
    case CardMode::NoCardDownload:
        card.omitFiles.insert(EfCardDownload);
        break;
    case CardMode::FullSize:
        card = fullSizeDriverCard();
        card.lastCardDownload = timeReal(2024, 2, 20, 8, 30);
        break;
    }
    return card;
}

TachoCard::TachoCard(const imagebuilder::DriverCard &card, Protocol protocol) : m_protocol(protocol)
{
    for (const imagebuilder::CardEf &ef : card.elementaryFiles()) {
        if (card.omitFiles.contains(ef.fileId))
            continue;
        Ef f;
        f.data = ef.data;
        f.signature = card.signatureFor(ef.fileId);
        m_files.insert(key(dfOf(ef.fileId), ef.fileId), f);
    }
}

TachoCard::Df TachoCard::dfOf(quint16 fileId)
{
    return fileId == imagebuilder::EfIcc || fileId == imagebuilder::EfIc ? MasterFile : Gen1;
}

void TachoCard::addGen2Application(const QList<imagebuilder::CardEf> &files, const testpki::EcKey &key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hasGen2 = true;
    m_key = std::make_unique<testpki::EcKey>(key);
    for (const imagebuilder::CardEf &ef : files) {
        Ef f;
        f.data = ef.data;
        m_files.insert(TachoCard::key(Gen2, ef.fileId), f);
    }
}

bool TachoCard::hasGen2Application() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hasGen2;
}

QByteArray TachoCard::atr() const
{
    QByteArray historical("TACHO", 5);
    QByteArray atr;
    atr.append(char(0x3B));
    if (m_protocol == Protocol::T0) {
        atr.append(char(0x00 | historical.size())); // no interface bytes: T=0
        atr.append(historical);
        return atr;
    }
    atr.append(char(0x80 | historical.size())); // TD1 follows
    atr.append(char(0x01));                     // TD1: T=1, nothing more
    atr.append(historical);
    char check = 0;
    for (int i = 1; i < atr.size(); ++i)
        check ^= atr[i];
    atr.append(check);
    return atr;
}

void TachoCard::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_df = MasterFile;
    m_selected = -1;
    m_hashed = -1;
}

QByteArray TachoCard::process(const QByteArray &apdu)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_commands.append(apdu);
    QByteArray response = processLocked(apdu);
    if (m_filter)
        response = m_filter(apdu, response);
    if (apdu.size() >= 4 && quint8(apdu[0]) == 0x00 && quint8(apdu[1]) == 0xB0) {
        Read read;
        read.fileId = m_selected;
        read.gen2 = m_df == Gen2;
        read.offset = quint32(quint8(apdu[2])) << 8 | quint8(apdu[3]);
        read.length = apdu.size() > 4 ? (quint8(apdu[4]) == 0 ? 256 : quint8(apdu[4])) : 256;
        read.statusWord =
            response.size() < 2
                ? 0xFFFF
                : quint16(quint8(response[response.size() - 2]) << 8 | quint8(response[response.size() - 1]));
        m_reads.append(read);
    }
    return response;
}

void TachoCard::setExactSignatureLength(bool exact)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_exactSignatureLength = exact;
}

void TachoCard::setMaxReadLength(int length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_maxReadLength = length;
}

void TachoCard::setAnswerFilter(AnswerFilter filter)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_filter = std::move(filter);
}

QByteArray TachoCard::processLocked(const QByteArray &apdu)
{
    if (apdu.size() < 4)
        return status(swWrongLength);
    const quint8 cla = quint8(apdu[0]);
    const quint8 ins = quint8(apdu[1]);
    const quint8 p1 = quint8(apdu[2]);
    const quint8 p2 = quint8(apdu[3]);
    // Case 1 (header only), case 2 (Le), case 3 (Lc data), case 4 (Lc data Le).
    QByteArray data;
    int le = -1;
    if (apdu.size() == 5) {
        le = quint8(apdu[4]) == 0 ? 256 : quint8(apdu[4]);
    } else if (apdu.size() > 5) {
        const int lc = quint8(apdu[4]);
        if (apdu.size() != 5 + lc && apdu.size() != 6 + lc)
            return status(swWrongLength);
        data = apdu.mid(5, lc);
        if (apdu.size() == 6 + lc)
            le = quint8(apdu[5 + lc]) == 0 ? 256 : quint8(apdu[5 + lc]);
    }

    if (cla == 0x80 && ins == 0x2A && p1 == 0x90 && p2 == 0x00) { // PERFORM HASH OF FILE
        const Ef *ef = currentEf();
        if (ef == nullptr)
            return status(swNoCurrentEf);
        m_hashed = m_selected;
        m_hashedData = ef->data;
        return status(swOk);
    }
    if (cla != 0x00)
        return status(swClaNotSupported);
    switch (ins) {
    case 0xA4:
        if (p2 != 0x0C)
            return status(swWrongP1P2);
        return select(p1, data);
    case 0xB0:
        if (p1 & 0x80)
            return status(swWrongP1P2); // no short file identifiers on this card
        if (m_maxReadLength > 0 && (le < 0 ? 256 : le) > m_maxReadLength)
            return status(swWrongLength);
        return readBinary(quint32(p1) << 8 | p2, le < 0 ? 256 : le);
    case 0xD6:
        if (p1 & 0x80)
            return status(swWrongP1P2);
        return updateBinary(quint32(p1) << 8 | p2, data);
    case 0x2A:
        if (p1 == 0x9E && p2 == 0x9A) { // PSO: COMPUTE DIGITAL SIGNATURE
            if (m_hashed < 0 || !m_files.contains(key(m_df, quint16(m_hashed))))
                return status(swConditionsNotSatisfied);
            if (m_df == Gen2) {
                const QByteArray signature = m_key->sign(m_hashedData);
                if ((le != 256 || m_exactSignatureLength) && le != signature.size())
                    return status(quint16(0x6C00 | signature.size()));
                m_hashed = -1;
                return status(swOk, signature);
            }
            const QByteArray signature = m_files.value(key(m_df, quint16(m_hashed))).signature;
            m_hashed = -1;
            return status(swOk, signature);
        }
        return status(swWrongP1P2);
    default:
        return status(swInsNotSupported);
    }
}

QByteArray TachoCard::select(quint8 p1, const QByteArray &data)
{
    if (p1 == 0x04) {
        if (data != tachographAid && !(m_hasGen2 && data == tachographG2Aid))
            return status(swFileNotFound);
        m_df = data == tachographAid ? Gen1 : Gen2;
        m_selected = -1;
        m_hashed = -1;
        return status(swOk);
    }
    if (p1 == 0x00 && data == QByteArray::fromHex("3F00")) {
        m_df = MasterFile;
        m_selected = -1;
        m_hashed = -1;
        return status(swOk);
    }
    if (p1 != 0x02 || data.size() != 2)
        return status(swWrongP1P2);
    const quint16 fid = quint16(quint8(data[0]) << 8 | quint8(data[1]));
    // EF under the current DF only.
    if (!m_files.contains(key(m_df, fid)))
        return status(swFileNotFound);
    m_selected = fid;
    m_hashed = -1;
    return status(swOk);
}

TachoCard::Ef *TachoCard::currentEf()
{
    if (m_selected < 0)
        return nullptr;
    auto it = m_files.find(key(m_df, quint16(m_selected)));
    return it == m_files.end() ? nullptr : &it.value();
}

QByteArray TachoCard::readBinary(quint32 offset, int length)
{
    const Ef *ef = currentEf();
    if (ef == nullptr)
        return status(swNoCurrentEf);
    const quint32 size = quint32(ef->data.size());
    if (offset > size)
        return status(swWrongOffset);
    if (offset + quint32(length) > size)
        return status(swWrongLength);
    return status(swOk, ef->data.mid(qsizetype(offset), length));
}

QByteArray TachoCard::updateBinary(quint32 offset, const QByteArray &data)
{
    Ef *ef = currentEf();
    if (ef == nullptr)
        return status(swNoCurrentEf);
    if (m_selected != imagebuilder::EfCardDownload && m_selected != imagebuilder::EfWorkshopCardDownload)
        return status(swSecurityNotSatisfied);
    const quint32 size = quint32(ef->data.size());
    if (offset > size)
        return status(swWrongOffset);
    if (offset + quint32(data.size()) > size)
        return status(swWrongLength);
    ef->data.replace(qsizetype(offset), data.size(), data);
    return status(swOk);
}

QByteArray TachoCard::file(quint16 fileId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_files.value(key(dfOf(fileId), fileId)).data;
}

bool TachoCard::hasFile(quint16 fileId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_files.contains(key(dfOf(fileId), fileId));
}

void TachoCard::setFile(quint16 fileId, const QByteArray &content)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Ef &ef = m_files[key(dfOf(fileId), fileId)];
    ef.data = content;
    if (ef.signature.isEmpty())
        ef.signature = imagebuilder::signatureBytes(fileId);
}

void TachoCard::removeFile(quint16 fileId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files.remove(key(dfOf(fileId), fileId));
    if (m_selected == fileId && m_df == dfOf(fileId))
        m_selected = -1;
}

QByteArray TachoCard::gen2File(quint16 fileId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_files.value(key(Gen2, fileId)).data;
}

void TachoCard::setGen2File(quint16 fileId, const QByteArray &content)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files[key(Gen2, fileId)].data = content;
}

void TachoCard::removeGen2File(quint16 fileId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files.remove(key(Gen2, fileId));
    if (m_selected == fileId && m_df == Gen2)
        m_selected = -1;
}

int TachoCard::commandCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_commands.size());
}

QList<QByteArray> TachoCard::commands() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands;
}

QList<TachoCard::Read> TachoCard::reads() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reads;
}

int TachoCard::readAnswers(quint16 statusWord) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const Read &r : m_reads)
        n += r.statusWord == statusWord;
    return n;
}

} // namespace cardsim
