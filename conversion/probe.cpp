#include "conversion/probe.h"

#include "conversion/codec_set.h"
#include "conversion/conv_core.h"
#include "conversion/media_stream.h"
#include "conversion/safe_input.h"

#include <algorithm>
#include <initializer_list>
#include <limits>

namespace fs = std::filesystem;

namespace orvane::conversion {

namespace {

bool Cancelled(const std::atomic<int32_t>* cancel) { return cancel && cancel->load() != 0; }

int LastStream(const AVFormatContext* ic, AVMediaType type)
{
    int last = -1;
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        if (CountsAs(ic->streams[i], type))
            last = static_cast<int>(i);
    return last;
}

// The stream's duration in microseconds, else the container's; -1 when neither is known.
int64_t DurationUs(const AVFormatContext* ic, const AVStream* st)
{
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        return av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q);
    if (ic->duration != AV_NOPTS_VALUE && ic->duration > 0)
        return ic->duration;
    return -1;
}

int OpenAndReadParameters(const fs::path& path, ff::InputContext& ic)
{
    // Only regular files: opening a FIFO would wait for a writer forever, and a device could be
    // read without end.
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) || OpenInputSafely(path, ic) < 0)
        return -1;
    const int err = avformat_find_stream_info(ic.get(), nullptr);
    if (err < 0) {
        ic.reset();
        return err;
    }
    return 0;
}

int64_t FileSize(AVFormatContext* ic, const fs::path& path)
{
    int64_t size = ic->pb ? avio_size(ic->pb) : -1;
    if (size <= 0) {
        std::error_code ec;
        const auto s = fs::file_size(path, ec);
        size = ec ? -1 : static_cast<int64_t>(s);
    }
    return size;
}

// kbit/s of a file lasting `durationUs` whose whole holds `scale` times the `bytes` counted.
float Rate(int64_t bytes, double scale, int64_t durationUs)
{
    if (bytes <= 0)
        return 0.0f;
    if (durationUs <= 0)
        return std::numeric_limits<float>::infinity();  // data with no time to spread it over
    const double seconds = static_cast<double>(durationUs) / 1e6;
    return static_cast<float>(scale / seconds * static_cast<double>(bytes) * 8.0 * 0.001);
}

// The measurement on an input whose stream parameters have been read. Packets that reading the
// parameters buffered are handed out again by av_read_frame, so the count starts at the file's
// beginning whatever the parameter reading consumed.
int Measure(AVFormatContext* ic, const fs::path& path, float& audioKbps, float& videoKbps,
            int32_t& detail, const std::atomic<int32_t>* cancel)
{
    audioKbps = 0.0f;
    videoKbps = 0.0f;
    const int a = LastStream(ic, AVMEDIA_TYPE_AUDIO);
    const int v = LastStream(ic, AVMEDIA_TYPE_VIDEO);
    int videoIndex = -1, audioIndex = -1;
    ff::CodecContext audioDecoder, videoDecoder;
    int result = 0;

    if (a >= 0 && OpenDecoder(ic, a, videoIndex, audioIndex, audioDecoder) != 0) {
        detail = CONVERR_UNKNOWN_AUDIO_CODEC;
        result = -2;
    } else if (v >= 0 && OpenDecoder(ic, v, videoIndex, audioIndex, videoDecoder) != 0) {
        detail = CONVERR_UNKNOWN_VIDEO_CODEC;
        result = -2;
    } else if (a >= 0 || v >= 0) {
        int64_t audioBytes = 0, videoBytes = 0;
        // A second bound on the demuxer's own reading, for files whose packets carry no
        // positions or positions that never grow: reading the parameters may already have gone
        // past the window, but never more than one more window is read here.
        const int64_t readLimit =
            std::max<int64_t>(ic->pb ? avio_tell(ic->pb) : 0, kMeasureWindow) + kMeasureWindow;
        ff::Packet pkt = ff::MakePacket();
        while (pkt && !Cancelled(cancel) && av_read_frame(ic, pkt.get()) >= 0) {
            if (pkt->stream_index == v)
                videoBytes += pkt->size;
            else if (pkt->stream_index == a)
                audioBytes += pkt->size;
            // The file position after this packet. The demuxer's own read position can be far
            // ahead (parameter reading buffers packets), so it is taken from the packet.
            const int64_t end = pkt->pos >= 0 ? pkt->pos + pkt->size : avio_tell(ic->pb);
            av_packet_unref(pkt.get());
            if (end > kMeasureWindow || (ic->pb && avio_tell(ic->pb) > readLimit))
                break;
        }
        const int64_t fileSize = FileSize(ic, path);
        const int64_t window = std::min(fileSize, kMeasureWindow);
        if (window > 0) {
            // The counted bytes stand for the first `window` bytes; scale them to the whole file.
            const double scale = static_cast<double>(fileSize) / static_cast<double>(window);
            const int64_t duration = DurationUs(ic, ic->streams[v >= 0 ? v : a]);
            videoKbps = Rate(videoBytes, scale, duration);
            audioKbps = Rate(audioBytes, scale, duration);
        }
    }
    if (Cancelled(cancel))
        return CONV_CANCELLED;
    return result;
}

}  // namespace

bool IsAcceptedAudioCodec(int32_t codecId)
{
    for (AVCodecID id : {AV_CODEC_ID_NONE, AV_CODEC_ID_MP2, AV_CODEC_ID_MP3, AV_CODEC_ID_WMAV1, AV_CODEC_ID_WMAV2,
                         AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_PCM_S16BE, AV_CODEC_ID_PCM_U16LE, AV_CODEC_ID_PCM_U16BE,
                         AV_CODEC_ID_PCM_S8, AV_CODEC_ID_PCM_U8, AV_CODEC_ID_PCM_MULAW, AV_CODEC_ID_PCM_ALAW,
                         AV_CODEC_ID_ADPCM_IMA_WAV})
        if (codecId == id)
            return true;
    return false;
}

bool IsAcceptedVideoCodec(int32_t codecId)
{
    for (AVCodecID id : {AV_CODEC_ID_NONE, AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MPEG4, AV_CODEC_ID_MSMPEG4V1,
                         AV_CODEC_ID_MSMPEG4V2, AV_CODEC_ID_MSMPEG4V3})
        if (codecId == id)
            return true;
    return false;
}

int OpenDecoder(AVFormatContext* input, int streamIndex, int& videoIndex, int& audioIndex,
                ff::CodecContext& decoder)
{
    decoder.reset();
    if (!input || streamIndex < 0 || static_cast<unsigned>(streamIndex) >= input->nb_streams)
        return -1;
    const AVStream* st = input->streams[streamIndex];
    const AVCodec* codec = FindDecoder(st->codecpar->codec_id);
    if (!codec)
        return -1;
    ff::CodecContext ctx(avcodec_alloc_context3(codec));
    if (!ctx || GuardCodecContext(ctx.get(), CodecRole::Decoder) < 0 ||
        avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0)
        return -1;
    ctx->thread_count = 1;  // opened only to prove it can be; no threads wanted
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return -1;
    if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
        videoIndex = streamIndex;
    else if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
        audioIndex = streamIndex;
    decoder = std::move(ctx);
    return 0;
}

namespace {

// The probe; `detail` receives what the measurement found wrong with the decoders, if anything.
int Probe(const fs::path& path, MediaProbeInfo& info, int32_t& detail, const std::atomic<int32_t>* cancel)
{
    info = MediaProbeInfo{};
    ff::InputContext ic;
    if (const int err = OpenAndReadParameters(path, ic); err != 0)
        return err;

    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream* st = ic->streams[i];
        const AVCodecParameters* par = st->codecpar;
        if (CountsAs(st, AVMEDIA_TYPE_AUDIO)) {
            info.audioCodecId = par->codec_id;
        } else if (CountsAs(st, AVMEDIA_TYPE_VIDEO)) {
            info.videoCodecId = par->codec_id;
            info.width = par->width;
            info.height = par->height;
            info.frameRate = st->r_frame_rate.den ? static_cast<float>(av_q2d(st->r_frame_rate)) : 0.0f;
        } else {
            continue;
        }
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
            const int64_t seconds = av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q) / 1000000;
            info.durationSec = std::max<int32_t>(info.durationSec,
                                                 static_cast<int32_t>(std::min<int64_t>(seconds, INT32_MAX)));
        }
    }

    // The measurement's result doesn't concern the probe: a decoder that won't open simply
    // leaves the rates at 0 (and says so in `detail`).
    Measure(ic.get(), path, info.audioKbps, info.videoKbps, detail, cancel);
    return 0;
}

}  // namespace

int ProbeInput(const fs::path& path, MediaProbeInfo& info, const std::atomic<int32_t>* cancel)
{
    int32_t detail = CONVERR_NONE;
    return Probe(path, info, detail, cancel);
}

int MeasureBitrates(const fs::path& path, float& audioKbps, float& videoKbps, int32_t& detail,
                    const std::atomic<int32_t>* cancel)
{
    audioKbps = 0.0f;
    videoKbps = 0.0f;
    ff::InputContext ic;
    const int err = OpenAndReadParameters(path, ic);
    if (err == -1)
        return -1;
    if (err < 0)
        return Cancelled(cancel) ? CONV_CANCELLED : 0;
    return Measure(ic.get(), path, audioKbps, videoKbps, detail, cancel);
}

MediaStatus CheckInput(const fs::path& path, MediaProbeInfo& info, int32_t& detail,
                       const std::atomic<int32_t>* cancel)
{
    // A file that can't be read probes as all 0. A decoder that won't open leaves its detail
    // code, which the tests below overwrite when they decide anything.
    detail = CONVERR_NONE;
    Probe(path, info, detail, cancel);

    if (info.audioCodecId == 0 && info.videoCodecId == 0)
        return MEDIA_UNUSABLE;

    bool advised = false;
    if (info.videoCodecId == 0) {
        if (info.audioCodecId == AV_CODEC_ID_MP3)
            return MEDIA_PLAYABLE;
        detail = CONVERR_UNKNOWN_AUDIO_CODEC;
        advised = true;
    }
    if (!IsAcceptedAudioCodec(info.audioCodecId)) {
        detail = CONVERR_UNKNOWN_AUDIO_CODEC;
        return MEDIA_NEEDS_CONVERSION;
    }
    if (info.width > kMaxWidth || info.height > kMaxHeight) {
        detail = CONVERR_SIZE_TOO_LARGE;
        return MEDIA_NEEDS_CONVERSION;
    }
    if (info.width % 16 != 0) {
        detail = CONVERR_SIZE_NOT_MULTIPLE_OF_16;
        return MEDIA_NEEDS_CONVERSION;
    }
    if (info.height % 16 != 0) {
        detail = CONVERR_SIZE_NOT_MULTIPLE_OF_16;
        advised = true;
    }
    if (info.videoCodecId == 0) {
        if (info.width != 0 || info.height != 0) {
            detail = CONVERR_UNKNOWN_VIDEO_CODEC;
            return MEDIA_UNUSABLE;
        }
    } else if (!IsAcceptedVideoCodec(info.videoCodecId)) {
        detail = CONVERR_UNKNOWN_VIDEO_CODEC;
        return MEDIA_NEEDS_CONVERSION;
    }
    if (info.videoKbps > kTooHighKbps) {
        detail = CONVERR_BITRATE_TOO_HIGH;
        return MEDIA_NEEDS_CONVERSION;
    }
    if (info.videoKbps > kMarginalKbps) {
        detail = CONVERR_BITRATE_TOO_HIGH;
        return MEDIA_MARGINAL;
    }
    return advised ? MEDIA_MARGINAL : MEDIA_PLAYABLE;
}

}  // namespace orvane::conversion
