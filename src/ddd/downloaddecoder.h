#pragma once

// Decoder of first-generation tachograph download images (".ddd"): driver
// card downloads (elementary files with a 5-byte header) and vehicle-unit
// downloads (transfer blocks 0x76 TREP ...), Annex 1B, Appendix 7.
//
// Usage: construct one decoder per image, call decode() once, read the
// sections. Failures are Russian message texts; an empty text is success.

#include "bytereader.h"
#include "cardsections.h"
#include "gen2cardsections.h"
#include "gen2vusections.h"
#include "tachotypes.h"
#include "tachovalues.h"
#include "vusections.h"

#include <QByteArray>
#include <QList>
#include <QString>

// One elementary file of a card download; at most one per file identifier
// and application (first generation: appendix 0x00 data, any other appendix
// byte but 0x02 / 0x03 signature; second generation: 0x02 data, 0x03
// signature).
struct CardFileBlock
{
    quint16 fileId = 0;
    QByteArray data;
    QByteArray signature;
};

// Bytes of the image: offset and length.
struct ImageRange
{
    qint64 offset = 0;
    qint64 length = 0;
    bool operator==(const ImageRange &o) const { return offset == o.offset && length == o.length; }
};

// One vehicle-unit transfer block, without the two header bytes.
// Second generation: data is the record arrays before the signature array,
// signature the signature record as stored (kept after validation, for
// checking it), and signedRanges() the bytes the signature covers, in order:
// every record array before the signature array, except the certificate
// arrays of an overview.
struct VuTransferBlock
{
    quint8 trep = 0;
    QByteArray data;       // block data without the signature
    QByteArray signature;  // first generation: not kept (always empty; a check reads it from the image)
    qint64 dataOffset = 0; // where data starts in the image
    // Second generation only (empty for others); found from data when asked,
    // as few users ask for it.
    QList<ImageRange> signedRanges() const;
};

// Both are moved by their bytes when a list of them grows.
Q_DECLARE_TYPEINFO(CardFileBlock, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(VuTransferBlock, Q_RELOCATABLE_TYPE);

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

    // Fills cardFiles and vuBlocks from the image and validates them. Split
    // from a QByteArray, the files' and blocks' bytes share its data; from
    // bytes, they are copies.
    QString splitBlocks(const char *bytes, qint64 length);
    QString splitBlocks(const QByteArray &image);

    // Decode the split parts into the sections.
    QString decodeCard();
    QString decodeVu();

    // Bytes of data plus signature of the transfer block of the given TREP
    // whose data starts at position; -1 for an unknown TREP, -2 when the block
    // would run past the end of the image. The reader's position is kept.
    static qint64 vuBlockLength(ByteReader &reader, quint8 trep);
    static qint64 vuBlockLength(const char *bytes, qint64 length, qint64 position, quint8 trep);
    // Second-generation block whose record arrays start at the reader's
    // position: the bytes up to and including the signature array, or -2 when
    // an array header or its records run past the end of the image before a
    // signature array is found. *signatureArrayOffset receives where the
    // signature array starts, relative to the position. The position is kept.
    static qint64 gen2VuBlockLength(ByteReader &reader, qint64 *signatureArrayOffset = nullptr);
    // The signed ranges of such a block whose arrays before the signature
    // array span length bytes from the reader's position (kept).
    static QList<ImageRange> gen2SignedRanges(ByteReader &reader, qint64 length, bool overview);

    // The largest image decoded. A whole download of a vehicle unit holds a
    // year of days in a few megabytes; a larger file is refused before it is
    // split (decoding it would take many times its size in memory).
    static constexpr qint64 kMaxImageBytes = 16 * 1024 * 1024;
    // "Файл слишком большой для выгрузки тахографа: N МБ (не больше 16 МБ)"
    // for an image larger than that, else empty.
    static QString imageSizeText(qint64 size);

    // Whether a card file must come with a signature.
    static bool needsSignature(quint16 fileId);
    // The same for a file of the second-generation application.
    static bool needsGen2Signature(quint16 fileId);

    // Split image. cardFiles holds the first-generation application (and
    // EF ICC / EF IC as appendix 0x00), gen2CardFiles the second-generation
    // one; gen2CardFiles holds no unused link certificate (all 00 or FF).
    QList<CardFileBlock> cardFiles;
    QList<CardFileBlock> gen2CardFiles;
    QList<VuTransferBlock> vuBlocks;

    // The image ends inside a card file (its header, data or signature part
    // promises more bytes than are left): a truncated copy. It still decodes
    // as far as it goes, but must not be imported as a download.
    // A vehicle-unit transfer block cut by the end of the image makes the
    // image a truncated copy too; it is not decoded (the decode fails).
    // Bytes after the last block that are no block (text appended, lost
    // block headers, zero padding) make the image damaged in the same way:
    // truncated is set, unreadOffset / unreadLength say which bytes were not
    // read.
    bool truncated = false;
    quint16 truncatedFileId = 0; // the card file the image ends in
    int truncatedTrep = -1;      // or the TREP of the transfer block it ends in
    qint64 unreadOffset = -1;    // where bytes that are no block start, or -1
    qint64 unreadLength = 0;     // how many there are (up to the end)
    // "Файл выгрузки неполный: он обрывается внутри блока 0x....", "... блока
    // VU 0x..", "Файл выгрузки повреждён: с позиции N идут данные, не
    // являющиеся блоком выгрузки (не прочитано байт: M).", or empty.
    QString truncationText() const;
    // Whether the image's card files are those of a Russian national card
    // (СКЗИ), which cannot be decoded.
    bool nationalCard = false;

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
    // The second-generation application (absent for a first-generation card).
    Gen2DriverCard gen2;

    // Vehicle-unit sections.
    VuOverview overview;
    QList<VuActivities> activities;
    VuEventsFaults eventsFaults;
    VuDetailedSpeedData detailedSpeed;
    VuTechnicalData technicalData;

    // Second-generation and version 2 vehicle-unit sections (TREP 0x00,
    // 0x21 to 0x25, 0x31 to 0x35). gen2Activities: one per Activities block,
    // in block order.
    VuDownloadInterfaceVersion interfaceVersion;
    Gen2VuOverview gen2Overview;
    QList<Gen2VuActivities> gen2Activities;
    Gen2VuEventsFaults gen2EventsFaults;
    Gen2VuDetailedSpeedData gen2DetailedSpeed;
    Gen2VuTechnicalData gen2TechnicalData;

private:
    QString decode(ByteReader &image, int &kinds, int mode);
    QString splitBlocks(ByteReader &image);
    QString splitParts(ByteReader &image);
    void clearSplit();
    const CardFileBlock *cardFile(quint16 fileId) const;
    const CardFileBlock *gen2CardFile(quint16 fileId) const;
    // Second-generation card application (gen2carddecoder.cpp).
    static bool startsWithCardDownloadHeader(const ByteReader &reader);
    bool hasGen1Application() const;
    // cutFileId: the second-generation file whose data or signature part the
    // image ends in (a truncated copy), or -1.
    QString validateGen2Files(int cutFileId);
    void decodeGen2Card();
    const VuTransferBlock *vuBlock(quint8 trep) const;
    void resetCardSections();
    void resetVuSections();
    void resetGen2VuSections();
    void decodeGen2Vu();
};
