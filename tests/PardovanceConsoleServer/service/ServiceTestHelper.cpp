// service_test_helper events FOLDER NAME...   prints one character per event as the service
//                                             published it in FOLDER: 1 set, 0 reset, - when
//                                             nothing is published, ? when the file is malformed
// service_test_helper set|reset FOLDER NAME   asks the service of FOLDER to set or reset the
//                                             event; prints 1 when it was taken, else the reason
// service_test_helper exhaust-memory          installs the service's memory handler and asks for
//                                             more memory than exists
// service_test_helper save-loop FILE           replaces the file with its own content again and
//                                             again, as saves do, until it is killed
#include "AtomicFile.h"
#include "MemoryExHandler.h"
#include "TrayChannel.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    if (argc >= 2 && strcmp(argv[1], "exhaust-memory") == 0)
    {
        CPVMemoryExHandler handler;
        handler.SetPVACMemoryHandler();
        void* volatile block = ::operator new(static_cast<size_t>(1) << 62);
        (void)block;
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "save-loop") == 0)
    {
        std::string content(64 * 1024, ' ');
        content += "<ACSConfig/>\n";
        printf("saving\n");
        fflush(stdout);
        for (std::string error;;)
            if (!WriteFileAtomically(argv[2], content, 0640, error))
                return 1;
    }
    if (argc < 3)
        return 2;
    std::string command = argv[1];
    std::string folder = argv[2];
    auto eventOf = [](const char* name)
    {
        for (int i = 0; i < TRAY_EVENT_COUNT; ++i)
            if (strcmp(GetTrayEventName(i), name) == 0)
                return i;
        return -1;
    };
    std::string line;
    if (command == "set" || command == "reset")
    {
        if (argc != 4 || eventOf(argv[3]) < 0)
            return 2;
        TrayChannel::Request request{command == "set" ? TrayChannel::Op::Set : TrayChannel::Op::Reset,
                                     eventOf(argv[3])};
        std::string why;
        line = CTrayRequestClient(folder, 5000).Send({request}, why) ? "1" : why;
    }
    else
    {
        TrayChannel::States states{};
        std::string why;
        TrayChannel::ReadResult result = TrayChannel::ReadStates(folder, states, why);
        for (int i = 3; i < argc; ++i)
        {
            int event = eventOf(argv[i]);
            if (result == TrayChannel::ReadResult::Missing || event < 0)
                line += '-';
            else if (result == TrayChannel::ReadResult::Malformed)
                line += '?';
            else
                line += states[event] ? '1' : '0';
        }
    }
    printf("%s\n", line.c_str());
    return 0;
}
