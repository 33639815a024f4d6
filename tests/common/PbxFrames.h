// The PBX's frames as the tests write them: a frame's bytes, the entity words and the "STATUS="
// report with which the PBX tells the state of its extensions and lines.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// A frame: its id, its length in two bytes (low byte first), its text.
inline std::string Frame(int id, const std::string& text)
{
    std::string bytes;
    bytes += static_cast<char>(id);
    bytes += static_cast<char>(text.size() & 0xFF);
    bytes += static_cast<char>((text.size() >> 8) & 0xFF);
    return bytes + text;
}

// A 16-bit word as the report writes it: low byte first, two hexadecimal digits each.
inline std::string WordText(unsigned word)
{
    char text[5];
    snprintf(text, sizeof text, "%02X%02X", word & 0xFF, (word >> 8) & 0xFF);
    return text;
}

// The entity word of type t on unit u (1-4), jack j.
constexpr int Entity(int type, int unit, int jack)
{
    return (type << 12) | ((unit - 1) << 8) | jack;
}

// One entry of a status report: the entity, its raw state, the flag (an extension's
// do-not-disturb, a line's inbound) and the entity it is connected to (0 for none).
struct StatusReportEntry
{
    int source;
    int raw = 0;
    bool flag = false;
    int destination = 0;
};

// "STATUS=" with the header (the version, the entry count) and the entries.
inline std::string StatusPacket(const std::vector<StatusReportEntry>& entries, unsigned version = 1)
{
    std::string text = "STATUS=" + WordText(version) + WordText(static_cast<unsigned>(entries.size()));
    for (const StatusReportEntry& e : entries)
        text += WordText(static_cast<unsigned>(e.source)) + WordText(0) +
                WordText(static_cast<unsigned>(e.destination)) +
                WordText((e.flag ? 0x8000u : 0u) | (static_cast<unsigned>(e.raw) & 0x0FFF));
    return text;
}
