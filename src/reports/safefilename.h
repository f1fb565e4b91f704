#pragma once

#include <QByteArray>
#include <QString>

// A card number or registration number from a download, made fit to be one
// part of a file name: every character that would change the folder or is not
// allowed in a file name ('/', '\', ':', '*', '?', '"', '<', '>', '|' and
// control characters) becomes "_", and a name made only of dots becomes "_".
// An empty name stays empty.
QString safeFileNamePart(const QString &name);

// Where a download goes in `dir` when it is written out (the export of stored
// downloads, drovana-cli read): "<name>_yyyyMMdd_hhmm.ddd" with the name made
// safe (no leading dot either) and the end of its data in UTC, "_2", "_3"... added while another file
// has that name. A file there with exactly these bytes is this download: its
// path is returned, so that writing it again makes no copy.
QString downloadFilePath(const QString &dir, const QString &name, qint64 endtime, const QByteArray &data);
