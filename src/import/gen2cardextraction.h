#pragma once

// Driver cards with a second-generation application to events. The
// second-generation part holds more (11 event groups, 200 vehicles, VINs,
// GNSS positions), so it is the source wherever it has the fact; what only
// the first-generation part holds (days, vehicle uses, events written by a
// first-generation vehicle unit) is added, so nothing the card knows is lost.
// The merged records give the rows of a first-generation card by the same
// rules (specific conditions included), so the same card imported again, or
// a download of its first-generation application alone, stores nothing
// twice. In the same transaction follow the facts only the second generation
// records: GNSS places of accumulated driving, places of daily work periods
// with their positions, vehicle units used and, for version 2, border
// crossings, load/unload operations and load types (event types 11 to 17,
// eventstore.h).

#include "eventextraction.h"

class DownloadDecoder;
struct ActivityDailyRecord;

// The first-generation card sections of `merged` filled from `source`: the
// second-generation sections where present, completed by the
// first-generation records they lack. Everything else of `merged` stays as
// constructed.
void gen2CardAsFirstGeneration(const DownloadDecoder &source, DownloadDecoder &merged);

// One day that both applications of a second-generation card hold, as one
// record: the changes of each minute from the application that recorded them
// (see the rule in gen2cardextraction.cpp), the larger distance, the
// second-generation presence counter.
ActivityDailyRecord mergedCardDay(const ActivityDailyRecord &gen1, const ActivityDailyRecord &gen2);

// The facts of types 11 to 15 and 17 of a decoded second-generation card; `merged`
// is the gen2CardAsFirstGeneration() result whose vehicle records carry their
// unitId (the vehicle of each fact is the one in use at its time).
void insertGen2CardFacts(const DownloadDecoder &decoder, const DownloadDecoder &merged, CardFactSink &sink);

ExtractResult extractGen2CardEvents(DownloadDecoder &decoder, int file_id,
                                    ExtractTransaction transaction = ExtractTransaction::Own);
