// The names of the events that the Communications Manager and its tray monitor share. Both
// programs take them from GetTrayEventName, so what matters is what holds for the names
// themselves: each is "Global\<GUID>_<suffix>" with a GUID of its own and its event's name as the
// suffix, and each opens an event of its own that a second opening by name finds again.
#include "NamedEvent.h"
#include "TestRoot.h"
#include "TrayEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Every event with the spelling of its enumerator.
#define TRAY_EVENT(e) std::pair<int, std::string>(e, #e)
const std::pair<int, std::string> kEvents[] = {
    TRAY_EVENT(TRAY_SERVER_CONNECTED),       TRAY_EVENT(TRAY_SERVER_IN_TRANSITION),
    TRAY_EVENT(TRAY_SERVER_CONNECT_REQUEST), TRAY_EVENT(TRAY_SERVER_DISCONNECT_REQUEST),
    TRAY_EVENT(TRAY_SERVER_ACTING_AS_PROXY), TRAY_EVENT(TRAY_REQUEST_ACTIVITY_STATE),
    TRAY_EVENT(TRAY_ACTIVITY_STATE_DETERMINED), TRAY_EVENT(TRAY_ACTIVITY_PRESENT),
    TRAY_EVENT(TRAY_GRACIOUS_EXIT),          TRAY_EVENT(TRAY_AUTO_RESTART),
};
#undef TRAY_EVENT

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}
} // namespace

TEST(TrayEventNames, EachIsItsEventsNameUnderAGuidOfItsOwn)
{
    ASSERT_EQ(std::size(kEvents), static_cast<size_t>(TRAY_EVENT_COUNT)) << "an event is missing here";
    const std::regex form(R"(Global\\([0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12})_([A-Z_]+))");
    std::set<std::string> names;
    std::set<std::string> guids;
    for (const auto& [event, enumerator] : kEvents)
    {
        SCOPED_TRACE(enumerator);
        const char* name = GetTrayEventName(event);
        ASSERT_NE(name, nullptr);
        std::cmatch parts;
        ASSERT_TRUE(std::regex_match(name, parts, form)) << name;
        EXPECT_EQ("TRAY_" + parts[2].str(), enumerator);
        EXPECT_TRUE(guids.insert(Upper(parts[1].str())).second) << "a GUID used twice: " << name;
        EXPECT_TRUE(names.insert(name).second);
    }
    EXPECT_EQ(GetTrayEventName(TRAY_EVENT_COUNT), nullptr);
    EXPECT_EQ(GetTrayEventName(-1), nullptr);
}

// Each name is an event of its own: set through one opening, it is set for a second opening by
// the same name and for no other event.
TEST(TrayEventNames, EachNameOpensAnEventOfItsOwn)
{
    TestRoot root;
    std::vector<std::unique_ptr<CNamedEvent>> events;
    std::set<std::string> paths;
    for (int event = 0; event < TRAY_EVENT_COUNT; ++event)
    {
        events.push_back(std::make_unique<CNamedEvent>(false, true, GetTrayEventName(event)));
        ASSERT_TRUE(events.back()->IsValid()) << GetTrayEventName(event);
        EXPECT_TRUE(paths.insert(events.back()->GetPath()).second) << GetTrayEventName(event);
    }
    for (int event = 0; event < TRAY_EVENT_COUNT; ++event)
    {
        SCOPED_TRACE(GetTrayEventName(event));
        CNamedEvent again(false, true, GetTrayEventName(event));
        EXPECT_TRUE(again.AlreadyExisted());
        again.SetEvent();
        for (int other = 0; other < TRAY_EVENT_COUNT; ++other)
            EXPECT_EQ(events[other]->IsSet(), other == event) << GetTrayEventName(other);
        again.ResetEvent();
    }
}
