/*
 * Maps preset indices from the conversion dialog to fixed rows of audio and video values, then
 * turns those rows into ConverterSettings for an audio run or a video run. The two tables are read
 * in step by the same index: index 1 gives 44100 Hz at 128 kbit/s for the audio, and 600 kbit/s,
 * qscale 8 and 384x288 for the video.
 */
#include "conversion/preset.h"

#include <array>

namespace orvane::conversion {

namespace {

constexpr std::array<AudioPreset, 3> kAudio = {{
    {32000, 64},
    {44100, 128},
    {48000, 256},
}};

constexpr std::array<VideoPreset, 3> kVideo = {{
    {200, 12, "256x192"},
    {600, 8, "384x288"},
    {1000, 4, "512x384"},
}};

bool Known(int index, size_t count) { return index >= 0 && static_cast<size_t>(index) < count; }

}  // namespace

AudioPreset AudioConverterPreset(int index)
{
    return Known(index, kAudio.size()) ? kAudio[static_cast<size_t>(index)] : kAudio.back();
}

AudioPreset VideoConverterAudioPreset(int index)
{
    return Known(index, kAudio.size()) ? kAudio[static_cast<size_t>(index)] : AudioPreset{0, 0};
}

VideoPreset VideoConverterPreset(int index)
{
    return Known(index, kVideo.size()) ? kVideo[static_cast<size_t>(index)] : VideoPreset{0, 0, nullptr};
}

ConverterSettings AudioRunSettings(int preset)
{
    const AudioPreset a = AudioConverterPreset(preset);
    ConverterSettings s;
    s.sampleRate = a.sampleRate;
    s.audioKbps = a.audioKbps;
    return s;
}

std::optional<ConverterSettings> VideoRunSettings(int cbrIndex, int vbrIndex, int sizeIndex)
{
    // Both indices -1, or neither -1, gives no run; for example cbrIndex 2 with vbrIndex 1 is
    // refused.
    if ((cbrIndex == -1) == (vbrIndex == -1))
        return std::nullopt;
    ConverterSettings s;
    s.setsVideo = true;
    s.videoKbps = cbrIndex == -1 ? 0 : VideoConverterPreset(cbrIndex).cbrKbps;
    s.qscale = vbrIndex == -1 ? 0 : VideoConverterPreset(vbrIndex).qscale;
    const AudioPreset a = VideoConverterAudioPreset(cbrIndex != -1 ? cbrIndex : vbrIndex);
    s.sampleRate = a.sampleRate;
    s.audioKbps = a.audioKbps;
    // An unknown sizeIndex such as -1 gives a null frameSize, so frameSize stays empty and the
    // input's size is kept.
    if (const char* size = VideoConverterPreset(sizeIndex).frameSize)
        s.frameSize = size;
    s.keepAspect = 1;
    return s;
}

}  // namespace orvane::conversion
