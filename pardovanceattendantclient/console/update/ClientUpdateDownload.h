// A console installer that the Communications Manager streams in packets: the offer, the packets
// stored in index order into a buffer of the announced size, the check of the whole download
// against its detached Ed25519 signature, and the file written for the installer to be started.
//
// Everything the server announces is checked before it is used: the sizes and the packet count
// must fit each other and a fixed limit, a packet must land inside the buffer, the file name is
// reduced to a plain base name, and the installer is written only when its size and signature are
// right, into a folder of its own that only the user can read.
#pragma once

#include "CString.h"

#include <cstdint>
#include <string>
#include <vector>

class CClientUpdateDownload
{
public:
    // The largest installer the console accepts, and the largest packet.
    static constexpr int kMaxFileSize = 256 * 1024 * 1024;
    static constexpr int kMaxPacketSize = 10000;
    static constexpr size_t kSignatureSize = 64;
    static constexpr size_t kPublicKeySize = 32;

    enum EFinish
    {
        FinishOk,
        FinishIncomplete,   // the bytes received differ from the announced size
        FinishBadSignature, // no signature, no public key, or the signature does not verify
    };

    // Takes an offer. False (and nothing kept) when its numbers, name or signature cannot be used;
    // the reason goes to error.
    bool Offer(int packetSize, int packetCount, int fileSize, const CString& fileName,
               const std::string& signature, std::string& error);
    // Allocates the buffer for an accepted offer.
    bool Start();
    bool IsStarted() const { return m_bStarted; }
    void Reset();

    // Stores packet `index` when it is the one expected next and lies inside the buffer; false
    // (nothing stored) otherwise, with the reason in error for a packet that does not fit.
    bool AddPacket(int index, int byteCount, const void* data, size_t available, std::string& error);

    // Checks the complete download against its size and signature with the public key (32 bytes).
    EFinish Finish(const std::string& publicKey);
    // Writes the checked installer into a new private folder under tempFolder; the full path, or
    // empty (nothing left behind) when it could not be written completely.
    CString Save(const std::string& tempFolder);

    int GetNextPacketIndex() const { return m_nNextPacketIndex; }
    int GetPacketCount() const { return m_nPacketCount; }

    // The vendor's public key installed with the console: 64 hexadecimal digits in the file
    // "UpdateSigningKey.pub" of the console's folder. Empty when it cannot be read.
    static std::string ReadInstalledPublicKey(const std::string& consoleFolder);
    // The last path element of a server-given name; empty when nothing usable is left.
    static CString PlainFileName(const CString& name);

private:
    int m_nPacketSize = -1;
    int m_nPacketCount = -1;
    int m_nFileSize = -1;
    int m_nNextPacketIndex = 0;
    int m_nBytesReceived = 0;
    CString m_strFileName;
    std::string m_signature;
    std::vector<unsigned char> m_buffer;
    bool m_bOffered = false;
    bool m_bStarted = false;
    bool m_bVerified = false;
};
