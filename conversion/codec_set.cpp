/*
 * Resolves a fixed table of codec names and roles against the linked FFmpeg once, on first use,
 * and answers the lookups that go through this code from that resolved list. Lookups by id or by
 * name walk the list in table order and return the first record whose codec was found and matches,
 * so the table's order decides which codec wins when two records could match. Records FFmpeg lacks
 * stay in the list with a null codec: the lookups skip them, AbsentCodecRecords reports them, and
 * the two allow-list strings are built only from the codecs that were found.
 */
#include "conversion/codec_set.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <array>

namespace orvane::conversion {

namespace {

using enum CodecRole;

// Record order is lookup order. Find and FindCodecIdByName return the first match, so moving a
// record can change which codec an id or a name resolves to.
constexpr std::array<CodecRecord, 86> kRecords = {{
    // clang-format off
    // Encoders.
    {"ac3", Encoder}, {"mp2", Encoder}, {"mpeg1video", Encoder}, {"h263", Encoder},
    {"h263p", Encoder}, {"rv10", Encoder}, {"mpeg4", Encoder}, {"mjpeg", Encoder},
    {"ljpeg", Encoder}, {"huffyuv", Encoder}, {"asv1", Encoder}, {"asv2", Encoder},
    {"ffv1", Encoder}, {"rawvideo", Encoder},
    // Decoders.
    {"rawvideo", Decoder}, {"h263", Decoder}, {"mpeg4", Decoder}, {"msmpeg4v1", Decoder},
    {"msmpeg4v2", Decoder}, {"msmpeg4", Decoder}, {"wmv1", Decoder}, {"wmv2", Decoder},
    {"h263i", Decoder}, {"flv", Decoder}, {"rv10", Decoder}, {"wmav1", Decoder},
    {"wmav2", Decoder}, {"indeo3", Decoder}, {"mpeg1video", Decoder}, {"mpeg2video", Decoder},
    {"dvvideo", Decoder}, {"dvaudio", Decoder}, {"mjpeg", Decoder}, {"mjpegb", Decoder},
    {"mp2", Decoder}, {"mp3", Decoder}, {"mace3", Decoder}, {"mace6", Decoder},
    {"huffyuv", Decoder}, {"ffv1", Decoder}, {"cyuv", Decoder}, {"h264", Decoder},
    {"vp3", Decoder}, {"asv1", Decoder}, {"asv2", Decoder}, {"vcr1", Decoder},
    {"cljr", Decoder}, {"4xm", Decoder}, {"mdec", Decoder}, {"roqvideo", Decoder},
    {"interplayvideo", Decoder}, {"xan_wc3", Decoder}, {"ac3", Decoder}, {"real_144", Decoder},
    {"real_288", Decoder}, {"roq_dpcm", Decoder}, {"interplay_dpcm", Decoder},
    {"xan_dpcm", Decoder},
    // Sample codecs, encoder first.
    {"pcm_s16le", Encoder}, {"pcm_s16le", Decoder}, {"pcm_s16be", Encoder},
    {"pcm_s16be", Decoder}, {"pcm_u16le", Encoder}, {"pcm_u16le", Decoder},
    {"pcm_u16be", Encoder}, {"pcm_u16be", Decoder}, {"pcm_s8", Encoder}, {"pcm_s8", Decoder},
    {"pcm_u8", Encoder}, {"pcm_u8", Decoder}, {"pcm_alaw", Encoder}, {"pcm_alaw", Decoder},
    {"pcm_mulaw", Encoder}, {"pcm_mulaw", Decoder}, {"adpcm_ima_qt", Encoder},
    {"adpcm_ima_qt", Decoder}, {"adpcm_ima_wav", Encoder}, {"adpcm_ima_wav", Decoder},
    {"adpcm_ima_dk3", Encoder}, {"adpcm_ima_dk3", Decoder}, {"adpcm_ima_dk4", Encoder},
    {"adpcm_ima_dk4", Decoder}, {"adpcm_ms", Encoder}, {"adpcm_ms", Decoder},
    {"adpcm_4xm", Encoder}, {"adpcm_4xm", Decoder},
    // clang-format on
}};

struct Resolved {
    CodecRecord record;
    const AVCodec* codec;  // null when FFmpeg lacks it
};

// Resolved once; FFmpeg's codec list is static, so this is safe to share between threads.
const std::vector<Resolved>& ResolvedSet()
{
    // A function-local static, so the resolution runs once, on the first call; C++ makes that
    // initialisation thread-safe.
    static const std::vector<Resolved> set = [] {
        std::vector<Resolved> v;
        v.reserve(kRecords.size());
        for (const CodecRecord& r : kRecords) {
            // The role picks the lookup. The same name, e.g. "mpeg4", yields FFmpeg's encoder for
            // an Encoder record and its decoder for a Decoder record.
            const AVCodec* c = r.role == Encoder ? avcodec_find_encoder_by_name(r.name)
                                                 : avcodec_find_decoder_by_name(r.name);
            // Absent codecs are kept with a null pointer rather than dropped, so the list has one
            // entry per record of kRecords and AbsentCodecRecords can list the missing ones.
            v.push_back({r, c});
        }
        return v;
    }();
    return set;
}

const AVCodec* Find(AVCodecID id, CodecRole role)
{
    // AV_CODEC_ID_NONE gives null at once, without scanning.
    if (id == AV_CODEC_ID_NONE)
        return nullptr;
    // Linear scan in table order. The first record of the role whose resolved codec has the id
    // wins, and records with a null codec are skipped.
    for (const Resolved& r : ResolvedSet())
        if (r.record.role == role && r.codec && r.codec->id == id)
            return r.codec;
    return nullptr;
}

std::string JoinNames(CodecRole role)
{
    std::string out;
    for (const Resolved& r : ResolvedSet()) {
        if (r.record.role != role || !r.codec)
            continue;
        // A comma goes only between names, so the list has no leading or trailing comma. With no
        // codec found for the role, the list is empty.
        if (!out.empty())
            out += ',';
        out += r.record.name;
    }
    return out;
}

}  // namespace

std::span<const CodecRecord> CodecSetRecords() { return kRecords; }

const AVCodec* FindEncoder(AVCodecID id) { return Find(id, Encoder); }
const AVCodec* FindDecoder(AVCodecID id) { return Find(id, Decoder); }

AVCodecID FindCodecIdByName(std::string_view name, AVMediaType kind)
{
    // Matches the record's own name across both roles, narrowed by media kind. E.g. "mp2" with
    // AVMEDIA_TYPE_AUDIO finds the first mp2 record, the encoder, and returns its id.
    for (const Resolved& r : ResolvedSet())
        if (r.codec && r.codec->type == kind && name == r.record.name)
            return r.codec->id;
    return AV_CODEC_ID_NONE;
}

std::vector<CodecRecord> AbsentCodecRecords()
{
    std::vector<CodecRecord> out;
    for (const Resolved& r : ResolvedSet())
        if (!r.codec)
            out.push_back(r.record);
    return out;
}

const std::string& DecoderAllowList()
{
    // Joined on the first call and then shared. The string lives until the program ends, so the
    // c_str handed to av_opt_set stays valid.
    static const std::string list = JoinNames(Decoder);
    return list;
}

const std::string& EncoderAllowList()
{
    static const std::string list = JoinNames(Encoder);
    return list;
}

int GuardCodecContext(AVCodecContext* ctx, CodecRole role)
{
    const std::string& list = role == Encoder ? EncoderAllowList() : DecoderAllowList();
    // The option is set by name on the context. av_opt_set's result, a negative AVERROR on
    // failure, is returned as it is.
    return av_opt_set(ctx, "codec_whitelist", list.c_str(), 0);
}

}  // namespace orvane::conversion
