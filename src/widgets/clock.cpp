#include "clock.h"

namespace {
QDate g_fixedToday;
} // namespace

QDate drovanaToday()
{
    return g_fixedToday.isValid() ? g_fixedToday : QDate::currentDate();
}

void setDrovanaTodayForTesting(const QDate &day)
{
    g_fixedToday = day.isValid() ? day : QDate();
}
