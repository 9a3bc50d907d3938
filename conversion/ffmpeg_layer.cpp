/*
 * Keeps the engine's debug sink behind a mutex and routes FFmpeg's log into it; it also closes
 * muxer files and turns AVERROR codes into text. WriteDebugString prefers an installed sink and
 * falls back to stderr only when the environment enables it.
 */
#include "conversion/ffmpeg_layer.h"

#include "conversion/debug_output.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace orvane::conversion {

namespace {

std::mutex g_sinkMutex;
std::function<void(std::string_view)> g_sink;

bool DebugToStderr()
{
    // Read once per process, so later changes to the variable have no effect; unset, empty or "0"
    // keeps stderr off.
    static const bool on = [] {
        const char* v = std::getenv("ORVANE_CONV_DEBUG");
        return v && *v && std::string_view(v) != "0";
    }();
    return on;
}

}  // namespace

void WriteDebugString(std::string_view text)
{
    // The lock is held while the sink runs, so a sink that calls WriteDebugString or SetDebugSink
    // deadlocks.
    std::lock_guard lock(g_sinkMutex);
    if (g_sink) {
        g_sink(text);
        return;
    }
    if (DebugToStderr())
        std::fwrite(text.data(), 1, text.size(), stderr);
}

void SetDebugSink(std::function<void(std::string_view)> sink)
{
    std::lock_guard lock(g_sinkMutex);
    g_sink = std::move(sink);
}

namespace ff {

void OutputContextDeleter::operator()(AVFormatContext* c) const
{
    if (!c)
        return;
    CloseOutputFile(c);
    avformat_free_context(c);
}

bool CloseOutputFile(AVFormatContext* oc)
{
    // A context without pb, or a format that writes no file itself, counts as closed successfully.
    if (!oc || !oc->pb || (oc->oformat && (oc->oformat->flags & AVFMT_NOFILE)))
        return true;
    // Read before avio_closep frees pb, so an earlier write error fails the close even when the
    // final flush succeeds.
    const bool hadError = oc->pb->error < 0;
    return avio_closep(&oc->pb) >= 0 && !hadError;
}

std::string ErrorText(int averror)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, buf, sizeof buf);
    return buf;
}

namespace {

void LogCallback(void* avcl, int level, const char* format, va_list args)
{
    if (level > av_log_get_level())
        return;
    // A local buffer per call: the callback may run on codec threads at the same time.
    char line[1024];
    int printPrefix = 1;
    // printPrefix starts at 1 on each call, so every line keeps its context prefix; longer lines
    // are cut to fit the buffer.
    av_log_format_line2(avcl, level, format, args, line, sizeof line, &printPrefix);
    WriteDebugString(line);
}

}  // namespace

void RouteLogToDebugOutput()
{
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_WARNING);
        av_log_set_callback(LogCallback);
    });
}

}  // namespace ff
}  // namespace orvane::conversion
