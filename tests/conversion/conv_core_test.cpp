// The conversion core's pure rules (argument vector, names, texts, numbers, frame sizes,
// synchronisation) and the option parser's behaviour on real inputs.

#include "conversion/conv_core.h"
#include "conversion/conv_options.h"
#include "conversion/ffmpeg_layer.h"
#include "conversion/video_sync.h"
#include "media_test_util.h"

#include <limits>

using namespace orvane::conversion;
using convtest::Media;
using convtest::ScratchDir;

namespace {

using Vec = std::vector<std::string>;

TEST(ConvVector, FixedOrderForEachSettingCombination)
{
    struct Row {
        ConvVectorSettings s;
        std::optional<std::string_view> size;
        bool keep;
        Vec expected;
    };
    const Row rows[] = {
        // The converters' video presets: CBR with a size and the aspect kept.
        {{1, 600, 0, 44100, 128}, "384x288", true, {"Exe Name.exe", "-y", "-b", "600", "-s", "384x288", "-k", "-ar", "44100", "-ab", "128", "-ac", "2", "-i", "IN", "OUT"}},
        // VBR: "-qscale" and never "-b", after "-s"/"-k".
        {{1, 600, 4, 48000, 256}, "512x384", true, {"Exe Name.exe", "-y", "-s", "512x384", "-k", "-qscale", "4", "-ar", "48000", "-ab", "256", "-ac", "2", "-i", "IN", "OUT"}},
        // Audio presets: no video options, no size.
        {{1, 0, 0, 32000, 64}, std::nullopt, false, {"Exe Name.exe", "-y", "-ar", "32000", "-ab", "64", "-ac", "2", "-i", "IN", "OUT"}},
        // Nothing set.
        {{0, 0, 0, 0, 0}, std::nullopt, false, {"Exe Name.exe", "-ac", "2", "-i", "IN", "OUT"}},
        // overwrite must be exactly 1.
        {{2, 0, 0, 0, 0}, std::nullopt, true, {"Exe Name.exe", "-k", "-ac", "2", "-i", "IN", "OUT"}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(BuildArgumentVector(r.s, "IN", "OUT", r.size, r.keep), r.expected);
}

TEST(ConvNames, VideoCdDetection)
{
    struct Row {
        const char* path;
        bool videoCd;
    };
    const Row rows[] = {
        {"/v/MPEGAV/AVSEQ01.DAT", true},  // the usual spelling on a disc
        {"AVSEQ01.dat", true},
        {"clip.DaT", true},
        {"clip.data", true},  // four characters compared
        {"clip.da", false},
        {"clip.mpg", false},
        {"/home/u/.dat", false},        // a leading dot is no extension
        {"/home/u/x.dat/clip", false},  // only the last component counts
        {"/home/u/x.dat/clip.mpg", false},
        {"noextension", false},
        {"a.b.dat", true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(IsVideoCdName(r.path), r.videoCd) << r.path;
}

TEST(ConvErrors, TextsAndTextNumbers)
{
    struct Row {
        int code;
        int number;
        const char* text;
    };
    const Row rows[] = {
        {-1000, 135, "No Error"},
        {-1001, 136, "Width and height must be divisible by 16"},
        {-1003, 138, "Unknown Audio Codec"},
        {-1012, 147, "Bad encoding parameters"},
        {-1013, -1, "Unknown Input or Output format"},  // its own text, not table entry 148
        {-1014, 149, "Bad frame rate"},
        {-1021, 156, "Audio or Video Codec unavailable"},
        {-1022, -1, "BAD ERROR CODE"},
        {-999, -1, "BAD ERROR CODE"},
        {0, -1, "BAD ERROR CODE"},
        {std::numeric_limits<int>::min(), -1, "BAD ERROR CODE"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ConvErrorTextNumber(r.code), r.number) << r.code;
        EXPECT_EQ(GetConvErrorText(r.code), r.text) << r.code;
    }
}

TEST(ConvNumbers, AtoiStyleReading)
{
    struct Row {
        const char* text;
        int64_t value;
    };
    const Row rows[] = {
        // clang-format off
        {"600", 600}, {"  42kbit", 42}, {"\t-7", -7}, {"+5", 5}, {"abc", 0}, {"", 0},
        {"- 5", 0}, {"12 34", 12}, {"0x10", 0}, {"4000000", 4000000},
        // clang-format on
    };
    for (const Row& r : rows)
        EXPECT_EQ(AtoiValue(r.text), r.value) << '"' << r.text << '"';
    // Huge values saturate, and the kbit/s scaling can't overflow.
    const int64_t huge = AtoiValue("99999999999999999999999");
    EXPECT_GT(huge, int64_t(1) << 40);
    EXPECT_GT(huge * 1000, huge);
    EXPECT_LT(AtoiValue("-99999999999999999999999") * 1000, 0);
}

TEST(ConvFrameSize, SizeRules)
{
    struct Row {
        int w, h;
        bool given, keep;
        FrameSize size;
        FrameSize expected;
    };
    const Row rows[] = {
        {720, 576, false, false, {512, 384}, {608, 480}},  // 640x512, then 600x480, rounded up
        {720, 576, true, true, {384, 288}, {384, 320}},    // 307.2 -> 307 -> 308 -> 320
        {640, 480, true, true, {384, 288}, {384, 288}},
        {720, 576, true, false, {384, 290}, {384, 304}},  // only rounded up
        {320, 240, false, false, {512, 384}, {320, 240}},
        {352, 240, false, false, {512, 384}, {352, 240}},
        {328, 240, false, false, {512, 384}, {336, 240}},
        {1920, 1080, false, false, {512, 384}, {640, 368}},  // 360 rounded up
        {1920, 1080, true, true, {512, 384}, {512, 288}},
        {480, 640, false, false, {512, 384}, {368, 480}},  // portrait: height limit
        {0, 0, true, true, {384, 288}, {384, 288}},        // unknown input size: no division
        {0, 480, true, true, {384, 288}, {384, 288}},
        {640, 0, false, true, {384, 288}, {640, 0}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ComputeFrameSize(r.w, r.h, r.given, r.keep, r.size), r.expected)
            << r.w << "x" << r.h << " given=" << r.given << " keep=" << r.keep << " -> "
            << ComputeFrameSize(r.w, r.h, r.given, r.keep, r.size).width << "x"
            << ComputeFrameSize(r.w, r.h, r.given, r.keep, r.size).height;
}

TEST(VideoSync, WithAudioReference)
{
    struct Row {
        SyncPoint audio, video;
        int frames;
    };
    const Row rows[] = {
        {{10.0, 10.0}, {10.0, 10.0}, 1},
        {{10.0, 10.0}, {10.09, 10.0}, 1},
        {{10.0, 10.0}, {12.0, 10.0}, 2},  // video input 2 s ahead of its output: catch up
        {{10.0, 10.0}, {9.5, 10.0}, 0},   // video behind the audio: drop
        {{11.4, 10.0}, {11.4, 10.0}, 1},  // a common start offset is no drift
        {{0.5, 0.0}, {0.0, 0.0}, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(SyncedFrameCount(42.0, r.audio, r.video), r.frames)
            << r.audio.ipts << "/" << r.audio.opts << " vs " << r.video.ipts << "/" << r.video.opts;
}

TEST(VideoSync, WithoutAudioRebasesOnFirstPictureAndOnJumps)
{
    // A picture sequence at 25 fps: input times, and what the output times become.
    double offset = 0.0;
    double V = 0.0;
    int written = 0;
    auto feed = [&](double ipts) {
        const int n = UnreferencedFrameCount(V, ipts, offset);
        V += n * 0.04;
        written += n;
        return n;
    };
    EXPECT_EQ(feed(1.4), 1);  // first picture: the offset is taken, nothing doubled
    EXPECT_DOUBLE_EQ(offset, 1.4);
    for (int i = 1; i < 50; ++i)
        EXPECT_EQ(feed(1.4 + i * 0.04), 1);
    EXPECT_EQ(feed(1.4 + 50 * 0.04 + 200.0), 1);  // a 200-s jump re-bases, no doubling
    for (int i = 51; i < 100; ++i)
        EXPECT_EQ(feed(1.4 + i * 0.04 + 200.0), 1);
    EXPECT_EQ(written, 100);
    // A 2-s gap (under 100 s) is filled by doubling pictures until the output caught up.
    int doubled = 0;
    for (int i = 100; i < 200; ++i)
        doubled += feed(1.4 + i * 0.04 + 202.0) - 1;
    EXPECT_NEAR(doubled, 50, 2);

    // An offset that comes out as exactly 0 is kept as 0.000001, so it still counts as taken.
    double o = 0.0;
    EXPECT_EQ(UnreferencedFrameCount(5.0, 5.0, o), 1);
    EXPECT_EQ(o, 0.000001);
}

// Parser runs on real inputs, through a core of the test's own.
class ConvParser : public ::testing::Test {
protected:
    Vec V(std::initializer_list<std::string> args)
    {
        Vec v{"Exe Name.exe"};
        v.insert(v.end(), args);
        return v;
    }
    void Parse(const Vec& argv, bool sizeGiven = false)
    {
        core.ReleaseRun();
        core.result = CONV_OK;
        core.sizeGiven = sizeGiven ? 1 : 0;
        core.ParseCommandLine(argv);
    }
    CConvCore core;
    ScratchDir dir;
};

TEST_F(ConvParser, OptionFailures)
{
    const std::string pal = Media("pal.mpg").string();
    const std::string out = (dir / "o.avi").string();
    struct Row {
        Vec argv;
        int result, detail, inputs, outputs;
    };
    const Row rows[] = {
        {V({"-qscale", "40", "-y", "-i", pal, out}), CONV_ERR_SETUP, CONVERR_BAD_QSCALE, 1, 1},
        {V({"-qscale", "-1", "-y", "-i", pal, out}), CONV_ERR_SETUP, CONVERR_BAD_QSCALE, 1, 1},
        {V({"-qscale", "0", "-y", "-i", pal, out}), CONV_OK, -1, 1, 1},
        {V({"-qscale", "31", "-y", "-i", pal, out}), CONV_OK, -1, 1, 1},
        {V({"-s", "392x288", "-y", "-i", pal, out}), CONV_ERR_SETUP, CONVERR_SIZE_NOT_MULTIPLE_OF_16, 1, 1},
        {V({"-s", "", "-y", "-i", pal, out}), CONV_ERR_SETUP, CONVERR_SIZE_NOT_MULTIPLE_OF_16, 1, 1},
        {V({"-s", "0x288", "-y", "-i", pal, out}), CONV_ERR_SETUP, CONVERR_SIZE_NOT_MULTIPLE_OF_16, 1, 1},
        // An unknown option stops the walk: the later input is never opened.
        {V({"-zz", "-i", pal, out}), CONV_ERR_SETUP, CONVERR_UNKNOWN_OPTION, 0, 0},
        {V({"-Y", "-i", pal, out}), CONV_ERR_SETUP, CONVERR_UNKNOWN_OPTION, 0, 0},
        {V({"-i"}), CONV_ERR_SETUP, CONVERR_MISSING_ARGUMENT, 0, 0},
        {V({"-y", "-i", pal, "-ab"}), CONV_ERR_SETUP, CONVERR_MISSING_ARGUMENT, 1, 0},
        // Other failures let the walk go on; the last detail stands.
        {V({"-r", "abc", "-y", "-i", pal, out}), CONV_ERR_SETUP, CONVERR_BAD_FRAME_RATE, 1, 1},
        {V({"-vcodec", "nope", "-acodec", "aac", "-y", "-i", pal, out}), CONV_ERR_SETUP,
         CONVERR_UNKNOWN_AUDIO_CODEC, 1, 1},
        {V({"-img", "pgm", "-y", "-i", pal, out}), CONV_ERR_SETUP, CONVERR_UNKNOWN_FORMAT, 1, 1},
        {V({"-f", "nosuchformat", "-y", "-i", pal, out}), CONV_ERR_SETUP, CONVERR_UNKNOWN_FORMAT, 1, 1},
        {V({"-y", "-i", (dir / "missing.mpg").string(), out}), CONV_ERR_SETUP, CONVERR_OPEN_INPUT, 0, 1},
        {V({"-y", "-i", Media("junk.bin").string(), out}), CONV_ERR_SETUP, CONVERR_UNKNOWN_FILE_FORMAT, 0, 1},
        {V({"-y", "-i", Media("pic.png").string(), out}), CONV_ERR_SETUP, CONVERR_UNKNOWN_FILE_FORMAT, 0, 1},
        {V({"-y", "-i", pal, (dir / "o.unknownext").string()}), CONV_ERR_SETUP, CONVERR_UNKNOWN_OUTPUT_FORMAT, 1, 0},
        {V({"-y", "-i", Media("a.mp3").string(), "-an", out}), CONV_ERR_SETUP, CONVERR_NO_STREAMS, 1, 0},
        {V({"-y", "-i", Media("a.mp3").string(), (dir / "nodir" / "o.avi").string()}), CONV_ERR_SETUP,
         CONVERR_CREATE_OUTPUT, 1, 1},
    };
    for (const Row& r : rows) {
        core.detail = -1;
        Parse(r.argv);
        std::string line;
        for (const std::string& a : r.argv)
            line += a + " ";
        EXPECT_EQ(core.result, r.result) << line;
        EXPECT_EQ(core.detail, r.detail) << line;
        EXPECT_EQ(core.InputCount(), r.inputs) << line;
        EXPECT_EQ(core.OutputCount(), r.outputs) << line;
    }
}

TEST_F(ConvParser, ExistingOutputNeedsOverwrite)
{
    const std::string out = (dir / "o.mp3").string();
    convtest::Run({"cp", Media("a.mp3").string(), out});
    Parse(V({"-i", Media("a.mp3").string(), out}));
    EXPECT_EQ(core.result, CONV_ERR_SETUP);
    EXPECT_EQ(core.detail, CONVERR_CANNOT_OVERWRITE);
    // "-y" holds for one parse only.
    Parse(V({"-y", "-i", Media("a.mp3").string(), out}));
    EXPECT_EQ(core.result, CONV_OK);
    Parse(V({"-i", Media("a.mp3").string(), out}));
    EXPECT_EQ(core.detail, CONVERR_CANNOT_OVERWRITE);
    // Never over its own input, not even with "-y" and another spelling of the name.
    core.ReleaseRun();
    std::filesystem::copy_file(Media("a.mp3"), out, std::filesystem::copy_options::overwrite_existing);
    const std::string size = std::to_string(std::filesystem::file_size(out));
    Parse(V({"-y", "-i", out, (dir.Path() / "." / "o.mp3").string()}));
    EXPECT_EQ(core.result, CONV_ERR_SETUP);
    EXPECT_EQ(core.detail, CONVERR_CANNOT_OVERWRITE);
    core.ReleaseRun();
    EXPECT_EQ(std::to_string(std::filesystem::file_size(out)), size);
}

TEST_F(ConvParser, FrameSizeFromTheInput)
{
    struct Row {
        const char* file;
        Vec opts;
        int width, height;
    };
    const Row rows[] = {
        {"pal.mpg", {}, 608, 480},
        {"pal.mpg", {"-s", "384x288", "-k"}, 384, 320},
        {"v640_400.avi", {"-s", "384x288", "-k"}, 384, 288},
        {"pal.mpg", {"-s", "384x290"}, 384, 304},
        {"s_328x240.avi", {}, 336, 240},
    };
    for (const Row& r : rows) {
        CConvCore fresh;  // keepAspect is sticky: each row starts from a new core
        Vec argv{"Exe Name.exe", "-y"};
        argv.insert(argv.end(), r.opts.begin(), r.opts.end());
        argv.insert(argv.end(), {"-i", Media(r.file).string(), (dir / "o.avi").string()});
        fresh.sizeGiven = std::find(r.opts.begin(), r.opts.end(), "-s") != r.opts.end();
        fresh.ParseCommandLine(argv);
        ASSERT_EQ(fresh.result, CONV_OK) << r.file;
        ASSERT_EQ(fresh.OutputCount(), 1);
        const AVCodecContext* enc = fresh.OutputEncoder(0, 0);
        ASSERT_NE(enc, nullptr);
        EXPECT_EQ(enc->width, r.width) << r.file;
        EXPECT_EQ(enc->height, r.height) << r.file;
        EXPECT_EQ(enc->pix_fmt, AV_PIX_FMT_YUV420P);
        EXPECT_EQ(enc->codec_id, AV_CODEC_ID_MPEG4);
    }
}

TEST_F(ConvParser, StickyAndPerOutputSettings)
{
    const std::string mp3 = Media("a.mp3").string();
    // "-ar" sticks, "-acodec" and "-an" are per output.
    Parse(V({"-ar", "22050", "-acodec", "pcm_s16le", "-y", "-i", mp3, (dir / "a.avi").string()}));
    ASSERT_EQ(core.result, CONV_OK);
    EXPECT_EQ(core.OutputEncoder(0, 0)->codec_id, AV_CODEC_ID_PCM_S16LE);
    Parse(V({"-y", "-i", mp3, (dir / "b.avi").string()}));
    ASSERT_EQ(core.result, CONV_OK);
    EXPECT_EQ(core.OutputEncoder(0, 0)->codec_id, AV_CODEC_ID_MP2);
    EXPECT_EQ(core.OutputEncoder(0, 0)->sample_rate, 22050);

    // A failed output leaves no forced container behind: the next one goes by its own name.
    // ("-f" after "-i": before it, the input would take it.)
    Parse(V({"-y", "-i", mp3, "-f", "avi", (dir / "nodir" / "c.mp3").string()}));
    EXPECT_EQ(core.detail, CONVERR_CREATE_OUTPUT);
    EXPECT_STREQ(core.Output(0)->oformat->name, "avi");
    Parse(V({"-y", "-i", mp3, (dir / "d.mp3").string()}));
    ASSERT_EQ(core.result, CONV_OK);
    EXPECT_STREQ(core.Output(0)->oformat->name, "mp2");  // never the MP3 muxer
    EXPECT_EQ(core.OutputEncoder(0, 0)->codec_id, AV_CODEC_ID_MP2);
}

TEST_F(ConvParser, QscaleRunThenBitRateRunEncodesAtConstantRate)
{
    struct Seen {
        int64_t bitRate = -1;
        int flags = 0;
        int globalQuality = 0;
    };
    Seen seen;
    core.packetHook = [&](CConvCore& c) {
        const AVCodecContext* e = c.OutputEncoder(0, 0);
        seen = {e->bit_rate, e->flags, e->global_quality};
    };
    core.overwrite = 1;
    core.qscale = 4;
    ASSERT_EQ(core.Convert(Media("s_320x200.avi"), dir / "q.avi", "320x192", 0), CONV_OK);
    EXPECT_TRUE(seen.flags & AV_CODEC_FLAG_QSCALE);
    EXPECT_EQ(seen.globalQuality, 4 * FF_QP2LAMBDA);

    core.qscale = 0;
    core.videoKbps = 600;
    ASSERT_EQ(core.Convert(Media("s_320x200.avi"), dir / "b.avi", "320x192", 0), CONV_OK);
    EXPECT_FALSE(seen.flags & AV_CODEC_FLAG_QSCALE);
    EXPECT_EQ(seen.bitRate, 600000);
}

TEST_F(ConvParser, ConvertEntryFailures)
{
    core.overwrite = 1;
    struct Row {
        std::filesystem::path input;
        int result;
    };
    std::filesystem::create_directories(dir / "folder.avi");
    std::ofstream(dir / "garbage.DAT") << "not a RIFF file";
    const Row rows[] = {
        {dir / "missing.avi", CONV_ERR_INPUT},
        {dir / "folder.avi", CONV_ERR_INPUT},
        {dir / "missing.dat", CONV_ERR_EXTRACT},
        {dir / "garbage.DAT", CONV_ERR_EXTRACT},
    };
    for (const Row& r : rows) {
        core.detail = CONVERR_BAD_QSCALE;  // a stale detail stays as it is
        EXPECT_EQ(core.Convert(r.input, dir / "out.avi", std::nullopt, 0), r.result) << r.input;
        EXPECT_EQ(core.detail, CONVERR_BAD_QSCALE) << r.input;
        EXPECT_EQ(core.GetProgress(), 0.0f);
    }
    // A codec that can be named but not encoded fails when the encoder is opened.
    core.SetVideoCodec(AV_CODEC_ID_MPEG2VIDEO);
    EXPECT_EQ(core.Convert(Media("s_320x200.avi"), dir / "m2.avi", std::nullopt, 0), CONV_ERR_TRANSCODE);
    EXPECT_EQ(core.detail, CONVERR_CODEC_UNAVAILABLE);
    EXPECT_EQ(std::filesystem::file_size(dir / "m2.avi"), 0u);
}

}  // namespace
