#pragma once

// Specific conditions of first-generation downloads (Annex 1B, Appendix 1,
// SpecificConditionRecord) as event rows of type 16 (SpecificCondition):
// event_time = entryTime, event_data = specificConditionType (1 out of scope
// begin, 2 out of scope end, 3 ferry/train crossing, 4 its end), caption
// from factEventCaption. A card and a vehicle unit that recorded the same
// condition give the same row: the card's holder with the vehicle in use at
// that time, the vehicle unit's vehicle with the card in the driver slot then
// (or, without one, the card in the co-driver slot).

#include "eventstore.h"

#include <QList>

class DownloadDecoder;
struct VuActivities;

struct ConditionRow
{
    qint64 time = 0;
    int type = 0;
};

// The card's records (EF Specific_Conditions) with a time and a known type,
// in card order.
QList<ConditionRow> cardSpecificConditions(const DownloadDecoder &decoder);
// The records of one day of vehicle-unit activities.
QList<ConditionRow> vuSpecificConditions(const VuActivities &block);
// The driver (humanId of the insertion record) whose card was in the driver
// slot at t, else the one in the co-driver slot; -1 when none. Only the
// first iwCount records count.
int vuDriverSlotHolder(const VuActivities &block, qsizetype iwCount, qint64 t);
// Sets type, time, data and caption of the row.
void fillSpecificCondition(EventRecord &record, const ConditionRow &condition);
