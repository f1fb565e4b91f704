// Second-generation driver card downloads, field by field (Regulation (EU) 2016/799, Annex IC,
// Appendix 1; version 2: Regulation (EU) 2021/1228), for tests, fuzz seeds and benchmarks.
//
// A Gen2 card download holds the complete first-generation application (card files with
// appendix bytes 0x00 data / 0x01 signature, built by DriverCard of imagebuilder.h) followed by
// the second-generation application (appendix 0x02 data / 0x03 signature, 64-byte ECDSA
// signatures, 204-byte CV certificates). Gen2DriverCard writes both:
//
//   ib::Gen2DriverCard card = ib::sampleGen2DriverCard(3, true); // version 2, 3 days
//   card.vehicles.records[0].vehicleIdentificationNumber = "VF1ABC000D1234567";
//   card.omitSignature.insert(ib::EfVehiclesUsed);               // break the Gen2 part
//   QByteArray image = card.image();
//   QByteArray gen1Only = card.gen1.image(); // the same card read by a first-generation reader
//
// Cyclic files place records (oldest first) from firstSlot on, wrapping at the slot count; the
// newest-record pointer is computed unless overridden; unused slots are all zero. Everything
// lives in namespace imagebuilder.
#pragma once

#include "imagebuilder.h"

namespace imagebuilder {

// Elementary files that only the second-generation application has.
enum Gen2CardFileId : quint16
{
    EfVehicleUnitsUsed = 0x0523,
    EfGnssPlaces = 0x0524,
    EfApplicationIdentificationV2 = 0x0525,
    EfPlacesAuthentication = 0x0526,
    EfGnssPlacesAuthentication = 0x0527,
    EfBorderCrossings = 0x0528,
    EfLoadUnloadOperations = 0x0529,
    EfLoadTypeEntries = 0x0530,
    EfVuConfiguration = 0x0540,
    EfCardSignCertificate = 0xC101,
    EfLinkCertificate = 0xC109,
};

// A 204-byte CV certificate: tag 7F 21, length 81 C8, 200 content bytes (meaningless).
QByteArray cvCertificateBytes(int seed = 0);
// A 64-byte ECDSA signature (meaningless).
QByteArray ecdsaSignatureBytes(int seed = 0);

// GeoCoordinates from degrees and minutes: +-DDMM.M x 10 (north and east positive).
qint32 geoValue(int degrees, double minutes, bool negative = false);

struct GeoCoordinates // 6 bytes: two signed 24-bit values
{
    qint32 latitude = 0;
    qint32 longitude = 0;
    void write(Writer &w) const;
};

struct GnssPlaceRecord // 11 bytes
{
    quint32 timeStamp = 0;
    quint8 gnssAccuracy = 0;
    GeoCoordinates geoCoordinates;
    void write(Writer &w) const;
};

struct GnssPlaceAuthRecord : GnssPlaceRecord // 12 bytes
{
    quint8 authenticationStatus = 0;
    void write(Writer &w) const;
};

struct Gen2CardVehicleRecord : CardVehicleRecord // 48 bytes
{
    QByteArray vehicleIdentificationNumber = "WDB9634031L987654"; // 17 characters
    void write(Writer &w) const;
};

struct Gen2PlaceRecord : PlaceRecord // 21 bytes
{
    GnssPlaceRecord entryGNSSPlaceRecord;
    void write(Writer &w) const;
};

struct CardVehicleUnitRecord // 10 bytes
{
    quint32 timeStamp = 0;
    quint8 manufacturerCode = 0x21;
    quint8 deviceID = 0x01;
    QByteArray vuSoftwareVersion = QByteArray("4126"); // VuSoftwareVersion, IA5String(SIZE(4))
    void write(Writer &w) const;
};

struct GnssAccumulatedDrivingRecord // 18 bytes
{
    quint32 timeStamp = 0;
    GnssPlaceRecord gnssPlaceRecord;
    quint32 vehicleOdometerValue = 0;
    void write(Writer &w) const;
};

struct AuthStatusRecord // PlaceAuthStatusRecord / GNSSAuthStatusADRecord, 5 bytes
{
    quint32 time = 0;
    quint8 authenticationStatus = 0;
    void write(Writer &w) const;
};

struct CardBorderCrossingRecord // 17 bytes
{
    quint8 countryLeft = 0;
    quint8 countryEntered = 0;
    GnssPlaceAuthRecord gnssPlaceAuthRecord;
    quint32 vehicleOdometerValue = 0;
    void write(Writer &w) const;
};

struct CardLoadUnloadRecord // 20 bytes
{
    quint32 timeStamp = 0;
    quint8 operationType = 1; // 1 load, 2 unload, 3 simultaneous
    GnssPlaceAuthRecord gnssPlaceAuthRecord;
    quint32 vehicleOdometerValue = 0;
    void write(Writer &w) const;
};

struct CardLoadTypeEntryRecord // 5 bytes
{
    quint32 timeStamp = 0;
    quint8 loadTypeEntered = 1; // 0 not defined, 1 goods, 2 passengers
    void write(Writer &w) const;
};

// A cyclic file: 2-byte newest-record pointer, then noOfSlots records of recordSize bytes
// (+ extraBytes filled with 0xEE after each record: a record longer than the known layout).
template <typename Record> struct CyclicFile
{
    QList<Record> records;
    int firstSlot = 0;
    int pointerOverride = -1;
    QByteArray encode(int noOfSlots, int recordSize, int extraBytes = 0) const
    {
        const int stride = recordSize + extraBytes;
        QByteArray ring(stride * qMax(noOfSlots, 0), '\0');
        int newest = 0;
        if (noOfSlots > 0) {
            int slot = ((firstSlot % noOfSlots) + noOfSlots) % noOfSlots;
            for (const Record &r : records) {
                Writer w;
                r.write(w);
                w.fill(extraBytes, char(0xEE));
                ring.replace(slot * stride, stride, w.data().left(stride));
                slot = (slot + 1) % noOfSlots;
            }
            newest = (slot + noOfSlots - 1) % noOfSlots;
        }
        Writer out;
        out.word(quint32(pointerOverride >= 0 ? pointerOverride : newest)).bytes(ring);
        return out.data();
    }
};

struct Gen2ApplicationIdentification // EF Application_Identification of DF Tachograph_G2, 17 bytes
{
    quint8 typeOfTachographCardId = 1;
    quint16 cardStructureVersion = 0x0100;
    quint8 noOfEventsPerType = 12;
    quint8 noOfFaultsPerType = 24;
    quint16 activityStructureLength = 13776;
    quint16 noOfCardVehicleRecords = 200;
    quint16 noOfCardPlaceRecords = 112;
    quint16 noOfGNSSADRecords = 336;
    quint16 noOfSpecificConditionRecords = 112;
    quint16 noOfCardVehicleUnitRecords = 200;
    QByteArray encode() const;
};

struct ApplicationIdentificationV2 // EF Application_Identification_V2, 10 bytes
{
    quint16 lengthOfFollowingData = 8;
    quint16 noOfBorderCrossingRecords = 1100;
    quint16 noOfLoadUnloadRecords = 1624;
    quint16 noOfLoadTypeEntryRecords = 336;
    quint16 vuConfigurationLengthRange = 256;
    QByteArray encode() const;
};

// A second-generation driver card and its download image.
struct Gen2DriverCard
{
    DriverCard gen1 = sampleDriverCard(1); // the first-generation application
    bool includeGen1 = true;               // false: a download of the Gen2 application alone
    bool version2 = false;                 // write the version 2 files

    CardIccIdentification icc; // also written as appendix 0x02 copies
    CardChipIdentification ic;
    QByteArray cardSignCertificate = cvCertificateBytes(1);
    QByteArray caCertificate = cvCertificateBytes(2);
    QByteArray linkCertificate = QByteArray(204, '\0'); // unused
    Gen2ApplicationIdentification application;
    CardIdentification identification;
    quint32 lastCardDownload = 0;
    CardDrivingLicenceInformation drivingLicence;
    QList<CardEventFaultRecord> events; // slots from the start, padded to 11 * noOfEventsPerType
    QList<CardEventFaultRecord> faults; // padded to 2 * noOfFaultsPerType
    CardDriverActivity activity;
    CyclicFile<Gen2CardVehicleRecord> vehicles;
    CyclicFile<Gen2PlaceRecord> places;
    CardCurrentUse currentUsage;
    CardControlActivityDataRecord controlActivity;
    CyclicFile<SpecificConditionRecord> specificConditions;
    CyclicFile<CardVehicleUnitRecord> vehicleUnits;
    CyclicFile<GnssAccumulatedDrivingRecord> gnssPlaces;
    // Version 2.
    ApplicationIdentificationV2 applicationV2;
    CyclicFile<AuthStatusRecord> placesAuthentication;
    CyclicFile<AuthStatusRecord> gnssPlacesAuthentication;
    CyclicFile<CardBorderCrossingRecord> borderCrossings;
    CyclicFile<CardLoadUnloadRecord> loadUnloadOperations;
    CyclicFile<CardLoadTypeEntryRecord> loadTypeEntries;
    QByteArray vuConfiguration; // padded with zero to vuConfigurationLengthRange

    // --- knobs for image() (Gen2 part only)
    int extraRecordBytes = 0;     // every record of the events, faults and cyclic files longer by this
    bool leadingVuHeader = false; // 76 06 in front (a card downloaded through a vehicle unit)
    QSet<quint16> omitFiles;      // neither data nor signature
    QSet<quint16> omitSignature;  // data part only
    QMap<quint16, QByteArray> dataOverride;

    // The Gen2 application's files in the order a card reader reads them.
    QList<CardEf> elementaryFiles() const;
    QByteArray efData(quint16 fileId) const;
    // The Gen2 part of the download (appendix 0x02 / 0x03 blocks).
    QByteArray gen2Part() const;
    // [76 06] + the Gen1 part (gen1.image(), unless includeGen1 is false: then only the Gen1
    // EF ICC and EF IC) + the Gen2 part.
    QByteArray image() const;
};

// A small Gen2 card: `days` days from 2024-03-01 in both applications (the same facts), events
// of several groups (among them Gen2-only types), GNSS places with west longitudes, 3 vehicle
// units; with version2 also border crossings, load/unload operations, load types and their
// authentication files.
Gen2DriverCard sampleGen2DriverCard(int days = 3, bool version2 = false);
// Small buffers, every Gen2 file present and every cyclic file wrapped: for every-prefix tests
// and fuzz seeds.
Gen2DriverCard compactGen2DriverCard(bool version2 = false);
// A card shaped like a real one after years of use: a full Gen1 part (84 vehicles, 6 event
// groups, the 13776-byte activity buffer filled and wrapped) and a Gen2 part with 200 vehicles
// (wrapped, the newest open), 11 event groups, full and wrapped GNSS buffers (336 accumulated
// driving places, 112 places), 200 vehicle units, specific conditions; with version2 border
// crossings, load/unload operations and load types, wrapped. Both parts hold the same facts
// where both can.
Gen2DriverCard realGen2DriverCard(bool version2 = false);

} // namespace imagebuilder
