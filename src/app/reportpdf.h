#pragma once

// Printed form of a report: the document laid out on A4 pages, each with
// the report's heading on top (from the second page on) and "Страница N из M"
// at the bottom; a day's heading stays on the page of its chart. The same
// pages go to the printer ("Печать") and into PDF files ("Сохранить PDF",
// drovana-cli report --pdf).
//
// Needs a QGuiApplication (or QApplication) with registerReportUrlScheme()
// called before it was created. Works offscreen.

#include <QByteArray>
#include <QObject>
#include <QString>

class QPrinter;
class QWebEnginePage;
class QWebEngineProfile;

// The document with the print style sheet and the page layout script added
// (the saved HTML stays as it is; only the printed form uses this).
QByteArray printableReportDocument(const QByteArray &utf8Document);

class ReportPdfRenderer : public QObject
{
    Q_OBJECT
public:
    explicit ReportPdfRenderer(QObject *parent = nullptr);
    ~ReportPdfRenderer() override;

    // Lays the document out (waiting up to timeoutMs) and returns the PDF;
    // empty with *error set on failure.
    QByteArray renderPdf(const QByteArray &utf8Document, QString *error = nullptr, int timeoutMs = 60000);

    // Pages laid out by the last renderPdf (0 before).
    int pageCount() const { return m_pages; }

private:
    bool load(const QByteArray &utf8Document, int timeoutMs, QString *error);

    QByteArray m_document;
    QWebEngineProfile *m_profile = nullptr;
    QWebEnginePage *m_page = nullptr;
    int m_pages = 0;
};

// Prints the PDF pages to `printer` (the pages as images at the printer's
// resolution, as the toolkit's own web printing does). False when the PDF
// cannot be read or the printer not started.
bool printPdfPages(const QByteArray &pdf, QPrinter *printer);
