// service_test_helper events FOLDER NAME...   prints one character per event: 1 set, 0 reset,
//                                             - when it cannot be opened (and creates none)
// service_test_helper set FOLDER NAME...      sets the events
// service_test_helper exhaust-memory          installs the service's memory handler and asks for
//                                             more memory than exists
// service_test_helper save-loop FILE           replaces the file with its own content again and
//                                             again, as saves do, until it is killed
#include "AtomicFile.h"
#include "MemoryExHandler.h"
#include "NamedEvent.h"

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
    std::string line;
    for (int i = 3; i < argc; ++i)
    {
        std::string path = folder + "/" + CNamedEvent::FileNameForName(argv[i]);
        struct stat st;
        if (stat(path.c_str(), &st) != 0)
        {
            line += '-';
            continue;
        }
        CNamedEvent event(false, true, argv[i], folder);
        if (!event.IsValid())
            line += '-';
        else if (command == "set")
            line += event.SetEvent() ? '1' : '-';
        else
            line += event.IsSet() ? '1' : '0';
    }
    printf("%s\n", line.c_str());
    return 0;
}
