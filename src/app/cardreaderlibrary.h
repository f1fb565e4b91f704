#pragma once

// Binding of the card reader library "Quellard" at run time.

#include <QLibrary>
#include <QString>
#include <QStringList>

#include "cardimport.h"

class CardReaderLibrary
{
public:
    // Where the library is looked for, in order: next to the program, then by
    // its plain name through the system's library search path.
    static QStringList defaultCandidates();
    // Replaces the candidates (tests point this at a missing library).
    static void setCandidates(const QStringList &candidates);
    static QStringList candidates();

    // Loads the first candidate that loads. On failure *error holds the
    // loader's text for the last candidate tried.
    bool load(QString *error);
    bool isLoaded() const { return m_library.isLoaded(); }
    // Resolves the seven entry points by name; missing ones stay null.
    QuellardEntryPoints resolve();

private:
    QLibrary m_library;
};
