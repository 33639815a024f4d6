/*
 * Turns the texts the box sends while the link is negotiated into values, by searching for fixed
 * marks and splitting at separators. Nothing is kept between calls: results go back as return
 * values or through reference parameters. The version parsers first cut off the closing "OK"
 * block, and the two version rules then work on the numbers read.
 */
#include "BoxReplies.h"

#include "Logger.h"
#include "PbxText.h"
#include "StringUtil.h"

#include <cstdio>

FirmwareVersion CBoxReplies::ParseFirmwareBanner(const CString& reply)
{
    PV_TRACE("CBoxReplies::ParseFirmwareBanner");
    CString banner = reply;
    static const char kCopyright[] = "Silverquent Pardovance Copyright";
    int at = banner.Find(kCopyright);
    if (at >= 0)
        banner = banner.Mid(at);
    int end = banner.Find("\r\n\r\nOK");
    if (end >= 0)
        banner = banner.Left(end);

    int year = 0;
    int major = 0;
    int minor = 0;
    int build = 0;
    char variant[3] = {};
    char kind = 0;
    int number = 0;
    char name[11] = {};
    // Each text width is one less than its array, leaving room for the terminating zero. Reading
    // stops at the first mismatch, so later fields keep their zeros. "V7.20f05ab-C(1234)" gives
    // major 7, minor 20, build 5; the other fields are read but not returned.
    std::sscanf(banner.GetString(), "Silverquent Pardovance Copyright %4d, V%1d.%2df%2d%2s-%1c(%4d) - %10s",
                &year, &major, &minor, &build, variant, &kind, &number, name);
    FirmwareVersion version;
    version.major = major;
    version.minor = minor;
    version.build = build;
    return version;
}

bool CBoxReplies::IsSupportedFirmwareVersion(const FirmwareVersion& version)
{
    // The minor number counts only when the majors are equal: 7.19 fails and 7.20 passes. The
    // build plays no part.
    if (version.major != kSupportedMajor)
        return version.major > kSupportedMajor;
    return version.minor >= kSupportedMinor;
}

int CBoxReplies::GetFWACProtocolVersion(int n)
{
    return (n >= 0 && n <= 9) ? n : -1;
}

bool CBoxReplies::ParseACProtocolVersion(const CString& reply, int& version)
{
    PV_TRACE("CBoxReplies::ParseACProtocolVersion");
    CString text = reply;
    int end = text.Find("\r\n\r\nOK");
    if (end >= 0)
        text = text.Left(end);
    static const char kPrefix[] = "Version - ";
    if (text.Find(kPrefix) != 0)
        return false;
    // sizeof counts the terminating zero, hence the minus 1: the text from position 10 on is kept.
    // On a false return, version is left as the caller had it.
    CString rest = text.Mid(static_cast<int>(sizeof(kPrefix)) - 1);
    if (rest.IsEmpty())
        return false;
    bool hadDigits = false;
    int n = PbxText::ToInt(rest.str(), &hadDigits);
    version = hadDigits ? GetFWACProtocolVersion(n) : -1;
    return true;
}

bool CBoxReplies::IsOldFWACProtocol(int acProtocolVersion, const FirmwareVersion& version)
{
    // Major and minor must match exactly, so 4.10 build 30 is old and 4.11 is not.
    return acProtocolVersion == -1 && version.major == 4 && version.minor == 10 && version.build >= 29;
}

CBoxReplies::EACEvent CBoxReplies::ClassifyACEvent(const CString& text)
{
    // These are substring tests, so the order decides when a text holds several words: one with
    // both "BUSY" and "OK" counts as busy.
    if (text.Find("CONNECTED") >= 0)
        return AC_CONNECTED;
    if (text.Find("BUSY") >= 0)
        return AC_BUSY;
    if (text.Find("REDIRECT") >= 0)
        return AC_REDIRECT;
    if (text.Find("OK") >= 0)
        return AC_OK;
    return AC_UNEXPECTED;
}

bool CBoxReplies::ParseRedirect(const CString& text, CString& address, int& port)
{
    PV_TRACE("CBoxReplies::ParseRedirect");
    std::vector<std::string> pieces = SplitString(text.str(), " ");
    if (pieces.size() < 3)
    {
        PV_LOG_ERR << "redirect event without address and port: " << text;
        address.Empty();
        port = 0;
        return false;
    }
    address = CString(pieces[1]);
    port = PbxText::ToInt(pieces[2]);
    return true;
}

bool CBoxReplies::ParseEnumeration(const CString& reply, std::array<bool, 4>& present)
{
    PV_TRACE("CBoxReplies::ParseEnumeration");
    // Cleared first, so that each early return below leaves the four units absent.
    present.fill(false);
    std::vector<std::string> lines = SplitString(reply.str(), "\r\n");
    if (lines.size() < 2)
    {
        PV_LOG_ERR << "enumeration reply without its second line: " << reply;
        return false;
    }
    std::vector<std::string> halves = SplitString(lines[1], "=");
    if (halves.size() < 2)
    {
        PV_LOG_ERR << "enumeration reply without \"=\": " << reply;
        return false;
    }
    std::vector<std::string> entries = SplitString(halves[1], "|");
    if (entries.size() < present.size())
    {
        PV_LOG_ERR << "enumeration reply with fewer than " << present.size() << " units: " << reply;
        return false;
    }
    for (size_t i = 0; i < present.size(); ++i)
        present[i] = entries[i] != "0";
    return true;
}
