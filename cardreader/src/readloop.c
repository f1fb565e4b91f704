/*
 * The READ BINARY loop (see readloop.h).  Annex IC Appendix 2, READ BINARY:
 * an offset past the end of the file gets 0x6B00, offset + length past it
 * 0x6700 or 0x6Cxx with the exact length; ISO/IEC 7816-4 adds 0x6282 with
 * the bytes up to the end.  Cards give each of these, and 0x6B00 also at an
 * offset equal to the file's length.
 */
#include "readloop.h"

#define SW_OK 0x9000u
#define SW_WRONG_LENGTH 0x6700u
#define SW_WRONG_OFFSET 0x6B00u
#define SW_END_REACHED 0x6282u
#define SW_FAILED 0xFFFFu

/* What one chunk's read found out. */
enum
{
    RANGE_READ,     /* all its bytes were read */
    RANGE_PAST_END, /* the file ends inside it; loop.known of its bytes were read */
    RANGE_ENDS,     /* the file ends at loop.known, and is read to there */
    RANGE_FAILED    /* loop.sw failed */
};

typedef struct Loop
{
    ReadTransmit transmit;
    void *context;
    ReadChunks *chunks;
    uint8_t *destination;
    uint32_t sw;
    uint32_t known;
} Loop;

void readChunksInit(ReadChunks *chunks)
{
    chunks->chunk = READ_CHUNK_MAX;
    chunks->proven = 0;
}

static uint32_t send(Loop *l, uint32_t offset, uint32_t length, uint32_t *received)
{
    uint32_t got = 0;
    uint32_t sw = l->transmit(l->context, offset, length, l->destination + offset, &got);
    if (got > length) {
        got = length;
        sw = SW_FAILED;
    }
    if (sw == SW_OK && got == length && length > l->chunks->proven)
        l->chunks->proven = length;
    *received = got;
    return sw;
}

/* An answer that refuses the chunk without failing the read. */
static int isRefusal(uint32_t sw)
{
    return sw == SW_WRONG_LENGTH || sw == SW_WRONG_OFFSET || sw == SW_END_REACHED || (sw & 0xFF00u) == 0x6C00u;
}

static int fail(Loop *l, uint32_t sw)
{
    l->sw = sw == SW_OK ? SW_FAILED : sw;
    return RANGE_FAILED;
}

/* Reads m bytes at offset, all inside the file, in the card's chunk. */
static int readInside(Loop *l, uint32_t offset, uint32_t m)
{
    uint32_t done = 0;
    while (done < m) {
        uint32_t k = m - done < l->chunks->chunk ? m - done : l->chunks->chunk;
        uint32_t got = 0;
        uint32_t sw = send(l, offset + done, k, &got);
        if (sw != SW_OK || got != k)
            return fail(l, sw);
        done += k;
    }
    return RANGE_READ;
}

/* The card refused m bytes at offset although the file goes on past them:
 * it takes smaller chunks.  Finds the largest it accepts (at least 1, its
 * last answer proved), keeps it, and reads the m bytes with it. */
static int lowerChunk(Loop *l, uint32_t offset, uint32_t m)
{
    uint32_t lo = l->chunks->proven > 0 && l->chunks->proven < m ? l->chunks->proven : 1;
    uint32_t hi = m - 1;
    uint32_t best = 0;
    while (lo < hi) {
        uint32_t s = lo + (hi - lo + 1) / 2;
        uint32_t got = 0;
        uint32_t sw = send(l, offset, s, &got);
        if (sw == SW_OK && got == s) {
            lo = s;
            best = s;
        } else if (isRefusal(sw)) {
            hi = s - 1;
        } else {
            return fail(l, sw);
        }
    }
    l->chunks->chunk = lo;
    /* The last successful probe already holds the first lo bytes. */
    if (best == lo)
        return lo == m ? RANGE_READ : readInside(l, offset + lo, m - lo);
    return readInside(l, offset, m);
}

/* Reads the chunk of m bytes at offset; every byte before offset exists.
 * A refusal is taken for the end of the file without asking the chunk's
 * last byte only when trusted is set (the file's end has shown itself
 * already) and the card has taken chunks of m bytes before. */
static int readRange(Loop *l, uint32_t offset, uint32_t m, int trusted)
{
    uint32_t got = 0;
    uint32_t sw = send(l, offset, m, &got);
    uint32_t probe;

    if (sw == SW_OK)
        return got == m ? RANGE_READ : fail(l, SW_FAILED);
    if (sw == SW_END_REACHED) {
        /* The bytes up to the end of the file. */
        if (got >= m)
            return fail(l, SW_FAILED);
        l->known = offset + got;
        return RANGE_ENDS;
    }
    if ((sw & 0xFF00u) == 0x6C00u && (sw & 0xFFu) > 0 && (sw & 0xFFu) < m) {
        /* The number of bytes left, or the largest chunk the card takes. */
        const uint32_t left = sw & 0xFFu;
        const int cardTakesM = l->chunks->proven >= m;
        sw = send(l, offset, left, &got);
        if (sw != SW_OK || got != left)
            return fail(l, sw);
        if (!cardTakesM) {
            sw = send(l, offset + left, 1, &got);
            if (sw == SW_OK && got == 1) {
                l->chunks->chunk = left;
                return left + 1 == m ? RANGE_READ : readInside(l, offset + left + 1, m - left - 1);
            }
            if (!isRefusal(sw))
                return fail(l, sw);
        }
        l->known = offset + left;
        return RANGE_ENDS;
    }
    if (!isRefusal(sw))
        return fail(l, sw);
    if (m == 1) {
        l->known = offset;
        return RANGE_ENDS;
    }
    if (!trusted || m > l->chunks->proven) {
        /* The end of the file, or a chunk the card does not take (too
         * large, or refused once inside the file): its last byte alone
         * tells. */
        probe = send(l, offset + m - 1, 1, &got);
        if (probe == SW_OK && got == 1)
            return lowerChunk(l, offset, m);
        if (!isRefusal(probe))
            return fail(l, probe);
    }
    if (sw == SW_WRONG_OFFSET) {
        /* At or past the end: unless the card answers so inside the last
         * chunk as well, the file ends here. */
        probe = send(l, offset, 1, &got);
        if (probe == SW_OK && got == 1) {
            l->known = 1;
            return RANGE_PAST_END;
        }
        if (!isRefusal(probe))
            return fail(l, probe);
        l->known = offset;
        return RANGE_ENDS;
    }
    l->known = 0;
    return RANGE_PAST_END;
}

uint32_t readFileChunks(ReadTransmit transmit, void *context, ReadChunks *chunks, uint32_t n, uint8_t *destination,
                        uint32_t *bytesRead)
{
    Loop l;
    uint32_t offset = 0;

    l.transmit = transmit;
    l.context = context;
    l.chunks = chunks;
    l.destination = destination;
    l.sw = SW_FAILED;
    l.known = 0;
    *bytesRead = 0;
    if (chunks->chunk == 0 || chunks->chunk > READ_CHUNK_MAX)
        chunks->chunk = READ_CHUNK_MAX;
    while (offset < n) {
        const uint32_t m = n - offset < chunks->chunk ? n - offset : chunks->chunk;
        uint32_t lo;
        uint32_t hi;
        int r = readRange(&l, offset, m, 0);
        if (r == RANGE_READ) {
            offset += m;
            *bytesRead = offset;
            continue;
        }
        if (r == RANGE_FAILED)
            return l.sw;
        if (r == RANGE_ENDS) {
            *bytesRead = l.known;
            return SW_WRONG_LENGTH;
        }
        /* The file's length lies in [lo, hi], and everything before lo is
         * read: halve the interval with reads at lo. */
        lo = offset + l.known;
        hi = offset + m - 1;
        while (lo < hi) {
            const uint32_t s = (hi - lo + 1) / 2;
            *bytesRead = lo;
            r = readRange(&l, lo, s, 1);
            if (r == RANGE_READ) {
                lo += s;
            } else if (r == RANGE_PAST_END) {
                hi = lo + s - 1;
                lo += l.known;
            } else if (r == RANGE_ENDS) {
                *bytesRead = l.known;
                return SW_WRONG_LENGTH;
            } else {
                return l.sw;
            }
        }
        *bytesRead = lo;
        return SW_WRONG_LENGTH;
    }
    return SW_OK;
}
