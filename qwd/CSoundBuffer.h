// A view of one block of samples: its data and its size in bytes. The view never frees the data:
// the memory of a block belongs to the wave block (WAVEHDR) that carries it.
#pragma once

class CSoundBuffer
{
public:
    // A view of newly allocated data of that many bytes (new char[]; the carrier frees it).
    explicit CSoundBuffer(int nSize);
    // A view of existing data.
    CSoundBuffer(void* pData, int nSize);
    virtual ~CSoundBuffer();

    char* m_pData;
    // The bytes of the view: the room offered to a reader, then the bytes it put there.
    int m_nByteLen;
};
