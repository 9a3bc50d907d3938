#pragma once
// The MMC recorder classes that differ from MmcRecorder in a few operations. Each replaces only
// the operations its models need otherwise; the letter is the model table's name for the class.

#include "recording/families/mmc/mmc_recorder.h"

namespace orvane::recording {

// B: reads are left as the drive delivers them.
class MmcRecorder0404 : public MmcRecorder {
public:
    using MmcRecorder::MmcRecorder;
    void FixupReadData(void* buffer, uint16_t blockLength, uint16_t count) override;
};

// C: the disc is finished by a plain flush.
class MmcRecorder0801 : public MmcRecorder {
public:
    using MmcRecorder::MmcRecorder;
    int FinishDisc(const DiscLayout& disc) override;
};

// D: disc-at-once data goes through the vendor write E1h; the disc is finished by waiting.
class MmcRecorder1005 : public MmcRecorder {
public:
    using MmcRecorder::MmcRecorder;
    void FixupReadData(void* buffer, uint16_t blockLength, uint16_t count) override;
    int FinishDisc(const DiscLayout& disc) override;
    int WriteBlocks(const void* buffer, uint16_t blockLength, uint16_t count,
                    int32_t lba) override;
};

// E: buffer-underrun protection sits in the vendor page 30h.
class MmcRecorder0E07 : public MmcRecorder {
public:
    using MmcRecorder::MmcRecorder;
    int FinishDisc(const DiscLayout& disc) override;
    int SetUnderrunProtection(bool enable) override;
};

// F: the disc is finished by a flush without progress reports.
class MmcRecorder0C01 : public MmcRecorder {
public:
    using MmcRecorder::MmcRecorder;
    int FinishDisc(const DiscLayout& disc) override;
};

// G: no read repair; finished by a plain flush.
class MmcRecorder0605 : public MmcRecorder {
public:
    using MmcRecorder::MmcRecorder;
    void FixupReadData(void* buffer, uint16_t blockLength, uint16_t count) override;
    int FinishDisc(const DiscLayout& disc) override;
};

// H: no read repair; finished by waiting.
class MmcRecorder0600 : public MmcRecorder {
public:
    using MmcRecorder::MmcRecorder;
    void FixupReadData(void* buffer, uint16_t blockLength, uint16_t count) override;
    int FinishDisc(const DiscLayout& disc) override;
};

// J: only firmware from revision "1.04" on delivers the Q position in plain numbers; finished
// by a quiet flush.
class MmcRecorder0C00 : public MmcRecorder {
public:
    using MmcRecorder::MmcRecorder;
    void FixupReadData(void* buffer, uint16_t blockLength, uint16_t count) override;
    int FinishDisc(const DiscLayout& disc) override;
};

// K: raw data is written from LBA 0; disc-at-once through a vendor cue sheet; sectors are
// prepared whatever the write method.
class MmcRecorder0E02 : public MmcRecorder {
public:
    using MmcRecorder::MmcRecorder;
    int WriteBlocks(const void* buffer, uint16_t blockLength, uint16_t count,
                    int32_t lba) override;
    int BeginDisc(const DiscLayout& disc) override;
    int EndDisc(const DiscLayout& disc) override;
    void PrepareSectors(void* buffer, uint16_t blockLength, uint16_t count) override;
};

// L: as K, without read repair, and reading with the commands of plain readers.
class MmcRecorder0E01 : public MmcRecorder0E02 {
public:
    using MmcRecorder0E02::MmcRecorder0E02;
    void FixupReadData(void* buffer, uint16_t blockLength, uint16_t count) override;
    int ReadAudioSectors(void* buffer, uint16_t blockLength, uint16_t count, int32_t lba) override;
    int ReadDataSectors(void* buffer, uint16_t blockLength, uint16_t count, int32_t lba) override;
    int SetReadParameters(uint8_t sectorType, uint16_t blockLength) override;
};

}  // namespace orvane::recording
