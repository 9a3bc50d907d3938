#pragma once
// The program's codec set. FFmpeg 5.1 registers every codec it was built with and offers no way
// to narrow that, so the set is imposed here: every decoder and encoder the engine uses is looked
// up through this table, by name, in the table's order. A plain avcodec_find_encoder() would pick
// libmp3lame, libxvid, mp3float or a hardware decoder; none of those is ever returned here. The
// codec context's own allow-list (codec_whitelist) is set as a second guard.

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::conversion {

enum class CodecRole { Encoder,
                       Decoder };

struct CodecRecord {
    const char* name;  // FFmpeg's name of the encoder or decoder
    CodecRole role;
};

// The 86 records in lookup order: 14 encoders, 44 decoders, then encoder and decoder of each of
// 14 sample codecs.
std::span<const CodecRecord> CodecSetRecords();

// The first encoder / decoder record of the set whose codec has this id; null when the set has
// none (or FFmpeg lacks every record that would match).
const AVCodec* FindEncoder(AVCodecID id);
const AVCodec* FindDecoder(AVCodecID id);

// The id of the first record (encoder or decoder) named `name` whose codec is of `kind`
// (AVMEDIA_TYPE_VIDEO or AVMEDIA_TYPE_AUDIO); AV_CODEC_ID_NONE when there is none.
AVCodecID FindCodecIdByName(std::string_view name, AVMediaType kind);

// Records of the set that this FFmpeg doesn't have.
std::vector<CodecRecord> AbsentCodecRecords();

// Comma-separated names of the set's decoders / encoders, the form codec_whitelist takes.
const std::string& DecoderAllowList();
const std::string& EncoderAllowList();

// Sets the context's codec_whitelist to the set's names for that role; call before
// avcodec_open2. Returns an AVERROR code (0 on success).
int GuardCodecContext(AVCodecContext* ctx, CodecRole role);

}  // namespace orvane::conversion
