/*
 * Holds the program's single conversion core, its entry point Convert and the small helpers around
 * it. Convert clears any earlier cancel, unwraps a video-CD input into a temporary MPEG file,
 * builds an argument vector from the stored settings and hands it to the option parser. The parser
 * opens the input and the outputs into files_, and RunTranscode then does the work. Progress comes
 * from two atomics, the input's size set here and the bytes read, so GetProgress can run on
 * another thread. ReleaseRun clears the run's files before parsing and again before Convert
 * returns.
 */
#include "conversion/conv_core.h"

#include "conversion/cdxa_extractor.h"
#include "conversion/conv_internal.h"
#include "conversion/debug_output.h"
#include "platform/paths.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::conversion {

// The one instance the application uses. Being a namespace-scope object, it is built before main,
// and its destructor releases any run still held.
CConvCore g_convCore;

// Ties the header's plain integer, which the application sees without FFmpeg's headers, to
// FFmpeg's enum, so a mismatch fails the build.
static_assert(kMpeg4VideoCodecId == AV_CODEC_ID_MPEG4);

namespace {

// Indexed by -1000 - code, so entry 0 is CONVERR_NONE and entry 21 is CONVERR_CODEC_UNAVAILABLE.
// The order must follow the ConvError enum.
constexpr std::array<const char*, 22> kConvErrorTexts = {
    "No Error",
    "Width and height must be divisible by 16",
    "Unknown Video Codec",
    "Unknown Audio Codec",
    "Could not open input file",
    "Unknown input file format",
    "Unknown output file format",
    "Out of memory",
    "Input file has no audio or video streams",
    "Filename suggests number required",
    "Output file could not be overwritten",
    "Could not create output file",
    "Bad encoding parameters",
    "Unknown Input or Output format",
    "Bad frame rate",
    "Unknown conversion option",
    "Missing argument in option",
    "Bad QScale (1 to 31)",
    "Unknown file format",
    "Size must be smaller than 640 x 480",
    "Bitrate too high",
    "Audio or Video Codec unavailable",
};

// The size in bytes of a regular file, or -1 when it can't be opened for reading. Opened without
// blocking so a FIFO in the input's place can't hang the run.
int64_t ReadableFileSize(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    // Only regular files count. A directory, device or FIFO gives -1 even though open succeeded,
    // and Convert treats that as an unreadable input.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return ok ? int64_t(st.st_size) : -1;
}

}  // namespace

int ConvErrorTextNumber(int code)
{
    // Maps -1000..-1021 to 0..21; e.g. -1004 gives n = 4 and text number 139. Codes above -1000
    // make n negative, and codes below -1021 make it exceed 21.
    const int n = -1000 - code;
    if (n < 0 || n > 21 || code == CONVERR_UNKNOWN_FORMAT)
        return -1;
    return 135 + n;
}

std::string GetConvErrorText(int code)
{
    const int n = -1000 - code;
    if (n < 0 || n > 21)
        return "BAD ERROR CODE";
    // Same index as ConvErrorTextNumber, but -1013 is not excluded here: it gets "Unknown Input or
    // Output format".
    return kConvErrorTexts[size_t(n)];
}

bool IsVideoCdName(const std::filesystem::path& path)
{
    const std::string name = path.filename().string();
    const size_t dot = name.rfind('.');
    // A name with no dot, or whose only dot is its first character, gets ".nnn", which fails the
    // comparison below. E.g. "AVSEQ01.DAT" gives ".DAT", a match.
    const std::string ext = (dot == std::string::npos || dot == 0) ? ".nnn" : name.substr(dot);
    // Only the first four characters are compared, so ".data" also counts, while a shorter
    // extension such as ".da" can't match.
    if (ext.size() < 4)
        return false;
    static constexpr char kDat[] = ".dat";
    for (size_t i = 0; i < 4; ++i)
        if (std::tolower(static_cast<unsigned char>(ext[i])) != kDat[i])
            return false;
    return true;
}

std::vector<std::string> BuildArgumentVector(const ConvVectorSettings& s, const std::string& input,
                                             const std::string& output,
                                             std::optional<std::string_view> size, bool keepAspect)
{
    // Element 0 stands for the program name; ParseOptions starts at index 1 and never reads it.
    std::vector<std::string> v{"Exe Name.exe"};
    if (s.overwrite == 1)
        v.push_back("-y");
    // A fixed quantiser takes precedence: the bit rate is passed only when qscale is 0, so the two
    // never both appear.
    if (s.qscale == 0 && s.videoKbps != 0) {
        v.push_back("-b");
        v.push_back(std::to_string(s.videoKbps));
    }
    if (size) {
        v.push_back("-s");
        v.emplace_back(*size);
    }
    // -k takes no value; it is an OPT_BOOL row in the parser's table.
    if (keepAspect)
        v.push_back("-k");
    if (s.qscale != 0) {
        v.push_back("-qscale");
        v.push_back(std::to_string(s.qscale));
    }
    if (s.sampleRate != 0) {
        v.push_back("-ar");
        v.push_back(std::to_string(s.sampleRate));
    }
    if (s.audioKbps != 0) {
        v.push_back("-ab");
        v.push_back(std::to_string(s.audioKbps));
    }
    // Every run asks for two audio channels, whatever the settings.
    v.push_back("-ac");
    v.push_back("2");
    // The input comes through -i before the output, which is a bare trailing word, so the parser
    // opens the input first and the output setup can see the input's streams.
    v.push_back("-i");
    v.push_back(input);
    v.push_back(output);
    return v;
}

// Both pointers are const and set only here, so member functions dereference them without
// checking.
CConvCore::CConvCore() : options(std::make_unique<ConvOptions>()), files_(std::make_unique<Files>()) {}

CConvCore::~CConvCore() { ReleaseRun(); }

void CConvCore::SetVideoCodec(int32_t codecId) { options->videoCodecId = static_cast<AVCodecID>(codecId); }

int CConvCore::InputCount() const { return static_cast<int>(files_->inputs.size()); }

int CConvCore::OutputCount() const { return static_cast<int>(files_->outputs.size()); }

// at() throws std::out_of_range for an index outside the run's files rather than reading past the
// vector; the two accessors below do the same.
AVFormatContext* CConvCore::Input(int i) const { return files_->inputs.at(size_t(i)).get(); }

AVFormatContext* CConvCore::Output(int i) const { return files_->outputs.at(size_t(i))->ctx.get(); }

AVCodecContext* CConvCore::OutputEncoder(int i, int stream) const
{
    return files_->outputs.at(size_t(i))->streams.at(size_t(stream)).enc.get();
}

float CConvCore::GetProgress() const
{
    const int64_t size = inputSize_.load();
    const int64_t pos = bytesRead_.load();
    // Before a size is known, after ReleaseRun zeroes both, or before any byte is read, progress
    // is 0.
    if (size <= 0 || pos <= 0)
        return 0.0f;
    // E.g. 50,000,000 of 200,000,000 bytes read gives 25.0. The two loads are separate, and a
    // count past the size is held at 100 by the clamp.
    const double p = double(pos) / double(size) * 100.0;
    return float(std::clamp(p, 0.0, 100.0));
}

void CConvCore::ReleaseRun()
{
    files_->outputs.clear();  // closes each output's file and frees its streams and encoders
    files_->inputs.clear();
    files_->inputPaths.clear();
    // Zeroing both atomics makes GetProgress report 0 between runs.
    inputSize_.store(0);
    bytesRead_.store(0);
}

int CConvCore::Convert(const std::filesystem::path& input, const std::filesystem::path& output,
                       std::optional<std::string_view> size, int keepAspect)
{
    ff::RouteLogToDebugOutput();
    // A Cancel made before this point is discarded; only one made during the run stops it.
    cancel.store(0);

    // A video-CD file is unwrapped into a plain MPEG file in a private work folder first; the
    // folder and the file go away with the run.
    std::filesystem::path source = input;
    // Created only for video-CD names. As a local it outlives RunTranscode, which reads the
    // extracted file, and goes when Convert returns on any path.
    std::optional<platform::PrivateWorkDir> work;
    if (IsVideoCdName(input)) {
        work.emplace("conv");
        // Any negative extractor code, whether source, destination or format, becomes
        // CONV_ERR_EXTRACT, and detail is left as it was.
        if (!work->Valid() || ExtractCdxaToMpeg(input, work->Path() / "mpg.mpg") < 0) {
            result = CONV_ERR_EXTRACT;
            return result;
        }
        source = work->Path() / "mpg.mpg";
    }

    result = CONV_OK;
    // Recorded before parsing, because OpenInputFile reads sizeGiven to choose between the input's
    // size and the given one.
    sizeGiven = size ? 1 : 0;
    const ConvVectorSettings s{overwrite, videoKbps, qscale, sampleRate, audioKbps};
    const std::vector<std::string> argv =
        BuildArgumentVector(s, source.string(), output.string(), size, keepAspect != 0);
    // Starts from an empty set of files, whatever an earlier direct call of the parser left
    // behind.
    ReleaseRun();

    // Measured on the file actually read, which is the extracted MPEG for a video-CD name, so
    // progress is relative to that size.
    const int64_t length = ReadableFileSize(source);
    // An unreadable input fails before the parser runs, and detail is not set.
    if (length < 0) {
        result = CONV_ERR_INPUT;
        return result;
    }
    inputSize_.store(length);

    // The parser reports only through result and detail, which is why result was set to CONV_OK
    // above before it runs.
    ParseCommandLine(argv);
    if (result == CONV_OK) {
        // Outputs are checked before inputs, so a run with neither reports CONV_ERR_OUTPUT.
        if (files_->outputs.empty()) {
            WriteDebugString("Must supply at least one output file\n");
            result = CONV_ERR_OUTPUT;
        } else if (files_->inputs.empty()) {
            WriteDebugString("Must supply an input file!\n");
            result = CONV_ERR_INPUT;
        } else {
            result = RunTranscode();
        }
    }
    // Released on failure as well, so any output file opened during setup is closed before Convert
    // returns.
    ReleaseRun();
    return result;
}

}  // namespace orvane::conversion
