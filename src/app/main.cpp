#include "mainwindow.h"
#include "reportsimpleview.h"
#include "sqlitelibrary.h"
#include "toolkittranslation.h"

#include <QApplication>

#include <unistd.h>

int main(int argc, char *argv[])
{
    configureSqliteLibrary();
    // The web engine's sandbox cannot run as root; an ordinary user keeps it.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    registerReportUrlScheme();

    QApplication app(argc, argv);
    // The program speaks Russian, and so do the toolkit's standard dialogs.
    installToolkitTranslation(&app);
    int status = 0;
    {
        MainWindow window;
        status = window.start(QCoreApplication::arguments());
        if (status < 0)
            status = app.exec();
    }
    return status;
}
