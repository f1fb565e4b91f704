#pragma once

// Tables for spreadsheets: ';'-separated UTF-8 with a byte-order mark, one
// line per row ending in CR LF, as the payroll offices' spreadsheet programs
// open them.
//
// Text cells come from downloads (names, registrations): a cell that begins
// with '=', '+', '-', '@', a tab or a carriage return would be run as a
// formula, so it gets a leading "'" (written as text). A cell holding ';',
// '"', a line break or a leading "'" guard is quoted, with '"' doubled.
// Numbers that the program writes itself go through csvNumberCell() and are
// never guarded, so that a negative number stays a number.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// One text cell (from a download or the user), guarded against formulas.
QString csvTextCell(const QString &text);

// A number or a date written by the program: quoted only when needed, never
// guarded.
QString csvNumberCell(const QString &text);

class CsvTable
{
public:
    explicit CsvTable(const QStringList &header);

    // Cells already made with csvTextCell() / csvNumberCell().
    void addRow(const QStringList &cells);

    int rowCount() const { return m_rows; }

    // The whole file: byte-order mark, header, rows.
    QByteArray toUtf8() const;

private:
    QString m_text;
    int m_rows = 0;
};
