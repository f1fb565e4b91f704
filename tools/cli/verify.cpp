// drovana-cli verify FILE...: one signature status line per file; and the
// "signatures" object of drovana-cli dump.

#include "clicommon.h"

#include "signaturecheck.h"

#include <QFile>
#include <QJsonArray>

QJsonObject signaturesJson(const QByteArray &image)
{
    const SignatureReport report = verifyImportedImage(image);
    QJsonArray blocks;
    for (const SignedBlock &b : report.blocks) {
        QJsonObject o;
        if (b.fileId >= 0) {
            o.insert(QStringLiteral("fid"), QStringLiteral("%1").arg(b.fileId, 4, 16, QLatin1Char('0')).toUpper());
        } else {
            o.insert(QStringLiteral("trep"), QStringLiteral("%1").arg(b.trep, 2, 16, QLatin1Char('0')).toUpper());
            if (b.index > 1)
                o.insert(QStringLiteral("number"), b.index);
        }
        if (b.appendix >= 0)
            o.insert(QStringLiteral("appendix"), QStringLiteral("%1").arg(b.appendix, 2, 16, QLatin1Char('0')));
        if (!b.certificate.isEmpty())
            o.insert(QStringLiteral("certificate"), b.certificate);
        o.insert(QStringLiteral("generation"), b.generation);
        o.insert(QStringLiteral("name"), b.name());
        o.insert(QStringLiteral("result"), b.resultCode());
        blocks.append(o);
    }
    QJsonObject s;
    s.insert(QStringLiteral("status"), signatureStatusCode(report.status));
    s.insert(QStringLiteral("text"), report.text());
    if (report.firstFailure >= 0)
        s.insert(QStringLiteral("firstFailure"), report.blocks.at(report.firstFailure).name());
    s.insert(QStringLiteral("blocks"), blocks);
    return s;
}

int cmdVerify(const QStringList &args)
{
    if (args.isEmpty()) {
        cliErr(QStringLiteral("Использование: drovana-cli verify ФАЙЛ...\n"));
        return 2;
    }
    bool allVerified = true;
    for (const QString &path : args) {
        QFile file(path);
        QString line;
        if (!path.isEmpty() && file.open(QIODevice::ReadOnly)) {
            const SignatureReport report = verifyImportedImage(file.readAll());
            line = report.text();
            allVerified = allVerified && report.status == SignatureStatus::Verified;
        } else {
            line = QStringLiteral("Не удалось открыть файл");
            allVerified = false;
        }
        cliOut(path + QStringLiteral(": ") + line + QLatin1Char('\n'));
    }
    return allVerified ? 0 : 1;
}
