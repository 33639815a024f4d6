#include "CallerIdParser.h"

#include "Logger.h"
#include "NumberingPlan.h"
#include "PbxText.h"
#include "TextUtil.h"

namespace
{
int HexDigit(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    return -1;
}

// The bytes of a caller-ID message written as hexadecimal pairs. Only whole pairs are data; a
// byte beyond them reads as 0 and is never copied into a text.
class CHexBytes
{
public:
    explicit CHexBytes(const std::string& hex) : m_hex(hex), m_count(static_cast<int>(hex.size() / 2)) {}

    int Count() const { return m_count; }
    int At(int index) const
    {
        if (index < 0 || index >= m_count)
            return 0;
        return HexPairToInt(std::string_view(m_hex).substr(static_cast<size_t>(index) * 2, 2));
    }
    // The characters of count bytes from first on, stopping at the end of the data; zero bytes
    // are left out.
    std::string Chars(int first, int count) const
    {
        std::string text;
        for (int i = first; i < first + count && i < m_count; ++i)
        {
            int value = At(i);
            if (value != 0)
                text += static_cast<char>(value);
        }
        return text;
    }

private:
    const std::string& m_hex;
    int m_count;
};
} // namespace

int HexPairToInt(std::string_view text)
{
    int value = 0;
    for (size_t i = 0; i < 2 && i < text.size(); ++i)
    {
        int digit = HexDigit(text[i]);
        if (digit < 0)
            break;
        value = value * 16 + digit;
    }
    return value;
}

void TruncateAtNonDialChar(CString& text)
{
    std::string& s = text.str();
    size_t i = 0;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ' ' || s[i] == '-'))
        ++i;
    s.erase(i);
}

void CCallerIdParser::ClearUpValue(CString& value)
{
    value.Remove('\r');
    value.Remove('\n');
}

std::string CCallerIdParser::InsertDashes(const std::string& digits)
{
    std::string text = digits;
    switch (digits.size())
    {
    case 7:
        text.insert(3, "-");
        break;
    case 8:
        text.insert(4, "-");
        text.insert(1, "-");
        break;
    case 10:
        text.insert(6, "-");
        text.insert(3, "-");
        break;
    case 11:
        text.insert(7, "-");
        text.insert(4, "-");
        text.insert(1, "-");
        break;
    default:
        break;
    }
    return text;
}

void CCallerIdParser::ParseCallerID(const CString& sData, int nLine, CString& sPhoneNum, CString& sCallerID)
{
    PV_TRACE("CCallerIdParser::ParseCallerID");
    PV_LOG_DETAIL << "nLine: " << nLine << ", sData: " << sData << ", sPhoneNum: " << sPhoneNum
           << ", sCallerID: " << sCallerID;

    CHexBytes bytes(sData.str());
    const int length = bytes.At(1);
    if (bytes.At(0) == 4)
    {
        // Single-data-message format: eight date and time characters, then the number or a
        // reason why it is absent.
        const int first = bytes.At(10);
        if (first == 'O')
            sCallerID += " Number unavailable\r";
        else if (first == 'P')
            sCallerID += " Private number\r";
        else
            sPhoneNum = CString(bytes.Chars(10, length + 1 - 10 + 1) + "\r");
        return;
    }

    // Multiple-data-message format: parameters of type, length and data.
    bool numberSeen = false;
    bool nameSeen = false;
    int p = 2;
    while (p < length && p < bytes.Count())
    {
        const int type = bytes.At(p);
        const int size = bytes.At(p + 1);
        p += 2;
        switch (type)
        {
        case 2:
        case 3:
            if (!numberSeen)
            {
                numberSeen = true;
                sPhoneNum = CString(InsertDashes(bytes.Chars(p, size)) + "\r");
            }
            p += size;
            break;
        case 4:
            if (numberSeen)
            {
                p += size;
                break;
            }
            numberSeen = true;
            {
                const int reason = bytes.At(p);
                p += 1;
                if (reason == 'O')
                    sCallerID += " Number unavailable\r";
                else if (reason == 'P')
                    sCallerID += " Private number\r";
            }
            break;
        case 6:
        {
            const int qualifier = bytes.At(p);
            p += 1;
            if (qualifier == 'L')
                sCallerID += " (long distance)\r";
            break;
        }
        case 7:
            if (!nameSeen)
            {
                // A name of blanks only is no name: nothing is appended, and a message without
                // another piece gets the text for a missing name below.
                nameSeen = true;
                CString name(bytes.Chars(p, size));
                TrimSpaces(name);
                if (!name.IsEmpty())
                    sCallerID += name + "\r";
            }
            p += size;
            break;
        case 8:
            if (nameSeen)
            {
                p += size;
                break;
            }
            nameSeen = true;
            {
                const int reason = bytes.At(p);
                p += 1;
                if (reason == 'O')
                    sCallerID += " Name unavailable\r";
                else if (reason == 'P')
                    sCallerID += " Private name\r";
            }
            break;
        default: // 1 date and time, 5, and anything else
            p += size;
            break;
        }
    }
    if (sCallerID.IsEmpty())
        sCallerID = CString(std::string(CallerIdInfo::kNoName) + "\r");
}

bool ExtractCallerIDInfoV0(const CString& szCallerID, int& nLineID, CString& szNumber, CString& szName)
{
    PV_TRACE("ExtractCallerIDInfoV0");
    PV_LOG_DETAIL << "szCallerID: " << szCallerID;
    nLineID = -1;
    szNumber.Empty();
    szName.Empty();
    bool bRet = false;

    auto finish = [&]()
    {
        PV_LOG_DETAIL << "nLineID: " << nLineID << ", szNumber: " << szNumber << ", szName: " << szName
               << ", bRet: " << (bRet ? 1 : 0);
        return bRet;
    };

    const int b = szCallerID.Find("Box = ");
    if (b < 0)
        return finish();
    const int l = szCallerID.Find("Line = ", b);
    if (l <= b)
        return finish();
    const int box = PbxText::ToInt(szCallerID.Mid(b + 6, l - (b + 6)).str());

    const int n = szCallerID.Find("Name = \"");
    if (n < 0 || n < l + 7)
        return finish();
    const int line = PbxText::ToInt(szCallerID.Mid(l + 7, n - (l + 7)).str());

    const int m = szCallerID.Find("Number = \"");
    if (m < 0 || m < n + 8)
        return finish();
    szName = szCallerID.Mid(n + 8, m - (n + 8));

    // The number runs up to the last character of the text, which is not part of it; of what is
    // left, the last character (the closing quote) is dropped too.
    const int numberEnd = szCallerID.GetLength() - 1;
    if (numberEnd - (m + 10) <= 0)
        return finish();
    szNumber = szCallerID.Mid(m + 10, numberEnd - (m + 10) - 1);

    auto tidy = [](CString& value)
    {
        if (value.GetLength() > 0 && value[0] == '"')
            value = value.Mid(1);
        int quote = value.Find('"');
        if (quote >= 0)
            value = value.Left(quote);
    };
    tidy(szName);
    TrimSpaces(szName);
    if (szName == "OUTGOING")
        szName = CallerIdInfo::kOutbound;
    tidy(szNumber);

    // The line is range-checked first: the text may hold any number (saturated at the int range),
    // and the sums below must not overflow. A line that is no valid line id only gives a false
    // result.
    if (line >= 0 && line <= 100000)
    {
        if (box >= 1 && box <= 8)
            nLineID = box * 10 + line;
        else if (box >= 9 && box <= 12)
            nLineID = box * 100 + line;
    }
    bRet = nLineID != -1 && IsValidLine(nLineID);
    return finish();
}

bool CCallerIdParser::ParseEvent(const CString& szCallerID, CallerIdInfo& info)
{
    PV_TRACE("CCallerIdParser::ParseEvent");
    PV_LOG_DETAIL << "szCallerID: " << szCallerID;

    const int linePos = szCallerID.Find("LINE=");
    const int cidPos = szCallerID.Find("CID");

    if (linePos >= 0 && szCallerID.Find("MESG=") >= 0)
    {
        // Incoming call with a caller-ID message.
        CString strNumber;
        CString strName;
        const int numberStart = linePos + 5;
        const int nLineID = PbxText::DigitsToInt(szCallerID.Mid(numberStart).str());
        const int crlf = szCallerID.Find("\r\n", numberStart);
        if (crlf < 0)
            return false;
        const int mesg = szCallerID.Find("MESG=", crlf);
        if (mesg < 0)
            return false;
        ParseCallerID(szCallerID.Mid(mesg + 5), nLineID % 10, strNumber, strName);
        if (strNumber.IsEmpty())
            strNumber = CallerIdInfo::kInbound;
        if (strName.IsEmpty())
            strName = CallerIdInfo::kInbound;
        ClearUpValue(strNumber);
        ClearUpValue(strName);
        info = CallerIdInfo(nLineID, strNumber, strName);
        PV_LOG_DETAIL << "callerIdType - INBOUND: nLine: " << nLineID % 10 << ", strNumber: " << strNumber
               << ", strName: " << strName;
        return true;
    }

    if (linePos >= 0)
    {
        // Outgoing call: the digits dialled on the line.
        const int outgoing = szCallerID.Find("OUTGOING=");
        if (outgoing < 0)
            return false;
        const int nLineID = PbxText::ToInt(szCallerID.Mid(5, 2).str());
        CString strName = CallerIdInfo::kOutbound;
        CString strNumber = szCallerID.Mid(outgoing + 9);
        if (strNumber.IsEmpty())
            strNumber = CallerIdInfo::kOutbound;
        else
            TruncateAtNonDialChar(strNumber);
        ClearUpValue(strNumber);
        ClearUpValue(strName);
        info = CallerIdInfo(nLineID, strNumber, strName);
        PV_LOG_DETAIL << "callerIdType - OUTBOUND: nLineID: " << nLineID << ", strName: " << strName
               << ", strNumber: " << strNumber;
        return true;
    }

    if (cidPos >= 0)
    {
        const int open = szCallerID.Find("CID(");
        if (open < 0)
            return false;
        const int close = szCallerID.Find(")", open);
        if (close < 0)
            return false;
        if (PbxText::ToInt(szCallerID.Mid(open + 4, close - (open + 4)).str()) != 0)
            return false;
        int nLineID = -1;
        CString szNumber;
        CString szName;
        if (!ExtractCallerIDInfoV0(szCallerID, nLineID, szNumber, szName))
            return false;
        // The form always has a name field; an empty one is a message without a name, as in the
        // multiple-data-message format.
        if (szName.IsEmpty())
            szName = CallerIdInfo::kNoName;
        info = CallerIdInfo(nLineID, szNumber, szName);
        return true;
    }
    return false;
}
