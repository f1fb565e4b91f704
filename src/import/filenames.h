#pragma once

// File names as the file system gives them. A Linux file name is bytes; Qt
// reads them as UTF-8 and turns bytes that are no UTF-8 into U+FFFD, after
// which the file cannot be opened by that name. Here such a byte 0x80..0xFF
// is kept as the code point U+DC80..U+DCFF (a lone low surrogate, which no
// decoded UTF-8 text holds), so that the name goes back to the same bytes:
// a download file named in Windows-1251 or KOI8-R by a download tool is
// listed, named on the command line and opened like any other.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

// The file name text of raw bytes: UTF-8, with every byte that is not part of
// a valid UTF-8 sequence as U+DC80 + (byte - 0x80).
QString decodeFileName(const QByteArray &raw);
// The bytes of a name made by decodeFileName (and of any other text: as UTF-8).
QByteArray encodeFileName(const QString &name);

// Opens a file for reading by the bytes of its name; false with the file's
// error otherwise. Unlike QFile::open(ReadOnly) it also opens a name that
// decodeFileName kept byte by byte.
bool openForReading(QFile &file, const QString &path);

// Whether the path (by the bytes of its name) is a folder, or a symbolic link to one.
bool isFolder(const QString &path);

// An entry of a folder that looks like a download by its name but cannot be
// read, and why ("символическая ссылка на несуществующий файл", ...).
struct SkippedFolderEntry
{
    QString path;
    QString reason;
};

struct FolderListing
{
    bool readable = false;             // the folder itself could be read
    QString error;                     // why not, when !readable
    QStringList files;                 // download files directly inside, in name order
    QList<SkippedFolderEntry> skipped; // download names that cannot be read, in name order
};

// The download files (isDownloadFileName) directly inside a folder, hidden
// ones included, sub-folders not entered; those that cannot be read
// (dangling symbolic links, symbolic link loops, files without the right to
// read them, devices, pipes and sockets) are named with the reason instead.
FolderListing listDownloadFolder(const QString &directory);

// "<path>: пропущен: <reason>".
QString skippedEntryText(const SkippedFolderEntry &entry);
