#pragma once

class QCoreApplication;
class QTranslator;

// Loads Qt's own Russian texts (the buttons of message boxes, the file, folder
// and print dialogs) from the toolkit's translations folder and installs them
// in app. Returns the translator, a child of app, or null when the toolkit has
// no Russian translation installed; the program then runs with the toolkit's
// English texts in those dialogs.
QTranslator *installToolkitTranslation(QCoreApplication *app);
