// Dates and times as the console's windows show them: in the desktop's locale (its short forms),
// one form for every window, the chat and the call log alike.
#pragma once

#include "CString.h"

#include <QDate>
#include <QString>
#include <QTime>

namespace QwdDateText
{
// The pattern of a date ("dd/MM/yyyy", "M/d/yy", ...), for date pickers.
QString DateFormat();
// The date in that pattern.
CString Date(const QDate& date);
// The time of day, hours and minutes, as the locale writes it short ("14:05", "2:05 PM").
CString Time(const QTime& time);
} // namespace QwdDateText
