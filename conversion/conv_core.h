#pragma once
// The conversion core: turns one media file into one file the console-side player can play (an
// AVI with MPEG-4 "DIVX" video and MP2 audio, or a bare MP2 stream named ".mp3"). The entry
// builds a command-line style argument vector from the core's settings, the option parser opens
// the input and sets up the output from it, and the transcoding loop does the work.
//
// The application includes this header, so it declares FFmpeg's types only by name: the parser's
// settings and the run's open files, which need FFmpeg's headers, live behind pointers
// (conversion/conv_options.h, conversion/conv_internal.h).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;

namespace orvane::conversion {

struct ConvOptions;  // conversion/conv_options.h

// Result of a run.
enum ConvResult : int32_t {
    CONV_OK = 0,
    CONV_ERR_INPUT = -1,      // input can't be opened, or the vector names none
    CONV_ERR_OUTPUT = -2,     // the vector names no output
    CONV_ERR_SETUP = -3,      // an option, the input or the output can't be set up: see detail
    CONV_ERR_TRANSCODE = -4,  // mapping, a codec, or writing the output failed: see detail
    CONV_ERR_EXTRACT = -5,    // the video-CD payload can't be extracted
    CONV_CANCELLED = -6,      // cancelled during the run
    CONV_ERR_HEADER = -22,    // the output's header can't be written
};

// Why a run failed (the core's `detail`).
enum ConvError : int32_t {
    CONVERR_NONE = -1000,
    CONVERR_SIZE_NOT_MULTIPLE_OF_16 = -1001,
    CONVERR_UNKNOWN_VIDEO_CODEC = -1002,
    CONVERR_UNKNOWN_AUDIO_CODEC = -1003,
    CONVERR_OPEN_INPUT = -1004,
    CONVERR_UNKNOWN_INPUT_FORMAT = -1005,
    CONVERR_UNKNOWN_OUTPUT_FORMAT = -1006,
    CONVERR_OUT_OF_MEMORY = -1007,
    CONVERR_NO_STREAMS = -1008,
    CONVERR_NUMBER_REQUIRED = -1009,
    CONVERR_CANNOT_OVERWRITE = -1010,
    CONVERR_CREATE_OUTPUT = -1011,
    CONVERR_BAD_PARAMETERS = -1012,
    CONVERR_UNKNOWN_FORMAT = -1013,
    CONVERR_BAD_FRAME_RATE = -1014,
    CONVERR_UNKNOWN_OPTION = -1015,
    CONVERR_MISSING_ARGUMENT = -1016,
    CONVERR_BAD_QSCALE = -1017,
    CONVERR_UNKNOWN_FILE_FORMAT = -1018,
    CONVERR_SIZE_TOO_LARGE = -1019,
    CONVERR_BITRATE_TOO_HIGH = -1020,
    CONVERR_CODEC_UNAVAILABLE = -1021,
};

// The number of the user-interface text that shows `code` (135 for -1000 ... 156 for -1021), or
// -1 when the code has no text-table entry: outside the range, and -1013, whose table entry holds
// another text (GetConvErrorText gives its wording).
int ConvErrorTextNumber(int code);

// The English wording of a detail code; "BAD ERROR CODE" outside -1000..-1021.
std::string GetConvErrorText(int code);

// True when `path` names a video-CD file: the extension of its last component (from its last '.';
// a '.' in the first character doesn't count; ".nnn" when there is none) begins with ".dat",
// compared without regard to case.
bool IsVideoCdName(const std::filesystem::path& path);

// The settings a run is made from (the core's fields of the same names).
struct ConvVectorSettings {
    int32_t overwrite = 0;
    int32_t videoKbps = 0;
    int32_t qscale = 0;
    int32_t sampleRate = 0;
    int32_t audioKbps = 0;
};

// The argument vector of a run, in its fixed order:
// program name, -y, -b K | -qscale Q, -s S, -k, -ar R, -ab K, -ac 2, -i INPUT, OUTPUT.
std::vector<std::string> BuildArgumentVector(const ConvVectorSettings& s, const std::string& input,
                                             const std::string& output,
                                             std::optional<std::string_view> size, bool keepAspect);

// FFmpeg's id of its "mpeg4" codec (AV_CODEC_ID_MPEG4), the video codec the player decodes.
inline constexpr int32_t kMpeg4VideoCodecId = 12;

class CConvCore {
public:
    CConvCore();
    ~CConvCore();
    CConvCore(const CConvCore&) = delete;
    CConvCore& operator=(const CConvCore&) = delete;

    // Converts `input` into `output` with the stored settings. `size` is a frame size text such
    // as "384x288" (none: the input's size); keepAspect derives the height from the width and the
    // input's aspect. Blocking; returns a ConvResult and leaves the reason in `detail`.
    int Convert(const std::filesystem::path& input, const std::filesystem::path& output,
                std::optional<std::string_view> size, int keepAspect);

    // Percentage of the input read so far (0..100); 0 when nothing is being read. Safe to call
    // from any thread at any time.
    float GetProgress() const;

    // Asks a running conversion to stop before its next packet; thread-safe.
    void Cancel() { cancel.store(1); }

    // The video codec (an AVCodecID) of outputs set up from now on (kept across runs).
    void SetVideoCodec(int32_t codecId);
    void SetFrameRate(int32_t rate, int32_t base)
    {
        frameRate = rate;
        frameRateBase = base;
    }

    // Settings.
    int32_t frameRate = 0, frameRateBase = 0;  // from "-r"; nothing reads them back
    int32_t videoKbps = 0;                     // constant video bit rate, kbit/s; 0 = none
    int32_t audioKbps = 0;                     // kbit/s; 0 = none
    int32_t qscale = 0;                        // fixed quantiser (1..31); 0 = none
    int32_t sampleRate = 0;                    // Hz; 0 = none
    int32_t overwrite = 0;                     // 1 = the output may be replaced ("-y")
    std::atomic<int32_t> cancel{0};

    // Outcome of the current or last run. The detail is not reset by Convert: it keeps its value
    // until a step sets another one.
    int32_t result = CONV_OK;
    int32_t detail = CONVERR_NONE;
    int32_t sizeGiven = 0;

    // The option parser's sticky settings; never null.
    const std::unique_ptr<ConvOptions> options;

    // Test hook: called on the converting thread after every packet read.
    std::function<void(CConvCore&)> packetHook;

    // The parser and the loop; public so tests can drive them with a vector of their own.
    void ParseCommandLine(const std::vector<std::string>& argv);
    void ParseOptions(const std::vector<std::string>& argv);
    void OpenInputFile(const std::string& name);
    void OpenOutputFile(const std::string& name);
    void CheckInputStreams(bool& hasVideo, bool& hasAudio);
    int RunTranscode();
    // Releases every input and output of a run (closing files); the next run starts empty.
    void ReleaseRun();

    int InputCount() const;
    int OutputCount() const;
    AVFormatContext* Input(int i) const;
    AVFormatContext* Output(int i) const;
    // The encoder context set up for stream `stream` of output `i` (null for a stream copy).
    AVCodecContext* OutputEncoder(int i, int stream) const;

    static constexpr int kMaxFiles = 20;

private:
    void SetFailure(int32_t res, int32_t det)
    {
        result = res;
        detail = det;
    }

    struct Files;  // the run's open inputs and outputs (conversion/conv_internal.h)
    const std::unique_ptr<Files> files_;
    std::atomic<int64_t> inputSize_{0};
    std::atomic<int64_t> bytesRead_{0};
};

// The program's one core.
extern CConvCore g_convCore;

}  // namespace orvane::conversion
