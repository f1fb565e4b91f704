#pragma once

#include <QString>

// A card number or registration number from a download, made fit to be one
// part of a file name: every character that would change the folder or is not
// allowed in a file name ('/', '\', ':', '*', '?', '"', '<', '>', '|' and
// control characters) becomes "_", and a name made only of dots becomes "_".
// An empty name stays empty.
QString safeFileNamePart(const QString &name);
