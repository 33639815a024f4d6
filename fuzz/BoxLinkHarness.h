// One PBX connection object per input, never opened: the parsers are reached through the entry
// points its listen thread calls, and the recording services stand in for the console server and
// the service, so every update a reply or event makes lands in real tables (index checks
// included).
#pragma once

#include "CBoxConnector.h"
#include "CRecordingBoxLinkServices.h"
#include "CString.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct CFuzzBoxLink
{
    CRecordingBoxLinkServices services;
    CBoxConnector connector{services.Services()};
};

inline CString FuzzText(const uint8_t* data, size_t size)
{
    return CString(std::string(reinterpret_cast<const char*>(data), size));
}
