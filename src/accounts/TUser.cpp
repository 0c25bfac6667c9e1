#include "accounts/TUser.h"

#include <cmath>

namespace bramik {

namespace {
const QDate kEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;
}

double ToDayNumber(const QDateTime& localTime)
{
    const double days = static_cast<double>(kEpoch.daysTo(localTime.date()));
    const double fraction = localTime.time().msecsSinceStartOfDay() / kMsPerDay;
    // Before the epoch the whole part counts down while the time of day still counts up.
    return days >= 0 ? days + fraction : days - fraction;
}

QDateTime FromDayNumber(double days)
{
    // 2958465 is 9999-12-31; anything outside, or not a number, names no date.
    if (!std::isfinite(days) || std::fabs(days) > 2958466.0)
        return {};
    const double whole = std::trunc(days);
    const double fraction = std::fabs(days - whole);
    const QDate date = kEpoch.addDays(static_cast<qint64>(whole));
    const int ms = std::min(static_cast<int>(std::llround(fraction * kMsPerDay)), 86399999);
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(ms));
}

double Now() { return ToDayNumber(QDateTime::currentDateTime()); }

} // namespace bramik
