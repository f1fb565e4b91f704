#include "clicommon.h"

void cliOut(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fflush(stdout);
}

void cliErr(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stderr);
    std::fflush(stderr);
}

bool cliOpenDatabase(const QString &sqlitePath, QString *error)
{
    Q_UNUSED(sqlitePath);
    if (error)
        *error = QStringLiteral("Не реализовано");
    return false;
}
