// democonsole: a console without windows that logs in to the Communications Manager and prints
// every message it receives, by name and fields, one line each. The demo runs it to show what a
// console sees until the console program takes its place.
//
//   democonsole [--address 127.0.0.1] [--port 6062] [--extension 201] [--password TEXT]
//               [--version 7.31.1] [--quiet-loads]
//   democonsole --free-port        prints a TCP port of 127.0.0.1 that is free right now
//
// The password can also come from the environment (DEMOCONSOLE_PASSWORD). It runs until the
// server closes the connection, or until SIGTERM or SIGINT.
#include "CMessagePrinter.h"
#include "CScriptedConsole.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// The one thing the signal handler touches; the connect loop and the main loop test it between
// sleeps, so a signal ends either of them at its next turn.
volatile sig_atomic_t g_stop = 0;

void OnSignal(int)
{
    g_stop = 1;
}

void Usage()
{
    fprintf(stderr,
            "usage: democonsole [--address 127.0.0.1] [--port 6062] [--extension EXT] [--password TEXT]\n"
            "                   [--version 7.31.1] [--quiet-loads]\n"
            "       democonsole --free-port\n");
}

// The bind leaves the port number at 0, so the system picks one, and getsockname reads back which.
// The socket is closed before the return, so nothing reserves the port afterwards. -1 means that a
// call failed.
int FreePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<struct sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

std::string Now()
{
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Milliseconds since the epoch modulo 1000 leave the part within the second: 1700000000123
    // gives 123.
    int millis = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    struct tm local;
    localtime_r(&seconds, &local);
    char text[32];
    snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec, millis);
    return text;
}

bool IsInitialLoad(long id)
{
    switch (id)
    {
    case InitialExtensionLoad:
    case InitialLineLoad:
    case InitialRingGroupLoad:
    case InitialHuntGroupLoad:
    case InitialGeneralMailboxLoad:
    case InitialRemoteExtensionLoad:
        return true;
    default:
        return false;
    }
}
} // namespace

int main(int argc, char** argv)
{
    std::string address = "127.0.0.1";
    int port = 6062;
    std::string extension = "201";
    std::string version = "7.31.1";
    // Read before the arguments, so that --password overrides it; with neither, the password sent
    // is empty.
    const char* envPassword = getenv("DEMOCONSOLE_PASSWORD");
    std::string password = envPassword ? envPassword : "";
    bool quietLoads = false;
    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        // Takes the next argument by moving i onto it. When the option is the last word the call
        // returns false, no later branch matches either, and the loop ends in Usage with status 2.
        auto value = [&](std::string& out)
        {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "--free-port")
        {
            int free = FreePort();
            if (free < 0)
                return 1;
            printf("%d\n", free);
            return 0;
        }
        if (arg == "--address" && value(address))
            continue;
        if (arg == "--port" && value(text))
        {
            port = std::atoi(text.c_str());
            continue;
        }
        if (arg == "--extension" && value(extension))
            continue;
        if (arg == "--password" && value(password))
            continue;
        if (arg == "--version" && value(version))
            continue;
        if (arg == "--quiet-loads")
        {
            quietLoads = true;
            continue;
        }
        Usage();
        return 2;
    }

    signal(SIGTERM, OnSignal);
    signal(SIGINT, OnSignal);
    // Line buffering even when the output is a pipe or a file, so that a reader sees each message
    // as it is printed.
    setvbuf(stdout, nullptr, _IOLBF, 0);

    CScriptedConsole console;
    // The run has no time limit, so kept messages would pile up in memory; printing needs only the
    // observer.
    console.SetKeepMessages(false);
    // Set before Connect so that the first message is printed too. It runs on the reader thread
    // and refers to locals of main, which are declared before console and therefore outlive it.
    console.SetObserver(
        [&](const CNetMessage& message, CScriptedConsole::Clock::time_point)
        {
            if (quietLoads && IsInitialLoad(message.GetId()))
            {
                printf("%s [%s] %s (%d elements)\n", Now().c_str(), extension.c_str(),
                       GetMessageIDName(message.GetId()).GetString(), message.GetNbElements());
                return;
            }
            printf("%s [%s] %s\n", Now().c_str(), extension.c_str(), DescribeConsoleMessage(message).c_str());
            if (message.GetId() == ServerProvisioningData)
                printf("democonsole: logged in as %s\n", extension.c_str());
        });

    // The Communications Manager may still be starting: try for a while.
    bool connected = false;
    // Up to 100 tries with 100 ms between them: about 10 seconds of waiting plus the time the
    // tries take. A signal before a connection leads to the same failure exit below.
    for (int attempt = 0; attempt < 100 && !g_stop; ++attempt)
    {
        if (console.Connect(address, port))
        {
            connected = true;
            break;
        }
        usleep(100 * 1000);
    }
    if (!connected)
    {
        fprintf(stderr, "democonsole: cannot connect to %s:%d\n", address.c_str(), port);
        return 1;
    }
    printf("democonsole: connected to %s:%d, logging in as %s\n", address.c_str(), port, extension.c_str());

    // Sent without waiting for the result: the observer prints the login line when
    // ServerProvisioningData arrives.
    ConsoleProtocol::SUserJoin join;
    join.version = version;
    join.extension = extension;
    join.password = password;
    console.SendRecord(join);

    int sinceAlive = 0;
    while (!g_stop && !console.HasEnded())
    {
        usleep(100 * 1000);
        // The console's liveness probe every 5 seconds.
        if (++sinceAlive >= 50)
        {
            sinceAlive = 0;
            console.SendRecord(ConsoleProtocol::SIsServerAlive());
        }
    }
    // A farewell is sent only while the server is still there, as after a signal.
    if (console.HasEnded())
        printf("democonsole: the Communications Manager closed the connection\n");
    else
        console.SendRecord(ConsoleProtocol::SClientDisconnect());
    // Joins the reader thread, so the observer no longer runs once main returns.
    console.Close();
    return 0;
}
