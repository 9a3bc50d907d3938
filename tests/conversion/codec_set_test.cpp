// The program's codec set over FFmpeg, and the input allow-lists.

#include "conversion/codec_set.h"
#include "conversion/safe_input.h"
#include "media_test_util.h"

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace orvane::conversion;

namespace {

std::string Name(const AVCodec* c) { return c ? c->name : "(none)"; }

TEST(CodecSet, LookupsByIdAnswerFromTheSetOnly)
{
    struct Row {
        AVCodecID id;
        CodecRole role;
        const char* expected;
    };
    // FFmpeg's own default picks for these would be libmp3lame, mp3float, mp2fixed or
    // libtwolame, libxvid, a hardware H.264 decoder, ac3_fixed ...
    const Row rows[] = {
        {AV_CODEC_ID_MP2, CodecRole::Encoder, "mp2"},
        {AV_CODEC_ID_MP3, CodecRole::Encoder, "(none)"},
        {AV_CODEC_ID_MP3, CodecRole::Decoder, "mp3"},
        {AV_CODEC_ID_MP2, CodecRole::Decoder, "mp2"},
        {AV_CODEC_ID_MPEG4, CodecRole::Encoder, "mpeg4"},
        {AV_CODEC_ID_MPEG4, CodecRole::Decoder, "mpeg4"},
        {AV_CODEC_ID_H264, CodecRole::Decoder, "h264"},
        {AV_CODEC_ID_H264, CodecRole::Encoder, "(none)"},
        {AV_CODEC_ID_AAC, CodecRole::Decoder, "(none)"},
        {AV_CODEC_ID_VORBIS, CodecRole::Decoder, "(none)"},
        {AV_CODEC_ID_HEVC, CodecRole::Decoder, "(none)"},
        {AV_CODEC_ID_SVQ3, CodecRole::Decoder, "(none)"},
        {AV_CODEC_ID_MPEG2VIDEO, CodecRole::Decoder, "mpeg2video"},
        {AV_CODEC_ID_MPEG2VIDEO, CodecRole::Encoder, "(none)"},
        {AV_CODEC_ID_MSMPEG4V3, CodecRole::Decoder, "msmpeg4"},
        {AV_CODEC_ID_AC3, CodecRole::Decoder, "ac3"},
        {AV_CODEC_ID_AC3, CodecRole::Encoder, "ac3"},
        {AV_CODEC_ID_WMAV2, CodecRole::Decoder, "wmav2"},
        {AV_CODEC_ID_PCM_S16LE, CodecRole::Encoder, "pcm_s16le"},
        {AV_CODEC_ID_ADPCM_IMA_DK3, CodecRole::Encoder, "(none)"},
        {AV_CODEC_ID_ADPCM_IMA_DK3, CodecRole::Decoder, "adpcm_ima_dk3"},
        {AV_CODEC_ID_MJPEG, CodecRole::Decoder, "mjpeg"},
        {AV_CODEC_ID_NONE, CodecRole::Decoder, "(none)"},
    };
    for (const Row& r : rows) {
        const AVCodec* c = r.role == CodecRole::Encoder ? FindEncoder(r.id) : FindDecoder(r.id);
        EXPECT_EQ(Name(c), r.expected) << avcodec_get_name(r.id)
                                       << (r.role == CodecRole::Encoder ? " encoder" : " decoder");
    }
}

TEST(CodecSet, NoHardwareOrExternalLibraryCodecIsEverChosen)
{
    // Every id any record of the set stands for, in both roles.
    std::set<AVCodecID> ids;
    for (const CodecRecord& r : CodecSetRecords()) {
        const AVCodec* c = r.role == CodecRole::Encoder ? avcodec_find_encoder_by_name(r.name)
                                                        : avcodec_find_decoder_by_name(r.name);
        if (c)
            ids.insert(c->id);
    }
    ASSERT_GT(ids.size(), 50u);
    for (AVCodecID id : ids)
        for (const AVCodec* c : {FindEncoder(id), FindDecoder(id)}) {
            if (!c)
                continue;
            const std::string n = c->name;
            EXPECT_FALSE(c->capabilities & AV_CODEC_CAP_HARDWARE) << n;
            EXPECT_FALSE(c->wrapper_name) << n << " wraps " << c->wrapper_name;
            EXPECT_NE(n.rfind("lib", 0), 0u) << n;
            for (const char* hw : {"cuvid", "qsv", "v4l2m2m", "vaapi", "omx", "float", "fixed"})
                EXPECT_EQ(n.find(hw), std::string::npos) << n;
        }
}

TEST(CodecSet, TableAndWhatThisFfmpegLacks)
{
    const auto records = CodecSetRecords();
    ASSERT_EQ(records.size(), 86u);
    EXPECT_STREQ(records.front().name, "ac3");
    EXPECT_EQ(records.front().role, CodecRole::Encoder);
    EXPECT_STREQ(records[14].name, "rawvideo");
    EXPECT_EQ(records[14].role, CodecRole::Decoder);
    EXPECT_STREQ(records.back().name, "adpcm_4xm");

    // FFmpeg has never had these three encoders; everything else of the set resolves.
    std::set<std::string> absent;
    for (const CodecRecord& r : AbsentCodecRecords()) {
        EXPECT_EQ(r.role, CodecRole::Encoder) << r.name;
        absent.insert(r.name);
    }
    EXPECT_EQ(absent, (std::set<std::string>{"adpcm_ima_dk3", "adpcm_ima_dk4", "adpcm_4xm"}));
}

TEST(CodecSet, LookupByNameAndKind)
{
    struct Row {
        const char* name;
        AVMediaType kind;
        AVCodecID expected;
    };
    const Row rows[] = {
        {"mpeg4", AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_MPEG4},
        {"mpeg2video", AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_MPEG2VIDEO},  // decoder only, still a name
        {"msmpeg4", AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_MSMPEG4V3},
        {"mp2", AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_MP2},
        {"mp2", AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_NONE},  // wrong kind
        {"mpeg4", AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_NONE},
        {"adpcm_4xm", AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_ADPCM_4XM},  // through its decoder record
        {"libmp3lame", AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_NONE},
        {"mp3float", AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_NONE},
        {"aac", AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_NONE},
        {"libx264", AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_NONE},
        {"MPEG4", AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_NONE},  // names are case-sensitive
        {"", AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_NONE},
    };
    for (const Row& r : rows)
        EXPECT_EQ(FindCodecIdByName(r.name, r.kind), r.expected) << '"' << r.name << '"';
}

TEST(CodecSet, ContextAllowListRefusesOtherCodecs)
{
    // The second guard: even a codec found around the set can't be opened on a guarded context.
    struct Row {
        const AVCodec* codec;
        CodecRole role;
        bool opens;
    };
    const Row rows[] = {
        {avcodec_find_decoder_by_name("aac"), CodecRole::Decoder, false},
        {avcodec_find_decoder_by_name("mp3float"), CodecRole::Decoder, false},
        {avcodec_find_decoder_by_name("mp3"), CodecRole::Decoder, true},
        {avcodec_find_encoder_by_name("mp2fixed"), CodecRole::Encoder, false},
        {avcodec_find_encoder_by_name("mp2"), CodecRole::Encoder, true},
    };
    for (const Row& r : rows) {
        ASSERT_NE(r.codec, nullptr);
        AVCodecContext* ctx = avcodec_alloc_context3(r.codec);
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(GuardCodecContext(ctx, r.role), 0);
        if (r.role == CodecRole::Encoder) {
            ctx->sample_rate = 44100;
            ctx->bit_rate = 128000;
            ctx->sample_fmt = r.codec->sample_fmts[0];
            av_channel_layout_default(&ctx->ch_layout, 2);
        }
        EXPECT_EQ(avcodec_open2(ctx, r.codec, nullptr) >= 0, r.opens) << r.codec->name;
        avcodec_free_context(&ctx);
    }
}

TEST(InputAllowList, MediaOpensPicturesAndPlaylistsDoNot)
{
    struct Row {
        const char* file;
        const char* demuxer;  // null: must be refused
    };
    const Row rows[] = {
        {"ms3.avi", "avi"},
        {"pal.mpg", "mpeg"},
        {"a.mp3", "mp3"},
        {"w.wmv", "asf"},
        {"q48k.mov", "mov,mp4,m4a,3gp,3g2,mj2"},
        {"jump.ts", "mpegts"},
        {"a.wav", "wav"},
        {"動画.avi", "avi"},
        {"pic.png", nullptr},
        {"pic.jpg", nullptr},
        {"pic.bmp", nullptr},
        {"pic.gif", nullptr},
        {"pic.tif", nullptr},
        {"list.m3u8", nullptr},
        {"list.ffconcat", nullptr},
        {"junk.bin", nullptr},
    };
    for (const Row& r : rows) {
        ff::InputContext ic;
        const int err = OpenInputSafely(convtest::Media(r.file), ic);
        if (r.demuxer) {
            ASSERT_EQ(err, 0) << r.file << ": " << ff::ErrorText(err);
            EXPECT_STREQ(ic->iformat->name, r.demuxer) << r.file;
        } else {
            EXPECT_LT(err, 0) << r.file << " opened as " << (ic ? ic->iformat->name : "?");
            EXPECT_FALSE(ic) << r.file;
        }
    }
}

// The media clips' file of bytes that are no media is one that no demuxer of the set recognises
// at all, whatever others make of it: were one of them to score it even a little, the file would
// open the day no other demuxer scored it higher.
TEST(InputAllowList, NoDemuxerOfTheSetRecognisesTheJunkFile)
{
    std::ifstream in(convtest::Media("junk.bin"), std::ios::binary);
    std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(bytes.empty());
    const int size = int(bytes.size());
    bytes.resize(bytes.size() + AVPROBE_PADDING_SIZE);  // zeros, as probing gives
    const AVProbeData probe{"junk.bin", bytes.data(), size, ""};
    std::stringstream names(kDemuxerAllowList);
    for (std::string name; std::getline(names, name, ',');) {
        const AVInputFormat* demuxer = av_find_input_format(name.c_str());
        ASSERT_TRUE(demuxer) << name;
        EXPECT_EQ(demuxer->read_probe ? demuxer->read_probe(&probe) : 0, 0) << name;
        EXPECT_FALSE(av_match_ext(probe.filename, demuxer->extensions)) << name;
    }
}

TEST(InputAllowList, NamesAreFilesNeverProtocolsOrStdin)
{
    convtest::ScratchDir dir;
    // A file literally named like a protocol URL, and one named "-", open as the files they are.
    const std::filesystem::path src = convtest::Media("a.mp3");
    for (const char* name : {"concat:a.mp3", "-", "pipe:0", "http:x.mp3"}) {
        const std::filesystem::path p = dir / name;
        std::filesystem::create_directories(p.parent_path());
        std::filesystem::copy_file(src, p);
        ff::InputContext ic;
        EXPECT_EQ(OpenInputSafely(p, ic), 0) << name;
        EXPECT_EQ(InputUrl(p), "file:" + p.string());
    }
    // A relative name becomes "file:" plus the absolute path, never a protocol.
    EXPECT_EQ(InputUrl("http://example.com/x.mp3"),
              "file:" + (std::filesystem::current_path() / "http://example.com/x.mp3").string());
    ff::InputContext ic;
    EXPECT_LT(OpenInputSafely("http://127.0.0.1:9/x.mp3", ic), 0);
    EXPECT_LT(OpenInputSafely(dir / "missing.mp3", ic), 0);
}

TEST(InputAllowList, OnlyRegularFilesAreOpened)
{
    // A FIFO without a writer would block for good; /dev/zero would never end.
    convtest::ScratchDir dir;
    ASSERT_EQ(mkfifo((dir / "clip.mpg").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.avi");
    std::filesystem::create_symlink(convtest::Media("a.mp3"), dir / "link.mp3");
    struct Row {
        std::filesystem::path path;
        int expected;
    };
    const Row rows[] = {
        {dir / "clip.mpg", AVERROR(EACCES)},
        {"/dev/zero", AVERROR(EACCES)},
        {dir / "folder.avi", AVERROR(EACCES)},
        {dir / "missing.avi", AVERROR(ENOENT)},
        {dir / "link.mp3", 0},  // a link to a regular file is that file
    };
    for (const Row& r : rows) {
        ff::InputContext ic;
        EXPECT_EQ(OpenInputSafely(r.path, ic), r.expected) << r.path;
        EXPECT_EQ(bool(ic), r.expected == 0) << r.path;
    }
}

}  // namespace
