#pragma once
// The MMC recorder: every recorder operation plus two of its own. The MMC core supplies the
// bodies; this header fixes the class's place in the hierarchy.

#include "recording/devices/cd_recorder.h"

namespace orvane::recording {

class MmcRecorder : public CdRecorder {
public:
    using CdRecorder::CdRecorder;

    // ---- Virtual operations, slots 36-37 ----
    // 36: closes a disc written at once.
    virtual int FinishDisc(const DiscInfo& disc) = 0;
    // 37: switches the drive's buffer-underrun protection on or off.
    virtual int SetUnderrunProtection(bool enable) = 0;
};

} // namespace orvane::recording
