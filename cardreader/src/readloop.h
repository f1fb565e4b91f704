/*
 * The READ BINARY loop of Quellard, as a pure function over a "transmit"
 * callback: no PC/SC, no card state but what the callback keeps, so that it
 * can be run against every file length and every way a card answers at the
 * end of a file.
 */
#ifndef QUELLARD_READLOOP_H
#define QUELLARD_READLOOP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The largest chunk asked for: Le of a short READ BINARY, without the
 * ambiguous Le = 00. */
#define READ_CHUNK_MAX 255u

/* What a read has learned about the card's chunks; one per card, kept from
 * file to file. */
typedef struct ReadChunks
{
    /* The chunk asked for: READ_CHUNK_MAX until the card refuses a chunk
     * inside a file, then the largest one it accepts. */
    uint32_t chunk;
    /* The largest chunk the card has answered in full (0 none yet). */
    uint32_t proven;
} ReadChunks;

void readChunksInit(ReadChunks *chunks);

/* Sends READ BINARY at offset for length bytes (1 to 255) and puts the
 * answer's data, at most length bytes, at data.  Returns the status word
 * (0xFFFF when the transmission failed or the answer was shorter than a
 * status word) and the number of data bytes in *received. */
typedef uint32_t (*ReadTransmit)(void *context, uint32_t offset, uint32_t length, uint8_t *data, uint32_t *received);

/* Reads the currently selected file, at most n bytes, into destination.
 *
 * 0x9000: n bytes were read (the file has at least n).  0x6700: the file is
 * shorter, and *bytesRead is its exact length, read in full.  Anything else:
 * the status word of the failed command (0xFFFF also for an answer of
 * 0x9000 with fewer or more bytes than asked for).
 *
 * The end of a file is taken from each answer real cards give there:
 * 0x6700 (offset + length past the end), 0x6B00 (offset at or past the
 * end), 0x6282 with the bytes up to the end, and 0x6Cxx with the number of
 * bytes left.  A chunk refused inside a file whose remaining length is
 * unknown is told apart from the end of the file by reading the chunk's
 * last byte alone: when that succeeds, the card refuses chunks of that
 * size, and the largest one it accepts is searched for, once, and kept in
 * chunks.  Nothing is written past destination + n, and no command reads
 * past an end already seen. */
uint32_t readFileChunks(ReadTransmit transmit, void *context, ReadChunks *chunks, uint32_t n, uint8_t *destination,
                        uint32_t *bytesRead);

#ifdef __cplusplus
}
#endif

#endif /* QUELLARD_READLOOP_H */
