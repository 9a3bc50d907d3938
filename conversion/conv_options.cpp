// The option parser: walks the argument vector, fills the sticky settings, opens the input and
// sets up each output in FFmpeg 5.1 terms.

#include "conversion/conv_options.h"

#include "conversion/codec_set.h"
#include "conversion/conv_core.h"
#include "conversion/conv_internal.h"
#include "conversion/debug_output.h"
#include "conversion/media_stream.h"
#include "conversion/safe_input.h"
#include "platform/descriptors.h"

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/parseutils.h>
}

#include <cctype>
#include <limits>
#include <system_error>

namespace orvane::conversion {

using T = OptionTarget;

// Looked up by exact name with a linear scan. OPT_HAS_ARG decides whether the next argument is
// taken as the value, and the target picks the branch in ApplyOption. The parser reads only the
// name, the flags and the target of each row.
const std::array<CmdOption, 24> kCmdOptions = {{
    {"f", OPT_HAS_ARG, T::Format, "force format", "fmt"},
    {"img", OPT_HAS_ARG, T::ImageFormat, "force image format", "img_fmt"},
    {"i", OPT_HAS_ARG, T::Input, "input file name", "filename"},
    {"y", OPT_BOOL, T::Overwrite, "overwrite output files", nullptr},
    {"title", OPT_STRING | OPT_HAS_ARG, T::Title, "set the title", "string"},
    {"author", OPT_STRING | OPT_HAS_ARG, T::Author, "set the author", "string"},
    {"copyright", OPT_STRING | OPT_HAS_ARG, T::Copyright, "set the copyright", "string"},
    {"comment", OPT_STRING | OPT_HAS_ARG, T::Comment, "set the comment", "string"},
    {"b", OPT_HAS_ARG, T::VideoBitRate, "set video bitrate (in kbit/s)", "bitrate"},
    {"r", OPT_HAS_ARG, T::FrameRate, "set frame rate (in Hz)", "rate"},
    {"s", OPT_HAS_ARG, T::FrameSize, "set frame size (WxH or abbreviation)", "size"},
    {"k", OPT_BOOL, T::KeepAspect, "keep aspect ratio: sizes from W", "keep_aspect"},
    {"vn", OPT_BOOL, T::VideoDisable, "disable video", nullptr},
    {"qscale", OPT_HAS_ARG | OPT_EXPERT, T::Qscale, "use fixed video quantiser scale (VBR)", "q"},
    {"maxrate", OPT_HAS_ARG, T::MaxRate, "set max video bitrate tolerance (in kbit/s)", "bitrate"},
    {"minrate", OPT_HAS_ARG, T::MinRate, "set min video bitrate tolerance (in kbit/s)", "bitrate"},
    {"vcodec", OPT_HAS_ARG | OPT_EXPERT, T::VideoCodec, "force video codec ('copy' to copy stream)", "codec"},
    {"debug", OPT_HAS_ARG | OPT_EXPERT, T::Debug, "print specific debug info", ""},
    {"ab", OPT_HAS_ARG, T::AudioBitRate, "set audio bitrate (in kbit/s)", "bitrate"},
    {"ar", OPT_HAS_ARG, T::AudioRate, "set audio sampling rate (in Hz)", "rate"},
    {"ac", OPT_HAS_ARG, T::AudioChannels, "set number of audio channels", "channels"},
    {"an", OPT_BOOL, T::AudioDisable, "disable audio", nullptr},
    {"acodec", OPT_HAS_ARG | OPT_EXPERT, T::AudioCodec, "force audio codec ('copy' to copy stream)", "codec"},
    {"hex", OPT_BOOL | OPT_EXPERT, T::HexDump, "dump each input packet", nullptr},
}};

// Parses like atoi: it skips leading blanks (space and \t to \r), takes one optional sign, then
// reads digits up to the first non-digit. Text with no digits gives 0, and e.g. "  -64k" gives
// -64.
int64_t AtoiValue(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Saturate well below the int64 range, so a later "x 1000" can't overflow either.
    constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 1000;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<int64_t>(kLimit, value * 10 + (text[i] - '0'));
    // The result lies in -kLimit..kLimit, so the callers' "* 1000" stays within int64.
    return negative ? -value : value;
}

namespace {

int32_t ToInt32(int64_t v)
{
    // Saturates instead of wrapping: e.g. 99999999999 becomes 2147483647.
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

// Rounds a positive value up to the next multiple of 16: 500 gives 512, and 512 stays 512.
int32_t RoundUp16(int32_t v) { return v % 16 == 0 ? v : (v / 16 + 1) * 16; }

std::string OutputUrl(const std::string& name)
{
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(name, ec);
    // Made absolute and prefixed with "file:" so FFmpeg opens it through its file protocol. If
    // absolute() fails, the name is used as given.
    return "file:" + (ec ? name : abs.string());
}

std::string LowerExtension(const std::string& name)
{
    const std::string file = std::filesystem::path(name).filename().string();
    const size_t dot = file.rfind('.');
    // A name without a dot, or whose only dot is its first character, has no extension. The empty
    // result matches neither ".mp3" nor ".avi".
    if (dot == std::string::npos || dot == 0)
        return {};
    std::string ext = file.substr(dot);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace

AVRational ClampFrameRate(AVRational rate)
{
    // A zero or negative part, e.g. an unknown stream rate of 0/0, falls back to 25/1.
    if (rate.num <= 0 || rate.den <= 0)
        return {25, 1};
    AVRational out{};
    // Reduces the fraction with both parts kept at most 65535: 50/2 becomes 25/1, and 30000/1001
    // stays as it is.
    av_reduce(&out.num, &out.den, rate.num, rate.den, 65535);
    // A reduction that ends with a zero part also falls back to 25/1.
    if (out.num <= 0 || out.den <= 0)
        return {25, 1};
    return out;
}

// The steps run in order: take the given or the input size, derive the height from the width under
// keepAspect, fit to 640 wide, then to 480 high, then round both up to multiples of 16. E.g. a
// 1280x720 input with no size gives 640x360, then 640x368.
FrameSize ComputeFrameSize(int32_t inputWidth, int32_t inputHeight, bool sizeGiven, bool keepAspect,
                           FrameSize given)
{
    // Exact integer arithmetic for "scale, then truncate": the quotient a floating-point product
    // would only approximate (640/720 x 576 must give 512, not 511).
    int64_t w = given.width, h = given.height;
    if (!sizeGiven) {
        w = inputWidth;
        h = inputHeight;
    }
    if (keepAspect && inputWidth > 0 && inputHeight > 0) {
        // Height from width in the input's proportions, made even by adding 1. E.g. width 384 of a
        // 720x576 input gives 307, then 308.
        h = int64_t(inputHeight) * w / inputWidth;
        if (h % 2 != 0)
            h += 1;
    }
    if (w > 640) {
        h = 640 * h / w;
        w = 640;
    }
    // Runs after the width cut, so a tall picture can be narrowed here too: e.g. 300x1000 becomes
    // 144x480.
    if (h > 480) {
        w = 480 * w / h;
        h = 480;
    }
    // After the cuts the sides are at most 640 and 480, both multiples of 16, so rounding up can't
    // exceed them.
    return {RoundUp16(ToInt32(w)), RoundUp16(ToInt32(h))};
}

void CConvCore::ParseCommandLine(const std::vector<std::string>& argv)
{
    // Only these two settings are reset per vector; most other ConvOptions fields keep their
    // values from earlier runs unless the vector sets them again.
    options->overwriteOutput = 0;
    options->videoQscale = 0;
    ParseOptions(argv);
}

namespace {

// An argument that names an option; anything else names an output.
bool IsOptionWord(const std::string& arg) { return arg.size() >= 2 && arg[0] == '-'; }

// Exact, case-sensitive match on the text after the leading '-', so "-Y" finds nothing and ends
// the walk as an unknown option.
const CmdOption* FindCmdOption(std::string_view name)
{
    for (const CmdOption& row : kCmdOptions)
        if (name == row.name)
            return &row;
    return nullptr;
}

int32_t ForceFormat(ConvOptions& o, const std::string& value)
{
    int32_t failure = CONVERR_NONE;
    std::string fmtName = value;
    // "pgmyuv" is reported as unknown and replaced by "image", which is still looked up below, so
    // the failure stays set even if that lookup succeeds.
    if (fmtName == "pgmyuv") {
        DebugTrace("Unknown image format: '%s'\n", fmtName);
        failure = CONVERR_UNKNOWN_FORMAT;
        fmtName = "image";
    }
    // One name may set an input format, an output format or both. The next OpenInputFile takes the
    // input one and clears both; otherwise the next OpenOutputFile uses the output one and clears
    // both.
    o.forcedInputFormat = av_find_input_format(fmtName.c_str());
    o.forcedOutputFormat = av_guess_format(fmtName.c_str(), nullptr, nullptr);
    // Only a name neither lookup knows is a failure, and the walk goes on either way.
    if (!o.forcedInputFormat && !o.forcedOutputFormat) {
        DebugTrace("Unknown input or output format: %s\n", fmtName);
        failure = CONVERR_UNKNOWN_FORMAT;
    }
    return failure;
}

int32_t SetFrameRateOption(CConvCore& core, const std::string& value)
{
    ConvOptions& o = *core.options;
    AVRational rate{};
    // av_parse_video_rate takes a number, a fraction such as 30000/1001, or an abbreviation. A
    // result with a non-positive part is refused too.
    if (value.empty() || av_parse_video_rate(&rate, value.c_str()) < 0 || rate.num <= 0 ||
        rate.den <= 0) {
        DebugTrace("Incorrect frame rate\n");
        return CONVERR_BAD_FRAME_RATE;
    }
    o.frameRate = rate.num;
    o.frameRateBase = rate.den;
    // Marks the rate as given, so OpenInputFile won't replace it with the input's own rate.
    o.frameRateGiven = 1;
    core.SetFrameRate(rate.num, rate.den);
    return CONVERR_NONE;
}

int32_t SetFrameSizeOption(ConvOptions& o, const std::string& value)
{
    int w = 0, h = 0;
    // Parsed from "WxH" or a named size. Nothing is stored when parsing fails or a side isn't
    // positive.
    const bool parsed =
        !value.empty() && av_parse_video_size(&w, &h, value.c_str()) >= 0 && w > 0 && h > 0;
    if (parsed) {
        o.frameWidth = w;
        o.frameHeight = h;
    }
    // The width alone is tested here: e.g. "384x288" passes, while "390x300" stores the size but
    // returns CONVERR_SIZE_NOT_MULTIPLE_OF_16. Unparsable text returns that same detail and keeps
    // the earlier size.
    return !parsed || o.frameWidth % 16 != 0 ? CONVERR_SIZE_NOT_MULTIPLE_OF_16 : CONVERR_NONE;
}

int32_t SetQscaleOption(ConvOptions& o, const std::string& value)
{
    // The value is read leniently, so "abc" gives 0, meaning no fixed quantiser. A value outside
    // 0..31, e.g. "40", is refused and keeps the earlier setting.
    const int64_t q = AtoiValue(value);
    if (q < 0 || q > 31)
        return CONVERR_BAD_QSCALE;
    o.videoQscale = int32_t(q);
    return CONVERR_NONE;
}

// "copy" copies the stream; any other name must be an encoder of the codec set.
int32_t SetCodecOption(const std::string& value, AVMediaType kind, int32_t& streamCopy,
                       AVCodecID& codecId, int32_t unknown)
{
    // "copy" sets only the copy flag and leaves codecId as it was.
    if (value == "copy") {
        streamCopy = 1;
    } else if (AVCodecID id = FindCodecIdByName(value, kind); id != AV_CODEC_ID_NONE) {
        codecId = id;
    } else {
        return unknown;
    }
    return CONVERR_NONE;
}

// Carries out one option with its value (empty for a switch); the failure detail, or
// CONVERR_NONE.
int32_t ApplyOption(CConvCore& core, OptionTarget target, const std::string& value)
{
    ConvOptions& o = *core.options;
    switch (target) {
    case T::Format: return ForceFormat(o, value);
    case T::ImageFormat:
        // FFmpeg has no image formats of this kind any more: every name is unknown.
        DebugTrace("Unknown image format: '%s'\n", value);
        return CONVERR_UNKNOWN_FORMAT;
    // The input is opened at once, in argument order, so a -f given before -i applies to it.
    // OpenInputFile records its own failure, so CONVERR_NONE is returned here.
    case T::Input: core.OpenInputFile(value); break;  // sets its own failure
    case T::Overwrite: o.overwriteOutput = 1; break;
    // Kept as given but never written into an output: the player's files carry no tags.
    case T::Title: o.title = value; break;
    case T::Author: o.author = value; break;
    case T::Copyright: o.copyright = value; break;
    case T::Comment: o.comment = value; break;
    // Converts kbit/s to bit/s: "800" gives 800000. AtoiValue's saturation keeps the product in
    // range.
    case T::VideoBitRate: o.videoBitRate = AtoiValue(value) * 1000; break;
    case T::FrameRate: return SetFrameRateOption(core, value);
    case T::FrameSize: return SetFrameSizeOption(o, value);
    case T::KeepAspect: o.keepAspect = 1; break;
    case T::VideoDisable: o.videoDisable = 1; break;
    case T::Qscale: return SetQscaleOption(o, value);
    case T::MaxRate: o.rcMaxRate = AtoiValue(value) * 1000; break;
    case T::MinRate: o.rcMinRate = AtoiValue(value) * 1000; break;
    case T::VideoCodec:
        return SetCodecOption(value, AVMEDIA_TYPE_VIDEO, o.videoStreamCopy, o.videoCodecId,
                              CONVERR_UNKNOWN_VIDEO_CODEC);
    case T::Debug: o.debugFlags = ToInt32(AtoiValue(value)); break;
    case T::AudioBitRate: o.audioBitRate = AtoiValue(value) * 1000; break;
    // Saturated to int32. A zero or negative value is stored as it is.
    case T::AudioRate: o.audioSampleRate = ToInt32(AtoiValue(value)); break;
    case T::AudioChannels: o.audioChannels = ToInt32(AtoiValue(value)); break;
    case T::AudioDisable: o.audioDisable = 1; break;
    case T::AudioCodec:
        return SetCodecOption(value, AVMEDIA_TYPE_AUDIO, o.audioStreamCopy, o.audioCodecId,
                              CONVERR_UNKNOWN_AUDIO_CODEC);
    case T::HexDump: o.hexDump = 1; break;
    }
    return CONVERR_NONE;
}

}  // namespace

// Options and outputs in the order given: an unknown option or a missing value ends the walk;
// a bad value records its failure and the walk goes on.
void CConvCore::ParseOptions(const std::vector<std::string>& argv)
{
    // Reset per vector, so a rate from an earlier -r doesn't stop OpenInputFile from taking the
    // input's rate this time.
    options->frameRateGiven = 0;
    const size_t argc = argv.size();
    // Index 0 is the program name. A word not starting with '-', or "-" alone, is an output and is
    // set up at once, so options after it apply only to later outputs.
    for (size_t i = 1; i < argc;) {
        const std::string& arg = argv[i++];
        if (!IsOptionWord(arg)) {
            OpenOutputFile(arg);
            continue;
        }
        const CmdOption* row = FindCmdOption(std::string_view(arg).substr(1));
        if (!row) {
            // Stops the walk at once: no argument after an unknown option is looked at, outputs
            // included.
            SetFailure(CONV_ERR_SETUP, CONVERR_UNKNOWN_OPTION);
            return;
        }
        std::string value;
        if (row->flags & OPT_HAS_ARG) {
            // An option that needs a value but comes last also stops the walk.
            if (i == argc) {
                SetFailure(CONV_ERR_SETUP, CONVERR_MISSING_ARGUMENT);
                return;
            }
            // The value is taken verbatim even when it starts with '-', so "-b -5" consumes "-5".
            value = argv[i++];
        }
        // A bad value sets result and detail but the walk continues, so the last failure's detail
        // wins. Nothing here sets result back to CONV_OK.
        if (const int32_t failure = ApplyOption(*this, row->target, value); failure != CONVERR_NONE)
            SetFailure(CONV_ERR_SETUP, failure);
    }
}

void CConvCore::OpenInputFile(const std::string& name)
{
    ConvOptions& o = *options;
    // The forced formats apply to this one input. The input one is taken and both are cleared
    // before anything can fail, so a -f before -i never reaches an output.
    const AVInputFormat* forced = o.forcedInputFormat;
    o.forcedInputFormat = nullptr;
    o.forcedOutputFormat = nullptr;

    // A twenty-first input is refused with CONVERR_BAD_PARAMETERS before anything is opened.
    if (files_->inputs.size() >= size_t(kMaxFiles)) {
        SetFailure(CONV_ERR_SETUP, CONVERR_BAD_PARAMETERS);
        return;
    }
    // No "-" for stdin and no protocol prefixes: the name is a file name, nothing else.
    ff::InputContext ic;
    if (const int err = OpenInputSafely(name, ic, forced); err < 0) {
        // Errors meaning the data wasn't understood map to CONVERR_UNKNOWN_FILE_FORMAT; any other
        // negative code maps to CONVERR_OPEN_INPUT.
        const bool unrecognised = err == AVERROR_INVALIDDATA || err == AVERROR(EINVAL);
        SetFailure(CONV_ERR_SETUP, unrecognised ? CONVERR_UNKNOWN_FILE_FORMAT : CONVERR_OPEN_INPUT);
        return;
    }
    // On this failure the context is not added to inputs, so the run holds no input.
    if (avformat_find_stream_info(ic.get(), nullptr) < 0) {
        DebugTrace("%s: could not find codec parameters\n", name);
        SetFailure(CONV_ERR_SETUP, CONVERR_UNKNOWN_INPUT_FORMAT);
        return;
    }
    // Each usable video stream overwrites the frame settings, so with several streams the last one
    // decides size, aspect, pixel format and rate.
    for (unsigned s = 0; s < ic->nb_streams; ++s) {
        AVStream* st = ic->streams[s];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || !IsMediaStream(st))
            continue;
        const int W = st->codecpar->width, H = st->codecpar->height;
        const AVRational sar = av_guess_sample_aspect_ratio(ic.get(), st, nullptr);
        // Display aspect is SAR x W / H: e.g. 720x576 with SAR 16/15 gives 1.3333. An unknown SAR
        // leaves 0, and SetVideoEncoderParameters then sets no sample aspect.
        o.frameAspectRatio = (sar.num > 0 && H > 0) ? float(av_q2d(sar) * W / H) : 0.0f;
        // Without a given size and without -k, the aspect becomes the plain pixel ratio, e.g. 1.25
        // for 720x576, in place of the SAR-based one.
        if (!sizeGiven && !o.keepAspect && H > 0)
            o.frameAspectRatio = float(W) / float(H);
        // The options' width and height carry the -s size in and the computed size out, so they
        // hold the output's frame size from here on.
        const FrameSize fs = ComputeFrameSize(W, H, sizeGiven != 0, o.keepAspect != 0,
                                              {o.frameWidth, o.frameHeight});
        o.frameWidth = fs.width;
        o.frameHeight = fs.height;
        o.framePixFmt = st->codecpar->format;

        // The container's rate; variable-rate files may claim 1000 or 90000 frames a second
        // there, so an implausible one gives way to the average rate.
        AVRational rate = st->r_frame_rate;
        // E.g. a claimed 90000/1 is over 120 and gives way to avg_frame_rate. If that is invalid
        // too, ClampFrameRate turns it into 25/1.
        if (rate.num <= 0 || rate.den <= 0 || av_q2d(rate) > 120.0)
            rate = st->avg_frame_rate;
        if (st->avg_frame_rate.num > 0 && av_cmp_q(st->r_frame_rate, st->avg_frame_rate) != 0)
            DebugTrace("\nSeems that stream %d comes from film source: %2.2f->%2.2f\n", int(s),
                       av_q2d(st->avg_frame_rate), av_q2d(st->r_frame_rate));
        // A rate given by -r earlier in this vector wins over the stream's.
        if (!o.frameRateGiven) {
            const AVRational r = ClampFrameRate(rate);
            o.frameRate = r.num;
            o.frameRateBase = r.den;
        }
    }
    // Only a fully probed input is added. Its path is kept in step so OpenOutputTarget can refuse
    // to write over it.
    files_->inputs.push_back(std::move(ic));
    files_->inputPaths.emplace_back(name);
}

void CConvCore::CheckInputStreams(bool& hasVideo, bool& hasAudio)
{
    // Looks at every input opened so far, skipping streams IsMediaStream rejects. Any accepted
    // stream that isn't video counts as audio.
    hasVideo = hasAudio = false;
    for (const ff::InputContext& ic : files_->inputs)
        for (unsigned s = 0; s < ic->nb_streams; ++s) {
            const AVStream* st = ic->streams[s];
            if (!IsMediaStream(st))
                continue;
            if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                hasVideo = true;
            else
                hasAudio = true;
        }
}

namespace {

// The container: forced, else by the name's extension, except that ".mp3" names get the bare
// MP2 stream muxer (this program writes no MP3) and ".avi" the AVI muxer.
const AVOutputFormat* ChooseOutputFormat(const ConvOptions& o, const std::string& name)
{
    // A format forced by -f wins over the name, e.g. -f avi with "out.bin".
    if (o.forcedOutputFormat)
        return o.forcedOutputFormat;
    const std::string ext = LowerExtension(name);
    if (ext == ".mp3")
        return av_guess_format("mp2", nullptr, nullptr);
    if (ext == ".avi")
        return av_guess_format("avi", nullptr, nullptr);
    // Any other name is matched by FFmpeg against its muxers' extensions. Null when none claims
    // it, which OpenOutputFile reports as CONVERR_UNKNOWN_OUTPUT_FORMAT.
    return av_guess_format(nullptr, name.c_str(), nullptr);
}

// Which streams the output gets: those its container carries and the inputs have, less the
// ones switched off.
void ChooseStreams(CConvCore& core, const AVOutputFormat* fmt, bool& useVideo, bool& useAudio)
{
    const ConvOptions& o = *core.options;
    // A container with no default codec of a kind gets no stream of that kind.
    useVideo = fmt->video_codec != AV_CODEC_ID_NONE;
    useAudio = fmt->audio_codec != AV_CODEC_ID_NONE;
    // With no input opened yet, e.g. an output named before -i, the container alone decides. The
    // vector Convert builds always opens the input first.
    if (core.InputCount() > 0) {
        bool hasVideo = false, hasAudio = false;
        core.CheckInputStreams(hasVideo, hasAudio);
        useVideo = useVideo && hasVideo;
        useAudio = useAudio && hasAudio;
    }
    // -an and -vn win over everything, and OpenOutputFile resets both after each output.
    if (o.audioDisable)
        useAudio = false;
    if (o.videoDisable)
        useVideo = false;
}

void SetVideoEncoderParameters(AVCodecContext* c, const ConvOptions& o, OutputStreamSetup& vs,
                               const AVFormatContext* oc)
{
    c->codec_type = AVMEDIA_TYPE_VIDEO;
    c->codec_id = vs.codecId;
    // In bit/s from -b; 0 when none was given.
    c->bit_rate = o.videoBitRate;
    c->bit_rate_tolerance = 4000000;
    // The clamped rate's inverse becomes the time base: e.g. 30000/1001 fps gives 1001/30000,
    // within the 65535 limit on the denominator.
    const AVRational rate = ClampFrameRate({o.frameRate, o.frameRateBase});
    c->framerate = rate;
    c->time_base = av_inv_q(rate);
    c->width = o.frameWidth;
    c->height = o.frameHeight;
    // The sample aspect is worked back from the display aspect and the output size: e.g. 1.3333 at
    // 384x288 gives 1/1. av_d2q keeps both parts at most 255.
    if (o.frameAspectRatio > 0.0f && o.frameWidth > 0 && o.frameHeight > 0)
        c->sample_aspect_ratio =
            av_d2q(double(o.frameAspectRatio) * o.frameHeight / o.frameWidth, 255);
    // The MPEG-4 encoder takes planar 4:2:0 only; decoded pictures are converted to it.
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->gop_size = 12;
    // A fixed quantiser switches to constant quality: q 5 becomes global_quality 5 x FF_QP2LAMBDA,
    // and the stream setup keeps the q.
    if (o.videoQscale != 0) {
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = o.videoQscale * FF_QP2LAMBDA;
        vs.qscale = o.videoQscale;
    }
    c->qmin = 2;
    c->qmax = 31;
    c->qblur = 0.5f;
    c->qcompress = 0.5f;
    c->max_qdiff = 3;
    c->rc_max_rate = o.rcMaxRate;
    c->rc_min_rate = o.rcMinRate;
    c->rc_buffer_size = 0;
    c->b_quant_factor = 1.25f;
    c->b_quant_offset = 1.25f;
    c->i_quant_factor = -0.8f;
    c->i_quant_offset = 0.0f;
    c->dct_algo = 0;
    c->idct_algo = 0;
    c->strict_std_compliance = 0;
    c->debug = o.debugFlags;
    c->max_b_frames = 0;
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    // Such containers take codec headers out of band, and the flag has to be on the context before
    // the encoder is opened.
    if (oc->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
}

void SetAudioEncoderParameters(AVCodecContext* c, const ConvOptions& o, const OutputStreamSetup& as,
                               const AVFormatContext* oc)
{
    c->codec_type = AVMEDIA_TYPE_AUDIO;
    c->codec_id = as.codecId;
    c->sample_rate = o.audioSampleRate;
    c->bit_rate = o.audioBitRate;
    int channels = o.audioChannels;
    // More than two channels is cut to two for every codec but AC-3: e.g. 6 channels for mp2
    // become stereo. Convert's vector always asks for 2.
    if (channels > 2 && as.codecId != AV_CODEC_ID_AC3)
        channels = 2;
    // Uninit first, so whatever layout the context holds is released before the default for that
    // count replaces it.
    av_channel_layout_uninit(&c->ch_layout);
    av_channel_layout_default(&c->ch_layout, channels);
    // The encoder's first listed sample format; signed 16-bit when no encoder was found or it
    // lists none.
    c->sample_fmt = (as.encoder && as.encoder->sample_fmts) ? as.encoder->sample_fmts[0]
                                                            : AV_SAMPLE_FMT_S16;
    // Without -ar the time base is left unset, and the sample rate stays 0 too.
    if (o.audioSampleRate > 0)
        c->time_base = {1, o.audioSampleRate};
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    if (oc->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
}

// Adds the video stream with its encoder (none for a stream copy); the failure detail, or
// CONVERR_NONE.
int32_t AddVideoStream(OutputSlot& slot, const ConvOptions& o, const AVOutputFormat* fmt)
{
    AVFormatContext* oc = slot.ctx.get();
    OutputStreamSetup vs;
    vs.kind = AVMEDIA_TYPE_VIDEO;
    // The stream belongs to the container from here. If the encoder allocation below fails, the
    // slot never joins the outputs and the stream is released with it.
    vs.stream = avformat_new_stream(oc, nullptr);
    if (!vs.stream)
        return CONVERR_OUT_OF_MEMORY;
    vs.stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    vs.copy = o.videoStreamCopy != 0;
    if (!vs.copy) {
        // An id from -vcodec wins, else the container's default. videoCodecId is not reset per
        // output, so a -vcodec or SetVideoCodec choice holds across outputs and runs.
        vs.codecId = o.videoCodecId != AV_CODEC_ID_NONE ? o.videoCodecId : fmt->video_codec;
        // Only the codec set is searched. With no match the encoder is null, and
        // avcodec_alloc_context3 then allocates a context without codec-specific defaults.
        vs.encoder = FindEncoder(vs.codecId);
        vs.enc.reset(avcodec_alloc_context3(vs.encoder));
        if (!vs.enc)
            return CONVERR_OUT_OF_MEMORY;
        SetVideoEncoderParameters(vs.enc.get(), o, vs, oc);
    }
    // Added only when complete, so a failure above leaves no half-built setup in the slot.
    slot.streams.push_back(std::move(vs));
    return CONVERR_NONE;
}

int32_t AddAudioStream(OutputSlot& slot, const ConvOptions& o, const AVOutputFormat* fmt)
{
    AVFormatContext* oc = slot.ctx.get();
    OutputStreamSetup as;
    as.kind = AVMEDIA_TYPE_AUDIO;
    as.stream = avformat_new_stream(oc, nullptr);
    if (!as.stream)
        return CONVERR_OUT_OF_MEMORY;
    as.stream->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    as.copy = o.audioStreamCopy != 0;
    if (!as.copy) {
        // This FFmpeg's AVI muxer would pick MP3; the player's AVIs carry MP2.
        const bool isAvi = std::string_view(fmt->name) == "avi";
        // Choice order: -acodec, then MP2 for AVI, then the container's default.
        as.codecId = o.audioCodecId != AV_CODEC_ID_NONE ? o.audioCodecId
                     : isAvi                            ? AV_CODEC_ID_MP2
                                                        : fmt->audio_codec;
        as.encoder = FindEncoder(as.codecId);
        as.enc.reset(avcodec_alloc_context3(as.encoder));
        if (!as.enc)
            return CONVERR_OUT_OF_MEMORY;
        SetAudioEncoderParameters(as.enc.get(), o, as, oc);
    }
    slot.streams.push_back(std::move(as));
    return CONVERR_NONE;
}

// Opens the output's file, unless the container writes none; the failure detail, or
// CONVERR_NONE.
int32_t OpenOutputTarget(AVFormatContext* oc, const AVOutputFormat* fmt, const std::string& name,
                         const ConvOptions& o, const std::vector<std::filesystem::path>& inputPaths)
{
    // Containers that write numbered files need a number pattern such as "%03d" in the name.
    if ((fmt->flags & AVFMT_NEEDNUMBER) && av_filename_number_test(name.c_str()) == 0)
        return CONVERR_NUMBER_REQUIRED;
    // Containers flagged AVFMT_NOFILE handle their own output, so no file is opened and the
    // overwrite checks are skipped.
    if (fmt->flags & AVFMT_NOFILE)
        return CONVERR_NONE;
    std::error_code ec;
    // Without -y an existing file blocks the output. When existence can't be determined, exists()
    // with ec returns false and the open goes ahead.
    if (!o.overwriteOutput && std::filesystem::exists(std::filesystem::path(name), ec))
        return CONVERR_CANNOT_OVERWRITE;
    // Even with "-y" an input is never its own output: opening it for writing would empty
    // the file that is about to be read.
    for (const std::filesystem::path& in : inputPaths)
        if (platform::SameFile(in, std::filesystem::path(name)))
            return CONVERR_CANNOT_OVERWRITE;
    const std::string url = OutputUrl(name);
    // With write access, avio_open creates the file or empties an existing one.
    if (avio_open(&oc->pb, url.c_str(), AVIO_FLAG_WRITE) < 0)
        return CONVERR_CREATE_OUTPUT;
    return CONVERR_NONE;
}

}  // namespace

// Sets up one output: its container, its streams with their encoders, then its file. The slot
// joins the outputs once its streams stand, so a later failure still leaves it to be released.
void CConvCore::OpenOutputFile(const std::string& name)
{
    ConvOptions& o = *options;
    // Whatever happens below, the per-output settings don't carry over to the next output.
    struct ResetPerOutput {
        ConvOptions& o;
        // Runs on every return path, success or failure. videoCodecId is not reset here, so
        // -vcodec keeps applying; the audio codec, the copies, the disables and the forced formats
        // last for one output.
        ~ResetPerOutput()
        {
            o.forcedOutputFormat = nullptr;
            o.forcedInputFormat = nullptr;
            o.audioDisable = o.videoDisable = 0;
            o.audioCodecId = AV_CODEC_ID_NONE;
            o.audioStreamCopy = o.videoStreamCopy = 0;
        }
    } reset{o};

    const AVOutputFormat* fmt = ChooseOutputFormat(o, name);
    if (!fmt) {
        SetFailure(CONV_ERR_SETUP, CONVERR_UNKNOWN_OUTPUT_FORMAT);
        return;
    }
    auto slot = std::make_unique<OutputSlot>();
    AVFormatContext* oc = nullptr;
    // Any failure here is reported as CONVERR_OUT_OF_MEMORY.
    if (avformat_alloc_output_context2(&oc, fmt, nullptr, nullptr) < 0 || !oc) {
        SetFailure(CONV_ERR_SETUP, CONVERR_OUT_OF_MEMORY);
        return;
    }
    // Owned by the slot from here, so every early return below frees the context along with the
    // slot.
    slot->ctx.reset(oc);
    // No library version strings in what we write.
    oc->flags |= AVFMT_FLAG_BITEXACT;

    bool useVideo = false, useAudio = false;
    ChooseStreams(*this, fmt, useVideo, useAudio);
    // Video is added before audio, so when both exist, video is stream 0 and audio stream 1 of the
    // output, the indices OutputEncoder takes.
    if (useVideo) {
        if (const int32_t failure = AddVideoStream(*slot, o, fmt); failure != CONVERR_NONE) {
            SetFailure(CONV_ERR_SETUP, failure);
            return;
        }
    }
    if (useAudio) {
        if (const int32_t failure = AddAudioStream(*slot, o, fmt); failure != CONVERR_NONE) {
            SetFailure(CONV_ERR_SETUP, failure);
            return;
        }
    }
    // An output with no stream of either kind is refused, e.g. an ".mp3" name for a video-only
    // input.
    if (slot->streams.empty()) {
        SetFailure(CONV_ERR_SETUP, CONVERR_NO_STREAMS);
        return;
    }
    // The count limit is checked only after the streams are set up; a slot refused here is freed
    // on return.
    if (files_->outputs.size() >= size_t(kMaxFiles)) {
        SetFailure(CONV_ERR_SETUP, CONVERR_BAD_PARAMETERS);
        return;
    }
    files_->outputs.push_back(std::move(slot));

    // Compared only with inputs opened so far, so an output named before its input isn't checked
    // against it.
    if (const int32_t failure = OpenOutputTarget(oc, fmt, name, o, files_->inputPaths); failure != CONVERR_NONE)
        SetFailure(CONV_ERR_SETUP, failure);
}

}  // namespace orvane::conversion
