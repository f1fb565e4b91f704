#pragma once

// Rows written straight into a test database (the default connection), for
// tests that read the store without going through an import.

#include <QByteArray>
#include <QSqlQuery>
#include <QString>
#include <QTest>
#include <QVariant>

namespace testrows {

inline int addHuman(const QString &fullname, const QString &cardnumber)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("INSERT INTO humans(fullname,cardnumber,created) VALUES (:f,:c,0)"));
    q.bindValue(QStringLiteral(":f"), fullname);
    q.bindValue(QStringLiteral(":c"), cardnumber);
    return q.exec() ? q.lastInsertId().toInt() : -1;
}

inline int addUnit(const QString &name)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("INSERT INTO units(name,created) VALUES (:n,0)"));
    q.bindValue(QStringLiteral(":n"), name);
    return q.exec() ? q.lastInsertId().toInt() : -1;
}

// One event row; unit -1 for none. Without a caption it is NULL, as the import stores it.
inline void addEvent(int human, int unit, qint64 time, int type, const QByteArray &data,
                     const QString &caption = QString())
{
    QSqlQuery q;
    q.prepare(QStringLiteral("INSERT INTO events(human_id,event_time,event_type,event_data,unit_id,event_caption) "
                             "VALUES (:h,:t,:y,:d,:u,:c)"));
    q.bindValue(QStringLiteral(":h"), human);
    q.bindValue(QStringLiteral(":t"), time);
    q.bindValue(QStringLiteral(":y"), type);
    q.bindValue(QStringLiteral(":d"), data);
    q.bindValue(QStringLiteral(":u"), unit);
    q.bindValue(QStringLiteral(":c"), caption);
    QVERIFY(q.exec());
}

} // namespace testrows
