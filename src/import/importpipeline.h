#pragma once

// Import of a list of download files with the files after the one being
// stored read, decoded, hashed and verified on worker threads.
//
// Only prepareDownloadFile runs on the workers: it touches no database
// connection. Everything that reads or writes the database (the duplicate
// lookup, the file row, the extraction with its driver and vehicle lookups,
// pending drivers and the commit) runs on the calling thread, the thread of
// the connection, one file after another and each in its own transaction,
// exactly as importDownloadFile does it. Results come in the order of the
// list, so messages, file ids and rows are the same as for a one-by-one
// import. At most `lookAhead` prepared files wait at any time, which bounds
// the memory of a long list.

#include "fileimport.h"

#include <QStringList>

#include <functional>

struct ImportPipelineOptions
{
    // Files prepared ahead of the one being stored; 0 imports one file after
    // another on the calling thread. Negative: defaultImportLookAhead().
    int lookAhead = -1;
    // Tests only: called on the worker before it prepares the file at `index`
    // (to make workers finish out of order).
    std::function<void(qsizetype index)> beforePrepare;
};

// The look-ahead of the window's and drovana-cli's imports.
int defaultImportLookAhead();

// Imports paths in order; `report` is called on this thread once per file, in
// order, with the result importDownloadFile would give; when it returns false
// nothing after that file is stored (files already being prepared are waited
// for and dropped). Returns the number of files reported.
qsizetype importDownloadFiles(const QStringList &paths,
                              const std::function<bool(qsizetype index, const ImportResult &result)> &report,
                              const ImportPipelineOptions &options = {});
