// What the console keeps on this machine. The console's model makes both and hands them to the
// parts that read or write them.
#pragma once

class ClientSettings;
class CUserDataStore;

struct SConsoleStores
{
    // The settings of everybody who uses the console on this machine.
    ClientSettings& settings;
    // The signed-in operator's address book and call log.
    CUserDataStore& userData;
};
