#pragma once

// Second-generation and version 2 vehicle-unit downloads to events. They give
// the rows of a first-generation unit (the same rules: insertions, activities
// per slot, the day row, speed, events and faults, calibrations) and, in the
// same transaction, the facts only they record: GNSS places of accumulated
// driving, places of daily work periods with their positions, specific
// conditions, border crossings and load/unload operations (event types 11 to
// 17, eventstore.h).

#include "eventextraction.h"

class DownloadDecoder;

// The first-generation sections of `gen1` filled from the second-generation
// sections of `source` (everything else of `gen1` stays as constructed).
void gen2VuAsFirstGeneration(const DownloadDecoder &source, DownloadDecoder &gen1);

// The facts of types 11 to 17 of a decoded second-generation download.
void insertGen2VuFacts(const DownloadDecoder &decoder, FactSink &sink);

ExtractResult extractGen2VuEvents(DownloadDecoder &decoder, int file_id,
                                  ExtractTransaction transaction = ExtractTransaction::Own);
