// What the Communications Manager does when memory runs out: a 10000-byte reserve block is kept
// from start-up on; when an allocation fails, the handler frees the reserve (so that the error
// line can still be written), logs the error and ends the process with exit code 1.
#pragma once

#include <new>

// The new-handler: frees the reserve, logs, exit(1). Never returns.
[[noreturn]] void PVACMemoryDepletionHandler();

class CPVMemoryExHandler
{
public:
    // Allocates the reserve block.
    CPVMemoryExHandler();
    // Puts back the new-handler that was in force before SetPVACMemoryHandler and frees the
    // reserve when it is still held.
    ~CPVMemoryExHandler();
    CPVMemoryExHandler(const CPVMemoryExHandler&) = delete;
    CPVMemoryExHandler& operator=(const CPVMemoryExHandler&) = delete;

    // Installs PVACMemoryDepletionHandler and keeps the handler it replaces.
    void SetPVACMemoryHandler();

    static bool IsReserveHeld();

private:
    std::new_handler m_previousHandler = nullptr;
    bool m_bInstalled = false;
};
