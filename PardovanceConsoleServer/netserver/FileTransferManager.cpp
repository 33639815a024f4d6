/*
 * Reads a console installer and its signature from disk into one shared object and hands the bytes
 * out in numbered packets. InitInstance has to run before Instance, which otherwise logs an error
 * and returns null. After a successful LoadFileIntoMemory, a caller takes the name, size, packet
 * count and signature, then calls GetPacket for each index from 0 upwards. The instance mutex
 * covers only the pointer, while the object's own lock covers its contents, one call at a time.
 */
#include "FileTransferManager.h"

#include "Logger.h"
#include "UpdateFiles.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sodium.h>

// Defined here rather than in the header, so that files including the header do not need
// libsodium.
const size_t CFileTransferManager::SIGNATURE_SIZE = crypto_sign_BYTES;

namespace
{
std::mutex g_instanceMutex;
// Never deleted: console connections may read it while the process exits.
CFileTransferManager* g_pInstance = nullptr;

// Fills data with the whole file, or returns false with an errno-style code in error. An empty
// file succeeds with empty data.
bool ReadWholeFile(const std::string& path, std::vector<char>& data, int& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        error = errno;
        return false;
    }
    in.seekg(0, std::ios::end);
    std::streamoff length = in.tellg();
    // tellg gives -1 on failure. The upper bound keeps the size within an int, with one packet to
    // spare, because sizes and packet counts are held as int.
    if (length < 0 || length > INT_MAX - CFileTransferManager::PACKET_SIZE)
    {
        error = EFBIG;
        return false;
    }
    in.seekg(0, std::ios::beg);
    data.resize(static_cast<size_t>(length));
    if (length > 0 && !in.read(data.data(), length))
    {
        error = errno ? errno : EIO;
        return false;
    }
    return true;
}
} // namespace

void CFileTransferManager::InitInstance()
{
    PV_TRACE("CFileTransferManager::InitInstance");
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (g_pInstance)
    {
        PV_ASSERT_TEXT("CFileTransferManager::InitInstance called twice");
        PV_LOG << "Initializing the singleton again!!!!!!!";
        return;
    }
    g_pInstance = new CFileTransferManager();
}

CFileTransferManager* CFileTransferManager::Instance()
{
    PV_TRACE("CFileTransferManager::Instance");
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_pInstance)
        PV_LOG_ERR << "Trying to access the singleton before it was initialized";
    return g_pInstance;
}

// Both files are read into locals and the members change only after every check has passed, so a
// failed load leaves what was loaded before as it was.
bool CFileTransferManager::LoadFileIntoMemory(const CString& path)
{
    PV_TRACE("CFileTransferManager::LoadFileIntoMemory");
    CSingleLock lock(&m_lock, true);
    std::vector<char> data;
    int error = 0;
    if (!ReadWholeFile(path.str(), data, error))
    {
        PV_LOG_ERR << "Error opening installer file " << path << ", error is " << error;
        return false;
    }
    std::string signaturePath = path.str() + ".sig";
    std::vector<char> signature;
    if (!ReadWholeFile(signaturePath, signature, error))
    {
        PV_LOG_ERR << "The installer " << path << " has no signature " << signaturePath << " (error " << error
                   << "): it is not offered";
        return false;
    }
    // Only the length is compared here; the signature is not checked against the installer's
    // bytes.
    if (signature.size() != SIGNATURE_SIZE)
    {
        PV_LOG_ERR << "The signature " << signaturePath << " holds " << signature.size() << " bytes, not "
                   << SIGNATURE_SIZE << ": the installer is not offered";
        return false;
    }
    m_data = std::move(data);
    m_signature.assign(signature.begin(), signature.end());
    m_nTotalSize = static_cast<int>(m_data.size());
    // The count is always one more than the full packets, so the last packet is shorter than
    // PACKET_SIZE: 25000 bytes give 3 packets, the last of 5000, and 20000 bytes also give 3, the
    // last empty.
    m_nNumberOfPackets = m_nTotalSize / PACKET_SIZE + 1;
    m_szFileName = GetFileNameFromPath(path);
    m_bLoaded = true;
    PV_LOG << "Loaded the installer " << m_szFileName << ": " << m_nTotalSize << " bytes in "
           << m_nNumberOfPackets << " packets";
    return true;
}

// Independent of whether an installer is loaded, and nothing in this class sets the mode back.
void CFileTransferManager::SetUpdateMode()
{
    CSingleLock lock(&m_lock, true);
    m_nUpdateMode = UPDATE_MODE_MANDATORY;
}

int CFileTransferManager::GetUpdateMode()
{
    CSingleLock lock(&m_lock, true);
    return m_nUpdateMode;
}

bool CFileTransferManager::IsUpgradeAvailable()
{
    CSingleLock lock(&m_lock, true);
    return m_bLoaded;
}

int CFileTransferManager::GetTotalSize()
{
    CSingleLock lock(&m_lock, true);
    return m_nTotalSize;
}

int CFileTransferManager::GetNumberOfPackets()
{
    CSingleLock lock(&m_lock, true);
    return m_nNumberOfPackets;
}

CString CFileTransferManager::GetFileName()
{
    CSingleLock lock(&m_lock, true);
    return m_szFileName;
}

std::string CFileTransferManager::GetSignature()
{
    CSingleLock lock(&m_lock, true);
    return m_signature;
}

// A result of 0 is a valid empty last packet, not an error.
int CFileTransferManager::GetPacket(int index, char* buffer)
{
    CSingleLock lock(&m_lock, true);
    if (!m_bLoaded || !buffer || index < 0 || index >= m_nNumberOfPackets)
        return -1;
    size_t offset = static_cast<size_t>(index) * PACKET_SIZE;
    // With 25000 bytes, index 1 ends at 20000 and is full; index 2 would end at 30000, so its
    // length is the remainder, 5000.
    int length = offset + PACKET_SIZE <= m_data.size() ? PACKET_SIZE : m_nTotalSize % PACKET_SIZE;
    if (length > 0)
        std::memcpy(buffer, m_data.data() + offset, static_cast<size_t>(length));
    return length;
}
