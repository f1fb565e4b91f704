#include "clicommon.h"

#include "cardimport.h"
#include "downloaddecoder.h"
#include "fileimport.h"
#include "safefilename.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QSaveFile>

#include <cstdio>
#include <unistd.h>

namespace {

// Text for one output line: control characters (a reader name or a path
// might hold a newline) as \xNN.
QString printable(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// The card reader library, beside the program or where the system finds it,
// as the window loads it.
bool loadQuellard(QLibrary &library, QuellardEntryPoints *api, QString *error)
{
    const QStringList candidates = {QCoreApplication::applicationDirPath() + QStringLiteral("/Quellard"),
                                    QStringLiteral("Quellard")};
    for (const QString &name : candidates) {
        library.setFileName(name);
        if (library.load())
            break;
        *error = library.errorString();
    }
    if (!library.isLoaded()) {
        *error = QStringLiteral("Не удалось загрузить библиотеку считывателя карт «Quellard»: %1\n").arg(*error);
        return false;
    }
    if (!resolveQuellard(library, api)) {
        *error = QStringLiteral("В библиотеке считывателя карт «Quellard» нет нужных функций\n");
        return false;
    }
    return true;
}

// Progress of the read on standard error: rewritten in place on a terminal,
// a line per tenth of the way in a log.
class ReadProgress
{
public:
    bool operator()(int value, int total)
    {
        static const bool tty = isatty(fileno(stderr));
        const int percent = total > 0 ? qBound(0, value * 100 / total, 100) : 0;
        if (tty) {
            cliErr(QStringLiteral("\rЧтение карты: %1%").arg(percent));
            m_open = true;
        } else if (percent / 10 != m_lastTenth) {
            m_lastTenth = percent / 10;
            cliErr(QStringLiteral("Чтение карты: %1%\n").arg(percent));
        }
        return true;
    }
    void finish()
    {
        if (m_open)
            cliErr(QStringLiteral("\n"));
        m_open = false;
    }

private:
    int m_lastTenth = -1;
    bool m_open = false;
};

// A free file name in dir as the window names exported downloads
// (downloadFilePath: the card number and the end of the data in UTC, "_2",
// "_3"... added when another file has that name).
// *problem: the decoder's message when the image does not decode as a card.
QString downloadPath(const QString &dir, const QByteArray &image, QString *problem)
{
    DownloadDecoder decoder;
    int kinds = 0;
    QString name;
    qint64 endtime = 0;
    *problem = decoder.decode(image, kinds, DownloadDecoder::DecodeCard);
    if (problem->isEmpty()) {
        name = decoder.cardIdentification.cardNumber.cardNumber.trimmed();
        endtime = downloadEndTime(decoder, kinds);
    }
    if (name.isEmpty())
        name = QStringLiteral("card");
    if (endtime <= 0)
        endtime = QDateTime::currentSecsSinceEpoch();
    return downloadFilePath(dir, name, endtime, image);
}

} // namespace

int cmdReaders(const QStringList &args)
{
    if (!args.isEmpty()) {
        cliErr(QStringLiteral("Использование: drovana-cli readers\n"));
        return 2;
    }
    QLibrary library;
    QuellardEntryPoints api;
    QString error;
    if (!loadQuellard(library, &api, &error)) {
        cliErr(error);
        return 1;
    }
    const QStringList readers = listCardReaders(api);
    if (readers.isEmpty()) {
        cliErr(QStringLiteral("Нет ни одного считывателя карт\n"));
        return 1;
    }
    for (const QString &reader : readers)
        cliOut(printable(reader) + QLatin1Char('\n'));
    return 0;
}

int cmdRead(const QStringList &arguments)
{
    const QString usage =
        QStringLiteral("Использование: drovana-cli read [СЧИТЫВАТЕЛЬ] [--out ПАПКА] [--sqlite ПУТЬ]\n");
    QString reader;
    QString outDir;
    QString sqlitePath;
    bool hasOut = false;
    bool hasSqlite = false;
    // Each option once: a second one would quietly win over the first.
    const auto take = [&](const QString &name, const QString &value) {
        const bool out = name == QLatin1String("--out");
        if (out ? hasOut : hasSqlite) {
            cliErr(QStringLiteral("Параметр %1 указан дважды\n").arg(name));
            return false;
        }
        (out ? hasOut : hasSqlite) = true;
        (out ? outDir : sqlitePath) = value;
        return true;
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == QLatin1String("--out") || a == QLatin1String("--sqlite")) {
            if (i + 1 >= arguments.size()) {
                cliErr(usage);
                return 2;
            }
            if (!take(a, arguments.at(++i)))
                return 2;
        } else if (a.startsWith(QLatin1String("--out="))) {
            if (!take(QStringLiteral("--out"), a.mid(6)))
                return 2;
        } else if (a.startsWith(QLatin1String("--sqlite="))) {
            if (!take(QStringLiteral("--sqlite"), a.mid(9)))
                return 2;
        } else if (a.startsWith(QLatin1String("--")) || !reader.isEmpty()) {
            cliErr(usage);
            return 2;
        } else {
            reader = a;
        }
    }
    // An empty path would read options.ini's database instead of the one meant.
    if (hasSqlite && sqlitePath.isEmpty()) {
        cliErr(QStringLiteral("После --sqlite нужен путь к файлу базы данных\n"));
        return 2;
    }
    if (hasOut && (outDir.isEmpty() || !QFileInfo(outDir).isDir())) {
        cliErr(QStringLiteral("Нет такой папки: %1\n").arg(printable(outDir)));
        return 2;
    }
    if (hasOut && hasSqlite) {
        cliErr(usage);
        return 2;
    }

    QLibrary library;
    QuellardEntryPoints api;
    QString error;
    if (!loadQuellard(library, &api, &error)) {
        cliErr(error);
        return 1;
    }
    if (reader.isEmpty()) {
        const QStringList readers = listCardReaders(api);
        if (readers.isEmpty()) {
            cliErr(QStringLiteral("Нет ни одного считывателя карт\n"));
            return 1;
        }
        reader = readers.first();
    }
    if (!hasOut && !cliOpenDatabase(sqlitePath, &error)) {
        cliErr(error + QLatin1Char('\n'));
        return 1;
    }

    ReadProgress progress;
    const CardImportProgress report = [&progress](int value, int total) { return progress(value, total); };
    CardImportResult result;
    QByteArray image;
    if (hasOut)
        result = readCardImage(api, reader, report, &image);
    else
        result = importFromCardReader(api, reader, report);
    progress.finish();

    QString title;
    QString text;
    if (cardImportMessage(result, &title, &text) != CardImportMessageKind::None) {
        cliErr(QStringLiteral("%1: %2\n").arg(title, printable(text)));
        return 1;
    }
    switch (result.outcome) {
    case CardImportOutcome::ReadComplete: {
        QString problem;
        const QString path = downloadPath(outDir, image, &problem);
        // Written all the same: the card's data is not lost.
        if (!problem.isEmpty())
            cliErr(QStringLiteral("Ошибка анализа прочитанных данных: %1\n").arg(printable(problem)));
        // Written beside the target and renamed over it only when complete.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size() || !file.commit()) {
            cliErr(QStringLiteral("Не удалось записать файл %1\n").arg(printable(path)));
            return 1;
        }
        cliOut(QStringLiteral("%1: карта считана\n").arg(printable(path)));
        return 0;
    }
    case CardImportOutcome::Imported:
        cliOut(QStringLiteral("Карта считана и загружена (file_id %1)\n").arg(result.fileId));
        return 0;
    case CardImportOutcome::FileRemoved:
        cliErr(QStringLiteral("Карта считана, но не сохранена: на ней нет номера карты водителя\n"));
        return 1;
    case CardImportOutcome::Cancelled:
    case CardImportOutcome::NoReader:
    default:
        cliErr(QStringLiteral("Карта не может быть прочитана\n"));
        return 1;
    }
}
