/*
 * Quellard: reading tachograph driver cards through PC/SC.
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

/* Total progress units announced by TSCReadStart.  A complete driver-card
 * read reports 68 units; after the first three steps the sum is 16 and the
 * card type is known. */
enum
{
    TSC_TOTAL_UNITS = 56,
    TSC_UNITS_CARD_TYPE_KNOWN = 16
};

/* Lists the readers.  0 and a list on success (free it with TSCFreeList);
 * -1 when there is no reader or no list was produced (nothing to free);
 * a PC/SC error code when the resource manager reported one with a list. */
QUELLARD_API int32_t TSCListReaders(char16_t **readers);

/* Frees a list returned by TSCListReaders.  0 on success. */
QUELLARD_API int32_t TSCFreeList(char16_t *readers);

/* Connects exclusively to the card in the named reader (T=0 or T=1).
 * 0 with a new handle and *total = 56; -1 when the card cannot be
 * connected, speaks neither protocol, or memory runs out. */
QUELLARD_API int32_t TSCReadStart(const char16_t *reader, TSCReadHandle **handle, int32_t *total);

/* Runs one read step.  1 = call again, 0 = finished (image complete and the
 * download time written to a driver card), -1 = failed.  *units receives
 * the progress units of this call when it did not fail. */
QUELLARD_API int32_t TSCReadProc(TSCReadHandle *handle, int32_t *units);

/* The card type, one of TSC_CARD_*; detected once, then remembered. */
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
