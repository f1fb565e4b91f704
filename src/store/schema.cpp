#include "eventstore.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

// Defined in the source the build generates from sql/*.sql.
extern const char *const drovanaSqliteSchema;
extern const char *const drovanaMySqlSchema;
extern const char *const drovanaSqlServerSchema;
extern const char *const drovanaPostgreSqlSchema;

QString schemaScript(SchemaEngine engine)
{
    switch (engine) {
    case SchemaEngine::SQLite:
        return QString::fromUtf8(drovanaSqliteSchema);
    case SchemaEngine::MySql:
        return QString::fromUtf8(drovanaMySqlSchema);
    case SchemaEngine::PostgreSql:
        return QString::fromUtf8(drovanaPostgreSqlSchema);
    case SchemaEngine::SqlServer:
        break;
    }
    return QString::fromUtf8(drovanaSqlServerSchema);
}

QStringList splitSqlScript(const QString &script)
{
    QStringList statements;
    QString current;
    const QStringList lines = script.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.trimmed().startsWith(QLatin1String("--")))
            continue;
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (!current.isEmpty())
            current += QLatin1Char('\n');
        current += line;
        if (line.endsWith(QLatin1Char(';'))) {
            current.chop(1);
            if (!current.trimmed().isEmpty())
                statements.append(current.trimmed());
            current.clear();
        }
    }
    if (!current.trimmed().isEmpty())
        statements.append(current.trimmed());
    return statements;
}

bool createSchema(QSqlDatabase &db, SchemaEngine engine, QString *error)
{
    const QStringList statements = splitSqlScript(schemaScript(engine));
    for (const QString &statement : statements) {
        QSqlQuery q(db);
        if (!q.exec(statement)) {
            if (error)
                *error = q.lastError().text();
            return false;
        }
    }
    if (error)
        error->clear();
    return true;
}
