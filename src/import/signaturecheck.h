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
// Verifies an image against importTrustStore().
SignatureReport verifyImportedImage(const QByteArray &image);

// Adds uploadedfiles.signaturestatus to a table of an earlier version (its
// default 0 marks every stored file as not checked yet). Returns true when it
// was added.
bool addSignatureStatusColumn();
// Verifies a stored file and writes its status; false when the update fails.
bool storeSignatureStatus(int fileId, const QByteArray &image);
