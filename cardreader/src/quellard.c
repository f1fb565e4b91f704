/*
 * Quellard: reads a first-generation tachograph driver card through PC/SC
 * into a download image (card files with a 5-byte header each, as in
 * Annex 1B Appendix 7) and writes the download time back to the card.
 */
#include "quellard.h"

#include <winscard.h>

#include <stdlib.h>
#include <string.h>
#include <time.h>

#define SCRATCH_SIZE 30000u
#define CHUNK_MAX 126u
#define SIGNATURE_SIZE 128u
#define PART_HEADER_SIZE 5u
#define IMAGE_GROWTH 1024u
#define STEP_FINISHED 14u

#define SW_OK 0x9000u
#define SW_WRONG_LENGTH 0x6700u
#define SW_WRONG_OFFSET 0x6B00u
#define SW_TRANSMIT_FAILED 0xFFFFu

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
#define FID_CARD_CERTIFICATE 0xC100u
#define FID_CARD_CERTIFICATE_ALT 0xC200u
#define FID_CA_CERTIFICATE 0xC108u
#define FID_CA_CERTIFICATE_ALT 0xC208u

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
    uint8_t response[258];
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

static uint32_t selectTachographApplication(const TSCReadHandle *h)
{
    const uint8_t cmd[] = {0x00, 0xA4, 0x04, 0x0C, 0x06, 0xFF, 0x54, 0x41, 0x43, 0x48, 0x4F};
    return exchange(h, cmd, sizeof cmd, NULL, 254, NULL);
}

static uint32_t readBinary(const TSCReadHandle *h, uint32_t offset, uint32_t n, uint8_t *destination)
{
    const uint8_t cmd[] = {0x00, 0xB0, (uint8_t)(offset >> 8), (uint8_t)offset, (uint8_t)n};
    DWORD received = 0;
    uint32_t sw = exchange(h, cmd, sizeof cmd, destination, n, &received);
    /* A card that reports success must deliver what was asked for. */
    if (sw == SW_OK && received != n)
        return SW_TRANSMIT_FAILED;
    return sw;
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

/* Reads up to n bytes of file fid into destination.  0x9000: n bytes were
 * read.  0x6700: the file was shorter and has been read to its exact end by
 * halving the last chunk.  Anything else: the read failed. */
static uint32_t readEf(const TSCReadHandle *h, uint32_t fid, uint32_t n, uint8_t *destination, uint32_t *bytesRead)
{
    uint32_t offset = 0;
    uint32_t remaining = n;
    uint32_t chunk;
    uint32_t rest = 0;
    int shortfall = 0;
    uint32_t sw;

    *bytesRead = 0;
    sw = selectEf(h, fid);
    if (sw != SW_OK)
        return sw;
    while (remaining > 0) {
        chunk = remaining < CHUNK_MAX ? remaining : CHUNK_MAX;
        for (;;) {
            sw = readBinary(h, offset, chunk, destination + offset);
            if (sw == SW_OK)
                break;
            if (sw == SW_WRONG_LENGTH) {
                /* The file ends inside this chunk: try its first half. */
                uint32_t half = (chunk + 1) / 2;
                if (chunk - half == 0)
                    return SW_WRONG_LENGTH;
                rest = chunk - half;
                shortfall = 1;
                chunk = half;
                continue;
            }
            if (sw == SW_WRONG_OFFSET)
                return chunk == 1 ? SW_OK : SW_WRONG_OFFSET;
            return sw;
        }
        *bytesRead += chunk;
        offset += chunk;
        remaining = shortfall ? rest : remaining - chunk;
    }
    return shortfall ? SW_WRONG_LENGTH : SW_OK;
}

/* Has the card sign file fid.  The status words are not examined: a card that
 * gives no signature leaves zeros in the 128 bytes. */
static void signEf(const TSCReadHandle *h, uint32_t fid, uint8_t *signature)
{
    static const uint8_t hashCmd[] = {0x80, 0x2A, 0x90, 0x00};
    static const uint8_t signCmd[] = {0x00, 0x2A, 0x9E, 0x9A, 0x80};

    memset(signature, 0, SIGNATURE_SIZE);
    selectEf(h, fid);
    exchange(h, hashCmd, sizeof hashCmd, NULL, 0, NULL);
    exchange(h, signCmd, sizeof signCmd, signature, SIGNATURE_SIZE, NULL);
}

/* Appends one card-file part: fid (2 bytes), type (1), length (2), content. */
static int appendPart(TSCReadHandle *h, uint32_t fid, uint8_t type, const uint8_t *content, uint32_t length)
{
    uint32_t needed = h->imageLength + length + PART_HEADER_SIZE;
    uint8_t *p;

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

/* Reads one file (at most n bytes) and appends its data part and, when
 * signed, its signature part.  0 on success, -1 on failure.  A file that
 * ends before n bytes is accepted only when shortAllowed is set. */
static int dataStep(TSCReadHandle *h, uint32_t fid, uint32_t n, int shortAllowed, int signedFile)
{
    uint8_t signature[SIGNATURE_SIZE];
    uint32_t bytesRead = 0;
    uint32_t sw = readEf(h, fid, n, h->scratch, &bytesRead);

    if (!(sw == SW_OK || (shortAllowed && sw == SW_WRONG_LENGTH)))
        return -1;
    if (appendPart(h, fid, 0, h->scratch, bytesRead) != 0)
        return -1;
    if (signedFile) {
        signEf(h, fid, signature);
        if (appendPart(h, fid, 1, signature, SIGNATURE_SIZE) != 0)
            return -1;
    }
    return 0;
}

/* Reads one of two alternative files (the certificates are stored under
 * 0xC1.. or 0xC2..), data part only. */
static int certificateStep(TSCReadHandle *h, uint32_t fid, uint32_t alternative)
{
    if (dataStep(h, fid, 194, 0, 0) == 0)
        return 0;
    return dataStep(h, alternative, 194, 0, 0);
}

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
    /* Start from the card's reset state, with the master file as the current
     * DF: a card that stayed powered since an earlier session (readers that
     * cannot eject keep it so) would still have the tachograph application
     * selected, and EF ICC and EF IC are not visible from there. */
    rv = SCardReconnect(hCard, SCARD_SHARE_EXCLUSIVE, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, SCARD_RESET_CARD,
                        &protocol);
    if (rv != SCARD_S_SUCCESS)
        goto disconnect;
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
    *handle = h;
    h = NULL;
    if (total != NULL)
        *total = TSC_TOTAL_UNITS;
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

QUELLARD_API int32_t TSCGetCardType(TSCReadHandle *h)
{
    static const uint32_t probes[][2] = {
        {FID_CARD_DOWNLOAD, TSC_CARD_DRIVER},
        {FID_WORKSHOP_CARD_DOWNLOAD, TSC_CARD_WORKSHOP},
        {FID_CONTROL_CARD_DOWNLOAD, TSC_CARD_CONTROL},
        {FID_COMPANY_CARD_DOWNLOAD, TSC_CARD_COMPANY},
    };
    uint8_t probe[2];
    uint32_t bytesRead;
    size_t i;

    if (h == NULL)
        return TSC_CARD_UNKNOWN;
    if (h->cardType != TSC_CARD_UNKNOWN)
        return (int32_t)h->cardType;
    selectTachographApplication(h);
    for (i = 0; i < sizeof probes / sizeof probes[0]; ++i) {
        if (readEf(h, probes[i][0], sizeof probe, probe, &bytesRead) == SW_OK) {
            h->cardType = probes[i][1];
            break;
        }
    }
    return (int32_t)h->cardType;
}

QUELLARD_API int32_t TSCReadProc(TSCReadHandle *h, int32_t *units)
{
    int32_t done = 0;
    int driver;
    int failed = 0;

    if (h == NULL || h->step >= STEP_FINISHED)
        return -1;
    driver = h->cardType == TSC_CARD_DRIVER;
    switch (h->step) {
    case 0:
        failed = dataStep(h, FID_ICC, 25, 0, 0);
        done = 4;
        break;
    case 1:
        failed = dataStep(h, FID_IC, 8, 0, 0);
        done = 4;
        break;
    case 2:
        TSCGetCardType(h);
        failed = certificateStep(h, FID_CARD_CERTIFICATE, FID_CARD_CERTIFICATE_ALT);
        done = 8;
        ++h->step; /* this step covers step 3 as well */
        break;
    case 4:
        failed = certificateStep(h, FID_CA_CERTIFICATE, FID_CA_CERTIFICATE_ALT);
        done = 4;
        break;
    case 5:
        failed = dataStep(h, FID_APPLICATION_IDENTIFICATION, 10, 0, 1) || dataStep(h, FID_IDENTIFICATION, 143, 0, 1) ||
                 (driver && dataStep(h, FID_CARD_DOWNLOAD, 4, 0, 1));
        done = driver ? 12 : 8;
        break;
    case 6:
        if (driver) {
            failed = dataStep(h, FID_EVENTS_DATA, 1728, 1, 1) || dataStep(h, FID_DRIVING_LICENCE_INFO, 53, 0, 1);
            done = 8;
        }
        break;
    case 7:
        if (driver) {
            failed = dataStep(h, FID_FAULTS_DATA, 1152, 1, 1);
            done = 4;
        }
        break;
    case 8:
        if (driver) {
            failed = dataStep(h, FID_DRIVER_ACTIVITY_DATA, 13780, 1, 1);
            done = 4;
        } else if (h->cardType == TSC_CARD_WORKSHOP) {
            failed = dataStep(h, FID_CALIBRATION, 26778, 1, 1);
            done = 4;
        }
        break;
    case 9:
        if (driver) {
            failed = dataStep(h, FID_VEHICLES_USED, 6202, 1, 1);
            done = 4;
        }
        break;
    case 10:
        if (driver) {
            failed = dataStep(h, FID_PLACES, 1121, 1, 1);
            done = 4;
        }
        break;
    case 11:
        if (driver) {
            failed = dataStep(h, FID_CURRENT_USAGE, 19, 0, 1);
            done = 4;
        }
        break;
    case 12:
        if (driver) {
            failed = dataStep(h, FID_CONTROL_ACTIVITY_DATA, 46, 0, 1);
            done = 4;
        }
        break;
    case 13:
        if (driver) {
            failed = dataStep(h, FID_SPECIFIC_CONDITIONS, 280, 0, 1);
            done = 4;
        }
        break;
    default:
        break;
    }
    if (failed)
        return -1;
    ++h->step;
    if (units != NULL)
        *units = done;
    if (h->step < STEP_FINISHED)
        return 1;
    if (driver && writeDownloadTime(h) != 0)
        return -1;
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
