// libFuzzer entry: any byte sequence must decode to a message or a result,
// without reading outside the image, and with lists that match their counts.

#include "downloaddecoder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void checkAt(bool condition, const char *what, int line)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_decode.cpp:%d: check failed: %s\n", line, what);
        std::abort();
    }
}

#define check(condition) checkAt((condition), #condition, __LINE__)

// Second-generation blocks: the signed range lies in the image and is followed
// by the block's signature array.
void checkGen2Vu(const DownloadDecoder &d, const uint8_t *data, size_t size)
{
    for (const VuTransferBlock &b : d.vuBlocks) {
        if (vuTrepGeneration(b.trep) < 2)
            continue;
        check(b.dataOffset >= 2 && b.dataOffset + b.data.size() + 5 + b.signature.size() <= qint64(size));
        check(data[b.dataOffset + b.data.size()] == 0x08);
        qint64 end = b.dataOffset;
        for (const ImageRange &r : b.signedRanges()) {
            check(r.offset >= end && r.length > 0);
            end = r.offset + r.length;
        }
        check(end <= b.dataOffset + b.data.size());
    }
    for (const VuDetailedSpeedBlock &b : d.gen2DetailedSpeed.speedBlocks)
        check(b.speedsPerSecond.size() == 60);
    for (const Gen2VuCalibrationRecord &c : d.gen2TechnicalData.vuCalibrations)
        check(c.sealDataVu.size() <= 5);
}

void checkVu(const DownloadDecoder &d)
{
    check(!d.overview.absent || !d.gen2Overview.absent);
    check(d.overview.companyLocks.size() == d.overview.noOfLocks);
    check(d.overview.controls.size() == d.overview.noOfControls);
    for (const VuActivities &a : d.activities) {
        check(a.vuCardIWData.size() == a.noOfVuCardIWRecords);
        check(a.vuActivityDailyData.size() == a.noOfActivityChanges);
        check(a.vuPlaceDailyWorkPeriodData.size() == a.noOfPlaceRecords);
        check(a.vuSpecificConditionData.size() == a.noOfSpecificConditionRecords);
    }
    check(d.eventsFaults.vuFaults.size() == d.eventsFaults.noOfVuFaults);
    check(d.eventsFaults.vuEvents.size() == d.eventsFaults.noOfVuEvents);
    check(d.detailedSpeed.speedBlocks.size() == d.detailedSpeed.noOfSpeedBlocks);
    for (const VuDetailedSpeedBlock &b : d.detailedSpeed.speedBlocks)
        check(b.speedsPerSecond.size() == 60);
    check(d.technicalData.vuCalibrations.size() == d.technicalData.noOfVuCalibrationRecords);
}

// The second-generation card application: no list longer than its count.
void checkGen2Card(const Gen2DriverCard &g)
{
    check(!g.applicationIdentification.absent);
    const Gen2DriverCardApplicationIdentification &a = g.applicationIdentification;
    check(g.eventsData.size() <= 11 * a.noOfEventsPerType);
    check(g.faultsData.size() <= 2 * a.noOfFaultsPerType);
    check(g.vehiclesUsed.records.size() <= a.noOfCardVehicleRecords);
    check(g.places.records.size() <= a.noOfCardPlaceRecords);
    check(g.specificConditions.records.size() <= a.noOfSpecificConditionRecords);
    check(g.vehicleUnitsUsed.records.size() <= a.noOfCardVehicleUnitRecords);
    check(g.gnssAccumulatedDriving.records.size() <= a.noOfGNSSADRecords);
    check(g.placesAuthentication.records.size() <= a.noOfCardPlaceRecords);
    check(g.gnssPlacesAuthentication.records.size() <= a.noOfGNSSADRecords);
    const DriverCardApplicationIdentificationV2 &v2 = g.applicationIdentificationV2;
    check(g.borderCrossings.records.size() <= v2.noOfBorderCrossingRecords);
    check(g.loadUnloadOperations.records.size() <= v2.noOfLoadUnloadRecords);
    check(g.loadTypeEntries.records.size() <= v2.noOfLoadTypeEntryRecords);
    check(g.version2() || (g.borderCrossings.absent && g.vuConfigurations.absent));
    for (const Gen2CardVehicleRecord &v : g.vehiclesUsed.records)
        check(v.vehicleFirstUse.isValid() && v.vehicleIdentificationNumber.size() <= 17);
    for (const CardVehicleUnitRecord &u : g.vehicleUnitsUsed.records)
        check(u.vuSoftwareVersion.size() == 4);
    check(g.cardIdentification.absent == g.driverCardHolderIdentification.absent);
}

void checkCard(const DownloadDecoder &d)
{
    if (!d.gen2.absent) {
        checkGen2Card(d.gen2);
        // A download of the second-generation application alone.
        if (d.applicationIdentification.absent)
            return;
    }
    check(!d.icc.absent && !d.ic.absent && !d.applicationIdentification.absent);
    check(d.eventsData.size() <= 6 * d.applicationIdentification.noOfEventsPerType);
    check(d.faultsData.size() <= 2 * d.applicationIdentification.noOfFaultsPerType);
    check(d.vehiclesUsed.records.size() <= d.applicationIdentification.noOfCardVehicleRecords);
    check(d.places.records.size() <= d.applicationIdentification.noOfCardPlaceRecords);
    check(d.specificConditions.size() <= 56);
    check(d.cardIdentification.absent == d.driverCardHolderIdentification.absent);
    if (!d.cardIdentification.absent)
        check(d.cardIdentification.cardNumber.cardNumber.size() == 16 &&
              d.cardIdentification.cardNumber.driverIdentification().size() == 14);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    DownloadDecoder decoder;
    int kinds = -1;
    const QString message = decoder.decode(reinterpret_cast<const char *>(data), qint64(size), kinds,
                                           DownloadDecoder::DecodeCard | DownloadDecoder::DecodeVu);
    check(kinds >= 0 && kinds <= 15);
    check(((kinds & DownloadDecoder::DecodeGen2Vu) != 0) ==
          ((kinds & DownloadDecoder::DecodeVu) && !decoder.gen2Overview.absent));
    check(((kinds & DownloadDecoder::DecodeGen2Card) != 0) ==
          ((kinds & DownloadDecoder::DecodeCard) && !decoder.gen2.absent));
    if (kinds & DownloadDecoder::DecodeCard)
        checkCard(decoder);
    if (kinds & DownloadDecoder::DecodeVu) {
        check(message.isEmpty());
        checkVu(decoder);
        checkGen2Vu(decoder, data, size);
    }
    if (kinds == 0)
        check(!message.isEmpty());

    // A second image through the same decoder replaces what the first left.
    int again = -1;
    decoder.decode(reinterpret_cast<const char *>(data), qint64(size / 2), again, DownloadDecoder::DecodeCard);
    check(again == 0 || again == DownloadDecoder::DecodeCard ||
          again == (DownloadDecoder::DecodeCard | DownloadDecoder::DecodeGen2Card));
    return 0;
}
