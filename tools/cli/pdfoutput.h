#pragma once

// report --pdf through the PDF module beside the program (pdfmodule.cpp),
// loaded on first use only.

#include <QByteArray>
#include <QString>

class QCoreApplication;

// The GUI application the web engine needs, made by the module; nullptr
// (and *error) when the module cannot be loaded.
QCoreApplication *createPdfApplication(int &argc, char **argv, QString *error);

// The PDF of a report document; false with *error on failure.
bool renderReportPdf(const QByteArray &utf8Document, QByteArray *pdf, QString *error);
