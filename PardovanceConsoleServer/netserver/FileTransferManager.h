// CFileTransferManager: the console installer that the Communications Manager hands to consoles
// of a version it does not support, held in memory once and served in packets of 10000 bytes.
//
// An installer is offered only together with its detached Ed25519 signature, the file
// "<installer>.sig" beside it (64 bytes, made with the vendor's key): the console verifies it
// before it runs the installer. An installer without a valid signature file is not loaded.
//
// The single instance lives until the process ends. It is loaded once at start-up and read by
// every console connection afterwards; every operation holds the lock.
#pragma once

#include "CString.h"
#include "Sync.h"

#include <string>
#include <vector>

class CFileTransferManager
{
public:
    static constexpr int PACKET_SIZE = 10000;
    // The length of a detached Ed25519 signature.
    static const size_t SIGNATURE_SIZE;
    // 0: no update; 1: mandatory update.
    static constexpr int UPDATE_MODE_NONE = 0;
    static constexpr int UPDATE_MODE_MANDATORY = 1;

    static void InitInstance();
    static CFileTransferManager* Instance();

    CFileTransferManager() = default;

    // Loads the installer and its signature; true when both were read completely.
    bool LoadFileIntoMemory(const CString& path);
    void SetUpdateMode();
    int GetUpdateMode();
    bool IsUpgradeAvailable();
    int GetTotalSize();
    int GetNumberOfPackets();
    CString GetFileName();
    // The installer's detached signature (SIGNATURE_SIZE bytes); empty when nothing is loaded.
    std::string GetSignature();
    // Copies packet index into buffer (at least PACKET_SIZE bytes) and returns its length; -1 and
    // nothing copied when nothing is loaded or the index is outside 0 .. packets - 1.
    int GetPacket(int index, char* buffer);

private:
    CMutex m_lock;
    std::vector<char> m_data;
    bool m_bLoaded = false;
    int m_nUpdateMode = UPDATE_MODE_NONE;
    int m_nTotalSize = -1;
    int m_nNumberOfPackets = -1;
    CString m_szFileName;
    std::string m_signature;
};
