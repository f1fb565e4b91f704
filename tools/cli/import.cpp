#include "clicommon.h"

int cmdImport(const QStringList &)
{
    cliErr(QStringLiteral("Не реализовано\n"));
    return 2;
}

int cmdUpgrade(const QStringList &)
{
    cliErr(QStringLiteral("Не реализовано\n"));
    return 2;
}

