// Runs the conversion engine from the shell.
//
//   conv-cli convert SRC OUT [--video-kbps K | --qscale Q] [--size WxH] [--keep-aspect]
//                            [--audio-kbps K] [--rate HZ] [--cancel-after PERCENT]
//
// Prints "result=R detail=D (text)" and exits 0 when the run succeeded, 1 when it failed and 2 on
// a usage error. --cancel-after cancels the run once that share of the input has been read.

#include "conversion/conv_core.h"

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
                 "                [--keep-aspect] [--audio-kbps K] [--rate HZ] [--cancel-after PERCENT]\n");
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
    core.SetVideoCodec(AV_CODEC_ID_MPEG4);
    const int result = core.Convert(argv[2], argv[3], size, keepAspect ? 1 : 0);
    std::printf("result=%d detail=%d (%s)\n", result, core.detail, GetConvErrorText(core.detail).c_str());
    return result == CONV_OK ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "convert") == 0)
        return Convert(argc, argv);
    return Usage();
}
