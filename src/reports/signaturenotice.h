#pragma once

// The line under a report's heading that names the owner's downloads whose
// signatures did not verify.

#include "reports.h"

#include <QString>

// Appends "<p class='signatures'>…</p>" for the downloads of the selected driver
// or vehicle whose data reach into the period (end of data on or after the
// period's first day) and whose signatures are not verified; nothing when
// all of them verified.
void appendSignatureNotice(QString &out, const ReportSelection &selection);
