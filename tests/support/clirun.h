#pragma once

// Runs a command-line program of the project and collects what it printed.

#include <QByteArray>
#include <QString>
#include <QStringList>

struct CliRun
{
    int exitCode = -1; // -1 when the program did not start, crashed or hung
    QByteArray out;
    QByteArray err;
};

// Starts program with args and waits up to a minute for it to end.
CliRun runProgram(const QString &program, const QStringList &args, const QString &workingDirectory = QString());
