/*
 * Formats through a new default QLocale on each call, so a changed default locale shows in the
 * next text.
 */
#include "QwdDateText.h"

#include "UiText.h"

#include <QLocale>

namespace QwdDateText
{
QString DateFormat()
{
    return QLocale().dateFormat(QLocale::ShortFormat);
}

CString Date(const QDate& date)
{
    return FromQString(QLocale().toString(date, DateFormat()));
}

CString Time(const QTime& time)
{
    return FromQString(QLocale().toString(time, QLocale::ShortFormat));
}
} // namespace QwdDateText
