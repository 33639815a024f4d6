/*
 * Takes an announced installer from offer to file on disk. Offer checks and keeps the numbers,
 * Start allocates the whole buffer, AddPacket fills it in index order, Finish checks size and
 * signature, and Save writes the result. The flags m_bOffered, m_bStarted and m_bVerified gate
 * these steps, so a step called before its turn fails. Offer begins with Reset, so even a refused
 * offer discards the download before it.
 */
#include "ClientUpdateDownload.h"

#include "Logger.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

CString CClientUpdateDownload::PlainFileName(const CString& name)
{
    std::string text = name.str();
    // Both kinds of separator count: "a\b/setup.bin" becomes "setup.bin", while "setup/" leaves an
    // empty name and is refused below.
    size_t slash = text.find_last_of("/\\");
    if (slash != std::string::npos)
        text = text.substr(slash + 1);
    if (text.empty() || text == "." || text == "..")
        return CString();
    // Read as unsigned so that bytes from 0x80 up, as in UTF-8 names, aren't negative and taken
    // for control characters.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return CString();
    return text;
}

bool CClientUpdateDownload::Offer(int packetSize, int packetCount, int fileSize, const CString& fileName,
                                  const std::string& signature, std::string& error)
{
    PV_TRACE("CClientUpdateDownload::Offer");
    Reset();
    if (fileSize <= 0 || fileSize > kMaxFileSize)
    {
        error = "installer size " + std::to_string(fileSize) + " is not accepted";
        return false;
    }
    if (packetSize <= 0 || packetSize > kMaxPacketSize)
    {
        error = "packet size " + std::to_string(packetSize) + " is not accepted";
        return false;
    }
    // Rounds up to count a partly filled last packet: 25000 bytes in packets of 10000 need (25000
    // + 9999) / 10000 = 3.
    long long needed = (static_cast<long long>(fileSize) + packetSize - 1) / packetSize;
    if (packetCount != needed)
    {
        error = "packet count " + std::to_string(packetCount) + " does not fit size " +
                std::to_string(fileSize) + " in packets of " + std::to_string(packetSize);
        return false;
    }
    CString plain = PlainFileName(fileName);
    if (plain.IsEmpty())
    {
        error = "installer file name '" + fileName.str() + "' is not a plain file name";
        return false;
    }
    if (signature.size() != kSignatureSize)
    {
        error = "the offer carries no installer signature";
        return false;
    }
    m_nPacketSize = packetSize;
    m_nPacketCount = packetCount;
    m_nFileSize = fileSize;
    m_strFileName = plain;
    m_signature = signature;
    m_bOffered = true;
    return true;
}

bool CClientUpdateDownload::Start()
{
    if (!m_bOffered)
        return false;
    try
    {
        m_buffer.assign(static_cast<size_t>(m_nFileSize), 0);
    }
    catch (const std::bad_alloc&)
    {
        PV_LOG_ERR << "no memory for an installer of " << m_nFileSize << " bytes";
        return false;
    }
    m_nNextPacketIndex = 0;
    m_nBytesReceived = 0;
    m_bStarted = true;
    return true;
}

void CClientUpdateDownload::Reset()
{
    m_nPacketSize = -1;
    m_nPacketCount = -1;
    m_nFileSize = -1;
    m_nNextPacketIndex = 0;
    m_nBytesReceived = 0;
    m_strFileName = CString();
    m_signature.clear();
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity of the
    // whole installer.
    std::vector<unsigned char>().swap(m_buffer);
    m_bOffered = false;
    m_bStarted = false;
    m_bVerified = false;
}

bool CClientUpdateDownload::AddPacket(int index, int byteCount, const void* data, size_t available,
                                      std::string& error)
{
    if (!m_bStarted)
    {
        error = "no installer download is running";
        return false;
    }
    // Leaves error untouched, unlike the other refusals, so a caller that must tell the cases
    // apart compares the index itself.
    if (index != m_nNextPacketIndex)
        return false; // a repeat or a jump: neither stored nor acknowledged
    // The position follows from the index, not from the bytes received. With packets of 10000 and
    // a file of 25000, index 2 starts at 20000 and may bring at most 5000 bytes. A short packet
    // before it would leave a gap of zeros, and the byte total would then miss the file size in
    // Finish.
    long long offset = static_cast<long long>(index) * m_nPacketSize;
    if (byteCount <= 0 || byteCount > m_nPacketSize || static_cast<size_t>(byteCount) > available ||
        offset + byteCount > m_nFileSize)
    {
        error = "packet " + std::to_string(index) + " of " + std::to_string(byteCount) +
                " bytes does not fit the announced installer";
        return false;
    }
    std::memcpy(m_buffer.data() + offset, data, static_cast<size_t>(byteCount));
    m_nBytesReceived += byteCount;
    ++m_nNextPacketIndex;
    return true;
}

CClientUpdateDownload::EFinish CClientUpdateDownload::Finish(const std::string& publicKey)
{
    PV_TRACE("CClientUpdateDownload::Finish");
    m_bVerified = false;
    if (!m_bStarted || m_nBytesReceived != m_nFileSize)
        return FinishIncomplete;
    // The verify call takes no key or signature length, so both sizes must be right before it
    // reads them. A key file that could not be read arrives here as an empty string and ends as a
    // bad signature. sodium_init returns 1 when it has already run, so only a negative result is a
    // failure.
    if (publicKey.size() != kPublicKeySize || m_signature.size() != kSignatureSize || sodium_init() < 0)
        return FinishBadSignature;
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(m_signature.data()),
                                    m_buffer.data(), m_buffer.size(),
                                    reinterpret_cast<const unsigned char*>(publicKey.data())) != 0)
        return FinishBadSignature;
    m_bVerified = true;
    return FinishOk;
}

CString CClientUpdateDownload::Save(const std::string& tempFolder)
{
    PV_TRACE("CClientUpdateDownload::Save");
    if (!m_bVerified)
        return CString();
    std::string folderTemplate =
        (tempFolder.empty() ? std::string("/tmp") : tempFolder) + "/halvendrix-update-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, zero-terminated copy;
    // afterwards the buffer holds the real folder name.
    std::vector<char> folder(folderTemplate.begin(), folderTemplate.end());
    folder.push_back('\0');
    if (!mkdtemp(folder.data()))
    {
        PV_LOG_ERR << "Error opening installer file: " << folderTemplate << ", error is: " << errno;
        return CString();
    }
    std::string path = std::string(folder.data()) + "/" + m_strFileName.str();
    // O_EXCL makes the open fail if the name already exists; mode 0700 lets the owner run the
    // installer.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0)
    {
        PV_LOG_ERR << "Error opening installer file: " << path << ", error is: " << errno;
        rmdir(folder.data());
        return CString();
    }
    size_t written = 0;
    bool ok = true;
    // One write may store only part of the data, so the loop goes on from the count reached; an
    // interrupted call is repeated.
    while (written < m_buffer.size())
    {
        ssize_t n = write(fd, m_buffer.data() + written, m_buffer.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            ok = false;
            break;
        }
        written += static_cast<size_t>(n);
    }
    // Write errors may show up only at fsync or close, so both count as failures. close runs even
    // after a failed write, to free the descriptor.
    if (ok && fsync(fd) != 0)
        ok = false;
    if (close(fd) != 0)
        ok = false;
    if (!ok)
    {
        PV_LOG_ERR << "exception caught in SaveTransferedFile writing " << path << ": error " << errno;
        // The file goes first because rmdir removes only an empty folder.
        unlink(path.c_str());
        rmdir(folder.data());
        return CString();
    }
    PV_LOG << "Wrote installer file: " << path;
    return path;
}

std::string CClientUpdateDownload::ReadInstalledPublicKey(const std::string& consoleFolder)
{
    std::ifstream in(consoleFolder + "/UpdateSigningKey.pub");
    if (!in)
        return std::string();
    std::string hex;
    in >> hex;
    // The extraction stopped at the first white space, so a line end after the digits doesn't
    // count here.
    if (hex.size() != kPublicKeySize * 2)
        return std::string();
    std::string key(kPublicKeySize, '\0');
    for (size_t i = 0; i < kPublicKeySize; ++i)
    {
        unsigned value = 0;
        std::istringstream digits(hex.substr(2 * i, 2));
        // Both characters are tested because the stream accepts a pair that is only partly
        // hexadecimal: "1g" would be read as 1.
        if (!(digits >> std::hex >> value) || !std::isxdigit(static_cast<unsigned char>(hex[2 * i])) ||
            !std::isxdigit(static_cast<unsigned char>(hex[2 * i + 1])))
            return std::string();
        key[i] = static_cast<char>(value);
    }
    return key;
}
