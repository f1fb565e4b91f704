#pragma once

#include <QString>

// Russian nouns after a number take one of three forms: 1, 21, 101 файл;
// 2–4, 22–24 файла; 0, 5–20, 25–30, 111–114 файлов. The texts of every module
// that say a count in a sentence use these (the settings library is the one
// every module of the program links).

// The form for n: one ("файл"), few ("файла") or many ("файлов").
QString pluralForm(qint64 n, const QString &one, const QString &few, const QString &many);
// The number and its noun: "1 файл", "3 файла", "12 файлов".
QString countText(qint64 n, const QString &one, const QString &few, const QString &many);
