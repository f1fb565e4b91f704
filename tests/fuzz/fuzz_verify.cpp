// libFuzzer entry for the signature verifier: any byte sequence gives a report
// whose status, blocks and texts agree with each other and with the decoder's
// split, without reading outside the image; and any bytes offered as a key
// file are taken or refused, never trusted half-way.

#include "downloaddecoder.h"
#include "signatures.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void checkAt(bool condition, const char *what, int line)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_verify.cpp:%d: check failed: %s\n", line, what);
        std::abort();
    }
}

#define check(condition) checkAt((condition), #condition, __LINE__)

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const TrustStore shipped = TrustStore::shipped();
    // A copy of the bytes: the verifier keeps parts of the image it is given.
    const QByteArray image(reinterpret_cast<const char *>(data), qsizetype(size));

    const SignatureReport report = verifyDownloadSignatures(image, shipped);
    check(report.status != SignatureStatus::Unchecked);
    check(!report.text().isEmpty());
    check((report.status == SignatureStatus::Invalid) == (report.firstFailure >= 0));
    if (report.firstFailure >= 0) {
        check(report.firstFailure < report.blocks.size());
        check(report.blocks.at(report.firstFailure).result == SignedBlock::Invalid);
    }
    if (report.status == SignatureStatus::Verified) {
        check(!report.blocks.isEmpty());
        check(report.damage.isEmpty());
        for (const SignedBlock &b : report.blocks)
            check(b.result == SignedBlock::Valid);
    }
    for (const SignedBlock &b : report.blocks) {
        check(b.generation == 1 || b.generation == 2);
        check((b.fileId >= 0) != (b.trep >= 0));
        check(!b.name().isEmpty());
    }
    // A damaged image (as the decoder splits it) is never verified, and says so.
    DownloadDecoder decoder;
    decoder.splitBlocks(image);
    check(decoder.truncated == !report.damage.isEmpty() || !DownloadDecoder::imageSizeText(image.size()).isEmpty());
    if (!report.damage.isEmpty()) {
        check(report.status != SignatureStatus::Verified);
        check(report.text() == report.damage);
    }
    // The same image again: the same outcome.
    const SignatureReport again = verifyDownloadSignatures(image, shipped);
    check(again.status == report.status && again.blocks.size() == report.blocks.size());

    // The bytes as a key file, into a store of their own.
    TrustStore own;
    const bool added = own.addKeyFile(image);
    check(own.gen1RootCount() + own.gen2RootCount() <= 1);
    if (!added)
        check(own.gen1RootCount() == 0 && own.gen2RootCount() == 0);
    return 0;
}
