// {major, minor, build} of the PBX firmware, as read from its banner.
#pragma once

struct FirmwareVersion
{
    int major = 0;
    int minor = 0;
    int build = 0;

    friend bool operator==(const FirmwareVersion&, const FirmwareVersion&) = default;
};
