/*
 * Converts file names between raw bytes and QString, opens files by those bytes and lists the
 * downloads of a folder. While a folder is read, each entry's decoded name serves for filtering
 * and reporting, but the system calls on the entry use its undecoded bytes. Paths that come in as
 * text go through encodeFileName before they reach open, stat or opendir, so a listed path has to
 * be opened with openForReading to reach a file whose name is not UTF-8.
 */
#include "filenames.h"

#include "fileimport.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The length of the valid UTF-8 sequence at s[i], or 0 when there is none
// (overlong forms, surrogates and code points above U+10FFFF are invalid).
int utf8SequenceLength(const QByteArray &s, qsizetype i)
{
    // Positions past the end read as 0, which is no continuation byte, so a sequence cut off by
    // the end of the name counts as invalid.
    const auto byte = [&](qsizetype k) { return k < s.size() ? uchar(s.at(k)) : 0u; };
    const uint b0 = byte(i);
    auto cont = [&](qsizetype k) { return (byte(k) & 0xC0) == 0x80; };
    if (b0 < 0x80)
        return 1;
    // C0 and C1 could only begin overlong forms, and 80..BF are continuation bytes. No branch
    // accepts them, so they reach the final return 0.
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return cont(i + 1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        const uint b1 = byte(i + 1);
        if (!cont(i + 1) || !cont(i + 2) || (b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 >= 0xA0))
            return 0;
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        const uint b1 = byte(i + 1);
        if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3) || (b0 == 0xF0 && b1 < 0x90) || (b0 == 0xF4 && b1 >= 0x90))
            return 0;
        return 4;
    }
    return 0;
}

QString reasonOfErrno(int error)
{
    // After a failed fstatat, listDownloadFolder passes ENOENT on only for a symbolic link, hence
    // the wording for a dangling link.
    switch (error) {
    case ENOENT:
        return QStringLiteral("символическая ссылка на несуществующий файл");
    case ELOOP:
        return QStringLiteral("петля символических ссылок");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет прав на чтение");
    default:
        break;
    }
    return QStringLiteral("файл не читается (ошибка %1)").arg(error);
}

} // namespace

QString decodeFileName(const QByteArray &raw)
{
    QString out;
    out.reserve(raw.size());
    qsizetype i = 0;
    while (i < raw.size()) {
        const int n = utf8SequenceLength(raw, i);
        if (n == 0) {
            // Only bytes from 0x80 up get here, since ASCII has length 1. The bytes CF F0 show it:
            // F0 does not continue CF, so CF becomes U+DCCF. Only one byte is skipped, because the
            // next one may start a valid sequence.
            out.append(QChar(char16_t(0xDC00 + uchar(raw.at(i)))));
            ++i;
            continue;
        }
        out.append(QString::fromUtf8(raw.constData() + i, n));
        i += n;
    }
    return out;
}

QByteArray encodeFileName(const QString &name)
{
    QByteArray out;
    out.reserve(name.size());
    qsizetype start = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t u = name.at(i).unicode();
        // A kept byte: a low surrogate not after a high one.
        if (u >= 0xDC80 && u <= 0xDCFF && (i == 0 || !name.at(i - 1).isHighSurrogate())) {
            // The text since the last kept byte is written as UTF-8 first, then the byte itself.
            // For "a", U+DCCF, "b" this gives "a" and CF, start becomes 2, and the "b" is written
            // after the loop.
            out += name.mid(start, i - start).toUtf8();
            out += char(u - 0xDC00);
            start = i + 1;
        }
    }
    out += name.mid(start).toUtf8();
    return out;
}

bool openForReading(QFile &file, const QString &path)
{
    if (path.isEmpty())
        return false;
    const QByteArray raw = encodeFileName(path);
    const int fd = ::open(raw.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // AutoCloseHandle passes the descriptor to the QFile, which closes it when it is closed or
    // destroyed.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

bool isFolder(const QString &path)
{
    struct stat st;
    return !path.isEmpty() && ::stat(encodeFileName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

FolderListing listDownloadFolder(const QString &directory)
{
    FolderListing listing;
    QString dirPath = directory;
    if (!dirPath.endsWith(QLatin1Char('/')))
        dirPath += QLatin1Char('/');
    const QByteArray rawDir = encodeFileName(directory);
    DIR *dir = ::opendir(rawDir.constData());
    if (!dir) {
        // errno is copied at once because later calls may overwrite it.
        const int error = errno;
        listing.error = error == EACCES || error == EPERM ? QStringLiteral("нет прав на чтение папки")
                        : error == ENOENT                 ? QStringLiteral("папка не найдена")
                        : error == ELOOP   ? QStringLiteral("петля символических ссылок")
                        : error == ENOTDIR ? QStringLiteral("не папка")
                                           : QStringLiteral("папка не читается (ошибка %1)").arg(error);
        return listing;
    }
    listing.readable = true;
    const int dfd = ::dirfd(dir);
    QStringList names;
    QList<SkippedFolderEntry> skipped;
    while (const dirent *e = ::readdir(dir)) {
        const QByteArray raw(e->d_name);
        if (raw == "." || raw == "..")
            continue;
        const QString name = decodeFileName(raw);
        if (!isDownloadFileName(name))
            continue;
        struct stat st;
        // With flags 0 a link is followed, so st describes its target.
        if (::fstatat(dfd, raw.constData(), &st, 0) != 0) {
            const int error = errno;
            // The second look does not follow links. It tells a dangling link, which is still
            // there, from a file removed between readdir and fstatat.
            struct stat link;
            const bool isLink =
                ::fstatat(dfd, raw.constData(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode);
            skipped.append({dirPath + name, isLink || error != ENOENT ? reasonOfErrno(error)
                                                                      : QStringLiteral("файл исчез при чтении папки")});
            continue;
        }
        if (S_ISDIR(st.st_mode))
            continue; // a folder named like a download: not entered
        if (!S_ISREG(st.st_mode)) {
            skipped.append({dirPath + name, QStringLiteral("не обычный файл (устройство, канал или сокет)")});
            continue;
        }
        if (::faccessat(dfd, raw.constData(), R_OK, 0) != 0) {
            skipped.append({dirPath + name, reasonOfErrno(errno)});
            continue;
        }
        names.append(name);
    }
    ::closedir(dir);
    // Names that differ only in case are ordered by the exact comparison, so "A.ddd" and "a.ddd"
    // have a fixed order whatever readdir returned first.
    auto byName = [](const QString &a, const QString &b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    };
    std::sort(names.begin(), names.end(), byName);
    std::sort(skipped.begin(), skipped.end(),
              [&](const SkippedFolderEntry &a, const SkippedFolderEntry &b) { return byName(a.path, b.path); });
    listing.files.reserve(names.size());
    for (const QString &n : std::as_const(names))
        listing.files.append(dirPath + n);
    listing.skipped = skipped;
    return listing;
}

QString skippedEntryText(const SkippedFolderEntry &entry)
{
    return entry.path + QStringLiteral(": пропущен: ") + entry.reason;
}
