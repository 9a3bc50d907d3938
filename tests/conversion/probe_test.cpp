#include "conversion/conv_core.h"
#include "conversion/converter_media.h"
#include "conversion/probe.h"
#include "conversion/safe_input.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;
using namespace orvane::conversion;

namespace {

fs::path MediaFolder() { return orvane::test::TestMediaDir(); }

// CodecClips the shared fixture doesn't hold: one per accepted or refused codec (in NUT, which takes
// any codec), and audio-only MP2 streams. Made once per test program.
class CodecClips : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        tmp_ = std::make_unique<orvane::test::TempDir>("probe");
        ASSERT_TRUE(tmp_->Valid());
        dir_ = tmp_->Path();
        // One ffmpeg run writes every clip: inputs 0 and 1 are a 320 x 240 picture and a tone,
        // input 2 a 352 x 288 picture for H.263, which takes only its standard sizes.
        std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y "
                          "-f lavfi -i testsrc=size=320x240:rate=25:duration=1 "
                          "-f lavfi -i sine=frequency=440:duration=1:sample_rate=44100 "
                          "-f lavfi -i testsrc=size=352x288:rate=25:duration=1";
        auto add = [&](const std::string& args, const char* name) {
            cmd += " " + args + " " + orvane::test::Quote(dir_ / name);
        };
        // Audio codecs under an accepted video (MPEG-4).
        for (const char* a : {"mp2", "libmp3lame", "pcm_s16le", "pcm_s16be", "pcm_u16le",
                              "pcm_u16be", "pcm_s8", "pcm_u8", "pcm_mulaw", "pcm_alaw", "adpcm_ima_wav", "ac3",
                              "aac", "flac", "pcm_s24le"})
            add(std::string("-map 0:v -map 1:a -c:v mpeg4 -c:a ") + a, (std::string("a_") + a + ".nut").c_str());
        // NUT doesn't keep the block size WMA decoders need; ASF, their own container, does.
        add("-map 0:v -map 1:a -c:v mpeg4 -c:a wmav1", "a_wmav1.asf");
        add("-map 0:v -map 1:a -c:v mpeg4 -c:a wmav2", "a_wmav2.asf");
        // Video codecs under an accepted audio (MP2).
        for (const char* v : {"mpeg1video", "mpeg4", "msmpeg4v2", "msmpeg4", "mpeg2video", "wmv2", "flv"})
            add(std::string("-map 0:v -map 1:a -c:a mp2 -c:v ") + v, (std::string("v_") + v + ".nut").c_str());
        add("-map 0:v -map 1:a -c:a mp2 -pix_fmt yuv420p -c:v libx264", "v_h264.nut");
        add("-map 0:v -map 1:a -c:a mp2 -pix_fmt yuvj420p -c:v mjpeg", "v_mjpeg.nut");
        add("-map 2:v -map 1:a -c:a mp2 -c:v h263", "v_h263.nut");
        // A timecode track (a data stream) beside the picture and the sound.
        add("-map 0:v -map 1:a -c:v mpeg4 -c:a mp2 -timecode 01:00:00:00", "timecode.mov");
        // A bare MPEG-4 stream: no container, no duration.
        add("-map 0:v -c:v mpeg4 -f m4v", "raw.m4v");
        // Audio only: MP2 as a plain ".mp2", and as the ".mp3" the converter itself writes.
        add("-map 1:a -c:a mp2", "only.mp2");
        add("-map 1:a -c:a mp2 -f mp2", "mp2-named.mp3");
        cmd += " </dev/null";
        ASSERT_EQ(orvane::test::Shell(cmd).status, 0) << cmd;
    }
    static void TearDownTestSuite() { tmp_.reset(); }
    static std::unique_ptr<orvane::test::TempDir> tmp_;
    static fs::path dir_;
};
std::unique_ptr<orvane::test::TempDir> CodecClips::tmp_;
fs::path CodecClips::dir_;

struct Verdict {
    const char* file;
    MediaStatus status;
    int32_t detail;
};

void ExpectVerdicts(const fs::path& dir, const std::vector<Verdict>& table)
{
    for (const Verdict& v : table) {
        MediaProbeInfo info;
        int32_t detail = 12345;
        const MediaStatus status = CheckInput(dir / v.file, info, detail);
        EXPECT_EQ(status, v.status) << v.file << " video " << info.videoKbps << " kbit/s";
        EXPECT_EQ(detail, v.detail) << v.file;
    }
}

}  // namespace

TEST(PlayabilityCheck, FixtureClipsGetTheRulesVerdicts)
{
    ExpectVerdicts(MediaFolder(), {
                                      // Audio only: MP3 at once, with or without cover art; anything else advised or refused.
                                      {"a.mp3", MEDIA_PLAYABLE, CONVERR_NONE},
                                      {"cover.mp3", MEDIA_PLAYABLE, CONVERR_NONE},
                                      {"a.wav", MEDIA_MARGINAL, CONVERR_UNKNOWN_AUDIO_CODEC},
                                      {"a.m4a", MEDIA_NEEDS_CONVERSION, CONVERR_UNKNOWN_AUDIO_CODEC},
                                      {"six.ac3", MEDIA_NEEDS_CONVERSION, CONVERR_UNKNOWN_AUDIO_CODEC},
                                      // 640 x 480 MPEG-4 with MP3 audio at three bit rates.
                                      {"v640_400.avi", MEDIA_PLAYABLE, CONVERR_NONE},
                                      {"v640_1100.avi", MEDIA_MARGINAL, CONVERR_BITRATE_TOO_HIGH},
                                      {"v640_3000.avi", MEDIA_NEEDS_CONVERSION, CONVERR_BITRATE_TOO_HIGH},
                                      // Sizes.
                                      {"pal.mpg", MEDIA_NEEDS_CONVERSION, CONVERR_SIZE_TOO_LARGE},  // before the MPEG-2 codec test
                                      {"s_328x240.avi", MEDIA_NEEDS_CONVERSION, CONVERR_SIZE_NOT_MULTIPLE_OF_16},
                                      {"s_320x200.avi", MEDIA_MARGINAL, CONVERR_SIZE_NOT_MULTIPLE_OF_16},
                                      {"s_352x240.avi", MEDIA_PLAYABLE, CONVERR_NONE},
                                      // Codecs, and the order of the tests: audio before size before video.
                                      {"cif_mpeg2.mpg", MEDIA_NEEDS_CONVERSION, CONVERR_UNKNOWN_VIDEO_CODEC},
                                      {"cif_ac3.mpg", MEDIA_NEEDS_CONVERSION, CONVERR_UNKNOWN_AUDIO_CODEC},
                                      {"w.wmv", MEDIA_NEEDS_CONVERSION, CONVERR_UNKNOWN_VIDEO_CODEC},
                                      {"h264.avi", MEDIA_NEEDS_CONVERSION, CONVERR_UNKNOWN_VIDEO_CODEC},
                                      {"ms3.avi", MEDIA_PLAYABLE, CONVERR_NONE},
                                      {"video_only.avi", MEDIA_PLAYABLE, CONVERR_NONE},
                                      // A 3-second video-CD clip (about 1150 kbit/s) is far below 2 MiB: measured over what
                                      // was really read, it is over the advised limit (scaled by a 2 MiB window it would pass).
                                      {"vcd.mpg", MEDIA_MARGINAL, CONVERR_BITRATE_TOO_HIGH},
                                      {"AVSEQ01.DAT", MEDIA_MARGINAL, CONVERR_BITRATE_TOO_HIGH},  // the same clip in video-CD sectors
                                                                                                  // No media file: pictures are left to the picture check.
                                      {"junk.bin", MEDIA_UNUSABLE, CONVERR_NONE},
                                      {"pic.png", MEDIA_UNUSABLE, CONVERR_NONE},
                                      {"pic.jpg", MEDIA_UNUSABLE, CONVERR_NONE},
                                      {"pic.gif", MEDIA_UNUSABLE, CONVERR_NONE},
                                      {"pic.bmp", MEDIA_UNUSABLE, CONVERR_NONE},
                                      {"pic.tif", MEDIA_UNUSABLE, CONVERR_NONE},
                                      {"list.m3u8", MEDIA_UNUSABLE, CONVERR_NONE},
                                      {"no-such-file.avi", MEDIA_UNUSABLE, CONVERR_NONE},
                                  });
}

TEST_F(CodecClips, EachAcceptedAndRefusedCodec)
{
    // msmpeg4v1 has no encoder to make a clip with; the others are all here.
    ExpectVerdicts(dir_, {
                             {"a_mp2.nut", MEDIA_PLAYABLE, CONVERR_NONE},
                             {"a_libmp3lame.nut", MEDIA_PLAYABLE, CONVERR_NONE},
                             {"a_wmav1.asf", MEDIA_PLAYABLE, CONVERR_NONE},
                             {"a_wmav2.asf", MEDIA_PLAYABLE, CONVERR_NONE},
                             {"a_pcm_s16le.nut", MEDIA_PLAYABLE, CONVERR_NONE},
                             {"a_pcm_s16be.nut", MEDIA_PLAYABLE, CONVERR_NONE},
                             {"a_pcm_u16le.nut", MEDIA_PLAYABLE, CONVERR_NONE},
                             {"a_pcm_u16be.nut", MEDIA_PLAYABLE, CONVERR_NONE},
                             {"a_pcm_s8.nut", MEDIA_PLAYABLE, CONVERR_NONE},
                             {"a_pcm_u8.nut", MEDIA_PLAYABLE, CONVERR_NONE},
                             {"a_pcm_mulaw.nut", MEDIA_PLAYABLE, CONVERR_NONE},
                             {"a_pcm_alaw.nut", MEDIA_PLAYABLE, CONVERR_NONE},
                             {"a_adpcm_ima_wav.nut", MEDIA_PLAYABLE, CONVERR_NONE},
                             {"a_ac3.nut", MEDIA_NEEDS_CONVERSION, CONVERR_UNKNOWN_AUDIO_CODEC},
                             {"a_aac.nut", MEDIA_NEEDS_CONVERSION, CONVERR_UNKNOWN_AUDIO_CODEC},
                             {"a_flac.nut", MEDIA_NEEDS_CONVERSION, CONVERR_UNKNOWN_AUDIO_CODEC},
                             {"a_pcm_s24le.nut", MEDIA_NEEDS_CONVERSION, CONVERR_UNKNOWN_AUDIO_CODEC},
                             {"v_mpeg1video.nut", MEDIA_PLAYABLE, CONVERR_NONE},
                             {"v_mpeg4.nut", MEDIA_PLAYABLE, CONVERR_NONE},
                             {"v_msmpeg4v2.nut", MEDIA_PLAYABLE, CONVERR_NONE},
                             {"v_msmpeg4.nut", MEDIA_PLAYABLE, CONVERR_NONE},
                             {"v_mpeg2video.nut", MEDIA_NEEDS_CONVERSION, CONVERR_UNKNOWN_VIDEO_CODEC},
                             {"v_h264.nut", MEDIA_NEEDS_CONVERSION, CONVERR_UNKNOWN_VIDEO_CODEC},
                             {"v_wmv2.nut", MEDIA_NEEDS_CONVERSION, CONVERR_UNKNOWN_VIDEO_CODEC},
                             {"v_mjpeg.nut", MEDIA_NEEDS_CONVERSION, CONVERR_UNKNOWN_VIDEO_CODEC},
                             {"v_flv.nut", MEDIA_NEEDS_CONVERSION, CONVERR_UNKNOWN_VIDEO_CODEC},
                             // 352 x 288: the height is not a multiple of 16, but the codec test comes later and wins.
                             {"v_h263.nut", MEDIA_NEEDS_CONVERSION, CONVERR_UNKNOWN_VIDEO_CODEC},
                             // Streams that are neither audio nor video don't count.
                             {"timecode.mov", MEDIA_PLAYABLE, CONVERR_NONE},
                             // Video data with no known duration to spread it over: an unbounded rate, never a
                             // division by an unknown duration that could make any rate pass.
                             {"raw.m4v", MEDIA_NEEDS_CONVERSION, CONVERR_BITRATE_TOO_HIGH},
                             // Audio-only MP2, also under an ".mp3" name: usable, but only MP3 passes at once.
                             {"only.mp2", MEDIA_MARGINAL, CONVERR_UNKNOWN_AUDIO_CODEC},
                             {"mp2-named.mp3", MEDIA_MARGINAL, CONVERR_UNKNOWN_AUDIO_CODEC},
                         });
}

TEST(PlayabilityCheck, MeasuredRatesAgreeWithTheWholeFileAverage)
{
    // Oracle: ffprobe's sum of all video packet sizes over the video stream's duration.
    for (const char* file : {"v640_1100.avi", "v640_3000.avi", "vcd.mpg", "s_352x240.avi"}) {
        const std::string listing = orvane::test::ShellOutput("ffprobe -v error -select_streams v:0 -show_entries "
                                                              "packet=size:stream=duration -of default=nw=1 " +
                                                              orvane::test::Quote(MediaFolder() / file));
        double bytes = 0, seconds = 0;
        for (size_t at = 0; at < listing.size();) {
            size_t nl = listing.find('\n', at);
            if (nl == std::string::npos)
                nl = listing.size();
            const std::string line = listing.substr(at, nl - at);
            if (line.starts_with("size="))
                bytes += std::atof(line.c_str() + 5);
            else if (line.starts_with("duration="))
                seconds = std::atof(line.c_str() + 9);
            at = nl + 1;
        }
        ASSERT_GT(seconds, 0.0) << file;
        const double expected = bytes * 8 / 1000 / seconds;

        float audio = -1, video = -1;
        int32_t detail = CONVERR_NONE;
        EXPECT_EQ(MeasureBitrates(MediaFolder() / file, audio, video, detail), 0) << file;
        EXPECT_NEAR(video, expected, expected * 0.1) << file;
        EXPECT_GT(audio, 0.0f) << file;
        EXPECT_EQ(detail, CONVERR_NONE) << file;
    }
}

TEST(PlayabilityCheck, ProbeFindsTheStreamsFacts)
{
    MediaProbeInfo info;
    ASSERT_EQ(ProbeInput(MediaFolder() / "s_352x240.avi", info), 0);
    EXPECT_EQ(info.videoCodecId, AV_CODEC_ID_MPEG4);
    EXPECT_EQ(info.audioCodecId, AV_CODEC_ID_MP3);
    EXPECT_EQ(info.width, 352);
    EXPECT_EQ(info.height, 240);
    EXPECT_FLOAT_EQ(info.frameRate, 25.0f);
    EXPECT_EQ(info.durationSec, 3);

    // Cover art is no video stream.
    ASSERT_EQ(ProbeInput(MediaFolder() / "cover.mp3", info), 0);
    EXPECT_EQ(info.videoCodecId, 0);
    EXPECT_EQ(info.width, 0);
    EXPECT_EQ(info.audioCodecId, AV_CODEC_ID_MP3);
    EXPECT_EQ(info.videoKbps, 0.0f);

    // Two audio streams: the last one counts.
    ASSERT_EQ(ProbeInput(MediaFolder() / "two_audio.avi", info), 0);
    EXPECT_EQ(info.audioCodecId, AV_CODEC_ID_MP2);

    // Nothing to open, or nothing a demuxer on the list takes: all fields 0.
    info.width = 99;
    EXPECT_EQ(ProbeInput(MediaFolder() / "no-such-file.avi", info), -1);
    EXPECT_EQ(info.width, 0);
    EXPECT_EQ(ProbeInput(MediaFolder() / "pic.png", info), -1);
}

TEST(PlayabilityCheck, StreamsWithoutTheirParametersAreNoStreams)
{
    // Random bytes under an MPEG audio name: the demuxer offers an audio stream it found no
    // frame of, with no sample rate and no channels. That is no audio stream.
    const orvane::test::TempDir tmp("probe-noise");
    ASSERT_TRUE(tmp.Valid());
    const fs::path& dir = tmp.Path();
    std::mt19937 noise(15);
    std::string bytes(100000, '\0');
    for (char& b : bytes)
        b = char(noise());
    for (const char* name : {"noise.mp3", "noise.mp2", "noise.mpa"}) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        MediaProbeInfo info;
        int32_t detail = 0;
        EXPECT_EQ(CheckInput(dir / name, info, detail), MEDIA_UNUSABLE) << name;
        EXPECT_EQ(info.audioCodecId, 0) << name;
        EXPECT_EQ(ClassifyFile(dir / name).kind, MEDIA_OTHER) << name;
        CConvCore core;
        core.overwrite = 1;
        core.sampleRate = 44100;
        core.audioKbps = 128;
        EXPECT_NE(core.Convert(dir / name, dir / "out.mp3", std::nullopt, 0), CONV_OK) << name;
    }
}

TEST(PlayabilityCheck, DecodersOutsideTheSetLeaveTheRatesAtZero)
{
    struct Case {
        const char* file;
        int result;
        int32_t detail;
    };
    const Case cases[] = {
        {"a.m4a", -2, CONVERR_UNKNOWN_AUDIO_CODEC},  // AAC: no decoder in the program's set
        {"no-such-file.avi", -1, CONVERR_NONE},
        {"a.mp3", 0, CONVERR_NONE},
    };
    for (const Case& c : cases) {
        float audio = -1, video = -1;
        int32_t detail = CONVERR_NONE;
        EXPECT_EQ(MeasureBitrates(MediaFolder() / c.file, audio, video, detail), c.result) << c.file;
        EXPECT_EQ(detail, c.detail) << c.file;
        if (c.result != 0) {
            EXPECT_EQ(audio, 0.0f) << c.file;
            EXPECT_EQ(video, 0.0f) << c.file;
        }
    }

    // A cancelled measurement says so.
    std::atomic<int32_t> cancel{1};
    float audio = 0, video = 0;
    int32_t detail = CONVERR_NONE;
    EXPECT_EQ(MeasureBitrates(MediaFolder() / "v640_1100.avi", audio, video, detail, &cancel), CONV_CANCELLED);
}

TEST(PlayabilityCheck, OnlyRegularFilesAreRead)
{
    // A FIFO without a writer would block the opening for good; a device would never end.
    const orvane::test::TempDir dir("probe-fifo");
    ASSERT_TRUE(dir.Valid());
    const fs::path fifo = dir / "clip.avi";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& p : {fifo, fs::path("/dev/zero"), dir.Path()}) {
        MediaProbeInfo info;
        int32_t detail = 0;
        EXPECT_EQ(CheckInput(p, info, detail), MEDIA_UNUSABLE) << p;
        EXPECT_EQ(ProbeInput(p, info), -1) << p;
        float audio = 0, video = 0;
        EXPECT_EQ(MeasureBitrates(p, audio, video, detail), -1) << p;
    }
}

TEST(PlayabilityCheck, OpenDecoderStoresTheIndexByKind)
{
    ff::InputContext ic;
    ASSERT_EQ(OpenInputSafely(MediaFolder() / "s_352x240.avi", ic), 0);
    ASSERT_GE(avformat_find_stream_info(ic.get(), nullptr), 0);
    const int n = static_cast<int>(ic->nb_streams);
    ff::CodecContext dec;
    int videoIndex = -7, audioIndex = -7;
    EXPECT_EQ(OpenDecoder(ic.get(), n, videoIndex, audioIndex, dec), -1);
    EXPECT_EQ(OpenDecoder(ic.get(), -1, videoIndex, audioIndex, dec), -1);
    EXPECT_EQ(videoIndex, -7);
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(OpenDecoder(ic.get(), i, videoIndex, audioIndex, dec), 0);
        EXPECT_NE(dec, nullptr);
    }
    EXPECT_EQ(ic->streams[videoIndex]->codecpar->codec_type, AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(ic->streams[audioIndex]->codecpar->codec_type, AVMEDIA_TYPE_AUDIO);
}

TEST(PlayabilityCheck, ChecksOnManyThreadsAgreeWithOneThread)
{
    const char* files[] = {"a.mp3", "a.wav", "v640_1100.avi", "pal.mpg", "s_320x200.avi", "cover.mp3",
                           "junk.bin", "w.wmv"};
    std::vector<std::pair<MediaStatus, int32_t>> serial;
    for (const char* f : files) {
        MediaProbeInfo info;
        int32_t detail = 0;
        const MediaStatus s = CheckInput(MediaFolder() / f, info, detail);
        serial.emplace_back(s, detail);
    }
    std::vector<std::future<std::pair<MediaStatus, int32_t>>> parallel;
    for (int round = 0; round < 3; ++round)
        for (const char* f : files)
            parallel.push_back(std::async(std::launch::async, [f] {
                MediaProbeInfo info;
                int32_t detail = 0;
                const MediaStatus s = CheckInput(MediaFolder() / f, info, detail);
                return std::make_pair(s, detail);
            }));
    for (size_t i = 0; i < parallel.size(); ++i)
        EXPECT_EQ(parallel[i].get(), serial[i % std::size(files)]) << files[i % std::size(files)];
}
