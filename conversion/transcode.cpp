// The transcoding loop: maps output streams to input streams, decodes, converts (resampling,
// picture conversion and scaling, frame-rate synchronisation), encodes and writes.

#include "conversion/codec_set.h"
#include "conversion/conv_core.h"
#include "conversion/conv_internal.h"
#include "conversion/debug_output.h"
#include "conversion/media_stream.h"
#include "conversion/video_sync.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include <deque>

namespace orvane::conversion {

namespace {

// One entry per stream of every input, in input order. discard starts true and is cleared only
// when an output stream takes the stream, which is how Map tells taken streams apart and then has
// the demuxer drop the rest.
struct InStream {
    int file = 0;
    AVStream* st = nullptr;
    bool discard = true;
    bool decodingNeeded = false;
    bool downmixToOutput = false;  // AC-3: the decoder itself mixes down to the output's channels
    int downmixChannels = 0;
    ff::CodecContext dec;
};

// The state of one output stream: the setup it writes through, the index into ins_ of its source,
// the counters that give its running time, and the scaler, resampler and FIFO, which are built on
// first use and reused while the input's format stays the same.
struct OutStream {
    int file = 0;
    OutputStreamSetup* setup = nullptr;
    int source = -1;
    bool encodingNeeded = false;
    int64_t frameCount = 0;      // pictures written (video)
    int64_t samplesEncoded = 0;  // samples handed to the encoder (audio)
    double copiedTime = 0.0;     // seconds written (stream copy)
    int64_t packetsWritten = 0;  // packets handed to the muxer
    SyncPoint sync;
    double syncIptsOffset = 0.0;
    // Video.
    ff::Scaler sws;
    // The size and format the scaler was built for; swsFmt starts at -1 so that no real format
    // matches before the first build.
    int swsW = 0, swsH = 0, swsFmt = -1;
    ff::Frame picture;
    // Audio.
    ff::Resampler swr;
    AVChannelLayout swrLayout{};
    int swrRate = 0, swrFmt = -1;
    ff::AudioFifo fifo;
    ff::Frame audioFrame;
    // Holds the resampled samples before they enter the FIFO; convCapacity is its size in samples
    // per channel, and it grows but never shrinks.
    uint8_t** convBuf = nullptr;
    int convCapacity = 0;

    OutStream() = default;
    OutStream(const OutStream&) = delete;
    OutStream& operator=(const OutStream&) = delete;
    // The sample buffer is an array of pointers whose first entry owns the single block of
    // samples, so that block is freed through convBuf[0] before the array itself.
    ~OutStream()
    {
        if (convBuf)
            av_freep(&convBuf[0]);
        av_freep(&convBuf);
        av_channel_layout_uninit(&swrLayout);
    }

    AVCodecContext* enc() const { return setup->enc.get(); }
    AVMediaType kind() const { return setup->kind; }

    // The stream's running output time in seconds.
    double OutTime() const
    {
        // For a copy this is the largest input pts seen. For video it is frames times the time
        // base, so 250 frames at 1/25 gives 10.0 s; for audio it is samples over the rate, so
        // 441000 samples at 44100 Hz gives 10.0 s.
        if (setup->copy)
            return copiedTime;
        const AVCodecContext* c = enc();
        if (kind() == AVMEDIA_TYPE_VIDEO)
            return double(frameCount) * av_q2d(c->time_base);
        return c->sample_rate > 0 ? double(samplesEncoded) / c->sample_rate : 0.0;
    }
};

// Runs one transcode over the inputs and outputs handed in. Run calls Map, OpenEncoders and
// OpenDecoders in that order, then pulls packets through Decode, HandleFrame and the encode
// functions into WritePacket. Every step returns false on failure.
class Transcoder {
public:
    Transcoder(CConvCore& core, std::vector<AVFormatContext*> inputs,
               std::vector<std::pair<AVFormatContext*, std::vector<OutputStreamSetup>*>> outputs,
               std::function<void(int64_t)> onRead)
        : core_(core), inputs_(std::move(inputs)), outputs_(std::move(outputs)), onRead_(std::move(onRead))
    {
    }

    int Run();

private:
    // Only the first failure is kept, so errors that follow from it can't replace the code that
    // explains the run. It always returns false, so callers can return it directly.
    bool Fail(int res, int det)
    {
        if (result_ == CONV_OK) {
            result_ = res;
            core_.detail = det;
        }
        return false;
    }
    bool Failed() const { return result_ != CONV_OK; }

    bool Map();
    bool OpenEncoders();
    bool OpenDecoders();
    bool Decode(InStream& in, int inIndex, const AVPacket* pkt);
    bool HandleFrame(int inIndex, AVFrame* frame);
    bool EncodeAudioFrame(OutStream& os, const AVFrame* frame);
    bool EncodeVideoFrame(OutStream& os, AVFrame* frame, const OutStream* audioRef);
    bool SendAudioFromFifo(OutStream& os, bool final);
    bool SendFrame(OutStream& os, const AVFrame* frame);
    bool WritePacket(OutStream& os, AVPacket* pkt, AVRational from);
    bool CopyPacket(OutStream& os, const InStream& in, const AVPacket* pkt);
    bool DrainDecoders(int file);
    bool Finish();
    bool EveryOutputGotAFrame();

    CConvCore& core_;
    std::vector<AVFormatContext*> inputs_;
    std::vector<std::pair<AVFormatContext*, std::vector<OutputStreamSetup>*>> outputs_;
    std::function<void(int64_t)> onRead_;
    std::vector<InStream> ins_;
    // firstStream_[f] is the index in ins_ of input f's stream 0, so stream s of input f is
    // ins_[firstStream_[f] + s].
    std::vector<int> firstStream_;
    std::vector<int> streamCount_;  // streams each input had when the table was built
    std::vector<bool> eof_;
    std::deque<OutStream> outs_;  // not movable: holds library objects by address
    // Reused for every read, encode and decode; each is unreferenced once its contents are
    // handled, so none is reallocated inside the loop.
    ff::Packet pkt_ = ff::MakePacket();
    ff::Packet encPkt_ = ff::MakePacket();
    ff::Frame frame_ = ff::MakeFrame();
    int result_ = CONV_OK;
};

bool Transcoder::Map()
{
    // Builds the flat stream table: inputs with 2 and 3 streams give firstStream_ {0, 2} and
    // streamCount_ {2, 3}.
    for (size_t f = 0; f < inputs_.size(); ++f) {
        firstStream_.push_back(int(ins_.size()));
        streamCount_.push_back(int(inputs_[f]->nb_streams));
        for (unsigned s = 0; s < inputs_[f]->nb_streams; ++s) {
            InStream in;
            in.file = int(f);
            in.st = inputs_[f]->streams[s];
            ins_.push_back(std::move(in));
        }
    }
    eof_.assign(inputs_.size(), false);
    for (size_t f = 0; f < outputs_.size(); ++f)
        for (OutputStreamSetup& setup : *outputs_[f].second) {
            OutStream& os = outs_.emplace_back();
            os.file = int(f);
            os.setup = &setup;
        }

    // Each output stream takes the last input stream of its kind no other output stream has
    // taken yet, else the last of its kind at all. Only media streams are taken: never cover
    // art, other kinds of stream, or a stream without its rate and channels or picture size.
    for (OutStream& os : outs_) {
        // fallback ends at the last stream of the kind, pick at the last one still untaken. Two
        // audio outputs over audio streams 1 and 3 take 3, then 1; a third would share 3.
        int pick = -1, fallback = -1;
        for (int i = 0; i < int(ins_.size()); ++i) {
            if (!CountsAs(ins_[size_t(i)].st, os.kind()))
                continue;
            fallback = i;
            if (ins_[size_t(i)].discard)
                pick = i;
        }
        if (pick < 0)
            pick = fallback;
        if (pick < 0) {
            DebugTrace("No input stream for an output stream\n");
            return Fail(CONV_ERR_TRANSCODE, CONVERR_NO_STREAMS);
        }
        os.source = pick;
        InStream& in = ins_[size_t(pick)];
        in.discard = false;
        // A stream copy takes the input's parameters and time base unchanged and needs neither a
        // decoder nor an encoder.
        if (os.setup->copy) {
            AVCodecParameters* par = os.setup->stream->codecpar;
            if (avcodec_parameters_copy(par, in.st->codecpar) < 0)
                return Fail(CONV_ERR_TRANSCODE, CONVERR_OUT_OF_MEMORY);
            par->codec_tag = 0;  // the muxer picks its own tag for the codec
            os.setup->stream->time_base = in.st->time_base;
            continue;
        }
        in.decodingNeeded = true;
        os.encodingNeeded = true;
        // An AC-3 input whose channel count differs from the encoder's is mixed down by its
        // decoder: 6 input channels into a 2-channel encoder set the decoder's downmix to the
        // default 2-channel layout.
        if (os.kind() == AVMEDIA_TYPE_AUDIO && in.st->codecpar->codec_id == AV_CODEC_ID_AC3 &&
            in.st->codecpar->ch_layout.nb_channels != os.enc()->ch_layout.nb_channels) {
            in.downmixToOutput = true;
            in.downmixChannels = os.enc()->ch_layout.nb_channels;
        }
    }
    // Streams no output takes aren't even handed out by the demuxer.
    for (InStream& in : ins_)
        if (in.discard)
            in.st->discard = AVDISCARD_ALL;
    return true;
}

bool Transcoder::OpenEncoders()
{
    for (OutStream& os : outs_) {
        if (!os.encodingNeeded)
            continue;
        OutputStreamSetup& setup = *os.setup;
        AVCodecContext* c = setup.enc.get();
        // Only streams Map marked for encoding are opened, and their codec contexts come
        // ready-made in the setup.
        if (!setup.encoder || !c || GuardCodecContext(c, CodecRole::Encoder) < 0)
            return Fail(CONV_ERR_TRANSCODE, CONVERR_CODEC_UNAVAILABLE);
        // One encoder thread: the MPEG-4 encoder can only split pictures into slices, which
        // would add resync markers to the stream for the player to cope with; at the sizes the
        // player takes, decoding costs far more than encoding anyway.
        c->thread_count = 1;
        const int err = avcodec_open2(c, setup.encoder, nullptr);
        if (err < 0) {
            DebugTrace("Cannot open encoder %s: %s\n", setup.encoder->name, ff::ErrorText(err));
            return Fail(CONV_ERR_TRANSCODE, CONVERR_CODEC_UNAVAILABLE);
        }
        // The muxer's stream takes its codec parameters and time base from the opened encoder, so
        // this must follow avcodec_open2 and come before Run writes the header.
        if (avcodec_parameters_from_context(setup.stream->codecpar, c) < 0)
            return Fail(CONV_ERR_TRANSCODE, CONVERR_OUT_OF_MEMORY);
        setup.stream->time_base = c->time_base;
        if (setup.kind == AVMEDIA_TYPE_VIDEO) {
            setup.stream->avg_frame_rate = c->framerate;
            setup.stream->sample_aspect_ratio = c->sample_aspect_ratio;
            // MPEG-4 in an AVI file is tagged DIVX; every other combination keeps the muxer's own
            // tag.
            if (c->codec_id == AV_CODEC_ID_MPEG4 &&
                std::string_view(outputs_[size_t(os.file)].first->oformat->name) == "avi")
                setup.stream->codecpar->codec_tag = MKTAG('D', 'I', 'V', 'X');
            // A reusable destination picture at the encoder's size and format, for frames that
            // must be scaled or converted.
            os.picture = ff::MakeFrame();
            os.picture->format = c->pix_fmt;
            os.picture->width = c->width;
            os.picture->height = c->height;
            if (av_frame_get_buffer(os.picture.get(), 0) < 0)
                return Fail(CONV_ERR_TRANSCODE, CONVERR_OUT_OF_MEMORY);
        } else {
            // The FIFO starts with room for two frames, at least 2304 samples per channel when the
            // encoder's frame size is under 1152. av_audio_fifo_write enlarges it when needed.
            os.fifo.reset(av_audio_fifo_alloc(c->sample_fmt, c->ch_layout.nb_channels,
                                              std::max(c->frame_size, 1152) * 2));
            os.audioFrame = ff::MakeFrame();
            if (!os.fifo || !os.audioFrame)
                return Fail(CONV_ERR_TRANSCODE, CONVERR_OUT_OF_MEMORY);
        }
    }
    return true;
}

bool Transcoder::OpenDecoders()
{
    for (InStream& in : ins_) {
        if (!in.decodingNeeded)
            continue;
        const bool video = in.st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        const int unknown = video ? CONVERR_UNKNOWN_VIDEO_CODEC : CONVERR_UNKNOWN_AUDIO_CODEC;
        // Only streams that feed an encoder are decoded. A missing codec, or a decoder that won't
        // open, is reported as an unknown audio or video codec according to the stream's kind.
        const AVCodec* codec = FindDecoder(in.st->codecpar->codec_id);
        if (!codec)
            return Fail(CONV_ERR_TRANSCODE, unknown);
        in.dec.reset(avcodec_alloc_context3(codec));
        AVCodecContext* d = in.dec.get();
        if (!d || avcodec_parameters_to_context(d, in.st->codecpar) < 0 ||
            GuardCodecContext(d, CodecRole::Decoder) < 0)
            return Fail(CONV_ERR_TRANSCODE, unknown);
        // Frame timestamps then come back in the stream's own time base, which HandleFrame
        // converts with in.st->time_base.
        d->pkt_timebase = in.st->time_base;
        d->debug = core_.options->debugFlags;
        // Frame threads give the same pictures in the same order, only sooner.
        d->thread_count = 0;
        d->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        ff::Dictionary opts;
        // The downmix option is set only when the layout can be described. Without it the decoder
        // keeps its own channels, and the resampler maps them to the encoder's layout.
        if (in.downmixToOutput) {
            AVChannelLayout layout{};
            av_channel_layout_default(&layout, in.downmixChannels);
            char desc[64] = {};
            if (av_channel_layout_describe(&layout, desc, sizeof desc) > 0)
                opts.Set("downmix", desc);
            av_channel_layout_uninit(&layout);
        }
        const int err = avcodec_open2(d, codec, opts.Out());
        if (err < 0) {
            DebugTrace("Cannot open decoder %s: %s\n", codec->name, ff::ErrorText(err));
            return Fail(CONV_ERR_TRANSCODE, unknown);
        }
    }
    return true;
}

bool Transcoder::WritePacket(OutStream& os, AVPacket* pkt, AVRational from)
{
    AVStream* st = os.setup->stream;
    // Timestamps move from the encoder's or input stream's time base into the muxer stream's,
    // which can differ from the one set before the header was written.
    av_packet_rescale_ts(pkt, from, st->time_base);
    pkt->stream_index = st->index;
    const int err = av_interleaved_write_frame(outputs_[size_t(os.file)].first, pkt);
    if (err < 0) {
        DebugTrace("Cannot write a packet: %s\n", ff::ErrorText(err));
        return Fail(CONV_ERR_TRANSCODE, CONVERR_CREATE_OUTPUT);
    }
    // packetsWritten is what EveryOutputGotAFrame checks.
    ++os.packetsWritten;
    return true;
}

bool Transcoder::SendFrame(OutStream& os, const AVFrame* frame)
{
    AVCodecContext* c = os.enc();
    // A null frame flushes the encoder, and AVERROR_EOF from an encoder already flushed is let
    // through. Every packet that is ready is then written at once.
    int err = avcodec_send_frame(c, frame);
    if (err < 0 && err != AVERROR_EOF) {
        DebugTrace("Cannot encode: %s\n", ff::ErrorText(err));
        return Fail(CONV_ERR_TRANSCODE, CONVERR_CODEC_UNAVAILABLE);
    }
    while ((err = avcodec_receive_packet(c, encPkt_.get())) >= 0) {
        const bool ok = WritePacket(os, encPkt_.get(), c->time_base);
        av_packet_unref(encPkt_.get());
        if (!ok)
            return false;
    }
    // EAGAIN means the encoder wants more input and EOF that it is drained; any other code ends
    // the run.
    if (err != AVERROR(EAGAIN) && err != AVERROR_EOF) {
        DebugTrace("Cannot encode: %s\n", ff::ErrorText(err));
        return Fail(CONV_ERR_TRANSCODE, CONVERR_CODEC_UNAVAILABLE);
    }
    return true;
}

bool Transcoder::SendAudioFromFifo(OutStream& os, bool final)
{
    AVCodecContext* c = os.enc();
    // Encoders without a fixed frame size get whatever the FIFO holds as one frame. Others get
    // exactly frame_size samples, such as 1152 for MP2, and the rest waits for the next call.
    const bool variable = c->frame_size <= 0 || (c->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    const int frameSize = variable ? std::max(1, av_audio_fifo_size(os.fifo.get())) : c->frame_size;
    // With final set, a remainder shorter than a frame is still sent, padded with silence below.
    while (av_audio_fifo_size(os.fifo.get()) >= frameSize ||
           (final && av_audio_fifo_size(os.fifo.get()) > 0)) {
        AVFrame* f = os.audioFrame.get();
        // The buffer is reallocated only when the sample count changes. Otherwise it is made
        // writable, which copies it only while the encoder still references it.
        if (f->nb_samples != frameSize || !f->buf[0]) {
            av_frame_unref(f);
            f->format = c->sample_fmt;
            f->nb_samples = frameSize;
            f->sample_rate = c->sample_rate;
            if (av_channel_layout_copy(&f->ch_layout, &c->ch_layout) < 0 || av_frame_get_buffer(f, 0) < 0)
                return Fail(CONV_ERR_TRANSCODE, CONVERR_OUT_OF_MEMORY);
        } else if (av_frame_make_writable(f) < 0) {
            return Fail(CONV_ERR_TRANSCODE, CONVERR_OUT_OF_MEMORY);
        }
        const int got = av_audio_fifo_read(os.fifo.get(), reinterpret_cast<void**>(f->data), frameSize);
        if (got < frameSize)  // the last, partial frame is padded with silence
            av_samples_set_silence(f->data, got, frameSize - got, c->ch_layout.nb_channels, c->sample_fmt);
        // pts is the running sample count, so after three 1152-sample frames the next pts is 3456.
        f->pts = os.samplesEncoded;
        os.samplesEncoded += frameSize;
        if (!SendFrame(os, f))
            return false;
    }
    return true;
}

bool Transcoder::EncodeAudioFrame(OutStream& os, const AVFrame* frame)
{
    AVCodecContext* c = os.enc();
    AVChannelLayout inLayout{};
    // A layout with unspecified order or no channels is replaced by the default layout for that
    // channel count.
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels == 0)
        av_channel_layout_default(&inLayout, frame->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&inLayout, &frame->ch_layout);
    // A resampler for the decoder's format, layout and rate; made again if those change.
    if (!os.swr || os.swrRate != frame->sample_rate || os.swrFmt != frame->format ||
        av_channel_layout_compare(&os.swrLayout, &inLayout) != 0) {
        SwrContext* swr = nullptr;
        if (swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, c->sample_rate, &inLayout,
                                AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr) < 0 ||
            swr_init(swr) < 0) {
            swr_free(&swr);
            av_channel_layout_uninit(&inLayout);
            DebugTrace("Cannot resample the audio\n");
            return Fail(CONV_ERR_TRANSCODE, CONVERR_UNKNOWN_AUDIO_CODEC);
        }
        // The resampler's input rate, format and layout are remembered, so the next frame with the
        // same three values reuses it.
        os.swr.reset(swr);
        av_channel_layout_uninit(&os.swrLayout);
        av_channel_layout_copy(&os.swrLayout, &inLayout);
        os.swrRate = frame->sample_rate;
        os.swrFmt = frame->format;
    }
    av_channel_layout_uninit(&inLayout);

    // swr_get_out_samples bounds the output for this input plus whatever the resampler holds back,
    // and convBuf is sized to that bound. 1152 samples at 48000 Hz into 44100 Hz need a little
    // over 1058.
    const int outMax = swr_get_out_samples(os.swr.get(), frame->nb_samples);
    if (outMax > os.convCapacity) {
        if (os.convBuf)
            av_freep(&os.convBuf[0]);
        av_freep(&os.convBuf);
        if (av_samples_alloc_array_and_samples(&os.convBuf, nullptr, c->ch_layout.nb_channels, outMax,
                                               c->sample_fmt, 0) < 0)
            return Fail(CONV_ERR_TRANSCODE, CONVERR_OUT_OF_MEMORY);
        os.convCapacity = outMax;
    }
    const int n = swr_convert(os.swr.get(), os.convBuf, outMax,
                              const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (n < 0)
        return true;  // a block that can't be converted is dropped
    // All converted audio goes through the FIFO, so the encoder gets frames of its own size
    // whatever block sizes the decoder produced.
    if (av_audio_fifo_write(os.fifo.get(), reinterpret_cast<void**>(os.convBuf), n) < n)
        return Fail(CONV_ERR_TRANSCODE, CONVERR_OUT_OF_MEMORY);
    return SendAudioFromFifo(os, false);
}

bool Transcoder::EncodeVideoFrame(OutStream& os, AVFrame* frame, const OutStream* audioRef)
{
    AVCodecContext* c = os.enc();
    // V is the output's time before this picture. The send count comes from SyncedFrameCount
    // against the file's audio when both have a sync point, or from UnreferencedFrameCount when
    // the file has no audio output. 0 drops the picture and a larger count repeats it.
    const double V = os.OutTime();
    int frames = 1;
    if (audioRef && audioRef->sync.Set() && os.sync.Set()) {
        frames = SyncedFrameCount(V, audioRef->sync, os.sync);
    } else if (!audioRef && os.sync.Set()) {
        frames = UnreferencedFrameCount(V, os.sync.ipts, os.syncIptsOffset);
    }
    if (frames == 0)
        return true;

    AVFrame* out = frame;
    // A frame already in the encoder's format and size goes straight to the encoder; any other is
    // scaled bicubically into os.picture.
    if (frame->format != c->pix_fmt || frame->width != c->width || frame->height != c->height) {
        if (!os.sws || os.swsW != frame->width || os.swsH != frame->height || os.swsFmt != frame->format) {
            os.sws.reset(sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format),
                                        c->width, c->height, c->pix_fmt, SWS_BICUBIC, nullptr,
                                        nullptr, nullptr));
            os.swsW = frame->width;
            os.swsH = frame->height;
            os.swsFmt = frame->format;
        }
        // A scaler that can't be made, a buffer that can't be got or a failed scale each drop this
        // picture, and the run goes on.
        if (!os.sws)
            return true;  // the picture is dropped
        if (!av_frame_is_writable(os.picture.get())) {
            // The encoder still holds the last picture: take a fresh buffer rather than copy.
            av_frame_unref(os.picture.get());
            os.picture->format = c->pix_fmt;
            os.picture->width = c->width;
            os.picture->height = c->height;
            if (av_frame_get_buffer(os.picture.get(), 0) < 0)
                return true;
        }
        if (sws_scale(os.sws.get(), frame->data, frame->linesize, 0, frame->height,
                      os.picture->data, os.picture->linesize) <= 0)
            return true;
        out = os.picture.get();
    }
    out->pict_type = AV_PICTURE_TYPE_NONE;
    // quality carries the setup's qscale as a lambda for fixed-quantiser encoding, and the picture
    // type is left to the encoder.
    out->quality = os.setup->qscale * FF_QP2LAMBDA;
    for (int i = 0; i < frames; ++i) {
        // Each repeat takes the next frame number as its pts, so pts counts pictures in the
        // encoder's time base.
        out->pts = os.frameCount;
        ++os.frameCount;
        if (!SendFrame(os, out))
            return false;
    }
    return true;
}

bool Transcoder::HandleFrame(int inIndex, AVFrame* frame)
{
    const InStream& in = ins_[size_t(inIndex)];
    // The timestamp becomes seconds in the input stream's time base, so 90000 at 1/90000 is 1.0 s.
    // A frame without a timestamp clears the sync point, and a video picture is then sent once.
    const int64_t ts = frame->best_effort_timestamp;
    const bool timed = ts != AV_NOPTS_VALUE;
    const double ipts = timed ? double(ts) * av_q2d(in.st->time_base) : 0.0;
    // One decoded frame can feed several output streams, and each one records its own sync point
    // of input time against its own output time.
    for (OutStream& os : outs_) {
        if (os.source != inIndex || !os.encodingNeeded)
            continue;
        if (timed)
            os.sync = {ipts, os.OutTime()};
        else
            os.sync = {};
        if (os.kind() == AVMEDIA_TYPE_AUDIO) {
            if (!EncodeAudioFrame(os, frame))
                return false;
        } else {
            // The first audio output of the same output file is the reference the video is
            // synchronised to.
            const OutStream* ref = nullptr;
            for (const OutStream& a : outs_)
                if (a.file == os.file && a.kind() == AVMEDIA_TYPE_AUDIO) {
                    ref = &a;
                    break;
                }
            if (!EncodeVideoFrame(os, frame, ref))
                return false;
        }
    }
    return true;
}

bool Transcoder::Decode(InStream& in, int inIndex, const AVPacket* pkt)
{
    AVCodecContext* d = in.dec.get();
    // A null packet puts the decoder into draining, which is how DrainDecoders empties it at the
    // end of an input. Each frame received is handed on and released before the next.
    int err = avcodec_send_packet(d, pkt);
    if (err < 0 && err != AVERROR_EOF) {
        // A packet the decoder refuses is dropped; the run goes on.
        DebugTrace("Decoding error: %s\n", ff::ErrorText(err));
        return true;
    }
    while ((err = avcodec_receive_frame(d, frame_.get())) >= 0) {
        const bool ok = HandleFrame(inIndex, frame_.get());
        av_frame_unref(frame_.get());
        if (!ok)
            return false;
    }
    return true;
}

bool Transcoder::CopyPacket(OutStream& os, const InStream& in, const AVPacket* pkt)
{
    // The packet is cloned because WritePacket rescales its timestamps and hands it to the muxer.
    // pos is cleared because it refers to the input file.
    ff::Packet copy(av_packet_clone(pkt));
    if (!copy)
        return Fail(CONV_ERR_TRANSCODE, CONVERR_OUT_OF_MEMORY);
    if (pkt->pts != AV_NOPTS_VALUE)
        os.copiedTime = std::max(os.copiedTime, double(pkt->pts) * av_q2d(in.st->time_base));
    // For a copy, frameCount counts packets, and copiedTime is what OutTime reports.
    ++os.frameCount;
    copy->pos = -1;
    return WritePacket(os, copy.get(), in.st->time_base);
}

bool Transcoder::DrainDecoders(int file)
{
    for (int i = 0; i < int(ins_.size()); ++i) {
        InStream& in = ins_[size_t(i)];
        // Only streams with a decoder are drained; copied streams have nothing buffered in a
        // decoder.
        if (in.file == file && in.dec && !Decode(in, i, nullptr))
            return false;
    }
    return true;
}

bool Transcoder::Finish()
{
    // What the FIFOs and the encoders still hold belongs in the file too.
    for (OutStream& os : outs_) {
        // The FIFO's remainder goes in before the null frame that flushes the encoder, because
        // nothing can be sent after that flush.
        if (!os.encodingNeeded || !avcodec_is_open(os.enc()))
            continue;
        if (os.kind() == AVMEDIA_TYPE_AUDIO && !SendAudioFromFifo(os, true))
            return false;
        if (!SendFrame(os, nullptr))
            return false;
    }
    return true;
}

bool Transcoder::EveryOutputGotAFrame()
{
    // An input of which not one frame decodes (a WAVE whose data chunk holds a single byte, a
    // stream of garbage) would otherwise make an empty output that passes for a conversion.
    for (size_t f = 0; f < outputs_.size(); ++f) {
        // An output file passes when any one of its streams wrote a packet.
        bool wrote = false;
        for (const OutStream& os : outs_)
            wrote = wrote || (os.file == int(f) && os.packetsWritten > 0);
        if (!wrote) {
            DebugTrace("Nothing of the input could be converted\n");
            return Fail(CONV_ERR_TRANSCODE, CONVERR_NO_STREAMS);
        }
    }
    return true;
}

int Transcoder::Run()
{
    // The order is fixed: Map decides which streams need coders and sets the downmix the decoders
    // use, and the headers need the codec parameters OpenEncoders copies into the streams.
    if (!Map() || !OpenEncoders() || !OpenDecoders())
        return result_;
    for (auto& [oc, streams] : outputs_) {
        const int err = avformat_write_header(oc, nullptr);
        if (err < 0) {
            DebugTrace("Cannot write the header: %s\n", ff::ErrorText(err));
            return result_ = CONV_ERR_HEADER;
        }
    }

    while (!core_.cancel.load(std::memory_order_relaxed)) {
        // Read from the input that feeds the output stream lagging furthest behind.
        double best = 1e10;
        int file = -1;
        for (const OutStream& os : outs_) {
            const int f = ins_[size_t(os.source)].file;
            if (eof_[size_t(f)])
                continue;
            const double t = os.OutTime();
            if (t < best) {
                best = t;
                file = f;
            }
        }
        if (file < 0)
            break;
        AVFormatContext* ic = inputs_[size_t(file)];
        const int err = av_read_frame(ic, pkt_.get());
        // Progress is the byte position of the first input only.
        if (file == 0 && ic->pb)
            onRead_(avio_tell(ic->pb));
        if (err < 0) {
            if (err != AVERROR_EOF)
                DebugTrace("Read error: %s\n", ff::ErrorText(err));
            // At the end of an input, or on a read error, that input is marked done and its
            // decoders drained while the other inputs go on.
            eof_[size_t(file)] = true;
            if (!DrainDecoders(file))
                break;
            continue;
        }
        if (core_.packetHook)
            core_.packetHook(core_);
        // A stream the demuxer finds only now (subtitles or a second audio track that start
        // later in an MPEG stream) isn't in the table and no output takes it: its packets are
        // released like those of any other stream left out.
        const int idx = firstStream_[size_t(file)] + pkt_->stream_index;
        const bool known = pkt_->stream_index >= 0 && pkt_->stream_index < streamCount_[size_t(file)];
        // A packet can feed a decoder and any number of copying outputs; the first failure stops
        // the loop.
        if (known && !ins_[size_t(idx)].discard) {
            InStream& in = ins_[size_t(idx)];
            bool ok = true;
            if (in.decodingNeeded)
                ok = Decode(in, idx, pkt_.get());
            for (OutStream& os : outs_)
                if (ok && os.source == idx && os.setup->copy)
                    ok = CopyPacket(os, in, pkt_.get());
            if (!ok) {
                av_packet_unref(pkt_.get());
                break;
            }
        }
        av_packet_unref(pkt_.get());
    }

    // Whether the loop ended by end of input, by cancel or by failure, the encoders are flushed
    // only when nothing has failed.
    if (!Failed())
        Finish();
    // A cancelled run may have written nothing yet; it ends as cancelled all the same.
    if (!Failed() && !core_.cancel.load(std::memory_order_relaxed))
        EveryOutputGotAFrame();
    if (!Failed()) {
        // Also after a cancel: what was converted so far makes a valid, shorter file.
        for (auto& [oc, streams] : outputs_) {
            const int err = av_write_trailer(oc);
            if (err < 0) {
                DebugTrace("Cannot write the trailer: %s\n", ff::ErrorText(err));
                Fail(CONV_ERR_TRANSCODE, CONVERR_CREATE_OUTPUT);
            }
            // The trailer and the close are tried for every output even after one fails, and only
            // the first failure's code is kept.
            if (!ff::CloseOutputFile(oc))
                Fail(CONV_ERR_TRANSCODE, CONVERR_CREATE_OUTPUT);
        }
    }
    return result_;
}

}  // namespace

// Hands the core's opened inputs and outputs to a Transcoder as raw pointers, the core keeping
// ownership, and stores each byte position read in bytesRead_ for progress. A cancel seen at the
// end overrides any result.
int CConvCore::RunTranscode()
{
    std::vector<AVFormatContext*> ins;
    for (const ff::InputContext& ic : files_->inputs)
        ins.push_back(ic.get());
    std::vector<std::pair<AVFormatContext*, std::vector<OutputStreamSetup>*>> outs;
    for (const auto& slot : files_->outputs)
        outs.emplace_back(slot->ctx.get(), &slot->streams);
    Transcoder t(*this, std::move(ins), std::move(outs), [this](int64_t pos) { bytesRead_.store(pos); });
    const int res = t.Run();
    return cancel.load() ? int(CONV_CANCELLED) : res;
}

}  // namespace orvane::conversion
