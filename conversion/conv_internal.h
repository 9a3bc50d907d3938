#pragma once
// What the option parser hands the transcoding loop for each output file, and the run's files
// the core holds.

#include "conversion/conv_core.h"
#include "conversion/conv_options.h"
#include "conversion/ffmpeg_layer.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orvane::conversion {

struct OutputStreamSetup {
    AVStream* stream = nullptr;
    AVMediaType kind = AVMEDIA_TYPE_UNKNOWN;
    bool copy = false;
    AVCodecID codecId = AV_CODEC_ID_NONE;
    const AVCodec* encoder = nullptr;  // null when the codec set has no encoder for codecId
    ff::CodecContext enc;              // parameters set, not yet opened (null for a copy)
    int32_t qscale = 0;                // fixed quantiser, 0 = none
};

struct OutputSlot {
    ff::OutputContext ctx;
    std::vector<OutputStreamSetup> streams;
};

struct CConvCore::Files {
    std::vector<ff::InputContext> inputs;
    std::vector<std::filesystem::path> inputPaths;
    std::vector<std::unique_ptr<OutputSlot>> outputs;
};

// Time bases that the MPEG-4 encoder accepts have a denominator of at most 65535.
AVRational ClampFrameRate(AVRational rate);

}  // namespace orvane::conversion
