#pragma once
// The disc job's byte formats, apart from the job's threads: the raw data image's layout around
// the volume (silent lead, preamble, marker), the cue sheet and the WAVE wrappers a recorder gets,
// and the small files made from them.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace orvane::authoring {

// Byte layout around the volume.
inline constexpr int kLeadSectors = 472;  // the silent first track, 00:06:22
inline constexpr std::uint64_t kRawSectorBytes = 2352;
inline constexpr std::uint64_t kRawBlockBytes = 16 * kRawSectorBytes;
inline constexpr std::uint64_t kWaveHeaderBytes = 44;
inline constexpr std::uint64_t kSilentTrackDataBytes = kLeadSectors * kRawSectorBytes;  // 1,110,144
// Images of this many bytes of 2048-byte sectors or more do not fit a disc.
inline constexpr std::uint64_t kImageSizeLimit = 691200000;

// The outputs' names.
inline constexpr const char* kDataImageName = "KOL9_DATA.bin";
inline constexpr const char* kCueSheetName = "KOL9_DATA.cue";
inline constexpr const char* kAudioWaveName = "audio.wav";
inline constexpr const char* kSilentTrackName = "TRACK1.WAV";
inline constexpr std::size_t kCueSheetBytes = 106;

// The preamble's length for a compatibility mode (0, 1, 2): 120, 192 or 216 bytes.
std::size_t PreambleLength(int compatibility);
// The preamble's bytes.
std::vector<std::uint8_t> MakePreamble(int compatibility);
// The marker sector that opens the system area (2048 bytes).
std::vector<std::uint8_t> MakeMarkerSector();
// What the outputs really take on disk for a volume of `volumeSectors`.
std::uint64_t DataImageBytes(std::uint32_t volumeSectors, int compatibility);
std::uint64_t AudioWaveBytes(std::uint32_t volumeSectors, int compatibility);
// The 44-byte WAVE header (PCM, 2 channels, 44,100 Hz, 16 bits) for `dataBytes` bytes.
std::vector<std::uint8_t> MakeWaveHeader(std::uint32_t dataBytes);
// The cue sheet's text.
std::string CueSheetText();

// The silent first track: its WAVE header and 472 silent sectors, made new under a temporary
// name beside `path` (never following a link or reusing what is there), closed with its result
// checked and renamed over `path` only when complete; nothing is left behind on failure. (The
// cue sheet goes out with its image, through the write-out.)
bool WriteSilentTrackFile(const std::filesystem::path& path);
// Writes the WAVE header for `dataBytes` to `stream`; 0, or -1 on failure.
int WriteWaveHeaderTo(std::FILE* stream, std::uint32_t dataBytes);

}  // namespace orvane::authoring
