/*
 * Escapes cells and joins them into one growing string that toUtf8() returns with the byte-order
 * mark in front. CsvTable itself escapes nothing, neither header nor rows, so a raw ';' or line
 * break passed to it would split a cell.
 */
#include "csvtable.h"

namespace {

bool needsQuotes(const QString &cell)
{
    for (QChar c : cell) {
        if (c == u';' || c == u'"' || c == u'\n' || c == u'\r')
            return true;
    }
    return false;
}

QString quoted(const QString &cell)
{
    if (!needsQuotes(cell))
        return cell;
    QString out = cell;
    out.replace(u'"', QStringLiteral("\"\""));
    return u'"' + out + u'"';
}

} // namespace

QString csvTextCell(const QString &text)
{
    QString cell = text;
    if (!cell.isEmpty()) {
        const QChar first = cell.front();
        if (first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' || first == u'\r')
            cell.prepend(u'\'');
    }
    // The guard goes in before quoting, so =A;B becomes "'=A;B" with the apostrophe inside the
    // quotes.
    return quoted(cell);
}

QString csvNumberCell(const QString &text)
{
    return quoted(text);
}

CsvTable::CsvTable(const QStringList &header)
{
    m_text = header.join(u';') + QStringLiteral("\r\n");
}

void CsvTable::addRow(const QStringList &cells)
{
    m_text += cells.join(u';');
    m_text += QStringLiteral("\r\n");
    ++m_rows;
}

QByteArray CsvTable::toUtf8() const
{
    return QByteArrayLiteral("\xEF\xBB\xBF") + m_text.toUtf8();
}
