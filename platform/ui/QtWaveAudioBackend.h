// The default wave back-end: the desktop's sound system through Qt Multimedia (QAudioSink and
// QAudioSource on the default devices). The Qt audio objects live on one audio thread of their own
// with its own event loop; blocks are pushed into the sink as it has room and are done once the
// sink has taken them, and recorded bytes fill the queued blocks in order.
#pragma once

#include "WaveAudio.h"

class CQtWaveAudioBackend : public CWaveAudioBackend
{
public:
    MMRESULT OpenOutput(const WAVEFORMATEX& format, CWaveDevice::BlockDone done, CWaveDevice::DeviceFailed failed,
                        std::unique_ptr<CWaveDevice>& device) override;
    MMRESULT OpenInput(const WAVEFORMATEX& format, CWaveDevice::BlockDone done, CWaveDevice::DeviceFailed failed,
                       std::unique_ptr<CWaveDevice>& device) override;
};
