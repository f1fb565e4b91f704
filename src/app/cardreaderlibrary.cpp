#include "cardreaderlibrary.h"

#include <QCoreApplication>

namespace {
QStringList &overridden()
{
    static QStringList list;
    return list;
}
} // namespace

QStringList CardReaderLibrary::defaultCandidates()
{
    return {QCoreApplication::applicationDirPath() + QStringLiteral("/Quellard"), QStringLiteral("Quellard")};
}

void CardReaderLibrary::setCandidates(const QStringList &candidates)
{
    overridden() = candidates;
}

QStringList CardReaderLibrary::candidates()
{
    return overridden().isEmpty() ? defaultCandidates() : overridden();
}

bool CardReaderLibrary::load(QString *error)
{
    QString lastError;
    for (const QString &name : candidates()) {
        m_library.setFileName(name);
        if (m_library.load())
            return true;
        lastError = m_library.errorString();
    }
    if (error)
        *error = lastError;
    return false;
}

QuellardEntryPoints CardReaderLibrary::resolve()
{
    QuellardEntryPoints entryPoints;
    resolveQuellard(m_library, &entryPoints);
    return entryPoints;
}
