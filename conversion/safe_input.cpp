#include "conversion/safe_input.h"

#include <system_error>

namespace orvane::conversion {

const char kDemuxerAllowList[] =
    "mpeg,mpegts,mpegvideo,mp3,rm,asf,avi,wav,swf,au,mov,mpjpeg,dv,4xm,flv,psxstr,roq,ipmovie,"
    "wc3movie,yuv4mpegpipe,nut,h263,h264,m4v,ac3";

std::string InputUrl(const std::filesystem::path& path)
{
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(path, ec);
    if (ec)
        abs = path;
    return "file:" + abs.string();
}

int OpenInputSafely(const std::filesystem::path& path, ff::InputContext& out,
                    const AVInputFormat* forced)
{
    ff::RouteLogToDebugOutput();
    out.reset();
    // Only regular files: a FIFO without a writer would block the opening for good, and a
    // device such as /dev/zero never ends.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return ec ? AVERROR(ENOENT) : AVERROR(EACCES);
    AVFormatContext* ic = avformat_alloc_context();
    if (!ic)
        return AVERROR(ENOMEM);
    ff::Dictionary opts;
    opts.Set("protocol_whitelist", "file");
    opts.Set("format_whitelist", kDemuxerAllowList);
    const std::string url = InputUrl(path);
    // On failure avformat_open_input frees the context itself.
    const int err = avformat_open_input(&ic, url.c_str(), forced, opts.Out());
    if (err < 0)
        return err;
    out.reset(ic);
    return 0;
}

}  // namespace orvane::conversion
