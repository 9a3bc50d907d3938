#pragma once
// The quality presets the conversion dialog offers, and the core settings each converter makes
// of them. Pure data and pure functions: the converters apply the result to the core.

#include <cstdint>
#include <optional>
#include <string>

namespace orvane::conversion {

struct AudioPreset {
    int32_t sampleRate;  // Hz; 0 = the core's "none"
    int32_t audioKbps;   // kbit/s; 0 = none
};

struct VideoPreset {
    int32_t cbrKbps;        // constant bit rate column
    int32_t qscale;         // variable bit rate column (fixed quantiser scale)
    const char* frameSize;  // frame width x height; null = keep the input's size
};

// The audio row of a preset index. The audio converter treats any unknown index as the highest
// quality; the video converter treats it as "no audio settings".
AudioPreset AudioConverterPreset(int index);
AudioPreset VideoConverterAudioPreset(int index);
// The video row of a preset index; {0, 0, null} for an unknown index.
VideoPreset VideoConverterPreset(int index);

// Everything one converter run puts into the conversion core.
struct ConverterSettings {
    bool setsVideo = false;  // videoKbps and qscale are written (an audio run leaves them alone)
    int32_t videoKbps = 0;
    int32_t qscale = 0;
    int32_t sampleRate = 0;
    int32_t audioKbps = 0;
    std::optional<std::string> frameSize;
    int keepAspect = 0;
};

ConverterSettings AudioRunSettings(int preset);
// Constant bit rate (vbrIndex -1) or variable bit rate (cbrIndex -1): exactly one of the two must
// be -1, otherwise there is no run. The audio follows the index of the chosen mode.
std::optional<ConverterSettings> VideoRunSettings(int cbrIndex, int vbrIndex, int sizeIndex);

}  // namespace orvane::conversion
