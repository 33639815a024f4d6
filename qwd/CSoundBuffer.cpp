/*
 * Wraps a block of samples; a requested size of zero or less allocates one byte but reports length
 * 0.
 */
#include "CSoundBuffer.h"

CSoundBuffer::CSoundBuffer(int nSize) : m_pData(new char[nSize > 0 ? nSize : 1]), m_nByteLen(nSize > 0 ? nSize : 0)
{
}

CSoundBuffer::CSoundBuffer(void* pData, int nSize) : m_pData(static_cast<char*>(pData)), m_nByteLen(nSize)
{
}

CSoundBuffer::~CSoundBuffer() = default;
