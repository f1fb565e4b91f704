// drovana-cli dump: the second-generation and version 2 vehicle-unit sections,
// under the member "gen2" of a file's object.

#include "dumpgen2vu.h"

#include "downloaddecoder.h"
#include "tachovalues.h"

#include "dumpfields.h"
#include "jsontext.h"

namespace {

using namespace dumpfields;

JsonObject jCard(const FullCardNumberAndGeneration &c)
{
    return JsonObject{
        {QStringLiteral("cardType"), c.fullCardNumber.cardType},
        {QStringLiteral("cardIssuingMemberState"), c.fullCardNumber.cardIssuingMemberState},
        {QStringLiteral("cardNumber"), c.fullCardNumber.cardNumber.cardNumber},
        {QStringLiteral("generation"), c.generation},
    };
}

JsonObject jVehicle(const VehicleRegistrationIdentification &v)
{
    return JsonObject{
        {QStringLiteral("vehicleRegistrationNation"), v.vehicleRegistrationNation},
        {QStringLiteral("vehicleRegistrationNumber"), v.vehicleRegistrationNumber},
    };
}

JsonObject jGnss(const GNSSPlaceAuthRecord &g, bool v2)
{
    JsonObject o{
        {QStringLiteral("timeStamp"), jTime(g.timeStamp)},
        {QStringLiteral("gnssAccuracy"), g.gnssAccuracy},
        {QStringLiteral("latitude"), g.geoCoordinates.latitude},
        {QStringLiteral("longitude"), g.geoCoordinates.longitude},
        {QStringLiteral("position"), formatGeoCoordinates(g.geoCoordinates)},
    };
    // Version 2 only; null in a second-generation record.
    o.insert(QStringLiteral("authenticationStatus"), v2 ? JsonValue(g.authenticationStatus) : JsonValue());
    return o;
}

bool isV2(quint8 trep)
{
    return vuTrepGeneration(trep) == 3;
}

JsonObject jOverview(const Gen2VuOverview &s)
{
    if (s.absent)
        return JsonObject{{QStringLiteral("absent"), true}};
    return JsonObject{
        {QStringLiteral("absent"), false},
        {QStringLiteral("trep"), s.trep},
        {QStringLiteral("memberStateCertificate"), QString::fromLatin1(s.memberStateCertificate.toHex())},
        {QStringLiteral("vuCertificate"), QString::fromLatin1(s.vuCertificate.toHex())},
        {QStringLiteral("vehicleIdentificationNumber"), s.vehicleIdentificationNumber},
        {QStringLiteral("vehicleRegistrationIdentification"), jVehicle(s.vehicleRegistrationIdentification)},
        {QStringLiteral("currentDateTime"), jTime(s.currentDateTime)},
        {QStringLiteral("minDownloadableTime"), jTime(s.minDownloadableTime)},
        {QStringLiteral("maxDownloadableTime"), jTime(s.maxDownloadableTime)},
        {QStringLiteral("cardSlotsStatus"), s.cardSlotsStatus},
        {QStringLiteral("vuDownloadActivityData"),
         jList(s.downloadActivityData,
               [](const Gen2VuDownloadActivityData &d) {
                   return JsonObject{
                       {QStringLiteral("downloadingTime"), jTime(d.downloadingTime)},
                       {QStringLiteral("fullCardNumberAndGeneration"), jCard(d.fullCardNumberAndGeneration)},
                       {QStringLiteral("companyOrWorkshopName"), d.companyOrWorkshopName},
                   };
               })},
        {QStringLiteral("vuCompanyLocks"), jList(s.companyLocks,
                                                 [](const Gen2VuCompanyLocksRecord &l) {
                                                     return JsonObject{
                                                         {QStringLiteral("lockInTime"), jTime(l.lockInTime)},
                                                         {QStringLiteral("lockOutTime"), jTime(l.lockOutTime)},
                                                         {QStringLiteral("companyName"), l.companyName},
                                                         {QStringLiteral("companyAddress"), l.companyAddress},
                                                         {QStringLiteral("companyCardNumberAndGeneration"),
                                                          jCard(l.companyCardNumberAndGeneration)},
                                                     };
                                                 })},
        {QStringLiteral("vuControlActivity"),
         jList(s.controls,
               [](const Gen2VuControlActivityRecord &c) {
                   return JsonObject{
                       {QStringLiteral("controlType"), c.controlType},
                       {QStringLiteral("controlTime"), jTime(c.controlTime)},
                       {QStringLiteral("controlCardNumberAndGeneration"), jCard(c.controlCardNumberAndGeneration)},
                       {QStringLiteral("downloadPeriodBeginTime"), jTime(c.downloadPeriodBeginTime)},
                       {QStringLiteral("downloadPeriodEndTime"), jTime(c.downloadPeriodEndTime)},
                   };
               })},
    };
}

JsonObject jActivities(const Gen2VuActivities &a)
{
    const bool v2 = isV2(a.trep);
    JsonObject o{
        {QStringLiteral("trep"), a.trep},
        {QStringLiteral("dateOfDayDownloaded"), jTime(a.dateOfDayDownloaded)},
        {QStringLiteral("day"), jDate(vuActivityDay(a.dateOfDayDownloaded))},
        {QStringLiteral("odometerValueMidnight"), jOdometer(a.odometerValueMidnight)},
        {QStringLiteral("vuCardIWData"),
         jList(a.vuCardIWData,
               [](const Gen2VuCardIWRecord &r) {
                   return JsonObject{
                       {QStringLiteral("cardHolderName"), r.cardHolderName.holderSurname.trimmed() + QLatin1Char(' ') +
                                                              r.cardHolderName.holderFirstNames.trimmed()},
                       {QStringLiteral("fullCardNumberAndGeneration"), jCard(r.fullCardNumberAndGeneration)},
                       {QStringLiteral("cardExpiryDate"), jDate(r.cardExpiryDate)},
                       {QStringLiteral("cardInsertionTime"), jTime(r.cardInsertionTime)},
                       {QStringLiteral("vehicleOdometerValueAtInsertion"),
                        jOdometer(r.vehicleOdometerValueAtInsertion)},
                       {QStringLiteral("cardSlotNumber"), r.cardSlotNumber},
                       {QStringLiteral("cardWithdrawalTime"), jTime(r.cardWithdrawalTime)},
                       {QStringLiteral("vehicleOdometerValueAtWithdrawal"),
                        jOdometer(r.vehicleOdometerValueAtWithdrawal)},
                       {QStringLiteral("previousVehicleRegistration"), jVehicle(r.previousVehicleRegistration)},
                       {QStringLiteral("previousCardWithdrawalTime"), jTime(r.previousCardWithdrawalTime)},
                       {QStringLiteral("previousVuGeneration"), r.previousVuGeneration},
                       {QStringLiteral("manualInputFlag"), r.manualInputFlag},
                   };
               })},
        {QStringLiteral("vuActivityDailyData"), jList(a.vuActivityDailyData,
                                                      [](const ActivityChangeInfo &c) {
                                                          return JsonObject{
                                                              {QStringLiteral("Slot"), c.Slot},
                                                              {QStringLiteral("Crew"), c.Crew},
                                                              {QStringLiteral("Inserted"), c.Inserted},
                                                              {QStringLiteral("Activity"), c.Activity},
                                                              {QStringLiteral("Time"), JsonValue::timeOfDay(c.Time)},
                                                          };
                                                      })},
        {QStringLiteral("vuPlaceDailyWorkPeriodData"),
         jList(a.vuPlaceDailyWorkPeriodData,
               [v2](const Gen2VuPlaceDailyWorkPeriodRecord &p) {
                   return JsonObject{
                       {QStringLiteral("fullCardNumberAndGeneration"), jCard(p.fullCardNumberAndGeneration)},
                       {QStringLiteral("entryTime"), jTime(p.placeRecord.entryTime)},
                       {QStringLiteral("entryTypeDailyWorkPeriod"), p.placeRecord.entryTypeDailyWorkPeriod},
                       {QStringLiteral("dailyWorkPeriodCountry"), p.placeRecord.dailyWorkPeriodCountry},
                       {QStringLiteral("dailyWorkPeriodRegion"), p.placeRecord.dailyWorkPeriodRegion},
                       {QStringLiteral("vehicleOdometerValue"), jOdometer(p.placeRecord.vehicleOdometerValue)},
                       {QStringLiteral("entryGNSSPlaceRecord"), jGnss(p.placeRecord.entryGNSSPlaceAuthRecord, v2)},
                   };
               })},
        {QStringLiteral("vuGNSSADData"),
         jList(a.vuGNSSADData,
               [v2](const Gen2VuGNSSADRecord &g) {
                   return JsonObject{
                       {QStringLiteral("timeStamp"), jTime(g.timeStamp)},
                       {QStringLiteral("cardNumberAndGenDriverSlot"), jCard(g.cardNumberAndGenDriverSlot)},
                       {QStringLiteral("cardNumberAndGenCodriverSlot"), jCard(g.cardNumberAndGenCodriverSlot)},
                       {QStringLiteral("gnssPlaceRecord"), jGnss(g.gnssPlaceRecord, v2)},
                       {QStringLiteral("vehicleOdometerValue"), jOdometer(g.vehicleOdometerValue)},
                   };
               })},
        {QStringLiteral("vuSpecificConditionData"), jList(a.vuSpecificConditionData,
                                                          [](const SpecificConditionRecord &c) {
                                                              return JsonObject{
                                                                  {QStringLiteral("entryTime"), jTime(c.entryTime)},
                                                                  {QStringLiteral("SpecificConditionType"),
                                                                   c.SpecificConditionType},
                                                              };
                                                          })},
    };
    if (v2) {
        o.insert(QStringLiteral("vuBorderCrossingData"),
                 jList(a.vuBorderCrossingData, [](const Gen2VuBorderCrossingRecord &b) {
                     return JsonObject{
                         {QStringLiteral("cardNumberAndGenDriverSlot"), jCard(b.cardNumberAndGenDriverSlot)},
                         {QStringLiteral("cardNumberAndGenCodriverSlot"), jCard(b.cardNumberAndGenCodriverSlot)},
                         {QStringLiteral("countryLeft"), b.countryLeft},
                         {QStringLiteral("countryEntered"), b.countryEntered},
                         {QStringLiteral("gnssPlaceAuthRecord"), jGnss(b.gnssPlaceAuthRecord, true)},
                         {QStringLiteral("vehicleOdometerValue"), jOdometer(b.vehicleOdometerValue)},
                     };
                 }));
        o.insert(QStringLiteral("vuLoadUnloadData"), jList(a.vuLoadUnloadData, [](const Gen2VuLoadUnloadRecord &l) {
                     return JsonObject{
                         {QStringLiteral("timeStamp"), jTime(l.timeStamp)},
                         {QStringLiteral("operationType"), l.operationType},
                         {QStringLiteral("cardNumberAndGenDriverSlot"), jCard(l.cardNumberAndGenDriverSlot)},
                         {QStringLiteral("cardNumberAndGenCodriverSlot"), jCard(l.cardNumberAndGenCodriverSlot)},
                         {QStringLiteral("gnssPlaceAuthRecord"), jGnss(l.gnssPlaceAuthRecord, true)},
                         {QStringLiteral("vehicleOdometerValue"), jOdometer(l.vehicleOdometerValue)},
                     };
                 }));
    } else {
        // Recorded from version 2 on.
        o.insert(QStringLiteral("vuBorderCrossingData"), JsonValue());
        o.insert(QStringLiteral("vuLoadUnloadData"), JsonValue());
    }
    return o;
}

template <typename R>
JsonObject jEventOrFault(quint8 type, quint8 purpose, const QDateTime &begin, const QDateTime &end, const R &r)
{
    return JsonObject{
        {QStringLiteral("type"), type},
        {QStringLiteral("recordPurpose"), purpose},
        {QStringLiteral("beginTime"), jTime(begin)},
        {QStringLiteral("endTime"), jTime(end)},
        {QStringLiteral("cardNumberAndGenDriverSlotBegin"), jCard(r.cardNumberAndGenDriverSlotBegin)},
        {QStringLiteral("cardNumberAndGenCodriverSlotBegin"), jCard(r.cardNumberAndGenCodriverSlotBegin)},
        {QStringLiteral("cardNumberAndGenDriverSlotEnd"), jCard(r.cardNumberAndGenDriverSlotEnd)},
        {QStringLiteral("cardNumberAndGenCodriverSlotEnd"), jCard(r.cardNumberAndGenCodriverSlotEnd)},
    };
}

JsonObject jEventsFaults(const Gen2VuEventsFaults &s)
{
    if (s.absent)
        return JsonObject{{QStringLiteral("absent"), true}};
    return JsonObject{
        {QStringLiteral("absent"), false},
        {QStringLiteral("trep"), s.trep},
        {QStringLiteral("vuFaults"), jList(s.vuFaults,
                                           [](const Gen2VuFaultRecord &f) {
                                               return jEventOrFault(f.faultType, f.faultRecordPurpose, f.faultBeginTime,
                                                                    f.faultEndTime, f);
                                           })},
        {QStringLiteral("vuEvents"), jList(s.vuEvents,
                                           [](const Gen2VuEventRecord &e) {
                                               JsonObject o = jEventOrFault(e.eventType, e.eventRecordPurpose,
                                                                            e.eventBeginTime, e.eventEndTime, e);
                                               o.insert(QStringLiteral("similarEventsNumber"), e.similarEventsNumber);
                                               return o;
                                           })},
        {QStringLiteral("lastOverspeedControlTime"), jTime(s.lastOverspeedControlTime)},
        {QStringLiteral("firstOverspeedSince"), jTime(s.firstOverspeedSince)},
        {QStringLiteral("numberOfOverspeedSince"), s.numberOfOverspeedSince},
        {QStringLiteral("vuOverSpeedingEvents"),
         jList(s.vuOverSpeedingEvents,
               [](const Gen2VuOverSpeedingEventRecord &e) {
                   return JsonObject{
                       {QStringLiteral("eventType"), e.eventType},
                       {QStringLiteral("eventBeginTime"), jTime(e.eventBeginTime)},
                       {QStringLiteral("eventEndTime"), jTime(e.eventEndTime)},
                       {QStringLiteral("maxSpeedValue"), e.maxSpeedValue},
                       {QStringLiteral("averageSpeedValue"), e.averageSpeedValue},
                       {QStringLiteral("cardNumberAndGenDriverSlotBegin"), jCard(e.cardNumberAndGenDriverSlotBegin)},
                   };
               })},
        {QStringLiteral("vuTimeAdjustments"), jList(s.vuTimeAdjustments,
                                                    [](const Gen2VuTimeAdjustmentRecord &t) {
                                                        return JsonObject{
                                                            {QStringLiteral("oldTimeValue"), jTime(t.oldTimeValue)},
                                                            {QStringLiteral("newTimeValue"), jTime(t.newTimeValue)},
                                                            {QStringLiteral("workshopName"), t.workshopName},
                                                            {QStringLiteral("workshopCardNumberAndGeneration"),
                                                             jCard(t.workshopCardNumberAndGeneration)},
                                                        };
                                                    })},
    };
}

JsonObject jDetailedSpeed(const Gen2VuDetailedSpeedData &s)
{
    if (s.absent)
        return JsonObject{{QStringLiteral("absent"), true}};
    return JsonObject{
        {QStringLiteral("absent"), false},
        {QStringLiteral("speedBlocks"), jList(s.speedBlocks,
                                              [](const VuDetailedSpeedBlock &b) {
                                                  const QString speeds = QString::fromLatin1(b.speedsPerSecond.toHex());
                                                  return JsonObject{
                                                      {QStringLiteral("speedBlockBeginDate"),
                                                       jTime(b.speedBlockBeginDate)},
                                                      {QStringLiteral("speedsPerSecond"), speeds},
                                                  };
                                              })},
    };
}

JsonObject jSensor(const Gen2SensorRecord &s)
{
    return JsonObject{
        {QStringLiteral("sensorSerialNumber"), s.sensorSerialNumber},
        {QStringLiteral("sensorApprovalNumber"), s.sensorApprovalNumber},
        {QStringLiteral("date"), jTime(s.pairingOrCouplingDate)},
    };
}

JsonObject jTechnicalData(const Gen2VuTechnicalData &s)
{
    if (s.absent)
        return JsonObject{{QStringLiteral("absent"), true}};
    const Gen2VuIdentification &id = s.vuIdentification;
    return JsonObject{
        {QStringLiteral("absent"), false},
        {QStringLiteral("trep"), s.trep},
        {QStringLiteral("vuIdentification"),
         JsonObject{
             {QStringLiteral("vuManufacturerName"), id.vuManufacturerName},
             {QStringLiteral("vuManufacturerAddress"), id.vuManufacturerAddress},
             {QStringLiteral("vuPartNumber"), id.vuPartNumber},
             {QStringLiteral("vuSerialNumber"), id.vuSerialNumber},
             {QStringLiteral("vuSoftwareVersion"), id.vuSoftwareVersion},
             {QStringLiteral("vuSoftInstallationDate"), jTime(id.vuSoftInstallationDate)},
             {QStringLiteral("vuManufacturingDate"), jTime(id.vuManufacturingDate)},
             {QStringLiteral("vuApprovalNumber"), id.vuApprovalNumber},
             {QStringLiteral("vuGeneration"), id.vuGeneration},
             {QStringLiteral("vuAbility"), id.vuAbility},
             {QStringLiteral("vuDigitalMapVersion"), id.vuDigitalMapVersion},
         }},
        {QStringLiteral("sensorsPaired"), jList(s.sensorsPaired, jSensor)},
        {QStringLiteral("sensorsExternalGNSSCoupled"), jList(s.sensorsExternalGNSSCoupled, jSensor)},
        {QStringLiteral("vuCalibrations"),
         jList(s.vuCalibrations,
               [](const Gen2VuCalibrationRecord &g) {
                   const VuCalibrationRecord &c = g.calibration;
                   return JsonObject{
                       {QStringLiteral("calibrationPurpose"), c.calibrationPurpose},
                       {QStringLiteral("workshopName"), c.workshopName},
                       {QStringLiteral("workshopCardNumber"), c.workshopCardNumber.cardNumber.cardNumber},
                       {QStringLiteral("vehicleIdentificationNumber"), c.vehicleIdentificationNumber},
                       {QStringLiteral("vehicleRegistrationIdentification"),
                        jVehicle(c.vehicleRegistrationIdentification)},
                       {QStringLiteral("wVehicleCharacteristicConstant"), c.wVehicleCharacteristicConstant},
                       {QStringLiteral("kConstantOfRecordingEquipment"), c.kConstantOfRecordingEquipment},
                       {QStringLiteral("lTyreCircumference"), c.lTyreCircumference},
                       {QStringLiteral("tyreSize"), c.tyreSize},
                       {QStringLiteral("authorisedSpeed"), c.authorisedSpeed},
                       {QStringLiteral("oldOdometerValue"), jOdometer(c.oldOdometerValue)},
                       {QStringLiteral("newOdometerValue"), jOdometer(c.newOdometerValue)},
                       {QStringLiteral("oldTimeValue"), jTime(c.oldTimeValue)},
                       {QStringLiteral("newTimeValue"), jTime(c.newTimeValue)},
                       {QStringLiteral("nextCalibrationDate"), jTime(c.nextCalibrationDate)},
                       {QStringLiteral("sensorSerialNumber"), g.sensorSerialNumber},
                       {QStringLiteral("sensorGNSSSerialNumber"), g.sensorGNSSSerialNumber},
                       {QStringLiteral("rcmSerialNumber"), g.rcmSerialNumber},
                       {QStringLiteral("sealDataVu"), jList(g.sealDataVu,
                                                            [](const SealRecord &r) {
                                                                return JsonObject{
                                                                    {QStringLiteral("equipmentType"), r.equipmentType},
                                                                    {QStringLiteral("extendedSealIdentifier"),
                                                                     r.extendedSealIdentifier},
                                                                };
                                                            })},
                       {QStringLiteral("byDefaultLoadType"), g.byDefaultLoadType},
                       {QStringLiteral("calibrationCountry"), g.calibrationCountry},
                       {QStringLiteral("calibrationCountryTimestamp"), jTime(g.calibrationCountryTimestamp)},
                   };
               })},
        {QStringLiteral("vuCards"), jList(s.vuCards,
                                          [](const Gen2VuCardRecord &c) {
                                              return JsonObject{
                                                  {QStringLiteral("cardNumberAndGenerationInformation"),
                                                   jCard(c.cardNumberAndGenerationInformation)},
                                                  {QStringLiteral("cardStructureVersion"), c.cardStructureVersion},
                                              };
                                          })},
        {QStringLiteral("vuITSConsents"), jList(s.itsConsents,
                                                [](const Gen2VuITSConsentRecord &c) {
                                                    return JsonObject{
                                                        {QStringLiteral("cardNumberAndGen"), jCard(c.cardNumberAndGen)},
                                                        {QStringLiteral("consent"), c.consent},
                                                    };
                                                })},
        {QStringLiteral("vuPowerSupplyInterruptions"),
         jList(s.powerSupplyInterruptions,
               [](const Gen2VuPowerSupplyInterruptionRecord &p) {
                   return JsonObject{
                       {QStringLiteral("eventType"), p.eventType},
                       {QStringLiteral("eventBeginTime"), jTime(p.eventBeginTime)},
                       {QStringLiteral("eventEndTime"), jTime(p.eventEndTime)},
                       {QStringLiteral("cardNumberAndGenDriverSlotBegin"), jCard(p.cardNumberAndGenDriverSlotBegin)},
                   };
               })},
    };
}

} // namespace

void addGen2VuDump(JsonObject &gen2, const DownloadDecoder &d)
{
    if (d.interfaceVersion.absent)
        gen2.insert(QStringLiteral("vuInterfaceVersion"), JsonObject{{QStringLiteral("absent"), true}});
    else
        gen2.insert(QStringLiteral("vuInterfaceVersion"),
                    JsonObject{{QStringLiteral("absent"), false},
                               {QStringLiteral("generation"), d.interfaceVersion.generation},
                               {QStringLiteral("version"), d.interfaceVersion.version}});
    gen2.insert(QStringLiteral("vuOverview"), jOverview(d.gen2Overview));
    gen2.insert(QStringLiteral("vuActivities"), jList(d.gen2Activities, jActivities));
    gen2.insert(QStringLiteral("vuEventsFaults"), jEventsFaults(d.gen2EventsFaults));
    gen2.insert(QStringLiteral("vuDetailedSpeed"), jDetailedSpeed(d.gen2DetailedSpeed));
    gen2.insert(QStringLiteral("vuTechnicalData"), jTechnicalData(d.gen2TechnicalData));
    // What each block's signature covers: [offset, length] ranges of the image.
    JsonArray signedBlocks;
    for (const VuTransferBlock &b : d.vuBlocks) {
        if (vuTrepGeneration(b.trep) < 2)
            continue;
        JsonArray ranges;
        for (const ImageRange &r : b.signedRanges())
            ranges.append(JsonArray{r.offset, r.length});
        signedBlocks.append(JsonObject{
            {QStringLiteral("trep"), b.trep},
            {QStringLiteral("signedRanges"), ranges},
            {QStringLiteral("signature"), QString::fromLatin1(b.signature.toHex())},
        });
    }
    gen2.insert(QStringLiteral("vuSignedBlocks"), signedBlocks);
}
