#pragma once

// A small generated fleet for demonstrations, screenshots and the due-date
// tests: three drivers' cards and three vehicle units whose newest data end
// at different distances before a given day, so that a summary of download
// due dates as of that day shows an overdue, a nearly due and a fine entry of
// each kind. The vehicle units record the three drivers' card insertions.
// Made with the image builder; no real person's data.

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

namespace demofleet {

struct Download
{
    QString fileName; // a file name as a download tool would give it
    QByteArray image;
};

struct Person
{
    QString surname;
    QString firstNames;
    QByteArray cardNumber; // 16 characters
    int lastDayAgo;        // days between the last day of the card's data and `today`
};

struct Vehicle
{
    QString registration;
    int lastDayAgo;
};

QList<Person> people();
QList<Vehicle> vehicles();

// Card downloads with 14 days each, vehicle-unit downloads with 7 days each
// (detailed speed on their last two days), ending as people()/vehicles() say.
QList<Download> downloads(const QDate &today);

} // namespace demofleet
