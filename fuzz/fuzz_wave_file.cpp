// A WAVE file that the user picks as a sound: opened by the console's reader (RIFF chunks, the
// "fmt " record, the "data" chunk) and read to its end in blocks as the player does.
#include "CSoundBuffer.h"
#include "CSoundFile.h"
#include "FuzzSupport.h"

#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = FuzzSupport::Root() + "/sound.wav";
    FuzzSupport::WriteFile(path, data, size);
    CSoundFile file(CString(path.c_str()));
    if (!file.IsOK())
        return 0;
    const int nBlock = static_cast<int>(
        file.GetBufferBytes() > 0 && file.GetBufferBytes() < (1u << 20) ? file.GetBufferBytes() : 4096);
    CSoundBuffer buffer(nBlock);
    for (;;)
    {
        buffer.m_nByteLen = nBlock;
        if (!file.Read(&buffer))
            break;
    }
    delete[] buffer.m_pData;
    return 0;
}
