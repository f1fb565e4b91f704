#pragma once

// Where drovana-cli report writes a report: HTML (--out, or standard output),
// PDF (--pdf) and the spreadsheet table (--csv).

#include <QByteArray>
#include <QString>

struct ReportOutputs
{
    QString out;
    QString pdf;
    QString csv;
    bool haveOut = false;
    bool havePdf = false;
    bool haveCsv = false;
};

// An empty file name after one of the options: its usage message, else empty.
QString reportOutputsError(const ReportOutputs &outputs);

// Writes the document's PDF (when asked), its CSV (when asked and csv is not
// null) and its HTML: to --out, or to standard output when neither a PDF nor
// a CSV was asked for (or --out is "-"). Messages go to standard error.
// 0 when everything was written, 1 otherwise.
int writeReportOutputs(const QByteArray &utf8Document, const QByteArray &csv, const ReportOutputs &outputs);
