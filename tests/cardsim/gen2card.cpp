#include "gen2card.h"

namespace ib = imagebuilder;

namespace cardsim {

namespace {

QByteArray word(int value)
{
    QByteArray out;
    out.append(char((value >> 8) & 0xFF));
    out.append(char(value & 0xFF));
    return out;
}

QByteArray dword(quint32 value)
{
    return word(int(value >> 16)) + word(int(value & 0xFFFF));
}

QByteArray three(quint32 value)
{
    QByteArray out;
    out.append(char((value >> 16) & 0xFF));
    out.append(char((value >> 8) & 0xFF));
    out.append(char(value & 0xFF));
    return out;
}

// A GNSS place (GNSSPlaceRecord, 11 bytes): time, accuracy, latitude and
// longitude as signed ±DDMM.M × 10 in 3 bytes each.
QByteArray gnssPlace(quint32 time, int latitude, int longitude)
{
    return dword(time) + QByteArray(1, char(5)) + three(quint32(latitude) & 0xFFFFFF) +
           three(quint32(longitude) & 0xFFFFFF);
}

bool isEmpty(const QByteArray &record)
{
    return record.count('\0') == record.size();
}

// A cyclic file: newest-record pointer (2 bytes) and `count` records, the
// first `records` of them filled.
QByteArray cyclic(int count, const QList<QByteArray> &records, int recordSize)
{
    QByteArray out = word(records.isEmpty() ? 0 : int(records.size()) - 1);
    for (int i = 0; i < count; ++i)
        out.append(i < records.size() ? records[i].leftJustified(recordSize, '\0', true)
                                      : QByteArray(recordSize, '\0'));
    return out;
}

} // namespace

QList<ib::CardEf> gen2Files(const ib::DriverCard &card, const testpki::Gen2Pki &pki, const Gen2Options &options)
{
    const ib::DriverCardApplicationIdentification &app = card.application;
    const quint32 firstDay = ib::timeReal(2024, 3, 1);
    QList<ib::CardEf> files;
    auto add = [&files](quint16 fid, const QByteArray &data, bool signedFile) {
        ib::CardEf ef;
        ef.fileId = fid;
        ef.data = data;
        ef.signedFile = signedFile;
        ef.maxLength = int(data.size());
        files.append(ef);
    };

    // Vehicles used: the first generation's records with a VIN.
    const QByteArray vehicles1 = card.efData(ib::EfVehiclesUsed);
    QByteArray vehicles = vehicles1.left(2);
    for (int i = 0; i < app.noOfCardVehicleRecords; ++i) {
        const QByteArray record = vehicles1.mid(2 + 31 * i, 31);
        vehicles.append(record);
        vehicles.append(isEmpty(record) ? QByteArray(17, '\0')
                                        : QByteArray("WDB9634031L") + QByteArray::number(100000 + i));
    }
    // Places: a 2-byte pointer and each record with its GNSS place.
    const QByteArray places1 = card.efData(ib::EfPlaces);
    QByteArray places = word(quint8(places1.at(0)));
    for (int i = 0; i < app.noOfCardPlaceRecords; ++i) {
        const QByteArray record = places1.mid(1 + 10 * i, 10);
        places.append(record);
        places.append(isEmpty(record) ? QByteArray(11, '\0')
                                      : gnssPlace(ib::timeReal(2024, 3, 1) + 3600u * quint32(i), 5230 + i, -1325 - i));
    }
    QList<QByteArray> vuRecords;
    for (int i = 0; i < qMin(3, options.vehicleUnitRecords); ++i)
        vuRecords.append(dword(firstDay + 86400u * quint32(i)) + QByteArray::fromHex("2A07") + QByteArray("0102"));
    QList<QByteArray> gnssRecords;
    for (int i = 0; i < qMin(5, options.gnssRecords); ++i)
        gnssRecords.append(dword(firstDay + 10800u * quint32(i + 1)) +
                           gnssPlace(firstDay + 10800u * quint32(i + 1), 4807 + 3 * i, 1134 + 2 * i) +
                           three(120000 + 180 * quint32(i)));
    const QByteArray specific1 = card.efData(ib::EfSpecificConditions);

    QByteArray identification;
    identification.append(char(app.typeOfTachographCardId));
    identification.append(word(options.version2 ? 0x0101 : 0x0100));
    identification.append(char(app.noOfEventsPerType));
    identification.append(char(app.noOfFaultsPerType));
    identification.append(word(app.activityStructureLength));
    identification.append(word(app.noOfCardVehicleRecords));
    identification.append(word(app.noOfCardPlaceRecords));
    identification.append(word(options.gnssRecords));
    identification.append(word(int(specific1.size() / 5)));
    identification.append(word(options.vehicleUnitRecords));

    add(0xC101, pki.cardCertificate, false);
    add(0xC108, pki.memberStateCertificate, false);
    add(0xC109, QByteArray(pki.cardCertificate.size(), '\0'), false);
    add(ib::EfApplicationIdentification, identification, true);
    add(ib::EfIdentification, card.efData(ib::EfIdentification), true);
    add(ib::EfCardDownload, card.efData(ib::EfCardDownload), true);
    add(ib::EfEventsData, card.efData(ib::EfEventsData) + QByteArray(5 * app.noOfEventsPerType * 24, '\0'), true);
    add(ib::EfDrivingLicenceInfo, card.efData(ib::EfDrivingLicenceInfo), true);
    add(ib::EfFaultsData, card.efData(ib::EfFaultsData), true);
    add(ib::EfDriverActivityData, card.efData(ib::EfDriverActivityData), true);
    add(ib::EfVehiclesUsed, vehicles, true);
    add(ib::EfPlaces, places, true);
    add(ib::EfCurrentUsage, card.efData(ib::EfCurrentUsage), true);
    add(ib::EfControlActivityData, card.efData(ib::EfControlActivityData), true);
    add(ib::EfSpecificConditions, word(1) + specific1, true);
    add(0x0523, cyclic(options.vehicleUnitRecords, vuRecords, 10), true);
    add(0x0524, cyclic(options.gnssRecords, gnssRecords, 18), true);
    if (options.version2) {
        QList<QByteArray> placeStatus;
        for (int i = 0; i < app.noOfCardPlaceRecords && !isEmpty(places1.mid(1 + 10 * i, 10)); ++i)
            placeStatus.append(places1.mid(1 + 10 * i, 4) + QByteArray(1, char(1)));
        QList<QByteArray> gnssStatus;
        for (const QByteArray &r : gnssRecords)
            gnssStatus.append(r.left(4) + QByteArray(1, char(1)));
        QList<QByteArray> crossings;
        for (int i = 0; i < qMin(2, options.borderCrossingRecords); ++i)
            crossings.append(QByteArray::fromHex(i == 0 ? "0D11" : "110D") +
                             gnssPlace(firstDay + 7200u * quint32(i + 1), 5100 + i, 1430 + i) + QByteArray(1, char(1)) +
                             three(130000 + 50 * quint32(i)));
        QList<QByteArray> loads;
        for (int i = 0; i < qMin(2, options.loadUnloadRecords); ++i)
            loads.append(dword(firstDay + 5400u * quint32(i + 1)) + QByteArray(1, char(i + 1)) +
                         gnssPlace(firstDay + 5400u * quint32(i + 1), 5000 + i, 800 + i) + QByteArray(1, char(1)) +
                         three(125000 + 30 * quint32(i)));
        QList<QByteArray> loadTypes;
        loadTypes.append(dword(firstDay + 600u) + QByteArray(1, char(1)));
        const QByteArray v2 = word(8) + word(options.borderCrossingRecords) + word(options.loadUnloadRecords) +
                              word(options.loadTypeRecords) + word(options.vuConfigurationLength);
        add(0x0525, v2, true);
        add(0x0526, cyclic(app.noOfCardPlaceRecords, placeStatus, 5), true);
        add(0x0527, cyclic(options.gnssRecords, gnssStatus, 5), true);
        add(0x0528, cyclic(options.borderCrossingRecords, crossings, 17), true);
        add(0x0529, cyclic(options.loadUnloadRecords, loads, 20), true);
        add(0x0530, cyclic(options.loadTypeRecords, loadTypes, 5), true);
        QByteArray configuration(options.vuConfigurationLength, '\0');
        for (int i = 0; i < configuration.size(); ++i)
            configuration[i] = char(0x30 + i % 10);
        add(0x0540, configuration, true);
    }
    add(0xC100, pki.cardCertificate, false);
    return files;
}

} // namespace cardsim
