#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdio>

// Shared helpers of drovana-cli's commands.

// Writes UTF-8 text to standard output / standard error.
void cliOut(const QString &text);
void cliErr(const QString &text);

// Opens the process's default database connection for a command:
// with a non-empty sqlitePath, that SQLite file (created from the template
// data/tacho.db next to the program when missing); otherwise the database of
// options.ini in the working directory. With createMissing false a missing
// SQLite file is an error instead (commands that only read). On failure
// returns false and puts a Russian message into *error.
bool cliOpenDatabase(const QString &sqlitePath, QString *error, bool createMissing = true);

// Splits "--sqlite PATH" off the arguments. False with a message on a
// malformed option: one without a path, or a second one (which of two
// databases was meant is not for us to guess), or another "--" option.
bool takeSqliteOption(QStringList &args, QString *sqlitePath, QString *error);
// A path as given, each control character (a line feed, say) written as an
// escape, so that a file name can neither garble nor forge a status line.
QString printablePath(const QString &path);
struct ImportResult;
// The status line of an imported file, "PATH: загружен (...)" and so on.
// The texts are joined, not formatted: a path holding "%1" stays as it is.
QString statusLine(const QString &path, const ImportResult &r);
// The SQL drivers warn once per prepared statement they cannot free on a
// connection that is gone; the import commands say that themselves, once.
void dropLostConnectionWarnings();

// Commands; args are the arguments after the command name.
int cmdDump(const QStringList &args);
int cmdImport(const QStringList &args);
int cmdUpgrade(const QStringList &args);
int cmdReport(const QStringList &args);
int cmdCheck(const QStringList &args);
int cmdVerify(const QStringList &args);
int cmdRead(const QStringList &args);
int cmdReaders(const QStringList &args);
int cmdWatch(const QStringList &args);

// The "signatures" object of a dump: status, text, firstFailure and per block the FID (with
// its appendix) or TREP and the result.
QJsonObject signaturesJson(const QByteArray &image);
int cmdDue(const QStringList &args);
