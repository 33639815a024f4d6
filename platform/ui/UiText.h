// Conversions between the code base's 8-bit text (UTF-8 bytes) and Qt's text.
#pragma once

#include "CString.h"

#include <QString>

inline QString ToQString(const CString& text)
{
    return QString::fromUtf8(text.GetString(), text.GetLength());
}

inline CString FromQString(const QString& text)
{
    return CString(text.toUtf8().toStdString());
}
