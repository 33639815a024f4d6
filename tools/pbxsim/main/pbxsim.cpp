// pbxsim: the PBX simulator as a program, for the demo and for trying the Communications Manager
// by hand.
//
//   pbxsim [--site FILE] [--address 127.0.0.1] [--port 6063] [--control-port N] [--scenario FILE]
//          [--exit-after-scenario]
//
// It prints the ports it listens on, runs the scenario file (one control command a line) if given,
// and runs until SIGTERM or SIGINT. The control socket takes the same commands, one a line, and
// answers each with "OK ..." or "ERROR ...".
#include "CPbxSimulator.h"
#include "CommandLineHelp.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
// Written by the signal handler and read by the wait loop in main: sig_atomic_t makes the write
// indivisible, and volatile makes the loop read it afresh each time round.
volatile sig_atomic_t g_stop = 0;

// Only sets the flag. The shutdown itself runs in main, because little may be called from within a
// signal handler.
void OnSignal(int)
{
    g_stop = 1;
}

const char* const kUsage = "usage: pbxsim [--site FILE] [--address 127.0.0.1] [--port 6063] [--control-port N]\n"
                           "              [--scenario FILE] [--exit-after-scenario]\n";

void Usage()
{
    fputs(kUsage, stderr);
}

const char* const kHelp =
    "\n"
    "The PBX simulator: speaks the PBX's side of its link to the Communications Manager on the port\n"
    "and plays the site (tools/pbxsim/sites/*.site; a small built-in site without --site). Calls are\n"
    "made by lines on the control port, each answered \"OK ...\" or \"ERROR ...\" (the commands are\n"
    "listed in tools/pbxsim/CPbxSimulator.h), or by a scenario file. It runs until SIGTERM or Ctrl-C.\n"
    "It reads no environment variable and writes no file.\n"
    "\n"
    "Exit status: 0 after a stop, 1 when the site cannot be read or a port cannot be opened, 2 for an\n"
    "unknown argument.\n";
} // namespace

int main(int argc, char** argv)
{
    if (CommandLineHelp::IsHelpRequest(argc, argv))
    {
        CommandLineHelp::Print(kUsage);
        return CommandLineHelp::Print(kHelp);
    }
    CPbxSimulatorOptions options;
    options.port = 6063;
    std::string sitePath, scenarioPath;
    bool exitAfterScenario = false;
    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        // Takes the argument after the option and moves i onto it, so the loop's own ++i then
        // passes it: with "--port 7000" at i = 1, i becomes 2 here and 3 next. On the last
        // argument it returns false and leaves i alone.
        auto value = [&](std::string& out)
        {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        std::string text;
        // The name is compared first, so value() consumes an argument only for the option that
        // matched.
        if (arg == "--site" && value(sitePath))
            continue;
        if (arg == "--scenario" && value(scenarioPath))
            continue;
        if (arg == "--address" && value(options.address))
            continue;
        if (arg == "--port" && value(text))
        {
            options.port = std::atoi(text.c_str());
            continue;
        }
        if (arg == "--control-port" && value(text))
        {
            options.controlPort = std::atoi(text.c_str());
            continue;
        }
        if (arg == "--exit-after-scenario")
        {
            exitAfterScenario = true;
            continue;
        }
        // Reached by an unknown name and also by a known option whose value is missing, since its
        // condition then fails as well.
        Usage();
        return 2;
    }

    CSimSite site = CSimSite::Default();
    if (!sitePath.empty())
    {
        std::string error;
        if (!site.LoadFromFile(sitePath, error))
        {
            fprintf(stderr, "pbxsim: %s\n", error.c_str());
            return 1;
        }
    }

    CPbxSimulator simulator(site, options);
    std::string error;
    if (!simulator.Start(error))
    {
        fprintf(stderr, "pbxsim: %s\n", error.c_str());
        return 1;
    }
    // The port is asked of the started simulator, not taken from the options.
    printf("pbxsim: listening on %s:%d\n", options.address.c_str(), simulator.Port());
    // A negative control port means there is none to report.
    if (simulator.ControlPort() >= 0)
        printf("pbxsim: control on %s:%d\n", options.address.c_str(), simulator.ControlPort());
    // Output to a pipe or file is buffered in blocks, so without the flush a script waiting for
    // these lines would see nothing while the program waits below.
    fflush(stdout);

    // Installed before the scenario, so a signal during it only sets the flag, and the wait loop
    // further down is then skipped.
    signal(SIGTERM, OnSignal);
    signal(SIGINT, OnSignal);

    if (!scenarioPath.empty())
    {
        // A failed scenario ends the program with status 1, with or without --exit-after-scenario.
        if (!simulator.RunScenarioFile(scenarioPath, error))
        {
            fprintf(stderr, "pbxsim: %s\n", error.c_str());
            simulator.Stop();
            return 1;
        }
        // Without this option the simulator stays up after the scenario until a signal arrives.
        if (exitAfterScenario)
        {
            simulator.Stop();
            return 0;
        }
    }
    while (!g_stop)
        pause();
    simulator.Stop();
    return 0;
}
