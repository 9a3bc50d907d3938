#pragma once
// A thin ownership layer over FFmpeg 5.1: every library object the engine holds is a unique_ptr
// with the library's own release call, so early returns can't leak or double-free. Also the
// routing of the library's log into the engine's debug output.

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

namespace orvane::conversion::ff {

struct InputContextDeleter {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
// A demuxer context opened with avformat_open_input.
using InputContext = std::unique_ptr<AVFormatContext, InputContextDeleter>;

struct OutputContextDeleter {
    // Closes the file when the muxer writes one and it is still open (a close error at this
    // point can't be reported any more; callers that care close with CloseOutputFile first).
    void operator()(AVFormatContext* c) const;
};
// A muxer context made with avformat_alloc_output_context2.
using OutputContext = std::unique_ptr<AVFormatContext, OutputContextDeleter>;

struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;

struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

struct SwsDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using Scaler = std::unique_ptr<SwsContext, SwsDeleter>;

struct SwrDeleter {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
using Resampler = std::unique_ptr<SwrContext, SwrDeleter>;

struct AudioFifoDeleter {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
using AudioFifo = std::unique_ptr<AVAudioFifo, AudioFifoDeleter>;

// An options dictionary that frees itself; pass Out() where the library wants AVDictionary**.
class Dictionary {
public:
    Dictionary() = default;
    ~Dictionary() { av_dict_free(&d_); }
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;
    int Set(const char* key, const char* value) { return av_dict_set(&d_, key, value, 0); }
    AVDictionary** Out() { return &d_; }
    AVDictionary* Get() const { return d_; }

private:
    AVDictionary* d_ = nullptr;
};

inline Packet MakePacket() { return Packet(av_packet_alloc()); }
inline Frame MakeFrame() { return Frame(av_frame_alloc()); }

// Closes an output context's file now and reports the result; false when the close (the final
// flush) failed. Safe to call on a context whose file was never opened.
bool CloseOutputFile(AVFormatContext* oc);

// The library's message for an AVERROR code.
std::string ErrorText(int averror);

// Sends FFmpeg's log messages to the engine's debug output (see debug_output.h). Idempotent and
// thread-safe; every engine entry calls it.
void RouteLogToDebugOutput();

}  // namespace orvane::conversion::ff
