#pragma once

// Decoder of first-generation tachograph download images (".ddd"): driver
// card downloads (elementary files with a 5-byte header) and vehicle-unit
// downloads (transfer blocks 0x76 TREP ...), Annex 1B, Appendix 7.
//
// Usage: construct one decoder per image, call decode() once, read the
// sections. Failures are Russian message texts; an empty text is success.

#include "bytereader.h"
#include "cardsections.h"
#include "tachotypes.h"
#include "tachovalues.h"
#include "vusections.h"

#include <QByteArray>
#include <QList>
#include <QString>

// One elementary file of a card download; at most one per file identifier.
struct CardFileBlock
{
    quint16 fileId = 0;
    QByteArray data;
    QByteArray signature;
};

// One vehicle-unit transfer block, without the two header bytes.
struct VuTransferBlock
{
    quint8 trep = 0;
    QByteArray data;      // block data without the signature
    QByteArray signature; // 128 bytes until validation drops it
};

class DownloadDecoder
{
public:
    // Decode modes, and the bits of the result kinds.
    enum DecodeKind
    {
        DecodeCard = 1,
        DecodeVu = 2,
        // Result bits only (the modes DecodeCard / DecodeVu include them):
        // second-generation card application data, second-generation
        // vehicle-unit data (Gen2 or version 2 transfer blocks).
        DecodeGen2Card = 4,
        DecodeGen2Vu = 8
    };

    // Splits, validates and decodes an image. kinds is set to 0 first, then
    // receives DecodeCard / DecodeVu for each part decoded without error.
    // Returns an empty text when a part was decoded (a card download has no
    // vehicle-unit part, which is no fault), otherwise the text of the last
    // decoder run.
    QString decode(const char *bytes, qint64 length, int &kinds, int mode = DecodeCard | DecodeVu);
    QString decode(const QByteArray &image, int &kinds, int mode = DecodeCard | DecodeVu);

    // Fills cardFiles and vuBlocks from the image and validates them.
    QString splitBlocks(const char *bytes, qint64 length);
    QString splitBlocks(const QByteArray &image) { return splitBlocks(image.constData(), image.size()); }

    // Decode the split parts into the sections.
    QString decodeCard();
    QString decodeVu();

    // Bytes of data plus signature of the transfer block of the given TREP
    // whose data starts at position; -1 for an unknown TREP, -2 when the block
    // would run past the end of the image. The reader's position is kept.
    static qint64 vuBlockLength(ByteReader &reader, quint8 trep);
    static qint64 vuBlockLength(const char *bytes, qint64 length, qint64 position, quint8 trep);

    // Whether a card file must come with a signature.
    static bool needsSignature(quint16 fileId);

    // Split image.
    QList<CardFileBlock> cardFiles;
    QList<VuTransferBlock> vuBlocks;

    // The image ends inside a card file (its header, data or signature part
    // promises more bytes than are left): a truncated copy. It still decodes
    // as far as it goes, but must not be imported as a download.
    bool truncated = false;
    quint16 truncatedFileId = 0; // the file the image ends in
    // "Файл выгрузки неполный: он обрывается внутри блока 0x....", or empty.
    QString truncationText() const;

    // Driver card sections.
    CardIccIdentification icc;
    CardChipIdentification ic;
    DriverCardApplicationIdentification applicationIdentification;
    CardIdentification cardIdentification;
    DriverCardHolderIdentification driverCardHolderIdentification;
    CardDownload cardDownload;
    CardDrivingLicenceInformation drivingLicenceInfo;
    SectionList<CardEventRecord> eventsData;
    SectionList<CardFaultRecord> faultsData;
    CardDriverActivity driverActivityData;
    CardVehiclesUsed vehiclesUsed;
    CardPlaceDailyWorkPeriod places;
    CardCurrentUse currentUsage;
    CardControlActivityDataRecord controlActivityData;
    SectionList<SpecificConditionRecord> specificConditions;

    // Vehicle-unit sections.
    VuOverview overview;
    QList<VuActivities> activities;
    VuEventsFaults eventsFaults;
    VuDetailedSpeedData detailedSpeed;
    VuTechnicalData technicalData;

private:
    const CardFileBlock *cardFile(quint16 fileId) const;
    const VuTransferBlock *vuBlock(quint8 trep) const;
    void resetCardSections();
    void resetVuSections();
};
