/*
 * Holds the reserve block in an atomic pointer shared by the handler and the class. The
 * constructor allocates it, SetPVACMemoryHandler installs the handler, and the destructor undoes
 * both.
 */
#include "MemoryExHandler.h"

#include "Logger.h"

#include <atomic>
#include <cstdlib>

namespace
{
constexpr size_t kReserveSize = 10000;
std::atomic<char*> g_pReserve{nullptr};

void FreeReserve()
{
    // The exchange gives the block to one caller only, so it cannot be freed twice; deleting null
    // does nothing.
    delete[] g_pReserve.exchange(nullptr);
}
} // namespace

void PVACMemoryDepletionHandler()
{
    FreeReserve();
    PV_LOG_ERR << "Pardovance Lormane Console Communications Manager is experiencing memory deplition";
    exit(1);
}

CPVMemoryExHandler::CPVMemoryExHandler()
{
    char* block = new char[kReserveSize];
    delete[] g_pReserve.exchange(block);
}

CPVMemoryExHandler::~CPVMemoryExHandler()
{
    if (m_bInstalled)
        std::set_new_handler(m_previousHandler);
    FreeReserve();
}

void CPVMemoryExHandler::SetPVACMemoryHandler()
{
    m_previousHandler = std::set_new_handler(PVACMemoryDepletionHandler);
    m_bInstalled = true;
}

bool CPVMemoryExHandler::IsReserveHeld()
{
    return g_pReserve.load() != nullptr;
}
