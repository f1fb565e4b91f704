#include "safefilename.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

QString safeFileNamePart(const QString &name)
{
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    QString out;
    out.reserve(name.size());
    bool onlyDots = true;
    for (const QChar c : name) {
        const bool control = c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control;
        if (control || forbidden.contains(c))
            out += QLatin1Char('_');
        else
            out += c;
        if (c != QLatin1Char('.'))
            onlyDots = false;
    }
    if (!out.isEmpty() && onlyDots)
        return QStringLiteral("_");
    return out;
}

namespace {
bool holds(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (f.size() != data.size() || !f.open(QIODevice::ReadOnly))
        return false;
    return f.readAll() == data;
}
} // namespace

QString downloadFilePath(const QString &dir, const QString &name, qint64 endtime, const QByteArray &data)
{
    // Not a hidden file: leading dots become "_" too.
    QString safe = safeFileNamePart(name);
    for (qsizetype i = 0; i < safe.size() && safe.at(i) == QLatin1Char('.'); ++i)
        safe[i] = QLatin1Char('_');
    const QString stem = QStringLiteral("%1_%2").arg(
        safe, QDateTime::fromSecsSinceEpoch(endtime, QTimeZone::utc()).toString(QStringLiteral("yyyyMMdd_hhmm")));
    const QDir folder(dir);
    QString path = folder.filePath(stem + QStringLiteral(".ddd"));
    for (int n = 2; QFileInfo::exists(path) && !holds(path, data); ++n)
        path = folder.filePath(QStringLiteral("%1_%2.ddd").arg(stem).arg(n));
    return path;
}
