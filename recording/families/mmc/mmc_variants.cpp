/*
 * Gives each model class the few operations it does differently, each a one-line forward.
 * FinishDisc goes to one of the MmcRecorder finish forms (flush, wait only, quiet flush).
 * WriteBlocks goes to the plain or vendor-write form and drops the LBA argument. BeginDisc and
 * EndDisc go to the vendor address-list forms, and SetUnderrunProtection goes to page 30h. An
 * empty FixupReadData leaves read sectors exactly as the drive delivered them.
 */
#include "recording/families/mmc/mmc_variants.h"

namespace orvane::recording {

void MmcRecorder0404::FixupReadData(void*, uint16_t, uint16_t) {}

int MmcRecorder0801::FinishDisc(const DiscLayout& disc)
{
    return FinishFlush(disc);
}

void MmcRecorder1005::FixupReadData(void*, uint16_t, uint16_t) {}

int MmcRecorder1005::FinishDisc(const DiscLayout& disc)
{
    return FinishWaitOnly(disc);
}

int MmcRecorder1005::WriteBlocks(const void* buffer, uint16_t blockLength, uint16_t count, int32_t)
{
    return WriteBlocksVendor(buffer, blockLength, count);
}

int MmcRecorder0E07::FinishDisc(const DiscLayout& disc)
{
    return FinishFlush(disc);
}

int MmcRecorder0E07::SetUnderrunProtection(bool enable)
{
    return SetUnderrunProtectionPage30(enable);
}

int MmcRecorder0C01::FinishDisc(const DiscLayout& disc)
{
    return FinishFlushQuietly(disc);
}

void MmcRecorder0605::FixupReadData(void*, uint16_t, uint16_t) {}

int MmcRecorder0605::FinishDisc(const DiscLayout& disc)
{
    return FinishFlush(disc);
}

void MmcRecorder0600::FixupReadData(void*, uint16_t, uint16_t) {}

int MmcRecorder0600::FinishDisc(const DiscLayout& disc)
{
    return FinishWaitOnly(disc);
}

void MmcRecorder0C00::FixupReadData(void* buffer, uint16_t blockLength, uint16_t count)
{
    FixupReadDataFromRevision(buffer, blockLength, count);
}

int MmcRecorder0C00::FinishDisc(const DiscLayout& disc)
{
    return FinishFlushQuietly(disc);
}

int MmcRecorder0E02::WriteBlocks(const void* buffer, uint16_t blockLength, uint16_t count, int32_t)
{
    return WriteBlocksPlain(buffer, blockLength, count);
}

int MmcRecorder0E02::BeginDisc(const DiscLayout& layout)
{
    return BeginDiscVendor(layout);
}

int MmcRecorder0E02::EndDisc(const DiscLayout& layout)
{
    return EndDiscVendor(layout);
}

// Calls CdRecorder's form directly, skipping MmcRecorder's, which prepares sectors only for raw
// disc-at-once writing; so this class prepares them whatever the write method.
void MmcRecorder0E02::PrepareSectors(void* buffer, uint16_t blockLength, uint16_t count)
{
    CdRecorder::PrepareSectors(buffer, blockLength, count);
}

void MmcRecorder0E01::FixupReadData(void*, uint16_t, uint16_t) {}

// The plain reader commands of CdReader, skipping MmcRecorder's READ CD forms. SetReadParameters
// below also goes to CdReader, so the stored read parameters and the reads that use them stay
// matched.
int MmcRecorder0E01::ReadAudioSectors(void* buffer, uint16_t blockLength, uint16_t count,
                                      int32_t lba)
{
    return CdReader::ReadAudioSectors(buffer, blockLength, count, lba);
}

int MmcRecorder0E01::ReadDataSectors(void* buffer, uint16_t blockLength, uint16_t count,
                                     int32_t lba)
{
    return CdReader::ReadDataSectors(buffer, blockLength, count, lba);
}

int MmcRecorder0E01::SetReadParameters(uint8_t sectorType, uint16_t blockLength)
{
    return CdReader::SetReadParameters(sectorType, blockLength);
}

}  // namespace orvane::recording
