#pragma once
// What the option parser hands the transcoding loop for each output file.

#include "conversion/conv_core.h"
#include "conversion/ffmpeg_layer.h"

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

// Time bases that the MPEG-4 encoder accepts have a denominator of at most 65535.
AVRational ClampFrameRate(AVRational rate);

} // namespace orvane::conversion
