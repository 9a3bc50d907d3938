/*
 * Builds the bytes placed around the volume: the preamble, the marker sector, WAVE headers and the
 * cue sheet, plus the sizes the outputs take on disk and a writer for the silent lead track.
 * PreambleLength gives the length MakePreamble builds and both size functions add, and the cue
 * sheet starts its second track right after the 472 lead sectors.
 */
#include "authoring/image_formats.h"

#include <cstring>
#include <string_view>

#include "authoring/montu/iso_image_builder.h"
#include "platform/descriptors.h"
#include "platform/temp_file.h"

namespace orvane::authoring {

namespace {

constexpr std::string_view kCreatorText =
    "Orvane Creator disc image - a data volume written as audio tracks, each block guarded by a "
    "product code.";
// 104 text bytes, a zero and 15 0xFF bytes make the 120-byte base preamble.
static_assert(kCreatorText.size() == 104);
constexpr std::string_view kMarkerText = "814.28 VOSK'S MAGIC CDDA 814.28 VOSK'S MAGIC CDDA\n";
static_assert(kMarkerText.size() == 50);

void PutLe32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutLe16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

std::size_t PreambleLength(int compatibility)
{
    // Any mode but 1 or 2, including 0, gets the 120-byte base.
    return compatibility == 1 ? 192 : compatibility == 2 ? 216
                                                         : 120;
}

std::vector<std::uint8_t> MakePreamble(int compatibility)
{
    std::vector<std::uint8_t> p(kCreatorText.begin(), kCreatorText.end());
    p.push_back(0);
    p.insert(p.end(), 15, 0xFF);
    // The repeat count is chosen so that 120 + 72 = 192 and 120 + 96 = 216 match PreambleLength.
    const std::size_t repeat = compatibility == 1 ? 72 : compatibility == 2 ? 96
                                                                            : 0;
    p.insert(p.end(), p.begin(), p.begin() + static_cast<std::ptrdiff_t>(repeat));
    return p;
}

std::vector<std::uint8_t> MakeMarkerSector()
{
    std::vector<std::uint8_t> sector(montu::kSectorSize, 0);
    std::memcpy(sector.data(), kMarkerText.data(), kMarkerText.size());
    return sector;
}

// Example: 1,000 volume sectors in mode 0 give (472 + 1000 + 8) × 2352 + 120 = 3,481,080 bytes.
std::uint64_t DataImageBytes(std::uint32_t v, int compatibility)
{
    // The 472 lead sectors, the volume and 8 sectors completing the last block, all raw, plus
    // the preamble after the 29th block.
    return (kLeadSectors + static_cast<std::uint64_t>(v) + 8) * kRawSectorBytes +
           PreambleLength(compatibility);
}

std::uint64_t AudioWaveBytes(std::uint32_t v, int compatibility)
{
    // Example: 1,000 sectors in mode 0 give 44 + 120 + 2,352,000 = 2,352,164 bytes, with no lead
    // or completing sectors.
    return kWaveHeaderBytes + PreambleLength(compatibility) + static_cast<std::uint64_t>(v) * kRawSectorBytes;
}

std::vector<std::uint8_t> MakeWaveHeader(std::uint32_t n)
{
    std::vector<std::uint8_t> h(kWaveHeaderBytes, 0);
    std::memcpy(h.data(), "RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes: 36 header bytes plus the data.
    PutLe32(h.data() + 4, n + 36);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    PutLe32(h.data() + 16, 16);
    PutLe16(h.data() + 20, 1);
    PutLe16(h.data() + 22, 2);
    PutLe32(h.data() + 24, 44100);
    // 44,100 frames × 2 channels × 2 bytes = 176,400 bytes a second; each frame is 4 bytes.
    PutLe32(h.data() + 28, 176400);
    PutLe16(h.data() + 32, 4);
    PutLe16(h.data() + 34, 16);
    std::memcpy(h.data() + 36, "data", 4);
    PutLe32(h.data() + 40, n);
    return h;
}

std::string CueSheetText()
{
    // 00:06:22 is minutes:seconds:frames at 75 frames a second, 6 × 75 + 22 = 472 sectors; the
    // text is 106 bytes, kCueSheetBytes.
    return "FILE \"KOL9_DATA.bin\" BINARY\n"
           "  TRACK 01 AUDIO\n"
           "    INDEX 01 00:00:00\n"
           "  TRACK 02 AUDIO\n"
           "    INDEX 01 00:06:22\n";
}

bool WriteSilentTrackFile(const std::filesystem::path& path)
{
    platform::TempFile file = platform::TempFile::Create(path);
    if (!file.Valid()) return false;
    const auto header = MakeWaveHeader(static_cast<std::uint32_t>(kSilentTrackDataBytes));
    bool ok = platform::WriteAll(file.Fd(), header.data(), header.size());
    // The 1,110,144 zero bytes are allocated on first use and kept for the process's life.
    static const std::vector<std::uint8_t> silence(kSilentTrackDataBytes, 0);
    ok = ok && platform::WriteAll(file.Fd(), silence.data(), silence.size());
    return ok && file.Commit();  // an uncommitted file is removed
}

int WriteWaveHeaderTo(std::FILE* stream, std::uint32_t dataBytes)
{
    const auto header = MakeWaveHeader(dataBytes);
    // 0 only means fwrite took all 44 bytes; a buffered stream may report a failure only at flush
    // or close.
    return std::fwrite(header.data(), 1, header.size(), stream) == header.size() ? 0 : -1;
}

}  // namespace orvane::authoring
