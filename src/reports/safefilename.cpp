#include "safefilename.h"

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
