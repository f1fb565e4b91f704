#include "toolkittranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

QTranslator *installToolkitTranslation(QCoreApplication *app)
{
    auto *translator = new QTranslator(app);
    // qtbase_ru holds the texts of QtCore, QtGui, QtWidgets and QtPrintSupport.
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !app->installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}
