/*
 * Quellard: reads a tachograph card through PC/SC into a download image
 * (card files with a 5-byte header each, Annex IC Appendix 7, 3.4) and
 * writes the download time back to a driver card.  The first-generation
 * application (DF Tachograph) is read first, with appendix bytes 0x00 and
 * 0x01; on a second-generation card the application DF Tachograph_G2
 * follows, with appendix bytes 0x02 and 0x03 and the card's ECDSA
 * signatures at their own length.
 */
#include "quellard.h"
#include "readloop.h"

#include <winscard.h>

#include <stdlib.h>
#include <string.h>
#include <time.h>

/* The largest file READ BINARY can address (offsets of 15 bits). */
#define SCRATCH_SIZE 32767u
#define SIGNATURE_SIZE 128u
#define SIGNATURE_MAX 256u
#define PART_HEADER_SIZE 5u
#define IMAGE_GROWTH 1024u
#define APPLICATION_ID_MAX 32u
/* A second-generation certificate: the first bytes read before its header
 * tells its length (the smallest certificates are longer), and the most
 * read of a file whose header names no certificate (Appendix 2 allows 341
 * bytes). */
#define GEN2_CERTIFICATE_PREFIX 194u
#define GEN2_CERTIFICATE_MAX 512u
/* A first-generation certificate (Appendix 11). */
#define GEN1_CERTIFICATE_SIZE 194u

#define SW_OK 0x9000u
#define SW_WRONG_LENGTH 0x6700u
#define SW_WRONG_OFFSET 0x6B00u
#define SW_FILE_NOT_FOUND 0x6A82u
#define SW_TRANSMIT_FAILED 0xFFFFu

/* Appendix bytes of the image parts (Annex IC Appendix 7, DDP_042/043). */
#define PART_GEN1_DATA 0x00u
#define PART_GEN1_SIGNATURE 0x01u
#define PART_GEN2_DATA 0x02u
#define PART_GEN2_SIGNATURE 0x03u

#define FID_ICC 0x0002u
#define FID_IC 0x0005u
#define FID_APPLICATION_IDENTIFICATION 0x0501u
#define FID_EVENTS_DATA 0x0502u
#define FID_FAULTS_DATA 0x0503u
#define FID_DRIVER_ACTIVITY_DATA 0x0504u
#define FID_VEHICLES_USED 0x0505u
#define FID_PLACES 0x0506u
#define FID_CURRENT_USAGE 0x0507u
#define FID_CONTROL_ACTIVITY_DATA 0x0508u
#define FID_WORKSHOP_CARD_DOWNLOAD 0x0509u
#define FID_CALIBRATION 0x050Au
#define FID_CONTROL_CARD_DOWNLOAD 0x050Cu
#define FID_COMPANY_CARD_DOWNLOAD 0x050Du
#define FID_CARD_DOWNLOAD 0x050Eu
#define FID_IDENTIFICATION 0x0520u
#define FID_DRIVING_LICENCE_INFO 0x0521u
#define FID_SPECIFIC_CONDITIONS 0x0522u
#define FID_VEHICLE_UNITS_USED 0x0523u
#define FID_GNSS_PLACES 0x0524u
#define FID_APPLICATION_IDENTIFICATION_V2 0x0525u
#define FID_PLACES_AUTHENTICATION 0x0526u
#define FID_GNSS_PLACES_AUTHENTICATION 0x0527u
#define FID_BORDER_CROSSINGS 0x0528u
#define FID_LOAD_UNLOAD_OPERATIONS 0x0529u
#define FID_LOAD_TYPE_ENTRIES 0x0530u
#define FID_VU_CONFIGURATIONS 0x0540u
#define FID_CARD_CERTIFICATE 0xC100u
#define FID_CARD_SIGN_CERTIFICATE 0xC101u
#define FID_CARD_CERTIFICATE_ALT 0xC200u
#define FID_CA_CERTIFICATE 0xC108u
#define FID_LINK_CERTIFICATE 0xC109u
#define FID_CA_CERTIFICATE_ALT 0xC208u

/* Steps of TSCReadProc.  0 to 13 read DF Tachograph (step 2 covers step 3
 * as well); 14 to 32 read DF Tachograph_G2, 27 to 32 only on a card with
 * the application identification V2. */
enum
{
    STEP_GEN1_LAST = 13,
    STEP_GEN2_FIRST = 14,
    STEP_V2_IDENTIFICATION = 26,
    STEP_FINISHED = 33
};

/* Progress units of each step; a skipped step still counts, so that a read
 * reports exactly the total announced by TSCReadStart. */
static const int32_t g_stepUnits[STEP_FINISHED] = {
    4,  4,  8, 0, 4, 12, 8, 4, 4, 4, 4, 4, 4, 4,               /* DF Tachograph */
    12, 12, 8, 4, 4, 4,  4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4 /* DF Tachograph_G2 */
};

struct TSCReadHandle
{
    SCARDHANDLE hCard;
    uint32_t protocol;
    uint32_t step;
    uint32_t cardType;
    uint8_t *scratch;
    uint8_t *image;
    uint32_t imageLength;
    uint32_t imageCapacity;
    /* DF Tachograph_G2 answered its selection in TSCReadStart. */
    int gen2;
    /* EF Application_Identification of DF Tachograph_G2, and EF
     * Application_Identification_V2, as read (lengths 0 before). */
    uint8_t gen2Identification[APPLICATION_ID_MAX];
    uint32_t gen2IdentificationLength;
    uint8_t v2Identification[APPLICATION_ID_MAX];
    uint32_t v2IdentificationLength;
    /* EF Application_Identification of DF Tachograph as read by the card
     * type detection (length 0 before), for the sizes of the files. */
    uint8_t gen1Identification[APPLICATION_ID_MAX];
    uint32_t gen1IdentificationLength;
    /* Whether DF Tachograph and DF Tachograph_G2 have an EF Card_Download
     * (set when it is read); only there the download time is written. */
    int gen1CardDownload;
    int gen2CardDownload;
    /* The card's chunk size, found once per card. */
    ReadChunks chunks;
};

static SCARDCONTEXT g_context;
static int g_contextEstablished;

static void establishContext(void)
{
    if (SCardEstablishContext(SCARD_SCOPE_USER, NULL, NULL, &g_context) == SCARD_S_SUCCESS)
        g_contextEstablished = 1;
}

static void releaseContext(void)
{
    if (g_contextEstablished) {
        SCardReleaseContext(g_context);
        g_contextEstablished = 0;
    }
}

__attribute__((constructor)) static void quellardLoad(void)
{
    establishContext();
}

__attribute__((destructor)) static void quellardUnload(void)
{
    releaseContext();
}

/* A resource manager that was not running at load time, or has been
 * restarted since, leaves a dead context behind; get a fresh one. */
static int contextIsDead(LONG rv)
{
    return !g_contextEstablished || rv == SCARD_E_NO_SERVICE || rv == SCARD_E_SERVICE_STOPPED ||
           rv == SCARD_E_INVALID_HANDLE;
}

static void renewContext(void)
{
    releaseContext();
    establishContext();
}

/* ---- text conversion between the API's UTF-16 and pcsc-lite's UTF-8 ---- */

/* Decodes one UTF-8 sequence at *p (before end); malformed input gives U+FFFD. */
static uint32_t nextUtf8(const unsigned char **p, const unsigned char *end)
{
    const unsigned char *s = *p;
    uint32_t c = *s++;
    uint32_t min = 0;
    int more = 0;

    if (c < 0x80) {
        *p = s;
        return c;
    }
    if ((c & 0xE0) == 0xC0) {
        c &= 0x1F;
        more = 1;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        c &= 0x0F;
        more = 2;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        c &= 0x07;
        more = 3;
        min = 0x10000;
    } else {
        *p = s;
        return 0xFFFD;
    }
    while (more > 0) {
        if (s >= end || (*s & 0xC0) != 0x80) {
            *p = s;
            return 0xFFFD;
        }
        c = (c << 6) | (*s++ & 0x3F);
        --more;
    }
    *p = s;
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0xFFFD;
    return c;
}

/* Converts the UTF-8 multi-string of len bytes into a newly allocated UTF-16
 * multi-string (names ended by 0, the list by an empty name). */
static char16_t *utf8ListToUtf16(const char *list, DWORD len)
{
    const unsigned char *p = (const unsigned char *)list;
    const unsigned char *end = p + len;
    /* A UTF-8 sequence never yields more UTF-16 units than it has bytes. */
    char16_t *out = malloc(((size_t)len + 2) * sizeof(char16_t));
    size_t n = 0;

    if (out == NULL)
        return NULL;
    while (p < end && *p != 0) {
        while (p < end && *p != 0) {
            uint32_t c = nextUtf8(&p, end);
            if (c >= 0x10000) {
                c -= 0x10000;
                out[n++] = (char16_t)(0xD800 + (c >> 10));
                out[n++] = (char16_t)(0xDC00 + (c & 0x3FF));
            } else {
                out[n++] = (char16_t)c;
            }
        }
        out[n++] = 0;
        if (p < end)
            ++p; /* the name's terminating 0 */
    }
    out[n++] = 0;
    return out;
}

/* Converts a 0-terminated UTF-16 string into a newly allocated UTF-8 string. */
static char *utf16ToUtf8(const char16_t *text)
{
    size_t units = 0;
    size_t n = 0;
    size_t i;
    char *out;

    while (text[units] != 0)
        ++units;
    out = malloc(units * 3 + 1);
    if (out == NULL)
        return NULL;
    for (i = 0; i < units; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out[n++] = (char)c;
        } else if (c < 0x800) {
            out[n++] = (char)(0xC0 | (c >> 6));
            out[n++] = (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out[n++] = (char)(0xE0 | (c >> 12));
            out[n++] = (char)(0x80 | ((c >> 6) & 0x3F));
            out[n++] = (char)(0x80 | (c & 0x3F));
        } else {
            out[n++] = (char)(0xF0 | (c >> 18));
            out[n++] = (char)(0x80 | ((c >> 12) & 0x3F));
            out[n++] = (char)(0x80 | ((c >> 6) & 0x3F));
            out[n++] = (char)(0x80 | (c & 0x3F));
        }
    }
    out[n] = 0;
    return out;
}

/* ---- card commands ---- */

/* Sends one command APDU; the status word of the response, or 0xFFFF when the
 * transmission fails or the response is shorter than the status word.  The
 * response data (without the status word) goes to data, at most dataMax bytes. */
static uint32_t exchange(const TSCReadHandle *h, const uint8_t *cmd, DWORD cmdLength, uint8_t *data, DWORD dataMax,
                         DWORD *dataLength)
{
    uint8_t response[SIGNATURE_MAX + 2];
    DWORD responseLength = sizeof response;
    const SCARD_IO_REQUEST *pci = h->protocol == SCARD_PROTOCOL_T1 ? SCARD_PCI_T1 : SCARD_PCI_T0;
    DWORD received;
    LONG rv;

    if (dataLength != NULL)
        *dataLength = 0;
    if (dataMax + 2 < responseLength)
        responseLength = dataMax + 2;
    rv = SCardTransmit(h->hCard, pci, cmd, cmdLength, NULL, response, &responseLength);
    if (rv != SCARD_S_SUCCESS || responseLength < 2)
        return SW_TRANSMIT_FAILED;
    received = responseLength - 2;
    if (received > dataMax)
        received = dataMax;
    if (data != NULL && received > 0)
        memcpy(data, response, received);
    if (dataLength != NULL)
        *dataLength = received;
    return ((uint32_t)response[responseLength - 2] << 8) | response[responseLength - 1];
}

static uint32_t selectEf(const TSCReadHandle *h, uint32_t fid)
{
    const uint8_t cmd[] = {0x00, 0xA4, 0x02, 0x0C, 0x02, (uint8_t)(fid >> 8), (uint8_t)fid};
    return exchange(h, cmd, sizeof cmd, NULL, 254, NULL);
}

/* DF Tachograph, the first-generation application. */
static uint32_t selectTachographApplication(const TSCReadHandle *h)
{
    const uint8_t cmd[] = {0x00, 0xA4, 0x04, 0x0C, 0x06, 0xFF, 0x54, 0x41, 0x43, 0x48, 0x4F};
    return exchange(h, cmd, sizeof cmd, NULL, 254, NULL);
}

/* DF Tachograph_G2, the second-generation application (AID FF 53 4D 52 44 54). */
static uint32_t selectTachographG2Application(const TSCReadHandle *h)
{
    const uint8_t cmd[] = {0x00, 0xA4, 0x04, 0x0C, 0x06, 0xFF, 0x53, 0x4D, 0x52, 0x44, 0x54};
    return exchange(h, cmd, sizeof cmd, NULL, 254, NULL);
}

static uint32_t updateBinary(const TSCReadHandle *h, uint32_t offset, const uint8_t *data, uint32_t n)
{
    uint8_t cmd[5 + 255];
    cmd[0] = 0x00;
    cmd[1] = 0xD6;
    cmd[2] = (uint8_t)(offset >> 8);
    cmd[3] = (uint8_t)offset;
    cmd[4] = (uint8_t)n;
    memcpy(cmd + 5, data, n);
    return exchange(h, cmd, 5 + n, NULL, 0, NULL);
}

/* The transmit callback of the read loop: READ BINARY on the card of a
 * handle, from a base offset in the current EF. */
typedef struct ReadContext
{
    const TSCReadHandle *h;
    uint32_t base;
} ReadContext;

static uint32_t transmitRead(void *context, uint32_t offset, uint32_t length, uint8_t *data, uint32_t *received)
{
    const ReadContext *c = context;
    const uint32_t at = c->base + offset;
    const uint8_t cmd[] = {0x00, 0xB0, (uint8_t)(at >> 8), (uint8_t)at, (uint8_t)length};
    DWORD got = 0;
    uint32_t sw = at > 0x7FFFu ? SW_TRANSMIT_FAILED : exchange(c->h, cmd, sizeof cmd, data, length, &got);
    *received = (uint32_t)got;
    return sw;
}

/* Reads at most n bytes of the current EF from offset base into
 * destination (see readFileChunks): 0x9000 n bytes read, 0x6700 a file
 * that ends before, read to its exact end, anything else a failure. */
static uint32_t readCurrentEf(TSCReadHandle *h, uint32_t base, uint32_t n, uint8_t *destination, uint32_t *bytesRead)
{
    ReadContext context;
    context.h = h;
    context.base = base;
    *bytesRead = 0;
    if (n == 0)
        return SW_OK;
    return readFileChunks(transmitRead, &context, &h->chunks, n, destination, bytesRead);
}

/* Selects file fid and reads at most n bytes of it (see readCurrentEf);
 * the selection's status word when that fails (0x6A82: no such file). */
static uint32_t readEf(TSCReadHandle *h, uint32_t fid, uint32_t n, uint8_t *destination, uint32_t *bytesRead)
{
    uint32_t sw;

    *bytesRead = 0;
    sw = selectEf(h, fid);
    if (sw != SW_OK)
        return sw;
    return readCurrentEf(h, 0, n, destination, bytesRead);
}

/* Has the card hash and sign the currently selected file: PERFORM HASH OF
 * FILE, then PSO: COMPUTE DIGITAL SIGNATURE with Le = le (0x80 for the
 * 128-byte RSA signature of the first generation, 00 for the ECDSA
 * signature of the second, whose length is that of the card's curve).  A
 * T=0 card may answer 0x6Cxx (asked again once with Le = xx) or 0x61xx (one
 * GET RESPONSE); a card that keeps answering so refuses.  The signature's
 * length, or 0 when the card refuses either command. */
static uint32_t signCurrentEf(const TSCReadHandle *h, uint8_t le, uint8_t *signature)
{
    static const uint8_t hashCmd[] = {0x80, 0x2A, 0x90, 0x00};
    uint8_t signCmd[] = {0x00, 0x2A, 0x9E, 0x9A, le};
    uint8_t getResponse[] = {0x00, 0xC0, 0x00, 0x00, 0x00};
    DWORD length = 0;
    uint32_t sw;

    if (exchange(h, hashCmd, sizeof hashCmd, NULL, 0, NULL) != SW_OK)
        return 0;
    sw = exchange(h, signCmd, sizeof signCmd, signature, SIGNATURE_MAX, &length);
    if ((sw & 0xFF00u) == 0x6C00u) {
        signCmd[4] = (uint8_t)sw;
        sw = exchange(h, signCmd, sizeof signCmd, signature, SIGNATURE_MAX, &length);
    } else if ((sw & 0xFF00u) == 0x6100u) {
        getResponse[4] = (uint8_t)sw;
        sw = exchange(h, getResponse, sizeof getResponse, signature, SIGNATURE_MAX, &length);
    }
    if (sw != SW_OK)
        return 0;
    return (uint32_t)length;
}

/* The first-generation signature of the currently selected file: 0 with
 * its 128 bytes, -1 when the card gives none of that length. */
static int signGen1(const TSCReadHandle *h, uint8_t *signature)
{
    return signCurrentEf(h, (uint8_t)SIGNATURE_SIZE, signature) == SIGNATURE_SIZE ? 0 : -1;
}

static uint32_t signGen2(const TSCReadHandle *h, uint8_t *signature)
{
    return signCurrentEf(h, 0x00, signature);
}

/* Appends one card-file part: fid (2 bytes), type (1), length (2), content. */
static int appendPart(TSCReadHandle *h, uint32_t fid, uint8_t type, const uint8_t *content, uint32_t length)
{
    uint32_t needed = h->imageLength + length + PART_HEADER_SIZE;
    uint8_t *p;

    if (length > 0xFFFFu)
        return -1;
    if (h->image == NULL) {
        uint32_t capacity = needed > IMAGE_GROWTH ? needed : IMAGE_GROWTH;
        h->image = malloc(capacity);
        if (h->image == NULL)
            return -1;
        h->imageCapacity = capacity;
    } else if (needed > h->imageCapacity) {
        uint32_t capacity = h->imageCapacity + IMAGE_GROWTH;
        uint8_t *grown;
        if (needed > capacity)
            capacity = needed;
        grown = realloc(h->image, capacity);
        if (grown == NULL)
            return -1;
        h->image = grown;
        h->imageCapacity = capacity;
    }
    p = h->image + h->imageLength;
    p[0] = (uint8_t)(fid >> 8);
    p[1] = (uint8_t)fid;
    p[2] = type;
    p[3] = (uint8_t)(length >> 8);
    p[4] = (uint8_t)length;
    if (length > 0)
        memcpy(p + PART_HEADER_SIZE, content, length);
    h->imageLength = needed;
    return 0;
}

/* Results of reading one file for the image. */
enum
{
    FILE_READ = 0,
    FILE_FAILED = -1,
    FILE_MISSING = 1
};

/* Appends the data part of the file just read (still the current EF) and,
 * when signed, the card's signature of it: 128 bytes with appendix 0x01 in
 * DF Tachograph, the card's ECDSA signature with appendix 0x03 in DF
 * Tachograph_G2.  FILE_READ, or FILE_FAILED when the card gives no
 * signature. */
static int appendFile(TSCReadHandle *h, uint32_t fid, const uint8_t *content, uint32_t length, int signedFile, int gen2)
{
    uint8_t signature[SIGNATURE_MAX];
    uint32_t signatureLength;

    if (appendPart(h, fid, gen2 ? PART_GEN2_DATA : PART_GEN1_DATA, content, length) != 0)
        return FILE_FAILED;
    if (!signedFile)
        return FILE_READ;
    if (gen2) {
        signatureLength = signGen2(h, signature);
        if (signatureLength == 0)
            return FILE_FAILED;
    } else {
        if (signGen1(h, signature) != 0)
            return FILE_FAILED;
        signatureLength = SIGNATURE_SIZE;
    }
    return appendPart(h, fid, gen2 ? PART_GEN2_SIGNATURE : PART_GEN1_SIGNATURE, signature, signatureLength) == 0
               ? FILE_READ
               : FILE_FAILED;
}

/* Reads one file of the current DF (n bytes, its length; a file that ends
 * before is accepted only when shortAllowed is set) and appends it (see
 * appendFile).  FILE_MISSING when the card has no such file. */
static int fileStep(TSCReadHandle *h, uint32_t fid, uint32_t n, int shortAllowed, int signedFile, int gen2)
{
    uint32_t bytesRead = 0;
    uint32_t sw;

    if (n > SCRATCH_SIZE)
        return FILE_FAILED;
    sw = readEf(h, fid, n, h->scratch, &bytesRead);
    if (sw == SW_FILE_NOT_FOUND)
        return FILE_MISSING;
    if (!(sw == SW_OK || (shortAllowed && sw == SW_WRONG_LENGTH)))
        return FILE_FAILED;
    return appendFile(h, fid, h->scratch, bytesRead, signedFile, gen2);
}

/* A file of DF Tachograph the card must have: 0 or -1. */
static int dataStep(TSCReadHandle *h, uint32_t fid, uint32_t n, int shortAllowed, int signedFile)
{
    return fileStep(h, fid, n, shortAllowed, signedFile, 0) == FILE_READ ? 0 : -1;
}

/* A file of DF Tachograph_G2 (which must be the current DF) the card must
 * have: 0 or -1. */
static int gen2Step(TSCReadHandle *h, uint32_t fid, uint32_t n, int shortAllowed, int signedFile)
{
    return fileStep(h, fid, n, shortAllowed, signedFile, 1) == FILE_READ ? 0 : -1;
}

/* EF Card_Download of the current DF, which a card may lack: then nothing
 * is read, and no download time is written there.  0 or -1. */
static int cardDownloadStep(TSCReadHandle *h, int gen2)
{
    int r = fileStep(h, FID_CARD_DOWNLOAD, 4, 0, 1, gen2);
    if (r == FILE_FAILED)
        return -1;
    if (gen2)
        h->gen2CardDownload = r == FILE_READ;
    else
        h->gen1CardDownload = r == FILE_READ;
    return 0;
}

/* Reads one of two alternative files (the certificates are stored under
 * 0xC1.. or 0xC2..), data part only. */
static int certificateStep(TSCReadHandle *h, uint32_t fid, uint32_t alternative)
{
    if (dataStep(h, fid, GEN1_CERTIFICATE_SIZE, 0, 0) == 0)
        return 0;
    return dataStep(h, alternative, GEN1_CERTIFICATE_SIZE, 0, 0);
}

/* The length of the card verifiable certificate (tag 7F21, Appendix 11) at
 * the start of data, from its header; 0 when data holds none or one longer
 * than GEN2_CERTIFICATE_MAX. */
static uint32_t certificateLength(const uint8_t *data, uint32_t length)
{
    uint32_t total;

    if (length < 5 || data[0] != 0x7F || data[1] != 0x21)
        return 0;
    if (data[2] < 0x80)
        total = 3u + data[2];
    else if (data[2] == 0x81)
        total = 4u + data[3];
    else if (data[2] == 0x82)
        total = 5u + (((uint32_t)data[3] << 8) | data[4]);
    else
        return 0;
    return total <= GEN2_CERTIFICATE_MAX ? total : 0;
}

/* A certificate of DF Tachograph_G2, data part only: its first bytes, then
 * as many more as its header says.  A file whose header names no
 * certificate (an unused link certificate of zeros) is read to its end. */
static int gen2CertificateFile(TSCReadHandle *h, uint32_t fid)
{
    uint32_t bytesRead = 0;
    uint32_t more = 0;
    uint32_t total;
    uint32_t sw = readEf(h, fid, GEN2_CERTIFICATE_PREFIX, h->scratch, &bytesRead);

    if (sw == SW_FILE_NOT_FOUND)
        return FILE_MISSING;
    if (sw != SW_OK && sw != SW_WRONG_LENGTH)
        return FILE_FAILED;
    if (sw == SW_OK) {
        total = certificateLength(h->scratch, bytesRead);
        if (total == 0 || total > bytesRead) {
            sw = readCurrentEf(h, bytesRead, (total == 0 ? GEN2_CERTIFICATE_MAX : total) - bytesRead,
                               h->scratch + bytesRead, &more);
            if (sw != SW_OK && sw != SW_WRONG_LENGTH)
                return FILE_FAILED;
            bytesRead += more;
        } else {
            bytesRead = total;
        }
    }
    return appendFile(h, fid, h->scratch, bytesRead, 0, 1);
}

/* The unsigned certificates of DF Tachograph_G2: the card's signing
 * certificate (EF CardSignCertificate; a card without one, as control and
 * company cards are, gives EF Card_MA_Certificate), the CA certificate and
 * the link certificate, which a card may lack. */
static int gen2CertificateStep(TSCReadHandle *h)
{
    int r = gen2CertificateFile(h, FID_CARD_SIGN_CERTIFICATE);
    if (r == FILE_MISSING)
        r = gen2CertificateFile(h, FID_CARD_CERTIFICATE);
    if (r != FILE_READ || gen2CertificateFile(h, FID_CA_CERTIFICATE) != FILE_READ)
        return -1;
    return gen2CertificateFile(h, FID_LINK_CERTIFICATE) == FILE_FAILED ? -1 : 0;
}

/* The content of the image's first part of a file id and type. */
static const uint8_t *findPart(const TSCReadHandle *h, uint32_t fid, uint8_t type, uint32_t *length)
{
    uint32_t p = 0;
    while (p + PART_HEADER_SIZE <= h->imageLength) {
        const uint8_t *part = h->image + p;
        uint32_t l = ((uint32_t)part[3] << 8) | part[4];
        if ((((uint32_t)part[0] << 8) | part[1]) == fid && part[2] == type) {
            *length = l;
            return part + PART_HEADER_SIZE;
        }
        p += PART_HEADER_SIZE + l;
    }
    *length = 0;
    return NULL;
}

/* The common files EF ICC and EF IC of the master file once more, with
 * appendix 0x02, as second-generation downloads carry them; the bytes are
 * those read in steps 0 and 1. */
static int gen2CommonFiles(TSCReadHandle *h)
{
    static const uint32_t fids[] = {FID_ICC, FID_IC};
    size_t i;
    for (i = 0; i < sizeof fids / sizeof fids[0]; ++i) {
        uint32_t length = 0;
        const uint8_t *data = findPart(h, fids[i], PART_GEN1_DATA, &length);
        if (data == NULL || length > SCRATCH_SIZE)
            return -1;
        /* Copied first: appending may move the image. */
        memcpy(h->scratch, data, length);
        if (appendPart(h, fids[i], PART_GEN2_DATA, h->scratch, length) != 0)
            return -1;
    }
    return 0;
}

static uint32_t be16(const uint8_t *p)
{
    return ((uint32_t)p[0] << 8) | p[1];
}

/* Sizes of the files of a second-generation driver card, from its
 * application identification (DriverCardApplicationIdentification,
 * Annex IC Appendix 1, 2.61, generation 2: type 1, version 2, events per
 * type 1, faults per type 1, activity structure length 2, vehicle records 2,
 * place records 2, GNSS accumulated driving records 2, specific condition
 * records 2, vehicle unit records 2) and the record sizes of the data
 * dictionary.  Each cyclic file starts with a 2-byte pointer to its newest
 * record. */
enum
{
    ID_EVENTS_PER_TYPE = 3,
    ID_FAULTS_PER_TYPE = 4,
    ID_ACTIVITY_LENGTH = 5,
    ID_VEHICLE_RECORDS = 7,
    ID_PLACE_RECORDS = 9,
    ID_GNSS_RECORDS = 11,
    ID_SPECIFIC_CONDITION_RECORDS = 13,
    ID_VEHICLE_UNIT_RECORDS = 15,
    ID_DRIVER_LENGTH = 17,
    /* DriverCardApplicationIdentification of the first generation. */
    ID_GEN1_LENGTH = 10,
    /* DriverCardApplicationIdentificationV2 (Regulation (EU) 2021/1228):
     * length of following data 2, border crossing records 2, load/unload
     * records 2, load type entry records 2, VU configuration length 2. */
    V2_BORDER_CROSSING_RECORDS = 2,
    V2_LOAD_UNLOAD_RECORDS = 4,
    V2_LOAD_TYPE_RECORDS = 6,
    V2_VU_CONFIGURATION_LENGTH = 8,
    V2_LENGTH = 10
};

static uint32_t gen2Count(const TSCReadHandle *h, unsigned offset)
{
    return be16(h->gen2Identification + offset);
}

static uint32_t v2Count(const TSCReadHandle *h, unsigned offset)
{
    return be16(h->v2Identification + offset);
}

/* Step 26: EF Application_Identification_V2.  1 when the card has it (and
 * the version 2 files follow), 0 when it has none, -1 on failure. */
static int v2IdentificationStep(TSCReadHandle *h)
{
    uint32_t bytesRead = 0;
    uint32_t sw = readEf(h, FID_APPLICATION_IDENTIFICATION_V2, V2_LENGTH, h->scratch, &bytesRead);
    uint8_t signature[SIGNATURE_MAX];
    uint32_t signatureLength;

    if (sw == SW_FILE_NOT_FOUND)
        return 0;
    if (sw != SW_OK)
        return -1;
    memcpy(h->v2Identification, h->scratch, V2_LENGTH);
    h->v2IdentificationLength = V2_LENGTH;
    if (appendPart(h, FID_APPLICATION_IDENTIFICATION_V2, PART_GEN2_DATA, h->scratch, bytesRead) != 0)
        return -1;
    signatureLength = signGen2(h, signature);
    if (signatureLength == 0)
        return -1;
    if (appendPart(h, FID_APPLICATION_IDENTIFICATION_V2, PART_GEN2_SIGNATURE, signature, signatureLength) != 0)
        return -1;
    return 1;
}

/* Step 15: EF Application_Identification of DF Tachograph_G2, kept for the
 * sizes of the other files, then EF Identification and, on a driver card,
 * EF Card_Download. */
static int gen2IdentificationStep(TSCReadHandle *h, int driver)
{
    uint32_t length = 0;
    const uint8_t *data;

    /* A driver card's is 17 bytes; another type's shorter or longer. */
    if (driver ? gen2Step(h, FID_APPLICATION_IDENTIFICATION, ID_DRIVER_LENGTH, 0, 1) != 0
               : gen2Step(h, FID_APPLICATION_IDENTIFICATION, APPLICATION_ID_MAX, 1, 1) != 0)
        return -1;
    data = findPart(h, FID_APPLICATION_IDENTIFICATION, PART_GEN2_DATA, &length);
    if (data == NULL || length > APPLICATION_ID_MAX)
        return -1;
    memcpy(h->gen2Identification, data, length);
    h->gen2IdentificationLength = length;
    /* The sizes of a driver card's files come from here. */
    if (driver && length < ID_DRIVER_LENGTH)
        return -1;
    if (gen2Step(h, FID_IDENTIFICATION, 143, 0, 1) != 0)
        return -1;
    if (driver && cardDownloadStep(h, 1) != 0)
        return -1;
    return 0;
}

/* The work of one second-generation step; 0 or -1.  For a step 26 without
 * EF Application_Identification_V2, *noV2 is set. */
static int gen2Work(TSCReadHandle *h, uint32_t step, int *noV2)
{
    const int driver = h->cardType == TSC_CARD_DRIVER;
    int found;

    switch (step) {
    case 14:
        /* DF Tachograph_G2 was selected at the end of step 13. */
        return gen2CommonFiles(h) || gen2CertificateStep(h) ? -1 : 0;
    case 15:
        return gen2IdentificationStep(h, driver);
    case 16:
        if (!driver)
            return 0;
        return gen2Step(h, FID_EVENTS_DATA, 11u * h->gen2Identification[ID_EVENTS_PER_TYPE] * 24u, 1, 1) ||
                       gen2Step(h, FID_DRIVING_LICENCE_INFO, 53, 0, 1)
                   ? -1
                   : 0;
    default:
        break;
    }
    if (step == 18 && h->cardType == TSC_CARD_WORKSHOP)
        return gen2Step(h, FID_CALIBRATION, SCRATCH_SIZE, 1, 1);
    if (!driver) {
        /* Only a driver card's version 2 files are read. */
        if (step == STEP_V2_IDENTIFICATION)
            *noV2 = 1;
        return 0;
    }
    switch (step) {
    case 17:
        return gen2Step(h, FID_FAULTS_DATA, 2u * h->gen2Identification[ID_FAULTS_PER_TYPE] * 24u, 1, 1);
    case 18:
        return gen2Step(h, FID_DRIVER_ACTIVITY_DATA, 4u + gen2Count(h, ID_ACTIVITY_LENGTH), 1, 1);
    case 19:
        return gen2Step(h, FID_VEHICLES_USED, 2u + gen2Count(h, ID_VEHICLE_RECORDS) * 48u, 1, 1);
    case 20:
        return gen2Step(h, FID_PLACES, 2u + gen2Count(h, ID_PLACE_RECORDS) * 21u, 1, 1);
    case 21:
        return gen2Step(h, FID_CURRENT_USAGE, 19, 0, 1);
    case 22:
        return gen2Step(h, FID_CONTROL_ACTIVITY_DATA, 46, 0, 1);
    case 23:
        return gen2Step(h, FID_SPECIFIC_CONDITIONS, 2u + gen2Count(h, ID_SPECIFIC_CONDITION_RECORDS) * 5u, 1, 1);
    case 24:
        return gen2Step(h, FID_VEHICLE_UNITS_USED, 2u + gen2Count(h, ID_VEHICLE_UNIT_RECORDS) * 10u, 1, 1);
    case 25:
        return gen2Step(h, FID_GNSS_PLACES, 2u + gen2Count(h, ID_GNSS_RECORDS) * 18u, 1, 1);
    case STEP_V2_IDENTIFICATION:
        found = v2IdentificationStep(h);
        if (found == 0)
            *noV2 = 1;
        return found < 0 ? -1 : 0;
    case 27:
        return gen2Step(h, FID_PLACES_AUTHENTICATION, 2u + gen2Count(h, ID_PLACE_RECORDS) * 5u, 1, 1);
    case 28:
        return gen2Step(h, FID_GNSS_PLACES_AUTHENTICATION, 2u + gen2Count(h, ID_GNSS_RECORDS) * 5u, 1, 1);
    case 29:
        return gen2Step(h, FID_BORDER_CROSSINGS, 2u + v2Count(h, V2_BORDER_CROSSING_RECORDS) * 17u, 1, 1);
    case 30:
        return gen2Step(h, FID_LOAD_UNLOAD_OPERATIONS, 2u + v2Count(h, V2_LOAD_UNLOAD_RECORDS) * 20u, 1, 1);
    case 31:
        return gen2Step(h, FID_LOAD_TYPE_ENTRIES, 2u + v2Count(h, V2_LOAD_TYPE_RECORDS) * 5u, 1, 1);
    case 32:
        /* A card that announces no VU configurations has no such file. */
        if (v2Count(h, V2_VU_CONFIGURATION_LENGTH) == 0)
            return 0;
        return gen2Step(h, FID_VU_CONFIGURATIONS, v2Count(h, V2_VU_CONFIGURATION_LENGTH), 1, 1);
    default:
        return 0;
    }
}

/* Writes the current time, a big-endian TimeReal, into EF Card_Download of
 * the current DF. */
static int writeDownloadTime(const TSCReadHandle *h)
{
    uint32_t now = (uint32_t)time(NULL);
    uint8_t timeReal[4];

    timeReal[0] = (uint8_t)(now >> 24);
    timeReal[1] = (uint8_t)(now >> 16);
    timeReal[2] = (uint8_t)(now >> 8);
    timeReal[3] = (uint8_t)now;
    if (selectEf(h, FID_CARD_DOWNLOAD) != SW_OK)
        return -1;
    if (updateBinary(h, 0, timeReal, sizeof timeReal) != SW_OK)
        return -1;
    return 0;
}

/* Back to the card's reset state, the master file the current DF. */
static int resetCard(TSCReadHandle *h)
{
    DWORD protocol = 0;
    LONG rv = SCardReconnect(h->hCard, SCARD_SHARE_EXCLUSIVE, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, SCARD_RESET_CARD,
                             &protocol);
    if (rv != SCARD_S_SUCCESS || (protocol != SCARD_PROTOCOL_T0 && protocol != SCARD_PROTOCOL_T1))
        return -1;
    h->protocol = (uint32_t)protocol;
    return 0;
}

static int32_t totalUnits(const TSCReadHandle *h)
{
    uint32_t last = h->gen2 ? STEP_FINISHED : STEP_GEN1_LAST + 1;
    int32_t total = 0;
    uint32_t i;
    for (i = 0; i < last; ++i)
        total += g_stepUnits[i];
    return total;
}

/* ---- exports ---- */

QUELLARD_API int32_t TSCListReaders(char16_t **readers)
{
    LPSTR list = NULL;
    DWORD length = SCARD_AUTOALLOCATE;
    int32_t result = -1;
    LONG rv;

    if (readers == NULL)
        return -1;
    *readers = NULL;
    rv = SCardListReaders(g_context, "SCard$AllReaders", (LPSTR)&list, &length);
    if (contextIsDead(rv)) {
        renewContext();
        list = NULL;
        length = SCARD_AUTOALLOCATE;
        rv = SCardListReaders(g_context, "SCard$AllReaders", (LPSTR)&list, &length);
    }
    if (length == SCARD_AUTOALLOCATE || list == NULL) {
        result = -1;
    } else if (length >= 2) {
        *readers = utf8ListToUtf16(list, length);
        result = *readers != NULL ? (int32_t)rv : -1;
        SCardFreeMemory(g_context, list);
    } else {
        if (rv == SCARD_S_SUCCESS)
            SCardFreeMemory(g_context, list);
        result = -1;
    }
    return result;
}

QUELLARD_API int32_t TSCFreeList(char16_t *readers)
{
    /* The UTF-16 list is this library's copy; pcsc-lite's own list was freed
     * through the resource manager when it was converted. */
    free(readers);
    return SCARD_S_SUCCESS;
}

QUELLARD_API int32_t TSCReadStart(const char16_t *reader, TSCReadHandle **handle, int32_t *total)
{
    SCARDHANDLE hCard = 0;
    DWORD protocol = 0;
    TSCReadHandle *h = NULL;
    char *name = NULL;
    int32_t result = -1;
    LONG rv;

    if (handle != NULL)
        *handle = NULL;
    if (reader == NULL || handle == NULL)
        goto end;
    name = utf16ToUtf8(reader);
    if (name == NULL)
        goto end;
    rv = SCardConnect(g_context, name, SCARD_SHARE_EXCLUSIVE, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &hCard, &protocol);
    if (contextIsDead(rv)) {
        renewContext();
        rv = SCardConnect(g_context, name, SCARD_SHARE_EXCLUSIVE, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &hCard,
                          &protocol);
    }
    if (rv != SCARD_S_SUCCESS)
        goto end;
    if (protocol != SCARD_PROTOCOL_T0 && protocol != SCARD_PROTOCOL_T1)
        goto disconnect;
    h = calloc(1, sizeof *h);
    if (h == NULL)
        goto disconnect;
    h->scratch = malloc(SCRATCH_SIZE);
    if (h->scratch == NULL)
        goto disconnect;
    h->hCard = hCard;
    h->protocol = (uint32_t)protocol;
    h->step = 0;
    h->cardType = TSC_CARD_UNKNOWN;
    h->image = NULL;
    h->imageLength = 0;
    h->imageCapacity = 0;
    readChunksInit(&h->chunks);
    /* Whether the card has the second-generation application decides the
     * steps, and so the total.  Then start from the card's reset state,
     * with the master file as the current DF: that selection has moved it,
     * and a card that stayed powered since an earlier session (readers that
     * cannot eject keep it so) would still have an application selected,
     * from where EF ICC and EF IC are not visible. */
    h->gen2 = selectTachographG2Application(h) == SW_OK;
    if (resetCard(h) != 0)
        goto disconnect;
    *handle = h;
    h = NULL;
    if (total != NULL)
        *total = totalUnits(*handle);
    result = 0;
    goto end;

disconnect:
    SCardDisconnect(hCard, SCARD_LEAVE_CARD);
end:
    if (h != NULL)
        free(h->scratch);
    free(h);
    free(name);
    return result;
}

/* The card type named by an EF Application_Identification: its first
 * byte, typeOfTachographCardId (Annex IC Appendix 1, EquipmentType). */
static uint32_t typeOfIdentification(const uint8_t *identification, uint32_t length)
{
    if (length > 0 && identification[0] >= TSC_CARD_DRIVER && identification[0] <= TSC_CARD_COMPANY)
        return identification[0];
    return TSC_CARD_UNKNOWN;
}

/* The card type of EF Application_Identification of DF Tachograph, which
 * is kept for the sizes of the files and for step 5.  Leaves DF Tachograph
 * selected. */
static uint32_t gen1CardType(TSCReadHandle *h)
{
    uint32_t bytesRead = 0;
    uint32_t sw;

    h->gen1IdentificationLength = 0;
    if (selectTachographApplication(h) != SW_OK)
        return TSC_CARD_UNKNOWN;
    sw = readEf(h, FID_APPLICATION_IDENTIFICATION, ID_GEN1_LENGTH, h->gen1Identification, &bytesRead);
    if (sw != SW_OK && sw != SW_WRONG_LENGTH)
        return TSC_CARD_UNKNOWN;
    h->gen1IdentificationLength = bytesRead;
    return typeOfIdentification(h->gen1Identification, bytesRead);
}

/* The card type of EF Application_Identification of DF Tachograph_G2, for
 * a card whose first-generation application names none.  Leaves DF
 * Tachograph selected. */
static uint32_t gen2CardType(TSCReadHandle *h)
{
    uint8_t identification[APPLICATION_ID_MAX];
    uint32_t bytesRead = 0;
    uint32_t type = TSC_CARD_UNKNOWN;
    uint32_t sw;

    if (selectTachographG2Application(h) == SW_OK) {
        sw = readEf(h, FID_APPLICATION_IDENTIFICATION, sizeof identification, identification, &bytesRead);
        if (sw == SW_OK || sw == SW_WRONG_LENGTH)
            type = typeOfIdentification(identification, bytesRead);
    }
    selectTachographApplication(h);
    return type;
}

QUELLARD_API int32_t TSCGetCardType(TSCReadHandle *h)
{
    if (h == NULL)
        return TSC_CARD_UNKNOWN;
    if (h->cardType != TSC_CARD_UNKNOWN)
        return (int32_t)h->cardType;
    h->cardType = gen1CardType(h);
    if (h->cardType == TSC_CARD_UNKNOWN && h->gen2)
        h->cardType = gen2CardType(h);
    /* The detection has moved the selection: back to where the next step
     * reads.  Before steps 0 and 1 that is the master file (the card's
     * reset state), from step 14 on DF Tachograph_G2. */
    if (h->step < 2)
        resetCard(h);
    else if (h->step >= STEP_GEN2_FIRST && h->step < STEP_FINISHED)
        selectTachographG2Application(h);
    return (int32_t)h->cardType;
}

/* Sizes of the files of a first-generation driver card, from its
 * application identification (DriverCardApplicationIdentification,
 * Annex IC Appendix 1: type 1, version 2, events per type 1, faults per
 * type 1, activity structure length 2, vehicle records 2, place records
 * 1) and the record sizes of the data dictionary. */
static uint32_t gen1Size(const TSCReadHandle *h, uint32_t fid)
{
    const uint8_t *id = h->gen1Identification;
    switch (fid) {
    case FID_EVENTS_DATA:
        return 6u * 24u * id[3];
    case FID_FAULTS_DATA:
        return 2u * 24u * id[4];
    case FID_DRIVER_ACTIVITY_DATA:
        return 4u + be16(id + 5);
    case FID_VEHICLES_USED:
        return 2u + 31u * be16(id + 7);
    case FID_PLACES:
        return 1u + 10u * id[9];
    default:
        return 0;
    }
}

/* Step 5: EF Application_Identification (read by the card type detection:
 * selected again for its signature), EF Identification and, on a driver
 * card, EF Card_Download. */
static int gen1IdentificationStep(TSCReadHandle *h, int driver)
{
    if (driver && h->gen1IdentificationLength < ID_GEN1_LENGTH)
        return -1;
    if (h->gen1IdentificationLength == 0) {
        if (dataStep(h, FID_APPLICATION_IDENTIFICATION, ID_GEN1_LENGTH, 0, 1) != 0)
            return -1;
    } else if (selectEf(h, FID_APPLICATION_IDENTIFICATION) != SW_OK ||
               appendFile(h, FID_APPLICATION_IDENTIFICATION, h->gen1Identification, h->gen1IdentificationLength, 1,
                          0) != FILE_READ) {
        return -1;
    }
    if (dataStep(h, FID_IDENTIFICATION, 143, 0, 1) != 0)
        return -1;
    return driver ? cardDownloadStep(h, 0) : 0;
}

QUELLARD_API int32_t TSCReadProc(TSCReadHandle *h, int32_t *units)
{
    int32_t done;
    int driver;
    int failed = 0;
    int noV2 = 0;
    uint32_t current;
    uint32_t next;
    uint32_t i;

    if (h == NULL || h->step >= STEP_FINISHED)
        return -1;
    current = h->step;
    driver = h->cardType == TSC_CARD_DRIVER;
    switch (current) {
    case 0:
        failed = dataStep(h, FID_ICC, 25, 0, 0);
        break;
    case 1:
        failed = dataStep(h, FID_IC, 8, 0, 0);
        break;
    case 2:
        /* A type asked for earlier was detected without leaving the
         * application selected.  A card of no known type is not read. */
        if (h->cardType != TSC_CARD_UNKNOWN)
            selectTachographApplication(h);
        else if (TSCGetCardType(h) == TSC_CARD_UNKNOWN)
            return TSC_READ_UNKNOWN_CARD_TYPE;
        driver = h->cardType == TSC_CARD_DRIVER;
        failed = certificateStep(h, FID_CARD_CERTIFICATE, FID_CARD_CERTIFICATE_ALT);
        break; /* this step covers step 3 as well */
    case 4:
        failed = certificateStep(h, FID_CA_CERTIFICATE, FID_CA_CERTIFICATE_ALT);
        break;
    case 5:
        failed = gen1IdentificationStep(h, driver);
        break;
    case 6:
        if (driver)
            failed = dataStep(h, FID_EVENTS_DATA, gen1Size(h, FID_EVENTS_DATA), 1, 1) ||
                     dataStep(h, FID_DRIVING_LICENCE_INFO, 53, 0, 1);
        break;
    case 7:
        if (driver)
            failed = dataStep(h, FID_FAULTS_DATA, gen1Size(h, FID_FAULTS_DATA), 1, 1);
        break;
    case 8:
        if (driver)
            failed = dataStep(h, FID_DRIVER_ACTIVITY_DATA, gen1Size(h, FID_DRIVER_ACTIVITY_DATA), 1, 1);
        else if (h->cardType == TSC_CARD_WORKSHOP)
            failed = dataStep(h, FID_CALIBRATION, 26778, 1, 1);
        break;
    case 9:
        if (driver)
            failed = dataStep(h, FID_VEHICLES_USED, gen1Size(h, FID_VEHICLES_USED), 1, 1);
        break;
    case 10:
        if (driver)
            failed = dataStep(h, FID_PLACES, gen1Size(h, FID_PLACES), 1, 1);
        break;
    case 11:
        if (driver)
            failed = dataStep(h, FID_CURRENT_USAGE, 19, 0, 1);
        break;
    case 12:
        if (driver)
            failed = dataStep(h, FID_CONTROL_ACTIVITY_DATA, 46, 0, 1);
        break;
    case 13:
        if (driver)
            failed = dataStep(h, FID_SPECIFIC_CONDITIONS, 280, 0, 1);
        /* On to DF Tachograph_G2, which answered in TSCReadStart. */
        if (!failed && h->gen2 && selectTachographG2Application(h) != SW_OK)
            failed = 1;
        break;
    default:
        failed = gen2Work(h, current, &noV2);
        break;
    }
    if (failed)
        return -1;

    /* The units of this step, and of the version 2 steps when a card has
     * none; a first-generation card ends after step 13. */
    done = g_stepUnits[current];
    next = current == 2 ? 4 : current + 1;
    if (next == STEP_GEN2_FIRST && !h->gen2)
        next = STEP_FINISHED;
    if (noV2) {
        for (i = next; i < STEP_FINISHED; ++i)
            done += g_stepUnits[i];
        next = STEP_FINISHED;
    }
    h->step = next;
    if (units != NULL)
        *units = done;
    if (h->step < STEP_FINISHED)
        return 1;
    if (driver) {
        /* Both applications keep an EF Card_Download: DF Tachograph_G2 is
         * the current DF after a second-generation read. */
        if (h->gen2 && h->gen2CardDownload && writeDownloadTime(h) != 0)
            return -1;
        if (h->gen2 && h->gen1CardDownload && selectTachographApplication(h) != SW_OK)
            return -1;
        if (h->gen1CardDownload && writeDownloadTime(h) != 0)
            return -1;
    }
    return 0;
}

QUELLARD_API int32_t TSCGetBuffer(TSCReadHandle *h, const uint8_t **image, uint32_t *length)
{
    if (image != NULL)
        *image = h != NULL ? h->image : NULL;
    if (length != NULL)
        *length = h != NULL ? h->imageLength : 0;
    return 0;
}

QUELLARD_API int32_t TSCReadStop(TSCReadHandle *h)
{
    if (h == NULL)
        return 0;
    free(h->image);
    free(h->scratch);
    SCardDisconnect(h->hCard, SCARD_EJECT_CARD);
    free(h);
    return 0;
}
