/*
 * Quellard: reading tachograph cards through PC/SC.
 *
 * A read downloads the first-generation application (DF Tachograph) and, on
 * a second-generation card, the application DF Tachograph_G2 after it, with
 * its version 2 files when the card has them.  The image is a sequence of
 * card-file parts: file identifier (2 bytes), appendix (0x00 data and 0x01
 * signature of DF Tachograph, 0x02 data and 0x03 signature of DF
 * Tachograph_G2), length (2 bytes), content.  A first-generation card gives
 * exactly the image of its first-generation application.
 *
 * A flat C interface with integer results and one opaque handle per read.
 * Reader names are UTF-16 strings ended by a 0 unit; a reader list is a
 * sequence of such strings ended by an empty string.
 *
 * Calling order: TSCListReaders and TSCFreeList at any time.  For a read:
 * TSCReadStart; TSCReadProc while it returns 1 (TSCGetCardType may be called
 * in between); on 0, TSCGetBuffer; and, once the handle exists, exactly one
 * TSCReadStop, after which the handle and the image address are invalid.
 */
#ifndef QUELLARD_H
#define QUELLARD_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#if defined(QUELLARD_BUILDING)
#define QUELLARD_API __attribute__((visibility("default")))
#else
#define QUELLARD_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One card read; created by TSCReadStart, destroyed by TSCReadStop. */
typedef struct TSCReadHandle TSCReadHandle;

/* Results of TSCGetCardType. */
enum
{
    TSC_CARD_UNKNOWN = 0,
    TSC_CARD_DRIVER = 1,
    TSC_CARD_WORKSHOP = 2,
    TSC_CARD_CONTROL = 3,
    TSC_CARD_COMPANY = 4
};

/* Total progress units announced by TSCReadStart: the units of all calls of
 * TSCReadProc of a complete read add up to it, for every card type.  A
 * first-generation card takes 13 calls and 68 units, a second-generation
 * card 32 calls (26 without the version 2 files, and for a card that is no
 * driver card) and 164 units.  After the
 * first three calls the sum is 16 and the card type is known. */
enum
{
    TSC_TOTAL_UNITS_GEN1 = 68,
    TSC_TOTAL_UNITS_GEN2 = 164,
    TSC_UNITS_CARD_TYPE_KNOWN = 16
};

/* Result of TSCReadProc for a card of no known type. */
enum
{
    TSC_READ_UNKNOWN_CARD_TYPE = -2
};

/* Lists the readers.  0 and a list on success (free it with TSCFreeList);
 * -1 when there is no reader or no list was produced (nothing to free);
 * a PC/SC error code when the resource manager reported one with a list. */
QUELLARD_API int32_t TSCListReaders(char16_t **readers);

/* Frees a list returned by TSCListReaders.  0 on success. */
QUELLARD_API int32_t TSCFreeList(char16_t *readers);

/* Connects exclusively to the card in the named reader (T=0 or T=1) and
 * finds out whether it has DF Tachograph_G2.  0 with a new handle and
 * *total = TSC_TOTAL_UNITS_GEN1 or TSC_TOTAL_UNITS_GEN2; -1 when the card
 * cannot be connected, speaks neither protocol, or memory runs out. */
QUELLARD_API int32_t TSCReadStart(const char16_t *reader, TSCReadHandle **handle, int32_t *total);

/* Runs one read step.  1 = call again, 0 = finished (image complete and the
 * download time written to a driver card, in both applications of a
 * second-generation card, wherever it has an EF Card_Download), -1 =
 * failed, TSC_READ_UNKNOWN_CARD_TYPE = the card's EF
 * Application_Identification names no card type (the third call; nothing
 * more is read).  *units receives the progress units of this call when it
 * did not fail; a step with nothing to read on this card type counts its
 * units all the same.  A step fails when its file is missing (only EF
 * Card_Download, the link certificate and, when its announced length is 0,
 * EF VU_Configuration may be) or the card refuses the hash or the
 * signature of a file.
 *
 * The files are read at their lengths: those of a driver card's cyclic
 * files from its EF Application_Identification, a second-generation
 * certificate's from its own header, the others fixed.  The chunk of READ
 * BINARY is the largest the card accepts (at most 255 bytes), found once
 * per read. */
QUELLARD_API int32_t TSCReadProc(TSCReadHandle *handle, int32_t *units);

/* The card type, one of TSC_CARD_*: typeOfTachographCardId of EF
 * Application_Identification of DF Tachograph, or of DF Tachograph_G2 when
 * the first names none; detected once, then remembered, and answered
 * without card traffic from then on.  It may be asked at any time
 * after TSCReadStart: asked before the first two steps have run, the
 * detection puts the card back into its reset state afterwards, so that the
 * read goes on as if it had not been asked. */
QUELLARD_API int32_t TSCGetCardType(TSCReadHandle *handle);

/* The download image built so far (null and 0 before the first part).
 * It stays owned by the handle until TSCReadStop.  Returns 0. */
QUELLARD_API int32_t TSCGetBuffer(TSCReadHandle *handle, const uint8_t **image, uint32_t *length);

/* Ends the read: frees the handle and its image, disconnects and ejects
 * the card.  Accepts a null handle.  The result has no meaning (0). */
QUELLARD_API int32_t TSCReadStop(TSCReadHandle *handle);

/* Pointer types of the seven exports, for binding them at run time. */
typedef int32_t (*TSCListReadersFn)(char16_t **readers);
typedef int32_t (*TSCFreeListFn)(char16_t *readers);
typedef int32_t (*TSCReadStartFn)(const char16_t *reader, TSCReadHandle **handle, int32_t *total);
typedef int32_t (*TSCReadProcFn)(TSCReadHandle *handle, int32_t *units);
typedef int32_t (*TSCGetCardTypeFn)(TSCReadHandle *handle);
typedef int32_t (*TSCGetBufferFn)(TSCReadHandle *handle, const uint8_t **image, uint32_t *length);
typedef int32_t (*TSCReadStopFn)(TSCReadHandle *handle);

#ifdef __cplusplus
}
#endif

#endif /* QUELLARD_H */
