#include "specificconditions.h"

#include "downloaddecoder.h"
#include "importtime.h"

namespace {

bool knownCondition(const SpecificConditionRecord &r)
{
    return r.entryTime.isValid() && importSeconds(r.entryTime) > 0 && r.SpecificConditionType >= 1 &&
           r.SpecificConditionType <= 4;
}

} // namespace

QList<ConditionRow> cardSpecificConditions(const DownloadDecoder &decoder)
{
    QList<ConditionRow> out;
    if (decoder.specificConditions.absent)
        return out;
    for (const SpecificConditionRecord &r : decoder.specificConditions) {
        if (knownCondition(r))
            out.append({importSeconds(r.entryTime), r.SpecificConditionType});
    }
    return out;
}

QList<ConditionRow> vuSpecificConditions(const VuActivities &block)
{
    QList<ConditionRow> out;
    const qsizetype n = std::min<qsizetype>(block.vuSpecificConditionData.size(), block.noOfSpecificConditionRecords);
    for (qsizetype i = 0; i < n; ++i) {
        const SpecificConditionRecord &r = block.vuSpecificConditionData.at(i);
        if (knownCondition(r))
            out.append({importSeconds(r.entryTime), r.SpecificConditionType});
    }
    return out;
}

int vuDriverSlotHolder(const VuActivities &block, qsizetype iwCount, qint64 t)
{
    iwCount = std::min(iwCount, block.vuCardIWData.size());
    // The driver slot first, then the co-driver slot (as for second-generation units).
    for (int slot = 0; slot < 2; ++slot) {
        for (qsizetype i = 0; i < iwCount; ++i) {
            const VuCardIWRecord &iw = block.vuCardIWData.at(i);
            if (iw.cardSlotNumber != slot)
                continue;
            const qint64 inserted = importSeconds(iw.cardInsertionTime);
            const qint64 withdrawn = importSeconds(iw.cardWithdrawalTime);
            // A withdrawal before the insertion: still inserted.
            if (inserted <= t && (t < withdrawn || withdrawn < inserted))
                return iw.humanId;
        }
    }
    return -1;
}

void fillSpecificCondition(EventRecord &record, const ConditionRow &condition)
{
    record.event_type = SpecificCondition;
    record.event_time = qint32(condition.time);
    record.event_data = eventDataText({condition.type});
    record.event_caption = factEventCaption(SpecificCondition, {condition.type});
}
