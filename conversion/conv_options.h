#pragma once
// The option parser's settings record and option table. The record lives as long as the core:
// most values are sticky from one run to the next, a few are cleared at the start of each parse
// or after each output, as noted per field.

#include <cstdint>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavformat/avformat.h>
}

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::conversion {

struct ConvOptions {
    int32_t frameRate = 25, frameRateBase = 1;
    int32_t frameRateGiven = 0;  // cleared at the start of every parse
    int32_t frameWidth = 512, frameHeight = 384;
    float frameAspectRatio = 0.0f;
    int32_t framePixFmt = 0;  // AV_PIX_FMT_YUV420P
    int32_t keepAspect = 0;
    int64_t videoBitRate = 200000;  // bit/s
    int32_t videoQscale = 0;        // cleared at the start of every parse
    int64_t rcMaxRate = 0, rcMinRate = 0;
    AVCodecID videoCodecId = AV_CODEC_ID_MPEG4;        // kept across parses
    int32_t videoStreamCopy = 0, audioStreamCopy = 0;  // per output
    int32_t videoDisable = 0, audioDisable = 0;        // per output
    AVCodecID audioCodecId = AV_CODEC_ID_NONE;         // per output; none = the muxer's default
    int32_t audioSampleRate = 44100;
    int64_t audioBitRate = 64000;
    int32_t audioChannels = 2;
    int32_t overwriteOutput = 0;                         // cleared at the start of every parse
    const AVInputFormat* forcedInputFormat = nullptr;    // per output
    const AVOutputFormat* forcedOutputFormat = nullptr;  // per output
    std::optional<std::string> title, author, copyright;
    std::string comment = "Orvane Creator media conversion";
    int32_t debugFlags = 0;
    int32_t hexDump = 0;
};

// Option flags.
enum : int32_t {
    OPT_HAS_ARG = 1,
    OPT_BOOL = 2,
    OPT_EXPERT = 4,
    OPT_STRING = 8,
};

enum class OptionTarget {
    Format,
    ImageFormat,
    Input,
    Overwrite,
    Title,
    Author,
    Copyright,
    Comment,
    VideoBitRate,
    FrameRate,
    FrameSize,
    KeepAspect,
    VideoDisable,
    Qscale,
    MaxRate,
    MinRate,
    VideoCodec,
    Debug,
    AudioBitRate,
    AudioRate,
    AudioChannels,
    AudioDisable,
    AudioCodec,
    HexDump,
};

struct CmdOption {
    const char* name;  // without the leading '-'
    int32_t flags;
    OptionTarget target;
    const char* help;
    const char* argName;  // may be null
};

// The 24 rows in lookup order.
extern const std::array<CmdOption, 24> kCmdOptions;

// Reads the leading decimal integer of `text` the way atoi does (leading blanks, an optional sign,
// digits; nothing numeric gives 0), in 64 bits and saturating, so "x 1000" can't overflow.
int64_t AtoiValue(std::string_view text);

// The output picture size for an input picture of W x H.
// sizeGiven: the vector carried "-s" (frameWidth/frameHeight hold it); keepAspect: "-k".
// Applies: the input's size when none was given; the height from the width and the input's
// aspect with "-k" (truncated, an odd value raised by one); the 640-wide then the 480-high limit
// (truncated); then both rounded up to a multiple of 16. An input size of 0 leaves the given size
// as it is (no division by zero).
struct FrameSize {
    int32_t width, height;
    bool operator==(const FrameSize&) const = default;
};
FrameSize ComputeFrameSize(int32_t inputWidth, int32_t inputHeight, bool sizeGiven, bool keepAspect,
                           FrameSize given);

}  // namespace orvane::conversion
