// Builds the template SQLite database from the schema script:
//     drovana_mktemplate OUTPUT
// An existing OUTPUT is replaced only when the new file is complete.

#include "eventstore.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        QTextStream(stderr) << "usage: drovana_mktemplate OUTPUT\n";
        return 2;
    }
    const QString output = args.at(1);
    const QString partial = output + QStringLiteral(".part");
    QFile::remove(partial);
    bool ok = false;
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("template"));
        db.setDatabaseName(partial);
        if (db.open()) {
            ok = createSchema(db, SchemaEngine::SQLite, &error);
            db.close();
        } else {
            error = QStringLiteral("cannot create %1").arg(partial);
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("template"));
    if (!ok) {
        QFile::remove(partial);
        QTextStream(stderr) << "drovana_mktemplate: " << error << "\n";
        return 1;
    }
    QFile::remove(output);
    if (!QFile::rename(partial, output)) {
        QTextStream(stderr) << "drovana_mktemplate: cannot write " << output << "\n";
        return 1;
    }
    return 0;
}
