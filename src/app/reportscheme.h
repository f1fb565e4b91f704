#pragma once

// The private URL scheme the report documents are served from (any size;
// setContent stops at 2 MB), and the off-the-record web profile that serves
// one document and blocks every other request: a report never needs the
// network or other local files.

#include <QByteArray>
#include <QUrl>

class QObject;
class QWebEngineProfile;

// Registers the scheme. Must run before the application object is created
// (main() of the program and of drovana-cli, and the test programs, call it).
void registerReportUrlScheme();

// The address of the document.
QUrl reportDocumentUrl();

// A new profile serving *document (as "text/html;charset=UTF-8") at
// reportDocumentUrl(); owned by parent. The document must outlive it.
QWebEngineProfile *newReportProfile(const QByteArray *document, QObject *parent);
