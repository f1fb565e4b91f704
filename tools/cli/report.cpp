#include "clicommon.h"

int cmdReport(const QStringList &)
{
    cliErr(QStringLiteral("Не реализовано\n"));
    return 2;
}

