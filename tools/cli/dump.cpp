// drovana-cli dump FILE...: decodes each download and prints it as one JSON
// object per file, the decoded sections under their data-element names.

#include "clicommon.h"

#include "downloaddecoder.h"
#include "dumpfields.h"
#include "dumpgen2vu.h"
#include "jsontext.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace dumpfields;

JsonObject absentSection()
{
    return JsonObject{{QStringLiteral("absent"), true}};
}

JsonObject jCardNumber(const CardNumber &c)
{
    return JsonObject{
        {QStringLiteral("cardNumber"), c.cardNumber},
        {QStringLiteral("driverIdentification"), c.driverIdentification()},
        {QStringLiteral("ownerIdentification"), c.ownerIdentification()},
        {QStringLiteral("cardConsecutiveIndex"), QString(c.cardConsecutiveIndex())},
        {QStringLiteral("cardReplacementIndex"), QString(c.cardReplacementIndex())},
        {QStringLiteral("cardRenewalIndex"), QString(c.cardRenewalIndex())},
    };
}

JsonObject jFullCardNumber(const FullCardNumber &f)
{
    return JsonObject{
        {QStringLiteral("cardType"), f.cardType},
        {QStringLiteral("cardIssuingMemberState"), f.cardIssuingMemberState},
        {QStringLiteral("cardNumber"), jCardNumber(f.cardNumber)},
    };
}

JsonObject jVehicle(const VehicleRegistrationIdentification &v)
{
    return JsonObject{
        {QStringLiteral("vehicleRegistrationNation"), v.vehicleRegistrationNation},
        {QStringLiteral("vehicleRegistrationNumber"), v.vehicleRegistrationNumber},
    };
}

JsonObject jSerial(const ExtendedSerialNumber &e)
{
    return JsonObject{
        {QStringLiteral("serialNumber"), qint64(e.serialNumber)},
        {QStringLiteral("month"), e.month},
        {QStringLiteral("year"), e.year},
        {QStringLiteral("type"), e.type},
        {QStringLiteral("manufacturerCode"), e.manufacturerCode},
    };
}

JsonObject jHolderName(const CardHolderName &h)
{
    return JsonObject{
        {QStringLiteral("holderSurname"), h.holderSurname},
        {QStringLiteral("holderFirstNames"), h.holderFirstNames},
    };
}

JsonObject jCertificate(const Certificate &c)
{
    return JsonObject{
        {QStringLiteral("signature"), jHex(c.signature)},
        {QStringLiteral("publicKeyRemainder"), jHex(c.publicKeyRemainder)},
        {QStringLiteral("certificationAuthorityReference"), jHex(c.certificationAuthorityReference)},
    };
}

JsonObject jActivityChange(const ActivityChangeInfo &a)
{
    return JsonObject{
        {QStringLiteral("Slot"), a.Slot},
        {QStringLiteral("Crew"), a.Crew},
        {QStringLiteral("Inserted"), a.Inserted},
        {QStringLiteral("Activity"), a.Activity},
        {QStringLiteral("Time"), JsonValue::timeOfDay(a.Time)},
    };
}

JsonObject jPlace(const PlaceRecord &p)
{
    return JsonObject{
        {QStringLiteral("entryTime"), jTime(p.entryTime)},
        {QStringLiteral("entryTypeDailyWorkPeriod"), p.entryTypeDailyWorkPeriod},
        {QStringLiteral("dailyWorkPeriodCountry"), p.dailyWorkPeriodCountry},
        {QStringLiteral("dailyWorkPeriodRegion"), p.dailyWorkPeriodRegion},
        {QStringLiteral("vehicleOdometerValue"), jOdometer(p.vehicleOdometerValue)},
    };
}

JsonObject jCondition(const SpecificConditionRecord &s)
{
    return JsonObject{
        {QStringLiteral("entryTime"), jTime(s.entryTime)},
        {QStringLiteral("SpecificConditionType"), s.SpecificConditionType},
    };
}

// ---- driver card sections

JsonObject jIcc(const CardIccIdentification &s)
{
    if (s.absent)
        return absentSection();
    return JsonObject{
        {QStringLiteral("absent"), false},
        {QStringLiteral("clockStop"), s.clockStop},
        {QStringLiteral("cardExtendedSerialNumber"), jSerial(s.cardExtendedSerialNumber)},
        {QStringLiteral("cardApprovalNumber"), s.cardApprovalNumber},
        {QStringLiteral("cardPersonaliserID"), s.cardPersonaliserID},
        {QStringLiteral("embedderIcAssemblerId"),
         JsonObject{
             {QStringLiteral("countryCode"), s.embedderIcAssemblerId.countryCode},
             // BCD digits as they are stored
             {QStringLiteral("moduleEmbedder"),
              QStringLiteral("%1").arg(s.embedderIcAssemblerId.moduleEmbedder, 4, 16, QLatin1Char('0'))},
             {QStringLiteral("manufacturerInformation"), s.embedderIcAssemblerId.manufacturerInformation},
         }},
        {QStringLiteral("icIdentifier"), s.icIdentifier},
    };
}

JsonObject jIc(const CardChipIdentification &s)
{
    if (s.absent)
        return absentSection();
    return JsonObject{
        {QStringLiteral("absent"), false},
        {QStringLiteral("icSerialNumber"), qint64(s.icSerialNumber)},
        {QStringLiteral("icManufacturingReferences"), qint64(s.icManufacturingReferences)},
    };
}

// The members both generations' EF Application_Identification share.
template <typename A> JsonObject jApplicationFields(const A &s)
{
    return JsonObject{
        {QStringLiteral("absent"), false},
        {QStringLiteral("typeOfTachographCardId"), s.typeOfTachographCardId},
        {QStringLiteral("cardStructureVersion"), s.cardStructureVersion},
        {QStringLiteral("noOfEventsPerType"), s.noOfEventsPerType},
        {QStringLiteral("noOfFaultsPerType"), s.noOfFaultsPerType},
        {QStringLiteral("activityStructureLength"), s.activityStructureLength},
        {QStringLiteral("noOfCardVehicleRecords"), s.noOfCardVehicleRecords},
        {QStringLiteral("noOfCardPlaceRecords"), s.noOfCardPlaceRecords},
    };
}

JsonObject jApplication(const DriverCardApplicationIdentification &s)
{
    return s.absent ? absentSection() : jApplicationFields(s);
}

JsonObject jIdentification(const CardIdentification &s)
{
    if (s.absent)
        return absentSection();
    return JsonObject{
        {QStringLiteral("absent"), false},
        {QStringLiteral("cardIssuingMemberState"), s.cardIssuingMemberState},
        {QStringLiteral("cardNumber"), jCardNumber(s.cardNumber)},
        {QStringLiteral("cardIssuingAuthorityName"), s.cardIssuingAuthorityName},
        {QStringLiteral("cardIssueDate"), jTime(s.cardIssueDate)},
        {QStringLiteral("cardValidityBegin"), jTime(s.cardValidityBegin)},
        {QStringLiteral("cardExpiryDate"), jTime(s.cardExpiryDate)},
    };
}

JsonObject jHolder(const DriverCardHolderIdentification &s)
{
    if (s.absent)
        return absentSection();
    return JsonObject{
        {QStringLiteral("absent"), false},
        {QStringLiteral("cardHolderName"), jHolderName(s.cardHolderName)},
        {QStringLiteral("cardHolderBirthDate"), jDate(s.cardHolderBirthDate)},
        {QStringLiteral("cardHolderPreferredLanguage"), s.cardHolderPreferredLanguage},
    };
}

JsonObject jCardDownload(const CardDownload &s)
{
    if (s.absent)
        return absentSection();
    return JsonObject{{QStringLiteral("absent"), false},
                      {QStringLiteral("lastCardDownload"), jTime(s.lastCardDownload)}};
}

JsonObject jLicence(const CardDrivingLicenceInformation &s)
{
    if (s.absent)
        return absentSection();
    return JsonObject{
        {QStringLiteral("absent"), false},
        {QStringLiteral("drivingLicenceIssuingAuthority"), s.drivingLicenceIssuingAuthority},
        {QStringLiteral("drivingLicenceIssuingNation"), s.drivingLicenceIssuingNation},
        {QStringLiteral("drivingLicenceNumber"), s.drivingLicenceNumber},
    };
}

JsonValue jEvents(const SectionList<CardEventRecord> &s)
{
    if (s.absent)
        return absentSection();
    return jList(s, [](const CardEventRecord &e) {
        return JsonObject{
            {QStringLiteral("eventType"), e.eventType},
            {QStringLiteral("eventBeginTime"), jTime(e.eventBeginTime)},
            {QStringLiteral("eventEndTime"), jTime(e.eventEndTime)},
            {QStringLiteral("eventVehicleRegistration"), jVehicle(e.eventVehicleRegistration)},
        };
    });
}

JsonValue jFaults(const SectionList<CardFaultRecord> &s)
{
    if (s.absent)
        return absentSection();
    return jList(s, [](const CardFaultRecord &e) {
        return JsonObject{
            {QStringLiteral("faultType"), e.faultType},
            {QStringLiteral("faultBeginTime"), jTime(e.faultBeginTime)},
            {QStringLiteral("faultEndTime"), jTime(e.faultEndTime)},
            {QStringLiteral("faultVehicleRegistration"), jVehicle(e.faultVehicleRegistration)},
        };
    });
}

JsonObject jDriverActivity(const CardDriverActivity &s)
{
    if (s.absent)
        return absentSection();
    return JsonObject{
        {QStringLiteral("absent"), false},
        {QStringLiteral("activityPointerOldestDayRecord"), s.activityPointerOldestDayRecord},
        {QStringLiteral("activityPointerNewestRecord"), s.activityPointerNewestRecord},
        {QStringLiteral("records"),
         jList(s.records,
               [](const ActivityDailyRecord &r) {
                   JsonObject o{
                       {QStringLiteral("activityPreviousRecordLength"), r.activityPreviousRecordLength},
                       {QStringLiteral("activityRecordLength"), r.activityRecordLength},
                       {QStringLiteral("activityRecordDate"), jTime(r.activityRecordDate)},
                       {QStringLiteral("activityDailyPresenceCounter"), r.activityDailyPresenceCounter},
                       {QStringLiteral("activityDayDistance"), r.activityDayDistance},
                       {QStringLiteral("activityChangeInfo"), jList(r.activityChangeInfo, jActivityChange)},
                   };
                   // Import stores nothing of a record whose date is not set.
                   if (!r.activityRecordDate.isValid())
                       o.insert(QStringLiteral("note"),
                                QStringLiteral("Дата записи не задана: запись и её изменения деятельности не "
                                               "загружаются"));
                   return o;
               })},
    };
}

// A CardVehicleRecord's members; the second generation's record adds the VIN.
template <typename R> JsonObject jVehicleRecord(const R &r)
{
    return JsonObject{
        {QStringLiteral("vehicleOdometerBegin"), jOdometer(r.vehicleOdometerBegin)},
        {QStringLiteral("vehicleOdometerEnd"), jOdometer(r.vehicleOdometerEnd)},
        {QStringLiteral("vehicleFirstUse"), jTime(r.vehicleFirstUse)},
        {QStringLiteral("vehicleLastUse"), jTime(r.vehicleLastUse)},
        {QStringLiteral("vehicleRegistration"), jVehicle(r.vehicleRegistration)},
        {QStringLiteral("vuDataBlockCounter"), r.vuDataBlockCounter},
    };
}

JsonObject jVehiclesUsed(const CardVehiclesUsed &s)
{
    if (s.absent)
        return absentSection();
    return JsonObject{
        {QStringLiteral("absent"), false},
        {QStringLiteral("vehiclePointerNewestRecord"), s.vehiclePointerNewestRecord},
        {QStringLiteral("records"), jList(s.records, [](const CardVehicleRecord &r) { return jVehicleRecord(r); })},
    };
}

JsonObject jPlaces(const CardPlaceDailyWorkPeriod &s)
{
    if (s.absent)
        return absentSection();
    return JsonObject{
        {QStringLiteral("absent"), false},
        {QStringLiteral("placePointerNewestRecord"), s.placePointerNewestRecord},
        {QStringLiteral("records"), jList(s.records, jPlace)},
    };
}

JsonObject jCurrentUsage(const CardCurrentUse &s)
{
    if (s.absent)
        return absentSection();
    return JsonObject{
        {QStringLiteral("absent"), false},
        {QStringLiteral("sessionOpenTime"), jTime(s.sessionOpenTime)},
        {QStringLiteral("sessionOpenVehicle"), jVehicle(s.sessionOpenVehicle)},
    };
}

JsonObject jControlActivity(const CardControlActivityDataRecord &s)
{
    if (s.absent)
        return absentSection();
    return JsonObject{
        {QStringLiteral("absent"), false},
        {QStringLiteral("controlType"), s.controlType},
        {QStringLiteral("controlTime"), jTime(s.controlTime)},
        {QStringLiteral("controlCardNumber"), jFullCardNumber(s.controlCardNumber)},
        {QStringLiteral("controlVehicleRegistration"), jVehicle(s.controlVehicleRegistration)},
        {QStringLiteral("controlDownloadPeriodBegin"), jTime(s.controlDownloadPeriodBegin)},
        {QStringLiteral("controlDownloadPeriodEnd"), jTime(s.controlDownloadPeriodEnd)},
    };
}

JsonValue jConditions(const SectionList<SpecificConditionRecord> &s)
{
    if (s.absent)
        return absentSection();
    return jList(s, jCondition);
}

// ---- second-generation driver card sections (under "gen2")

JsonObject jGnssPlace(const GNSSPlaceRecord &g)
{
    return JsonObject{
        {QStringLiteral("timeStamp"), jTime(g.timeStamp)},
        {QStringLiteral("gnssAccuracy"), g.gnssAccuracy},
        {QStringLiteral("latitude"), g.geoCoordinates.latitude},
        {QStringLiteral("longitude"), g.geoCoordinates.longitude},
        {QStringLiteral("position"), formatGeoCoordinates(g.geoCoordinates)},
    };
}

JsonObject jGnssPlaceAuth(const GNSSPlaceAuthRecord &g)
{
    JsonObject o = jGnssPlace(g);
    o.insert(QStringLiteral("authenticationStatus"), g.authenticationStatus);
    return o;
}

// A cyclic section: absent, its pointer under the data-element name, the records.
template <typename Section, typename F>
JsonObject jCyclic(const Section &s, const char *pointerName, quint16 pointer, F toJson)
{
    if (s.absent)
        return absentSection();
    return JsonObject{
        {QStringLiteral("absent"), false},
        {QLatin1String(pointerName), pointer},
        {QStringLiteral("records"), jList(s.records, toJson)},
    };
}

JsonObject jGen2Application(const Gen2DriverCardApplicationIdentification &s)
{
    if (s.absent)
        return absentSection();
    JsonObject o = jApplicationFields(s);
    o.insert(QStringLiteral("noOfGNSSADRecords"), s.noOfGNSSADRecords);
    o.insert(QStringLiteral("noOfSpecificConditionRecords"), s.noOfSpecificConditionRecords);
    o.insert(QStringLiteral("noOfCardVehicleUnitRecords"), s.noOfCardVehicleUnitRecords);
    return o;
}

JsonObject jApplicationV2(const DriverCardApplicationIdentificationV2 &s)
{
    if (s.absent)
        return absentSection();
    return JsonObject{
        {QStringLiteral("absent"), false},
        {QStringLiteral("lengthOfFollowingData"), s.lengthOfFollowingData},
        {QStringLiteral("noOfBorderCrossingRecords"), s.noOfBorderCrossingRecords},
        {QStringLiteral("noOfLoadUnloadRecords"), s.noOfLoadUnloadRecords},
        {QStringLiteral("noOfLoadTypeEntryRecords"), s.noOfLoadTypeEntryRecords},
        {QStringLiteral("vuConfigurationLengthRange"), s.vuConfigurationLengthRange},
    };
}

void addGen2CardDump(JsonObject &gen2, const Gen2DriverCard &g)
{
    gen2.insert(QStringLiteral("cardApplicationAbsent"), g.absent);
    gen2.insert(QStringLiteral("icc"), jIcc(g.icc));
    gen2.insert(QStringLiteral("ic"), jIc(g.ic));
    gen2.insert(QStringLiteral("applicationIdentification"), jGen2Application(g.applicationIdentification));
    gen2.insert(QStringLiteral("cardIdentification"), jIdentification(g.cardIdentification));
    gen2.insert(QStringLiteral("driverCardHolderIdentification"), jHolder(g.driverCardHolderIdentification));
    gen2.insert(QStringLiteral("cardDownload"), jCardDownload(g.cardDownload));
    gen2.insert(QStringLiteral("drivingLicenceInfo"), jLicence(g.drivingLicenceInfo));
    gen2.insert(QStringLiteral("eventsData"), jEvents(g.eventsData));
    gen2.insert(QStringLiteral("faultsData"), jFaults(g.faultsData));
    gen2.insert(QStringLiteral("driverActivityData"), jDriverActivity(g.driverActivityData));
    gen2.insert(QStringLiteral("vehiclesUsed"),
                jCyclic(g.vehiclesUsed, "vehiclePointerNewestRecord", g.vehiclesUsed.vehiclePointerNewestRecord,
                        [](const Gen2CardVehicleRecord &r) {
                            JsonObject o = jVehicleRecord(r);
                            o.insert(QStringLiteral("vehicleIdentificationNumber"), r.vehicleIdentificationNumber);
                            return o;
                        }));
    gen2.insert(
        QStringLiteral("places"),
        jCyclic(g.places, "placePointerNewestRecord", g.places.placePointerNewestRecord, [](const Gen2PlaceRecord &r) {
            JsonObject o = jPlace(r);
            o.insert(QStringLiteral("entryGNSSPlaceRecord"), jGnssPlace(r.entryGNSSPlaceRecord));
            return o;
        }));
    gen2.insert(QStringLiteral("currentUsage"), jCurrentUsage(g.currentUsage));
    gen2.insert(QStringLiteral("controlActivityData"), jControlActivity(g.controlActivityData));
    gen2.insert(QStringLiteral("specificConditions"),
                jCyclic(g.specificConditions, "conditionPointerNewestRecord",
                        g.specificConditions.conditionPointerNewestRecord, jCondition));
    gen2.insert(QStringLiteral("vehicleUnitsUsed"),
                jCyclic(g.vehicleUnitsUsed, "vehicleUnitPointerNewestRecord",
                        g.vehicleUnitsUsed.vehicleUnitPointerNewestRecord, [](const CardVehicleUnitRecord &r) {
                            return JsonObject{
                                {QStringLiteral("timeStamp"), jTime(r.timeStamp)},
                                {QStringLiteral("manufacturerCode"), r.manufacturerCode},
                                {QStringLiteral("deviceID"), r.deviceID},
                                // IA5String(SIZE(4)), as the unit's own dump shows it
                                {QStringLiteral("vuSoftwareVersion"), ByteReader(r.vuSoftwareVersion).readRawText(4)},
                            };
                        }));
    gen2.insert(QStringLiteral("gnssAccumulatedDriving"),
                jCyclic(g.gnssAccumulatedDriving, "gnssADPointerNewestRecord",
                        g.gnssAccumulatedDriving.gnssADPointerNewestRecord, [](const GNSSAccumulatedDrivingRecord &r) {
                            return JsonObject{
                                {QStringLiteral("timeStamp"), jTime(r.timeStamp)},
                                {QStringLiteral("gnssPlaceRecord"), jGnssPlace(r.gnssPlaceRecord)},
                                {QStringLiteral("vehicleOdometerValue"), jOdometer(r.vehicleOdometerValue)},
                            };
                        }));
    // Version 2.
    gen2.insert(QStringLiteral("applicationIdentificationV2"), jApplicationV2(g.applicationIdentificationV2));
    const auto authStatus = [](const QDateTime &t, quint8 status, const char *timeName) {
        return JsonObject{{QLatin1String(timeName), jTime(t)}, {QStringLiteral("authenticationStatus"), status}};
    };
    gen2.insert(QStringLiteral("placesAuthentication"),
                jCyclic(g.placesAuthentication, "placeAuthPointerNewestRecord",
                        g.placesAuthentication.placeAuthPointerNewestRecord, [&](const PlaceAuthStatusRecord &r) {
                            return authStatus(r.entryTime, r.authenticationStatus, "entryTime");
                        }));
    gen2.insert(QStringLiteral("gnssPlacesAuthentication"),
                jCyclic(g.gnssPlacesAuthentication, "gnssAuthADPointerNewestRecord",
                        g.gnssPlacesAuthentication.gnssAuthADPointerNewestRecord, [&](const GNSSAuthStatusADRecord &r) {
                            return authStatus(r.timeStamp, r.authenticationStatus, "timeStamp");
                        }));
    gen2.insert(QStringLiteral("borderCrossings"),
                jCyclic(g.borderCrossings, "borderCrossingPointerNewestRecord",
                        g.borderCrossings.borderCrossingPointerNewestRecord, [](const BorderCrossingRecord &r) {
                            return JsonObject{
                                {QStringLiteral("countryLeft"), r.countryLeft},
                                {QStringLiteral("countryEntered"), r.countryEntered},
                                {QStringLiteral("gnssPlaceAuthRecord"), jGnssPlaceAuth(r.gnssPlaceAuthRecord)},
                                {QStringLiteral("vehicleOdometerValue"), jOdometer(r.vehicleOdometerValue)},
                            };
                        }));
    gen2.insert(QStringLiteral("loadUnloadOperations"),
                jCyclic(g.loadUnloadOperations, "loadUnloadPointerNewestRecord",
                        g.loadUnloadOperations.loadUnloadPointerNewestRecord, [](const LoadUnloadRecord &r) {
                            return JsonObject{
                                {QStringLiteral("timeStamp"), jTime(r.timeStamp)},
                                {QStringLiteral("operationType"), r.operationType},
                                {QStringLiteral("gnssPlaceAuthRecord"), jGnssPlaceAuth(r.gnssPlaceAuthRecord)},
                                {QStringLiteral("vehicleOdometerValue"), jOdometer(r.vehicleOdometerValue)},
                            };
                        }));
    gen2.insert(QStringLiteral("loadTypeEntries"),
                jCyclic(g.loadTypeEntries, "loadTypeEntryPointerNewestRecord",
                        g.loadTypeEntries.loadTypeEntryPointerNewestRecord, [](const LoadTypeEntryRecord &r) {
                            return JsonObject{
                                {QStringLiteral("timeStamp"), jTime(r.timeStamp)},
                                {QStringLiteral("loadTypeEntered"), r.loadTypeEntered},
                            };
                        }));
    gen2.insert(QStringLiteral("vuConfigurations"),
                g.vuConfigurations.absent ? absentSection()
                                          : JsonObject{{QStringLiteral("absent"), false},
                                                       {QStringLiteral("cardVuConfigurationData"),
                                                        jHex(g.vuConfigurations.cardVuConfigurationData)}});
}

// ---- vehicle-unit sections

JsonObject jOverview(const VuOverview &s)
{
    if (s.absent)
        return absentSection();
    return JsonObject{
        {QStringLiteral("absent"), false},
        {QStringLiteral("memberStateCertificate"), jCertificate(s.memberStateCertificate)},
        {QStringLiteral("vuCertificate"), jCertificate(s.vuCertificate)},
        {QStringLiteral("vehicleIdentificationNumber"), s.vehicleIdentificationNumber},
        {QStringLiteral("vehicleRegistrationIdentification"), jVehicle(s.vehicleRegistrationIdentification)},
        {QStringLiteral("currentDateTime"), jTime(s.currentDateTime)},
        {QStringLiteral("minDownloadableTime"), jTime(s.minDownloadableTime)},
        {QStringLiteral("maxDownloadableTime"), jTime(s.maxDownloadableTime)},
        {QStringLiteral("cardSlotsStatus"), s.cardSlotsStatus},
        {QStringLiteral("downloadingTime"), jTime(s.downloadingTime)},
        {QStringLiteral("fullCardNumber"), jFullCardNumber(s.fullCardNumber)},
        {QStringLiteral("companyOrWorkshopName"), s.companyOrWorkshopName},
        {QStringLiteral("noOfLocks"), s.noOfLocks},
        {QStringLiteral("companyLocks"), jList(s.companyLocks,
                                               [](const CompanyLocksRecord &r) {
                                                   return JsonObject{
                                                       {QStringLiteral("lockInTime"), jTime(r.lockInTime)},
                                                       {QStringLiteral("lockOutTime"), jTime(r.lockOutTime)},
                                                       {QStringLiteral("companyName"), r.companyName},
                                                       {QStringLiteral("companyAddress"), r.companyAddress},
                                                       {QStringLiteral("companyCardNumber"),
                                                        jFullCardNumber(r.companyCardNumber)},
                                                   };
                                               })},
        {QStringLiteral("noOfControls"), s.noOfControls},
        {QStringLiteral("controls"),
         jList(s.controls,
               [](const ControlActivityRecord &r) {
                   return JsonObject{
                       {QStringLiteral("controlType"), r.controlType},
                       {QStringLiteral("controlTime"), jTime(r.controlTime)},
                       {QStringLiteral("controlCardNumber"), jFullCardNumber(r.controlCardNumber)},
                       {QStringLiteral("downloadPeriodBeginTime"), jTime(r.downloadPeriodBeginTime)},
                       {QStringLiteral("downloadPeriodEndTime"), jTime(r.downloadPeriodEndTime)},
                   };
               })},
    };
}

JsonObject jCardIW(const VuCardIWRecord &r)
{
    return JsonObject{
        {QStringLiteral("cardHolderName"), jHolderName(r.cardHolderName)},
        {QStringLiteral("fullCardNumber"), jFullCardNumber(r.fullCardNumber)},
        {QStringLiteral("cardExpiryDate"), jTime(r.cardExpiryDate)},
        {QStringLiteral("cardInsertionTime"), jTime(r.cardInsertionTime)},
        {QStringLiteral("vehicleOdometerValueAtInsertion"), jOdometer(r.vehicleOdometerValueAtInsertion)},
        {QStringLiteral("cardSlotNumber"), r.cardSlotNumber},
        {QStringLiteral("cardWithdrawalTime"), jTime(r.cardWithdrawalTime)},
        {QStringLiteral("vehicleOdometerValueAtWithdrawal"), jOdometer(r.vehicleOdometerValueAtWithdrawal)},
        {QStringLiteral("previousVehicleRegistration"), jVehicle(r.previousVehicleRegistration)},
        {QStringLiteral("previousCardWithdrawalTime"), jTime(r.previousCardWithdrawalTime)},
        {QStringLiteral("manualInputFlag"), r.manualInputFlag},
    };
}

JsonObject jActivities(const VuActivities &a)
{
    return JsonObject{
        {QStringLiteral("timeReal"), jTime(a.timeReal)},
        // The day the block covers: units stamp timeReal with 00:00:00,
        // 23:59:59 or the download time of that day.
        {QStringLiteral("day"), jDate(vuActivityDay(a.timeReal))},
        {QStringLiteral("odometerValueMidnight"), jOdometer(a.odometerValueMidnight)},
        {QStringLiteral("noOfVuCardIWRecords"), a.noOfVuCardIWRecords},
        {QStringLiteral("vuCardIWData"), jList(a.vuCardIWData, jCardIW)},
        {QStringLiteral("noOfActivityChanges"), a.noOfActivityChanges},
        {QStringLiteral("vuActivityDailyData"), jList(a.vuActivityDailyData, jActivityChange)},
        {QStringLiteral("noOfPlaceRecords"), a.noOfPlaceRecords},
        {QStringLiteral("vuPlaceDailyWorkPeriodData"),
         jList(a.vuPlaceDailyWorkPeriodData,
               [](const VuPlaceDailyWorkPeriodRecord &r) {
                   return JsonObject{
                       {QStringLiteral("fullCardNumber"), jFullCardNumber(r.fullCardNumber)},
                       {QStringLiteral("placeRecord"), jPlace(r.placeRecord)},
                   };
               })},
        {QStringLiteral("noOfSpecificConditionRecords"), a.noOfSpecificConditionRecords},
        {QStringLiteral("vuSpecificConditionData"), jList(a.vuSpecificConditionData, jCondition)},
    };
}

template <typename R> void addCardSlots(JsonObject &o, const R &r)
{
    o.insert(QStringLiteral("cardNumberDriverSlotBegin"), jFullCardNumber(r.cardNumberDriverSlotBegin));
    o.insert(QStringLiteral("cardNumberCodriverSlotBegin"), jFullCardNumber(r.cardNumberCodriverSlotBegin));
    o.insert(QStringLiteral("cardNumberDriverSlotEnd"), jFullCardNumber(r.cardNumberDriverSlotEnd));
    o.insert(QStringLiteral("cardNumberCodriverSlotEnd"), jFullCardNumber(r.cardNumberCodriverSlotEnd));
}

JsonObject jEventsFaults(const VuEventsFaults &s)
{
    if (s.absent)
        return absentSection();
    return JsonObject{
        {QStringLiteral("absent"), false},
        {QStringLiteral("noOfVuFaults"), s.noOfVuFaults},
        {QStringLiteral("vuFaults"), jList(s.vuFaults,
                                           [](const VuFaultRecord &r) {
                                               JsonObject o{
                                                   {QStringLiteral("faultType"), r.faultType},
                                                   {QStringLiteral("faultRecordPurpose"), r.faultRecordPurpose},
                                                   {QStringLiteral("faultBeginTime"), jTime(r.faultBeginTime)},
                                                   {QStringLiteral("faultEndTime"), jTime(r.faultEndTime)},
                                               };
                                               addCardSlots(o, r);
                                               return o;
                                           })},
        {QStringLiteral("noOfVuEvents"), s.noOfVuEvents},
        {QStringLiteral("vuEvents"), jList(s.vuEvents,
                                           [](const VuEventRecord &r) {
                                               JsonObject o{
                                                   {QStringLiteral("eventType"), r.eventType},
                                                   {QStringLiteral("eventRecordPurpose"), r.eventRecordPurpose},
                                                   {QStringLiteral("eventBeginTime"), jTime(r.eventBeginTime)},
                                                   {QStringLiteral("eventEndTime"), jTime(r.eventEndTime)},
                                                   {QStringLiteral("similarEventsNumber"), r.similarEventsNumber},
                                               };
                                               addCardSlots(o, r);
                                               return o;
                                           })},
        {QStringLiteral("lastOverspeedControlTime"), jTime(s.lastOverspeedControlTime)},
        {QStringLiteral("firstOverspeedSince"), jTime(s.firstOverspeedSince)},
        {QStringLiteral("numberOfOverspeedSince"), s.numberOfOverspeedSince},
        {QStringLiteral("noOfVuOverSpeedingEvents"), s.noOfVuOverSpeedingEvents},
        {QStringLiteral("vuOverSpeedingEvents"),
         jList(s.vuOverSpeedingEvents,
               [](const VuOverSpeedingEventRecord &r) {
                   return JsonObject{
                       {QStringLiteral("eventType"), r.eventType},
                       {QStringLiteral("eventRecordPurpose"), r.eventRecordPurpose},
                       {QStringLiteral("eventBeginTime"), jTime(r.eventBeginTime)},
                       {QStringLiteral("eventEndTime"), jTime(r.eventEndTime)},
                       {QStringLiteral("maxSpeedValue"), r.maxSpeedValue},
                       {QStringLiteral("averageSpeedValue"), r.averageSpeedValue},
                       {QStringLiteral("cardNumberDriverSlotBegin"), jFullCardNumber(r.cardNumberDriverSlotBegin)},
                       {QStringLiteral("similarEventsNumber"), r.similarEventsNumber},
                   };
               })},
        {QStringLiteral("noOfVuTimeAdjRecords"), s.noOfVuTimeAdjRecords},
        {QStringLiteral("vuTimeAdjustments"), jList(s.vuTimeAdjustments,
                                                    [](const VuTimeAdjustmentRecord &r) {
                                                        return JsonObject{
                                                            {QStringLiteral("oldTimeValue"), jTime(r.oldTimeValue)},
                                                            {QStringLiteral("newTimeValue"), jTime(r.newTimeValue)},
                                                            {QStringLiteral("workshopName"), r.workshopName},
                                                            {QStringLiteral("workshopAddress"), r.workshopAddress},
                                                            {QStringLiteral("workshopCardNumber"),
                                                             jFullCardNumber(r.workshopCardNumber)},
                                                        };
                                                    })},
    };
}

JsonObject jDetailedSpeed(const VuDetailedSpeedData &s)
{
    if (s.absent)
        return absentSection();
    return JsonObject{
        {QStringLiteral("absent"), false},
        {QStringLiteral("noOfSpeedBlocks"), s.noOfSpeedBlocks},
        {QStringLiteral("speedBlocks"), jList(s.speedBlocks,
                                              [](const VuDetailedSpeedBlock &b) {
                                                  return JsonObject{
                                                      {QStringLiteral("speedBlockBeginDate"),
                                                       jTime(b.speedBlockBeginDate)},
                                                      {QStringLiteral("speedsPerSecond"), jHex(b.speedsPerSecond)},
                                                  };
                                              })},
    };
}

JsonObject jTechnicalData(const VuTechnicalData &s)
{
    if (s.absent)
        return absentSection();
    const VuIdentification &id = s.vuIdentification;
    const SensorPaired &sp = s.sensorPaired;
    return JsonObject{
        {QStringLiteral("absent"), false},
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
         }},
        {QStringLiteral("sensorPaired"),
         JsonObject{
             {QStringLiteral("sensorSerialNumber"), sp.sensorSerialNumber},
             {QStringLiteral("sensorApprovalNumber"), sp.sensorApprovalNumber},
             {QStringLiteral("sensorPairingDateFirst"), jTime(sp.sensorPairingDateFirst)},
         }},
        {QStringLiteral("noOfVuCalibrationRecords"), s.noOfVuCalibrationRecords},
        {QStringLiteral("vuCalibrations"),
         jList(s.vuCalibrations,
               [](const VuCalibrationRecord &r) {
                   return JsonObject{
                       {QStringLiteral("calibrationPurpose"), r.calibrationPurpose},
                       {QStringLiteral("workshopName"), r.workshopName},
                       {QStringLiteral("workshopAddress"), r.workshopAddress},
                       {QStringLiteral("workshopCardNumber"), jFullCardNumber(r.workshopCardNumber)},
                       {QStringLiteral("workshopCardExpiryDate"), jTime(r.workshopCardExpiryDate)},
                       {QStringLiteral("vehicleIdentificationNumber"), r.vehicleIdentificationNumber},
                       {QStringLiteral("vehicleRegistrationIdentification"),
                        jVehicle(r.vehicleRegistrationIdentification)},
                       {QStringLiteral("wVehicleCharacteristicConstant"), r.wVehicleCharacteristicConstant},
                       {QStringLiteral("kConstantOfRecordingEquipment"), r.kConstantOfRecordingEquipment},
                       {QStringLiteral("lTyreCircumference"), r.lTyreCircumference},
                       {QStringLiteral("tyreSize"), r.tyreSize},
                       {QStringLiteral("authorisedSpeed"), r.authorisedSpeed},
                       {QStringLiteral("oldOdometerValue"), jOdometer(r.oldOdometerValue)},
                       {QStringLiteral("newOdometerValue"), jOdometer(r.newOdometerValue)},
                       {QStringLiteral("oldTimeValue"), jTime(r.oldTimeValue)},
                       {QStringLiteral("newTimeValue"), jTime(r.newTimeValue)},
                       {QStringLiteral("nextCalibrationDate"), jTime(r.nextCalibrationDate)},
                   };
               })},
    };
}

// Members in a fixed order: file, message and kinds first, then the sections,
// each written out as soon as it is made.
void dumpObject(JsonStreamObject &o, const QString &file, const QString &message, int kinds, const DownloadDecoder &d)
{
    o.insert(QStringLiteral("file"), file);
    o.insert(QStringLiteral("message"), message);
    o.insert(QStringLiteral("kinds"), kinds);

    o.insert(QStringLiteral("icc"), jIcc(d.icc));
    o.insert(QStringLiteral("ic"), jIc(d.ic));
    o.insert(QStringLiteral("applicationIdentification"), jApplication(d.applicationIdentification));
    o.insert(QStringLiteral("cardIdentification"), jIdentification(d.cardIdentification));
    o.insert(QStringLiteral("driverCardHolderIdentification"), jHolder(d.driverCardHolderIdentification));
    o.insert(QStringLiteral("cardDownload"), jCardDownload(d.cardDownload));
    o.insert(QStringLiteral("drivingLicenceInfo"), jLicence(d.drivingLicenceInfo));
    o.insert(QStringLiteral("eventsData"), jEvents(d.eventsData));
    o.insert(QStringLiteral("faultsData"), jFaults(d.faultsData));
    o.insert(QStringLiteral("driverActivityData"), jDriverActivity(d.driverActivityData));
    o.insert(QStringLiteral("vehiclesUsed"), jVehiclesUsed(d.vehiclesUsed));
    o.insert(QStringLiteral("places"), jPlaces(d.places));
    o.insert(QStringLiteral("currentUsage"), jCurrentUsage(d.currentUsage));
    o.insert(QStringLiteral("controlActivityData"), jControlActivity(d.controlActivityData));
    o.insert(QStringLiteral("specificConditions"), jConditions(d.specificConditions));

    o.insert(QStringLiteral("overview"), jOverview(d.overview));
    o.insert(QStringLiteral("activities"), jList(d.activities, jActivities));
    o.insert(QStringLiteral("eventsFaults"), jEventsFaults(d.eventsFaults));
    o.insert(QStringLiteral("detailedSpeed"), jDetailedSpeed(d.detailedSpeed));
    o.insert(QStringLiteral("technicalData"), jTechnicalData(d.technicalData));

    // Second-generation data (kinds: DecodeGen2Card 4, DecodeGen2Vu 8).
    JsonObject gen2;
    addGen2CardDump(gen2, d.gen2);
    addGen2VuDump(gen2, d);
    o.insert(QStringLiteral("gen2"), gen2);
}

} // namespace

int cmdDump(const QStringList &args)
{
    if (args.isEmpty()) {
        cliErr(QStringLiteral("Использование: drovana-cli dump ФАЙЛ...\n"));
        return 2;
    }
    bool allDecoded = true;
    for (const QString &path : args) {
        DownloadDecoder decoder;
        QString message;
        int kinds = 0;
        QFile file(path);
        QByteArray image;
        if (file.open(QIODevice::ReadOnly)) {
            image = file.readAll();
            message = decoder.decode(image, kinds, DownloadDecoder::DecodeCard | DownloadDecoder::DecodeVu);
            // A truncated copy shows what it holds, with the reason it is not
            // a whole download.
            if (decoder.truncated && (message.isEmpty() || decoder.truncatedTrep >= 0))
                message = decoder.truncationText();
        } else {
            message = QStringLiteral("Не удалось открыть файл");
        }
        JsonStreamObject dumped(stdout);
        dumpObject(dumped, path, message, kinds, decoder);
        dumped.insert(QStringLiteral("signatures"),
                      JsonValue::fromText(QJsonDocument(signaturesJson(image)).toJson(QJsonDocument::Compact)));
        dumped.finish();
        if (kinds == 0 || decoder.truncated) {
            allDecoded = false;
            cliErr(path + QStringLiteral(": ") + message + QLatin1Char('\n'));
        }
    }
    return allDecoded ? 0 : 1;
}
