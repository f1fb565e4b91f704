#pragma once

// Signature verification as the imports and the upgrade use it: the shipped
// root keys plus the root and link certificates of the `keys` folders beside
// the database (for SQLite the database file's folder, otherwise the folder
// of options.ini) and beside the program. A signature never stops an import:
// the status is stored with the file (uploadedfiles.signaturestatus).

#include "signatures.h"

#include <QByteArray>
#include <QStringList>

// The `keys` folders searched, in order (they need not exist).
QStringList keyFolders();
// The trust store of those folders; built again only when the folders change.
TrustStore importTrustStore();
// What importTrustStore() is built from, as one hex SHA-256 over the SHA-256 of every file that
// can hold a key (the shipped root keys and the files of keyFolders(), sorted, names left out):
// it changes when a root key or link certificate is added, replaced or removed.
QString signatureKeysFingerprint();
// After a file of an unknown root key was stored: when it is the first such file of a database
// without a key record (signaturekeys), records the current keys as those it was verified with,
// so that the next start does not verify it again. Other files of an unknown root wait for the
// start-up upgrade, which records the keys after verifying them.
void noteUnknownRootFile(int fileId);
// Verifies an image against importTrustStore().
SignatureReport verifyImportedImage(const QByteArray &image);

// Benchmarks only: with false, the imports store files unchecked (status 0, verified by the
// next upgrade), to time an import without verification.
void setImportVerification(bool on);
bool importVerification();

// Adds uploadedfiles.signaturestatus to a table of an earlier version (its
// default 0 marks every stored file as not checked yet). Returns true when it
// was added.
bool addSignatureStatusColumn();
// Verifies a stored file and writes its status; false when the update fails.
bool storeSignatureStatus(int fileId, const QByteArray &image);
