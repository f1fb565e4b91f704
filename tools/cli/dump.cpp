#include "clicommon.h"

int cmdDump(const QStringList &)
{
    cliErr(QStringLiteral("Не реализовано\n"));
    return 2;
}

