// Runs the conversion engine from the shell.
//
//   conv-cli convert SRC OUT [--video-kbps K | --qscale Q] [--size WxH] [--keep-aspect]
//                            [--audio-kbps K] [--rate HZ] [--cancel-after PERCENT]
//
// Prints "result=R detail=D (text)" and exits 0 when the run succeeded, 1 when it failed and 2 on
// a usage error. --cancel-after cancels the run once that share of the input has been read.
//
//   conv-cli convert --preset KIND,QUALITY,VBR,SIZE SRC OUT
//
// Converts with a converter's preset: KIND audio, video or picture; QUALITY the preset index (0 to
// 2); VBR 1 for fixed quality, 0 for constant bit rate (video only); SIZE the frame size index (0
// to 2; another number keeps the input's size; video only). The converter's messages go to stderr
// (a box that names a file under a second text as "text N WHY PATH"); prints "converted" or
// "failed" and exits 0 or 1. The conversion dialog's whole run is conv-run's.
//
//   conv-cli check FILE
//
// Classifies FILE as the compilation list does and prints "KIND STATUS DETAIL": KIND one of audio,
// video, picture, other; STATUS the MediaStatus and DETAIL the detail code, as numbers.

#include "conversion/conv_core.h"
#include "conversion/converter_media.h"
#include "conversion/converter_notifier.h"
#include "conversion/picture_converter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

using namespace orvane::conversion;

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: conv-cli convert SRC OUT [--video-kbps K | --qscale Q] [--size WxH]\n"
                 "                [--keep-aspect] [--audio-kbps K] [--rate HZ] [--cancel-after PERCENT]\n"
                 "       conv-cli convert --preset KIND,QUALITY,VBR,SIZE SRC OUT\n"
                 "       conv-cli check FILE\n");
    return 2;
}

bool ParseInt(const char* s, int& out)
{
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (!*s || *end || v < -1000000000L || v > 1000000000L)
        return false;
    out = int(v);
    return true;
}

int Convert(int argc, char** argv)
{
    if (argc < 4)
        return Usage();
    CConvCore& core = g_convCore;
    core.overwrite = 1;
    std::optional<std::string> size;
    bool keepAspect = false;
    std::optional<float> cancelAt;
    for (int i = 4; i < argc; ++i) {
        const std::string opt = argv[i];
        auto needInt = [&](int& target) {
            return i + 1 < argc && ParseInt(argv[++i], target);
        };
        if (opt == "--video-kbps") {
            if (!needInt(core.videoKbps))
                return Usage();
        } else if (opt == "--qscale") {
            if (!needInt(core.qscale))
                return Usage();
        } else if (opt == "--audio-kbps") {
            if (!needInt(core.audioKbps))
                return Usage();
        } else if (opt == "--rate") {
            if (!needInt(core.sampleRate))
                return Usage();
        } else if (opt == "--size" && i + 1 < argc) {
            size = argv[++i];
        } else if (opt == "--keep-aspect") {
            keepAspect = true;
        } else if (opt == "--cancel-after" && i + 1 < argc) {
            int p = 0;
            if (!ParseInt(argv[++i], p))
                return Usage();
            cancelAt = float(p);
        } else {
            return Usage();
        }
    }
    if (core.videoKbps && core.qscale)
        return Usage();
    if (cancelAt)
        core.packetHook = [limit = *cancelAt](CConvCore& c) {
            if (c.GetProgress() >= limit)
                c.Cancel();
        };
    core.SetVideoCodec(kMpeg4VideoCodecId);
    const int result = core.Convert(argv[2], argv[3], size, keepAspect ? 1 : 0);
    std::printf("result=%d detail=%d (%s)\n", result, core.detail, GetConvErrorText(core.detail).c_str());
    return result == CONV_OK ? 0 : 1;
}

// The converters' messages, printed.
struct PrintingNotifier : ConverterNotifier {
    void ConversionStarted(CConvCore&) override {}
    void ConversionEnded(int result) override { std::fprintf(stderr, "run result=%d\n", result); }
    void ShowText(int number) override { std::fprintf(stderr, "text %d\n", number); }
    void ShowPathText(int number, const std::filesystem::path& path, int why) override
    {
        std::fprintf(stderr, "text %d %d %s\n", number, why, path.c_str());
    }
    void ShowMessage(std::string_view text) override
    {
        std::fprintf(stderr, "message: %.*s\n", int(text.size()), text.data());
    }
};

int ConvertWithPreset(int argc, char** argv)
{
    if (argc != 6)
        return Usage();
    const std::string preset = argv[3];
    const size_t c1 = preset.find(','), c2 = preset.find(',', c1 + 1), c3 = preset.find(',', c2 + 1);
    if (c1 == std::string::npos || c2 == std::string::npos || c3 == std::string::npos)
        return Usage();
    const std::string kind = preset.substr(0, c1);
    int quality = 0, vbr = 0, size = 0;
    if (!ParseInt(preset.substr(c1 + 1, c2 - c1 - 1).c_str(), quality) ||
        !ParseInt(preset.substr(c2 + 1, c3 - c2 - 1).c_str(), vbr) ||
        !ParseInt(preset.substr(c3 + 1).c_str(), size) || (vbr != 0 && vbr != 1))
        return Usage();
    PrintingNotifier notifier;
    bool ok = false;
    if (kind == "audio") {
        CAudioConverter converter;
        converter.notifier = &notifier;
        ok = converter.Convert(quality, argv[4], argv[5]);
    } else if (kind == "video") {
        CVideoConverter converter;
        converter.notifier = &notifier;
        ok = vbr ? converter.Convert(-1, quality, size, argv[4], argv[5], kMpeg4VideoCodecId)
                 : converter.Convert(quality, -1, size, argv[4], argv[5], kMpeg4VideoCodecId);
    } else if (kind == "picture") {
        CPictureConverter converter;
        converter.notifier = &notifier;
        ok = converter.Convert(argv[4], argv[5]);
    } else {
        return Usage();
    }
    std::printf("%s\n", ok ? "converted" : "failed");
    return ok ? 0 : 1;
}

int Check(int argc, char** argv)
{
    if (argc != 3)
        return Usage();
    static constexpr const char* kKinds[] = {"other", "audio", "video", "picture"};
    const MediaClass c = ClassifyFile(argv[2]);
    std::printf("%s %d %d\n", kKinds[c.kind], int(c.status), int(c.detail));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "convert") == 0 && std::strcmp(argv[2], "--preset") == 0)
        return ConvertWithPreset(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "check") == 0)
        return Check(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "convert") == 0)
        return Convert(argc, argv);
    return Usage();
}
