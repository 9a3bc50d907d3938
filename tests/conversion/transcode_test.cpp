// Whole conversions of the generated clips, read back with ffprobe and the ffmpeg CLI.

#include "conversion/conv_core.h"
#include "conversion/probe.h"
#include "media_test_util.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

using namespace orvane::conversion;
using convtest::Media;
using convtest::Probe;
using convtest::ProbeDuration;
using convtest::ScratchDir;

namespace {

// The converters' video preset "600 kbit/s, 384x288, aspect kept" and audio preset 44.1 kHz.
void VideoPreset(CConvCore& core)
{
    core.overwrite = 1;
    core.videoKbps = 600;
    core.qscale = 0;
    core.audioKbps = 128;
    core.sampleRate = 44100;
    core.SetVideoCodec(AV_CODEC_ID_MPEG4);
}

// Unlike VideoPreset, sets no video fields, so the audio-only rows keep whatever a fresh CConvCore
// holds there. The rate and kbps come from each row and are checked back from ffprobe's
// sample_rate and bit_rate.
void AudioPreset(CConvCore& core, int rate, int kbps)
{
    core.overwrite = 1;
    core.audioKbps = kbps;
    core.sampleRate = rate;
}

// Searches the raw bytes of the whole output for each listed string, so a match anywhere fails, in
// headers or by chance inside compressed data.
void ExpectNoTags(const std::filesystem::path& file)
{
    const std::string bytes = convtest::ReadAll(file);
    for (const char* tag : {"Lavf", "Lavc", "ISFT", "ICMT", "ID3", "TAG"})
        EXPECT_EQ(bytes.find(tag), std::string::npos) << file.filename() << " holds " << tag;
}

TEST(Transcode, AviHasDivxVideoAndMp2AudioAsRequested)
{
    struct Row {
        const char* input;
        const char* output;
        int width, height;
        bool audio;
    };
    // A width of 0 marks rows whose output must hold no video stream. The expected height is
    // checked as given, independent of the requested 384x288.
    const Row rows[] = {
        {"pal.mpg", "pal.avi", 384, 320, true},      // MPEG-2 720x576 with "-k"
        {"h264.avi", "h264.avi", 384, 288, true},    // H.264 decodes, 320x240 scaled up
        {"q48k.mov", "q48k.avi", 384, 288, true},    // QuickTime, 48 kHz PCM resampled
        {"w.wmv", "w.avi", 384, 288, true},          // ASF with WMV2 and WMA
        {"mj.avi", "mj.avi", 384, 288, false},       // full-range 4:2:0 pictures, no audio
        {"動画.avi", "変換.avi", 384, 288, true},    // names beyond ASCII
        {"AVSEQ01.DAT", "vcd.avi", 384, 320, true},  // video CD, upper-case name
        {"a.mp3", "audio_only.avi", 0, 0, true},     // no video stream at all
        {"cover.mp3", "cover.avi", 0, 0, true},      // cover art is not video
    };
    // One scratch directory serves all rows; each row gets a fresh CConvCore and its own output
    // name.
    ScratchDir dir;
    for (const Row& r : rows) {
        CConvCore core;
        VideoPreset(core);
        const auto out = dir / r.output;
        ASSERT_EQ(core.Convert(Media(r.input), out, "384x288", 1), CONV_OK) << r.input;
        const auto p = Probe(out, "stream=index,codec_type,codec_name,codec_tag,width,height,sample_rate,channels");
        // Index of the first audio stream: 0 when no video is expected, 1 after the video stream.
        int s = 0;
        if (r.width) {
            EXPECT_EQ(p.at("stream.0.codec_name"), "mpeg4") << r.input;
            EXPECT_EQ(p.at("stream.0.codec_tag"), "0x58564944") << r.input;  // "DIVX"
            EXPECT_EQ(p.at("stream.0.width"), std::to_string(r.width)) << r.input;
            EXPECT_EQ(p.at("stream.0.height"), std::to_string(r.height)) << r.input;
            s = 1;
        }
        const std::string a = "stream." + std::to_string(s) + ".";
        if (r.audio) {
            EXPECT_EQ(p.at(a + "codec_name"), "mp2") << r.input;
            EXPECT_EQ(p.at(a + "codec_tag"), "0x0050") << r.input;
            EXPECT_EQ(p.at(a + "sample_rate"), "44100") << r.input;
            EXPECT_EQ(p.at(a + "channels"), "2") << r.input;
        }
        // Probes the index just past the expected streams. For mj.avi, s is 1 and there is no
        // audio, so "stream.1.codec_name" must be absent. For a.mp3, s is 0 and audio adds one, so
        // "stream.1" must be absent.
        EXPECT_EQ(p.count("stream." + std::to_string(s + (r.audio ? 1 : 0)) + ".codec_name"), 0u)
            << r.input << ": extra streams";
        // AVSEQ01.DAT alone is exempt from the length check; every other output must match its
        // input within 0.2 s.
        if (std::string(r.input) != "AVSEQ01.DAT") {
            EXPECT_NEAR(ProbeDuration(out), ProbeDuration(Media(r.input)), 0.2) << r.input;
        }
        ExpectNoTags(out);
    }
}

TEST(Transcode, Mp3NamesGetABareMp2Stream)
{
    struct Row {
        const char* input;
        int rate, kbps;
    };
    const Row rows[] = {
        {"a.mp3", 44100, 128},
        {"six.ac3", 48000, 256},  // 5.1 AC-3 mixed down to two channels
        {"a.wav", 32000, 64},
        {"ms3.avi", 44100, 128},  // the video is left out
    };
    ScratchDir dir;
    for (const Row& r : rows) {
        CConvCore core;
        AudioPreset(core, r.rate, r.kbps);
        // Every row writes the same out.mp3, so each run replaces the previous row's file.
        const auto out = dir / "out.mp3";
        ASSERT_EQ(core.Convert(Media(r.input), out, std::nullopt, 0), CONV_OK) << r.input;
        const std::string bytes = convtest::ReadAll(out);
        // Guarantees that bytes[0] and bytes[1] exist before they are read below.
        ASSERT_GT(bytes.size(), 4u);
        EXPECT_EQ(uint8_t(bytes[0]), 0xFF) << r.input;  // an MPEG audio frame sync at once
        EXPECT_EQ(uint8_t(bytes[1]) & 0xF0, 0xF0) << r.input;
        ExpectNoTags(out);
        const auto p = Probe(out, "stream=codec_name,sample_rate,channels,bit_rate:format=format_name");
        EXPECT_EQ(p.at("stream.0.codec_name"), "mp2") << r.input;
        EXPECT_EQ(p.at("stream.0.sample_rate"), std::to_string(r.rate)) << r.input;
        EXPECT_EQ(p.at("stream.0.channels"), "2") << r.input;
        // ffprobe reports bits per second, so a row of 64 kbps expects "64000".
        EXPECT_EQ(p.at("stream.0.bit_rate"), std::to_string(r.kbps * 1000)) << r.input;
        EXPECT_EQ(p.count("stream.1.codec_name"), 0u) << r.input;
        EXPECT_NEAR(ProbeDuration(out), ProbeDuration(Media(r.input)), 0.2) << r.input;
    }
}

TEST(Transcode, TheLastAudioStreamWins)
{
    // two_audio.avi holds 440 Hz, then 1000 Hz.
    ScratchDir dir;
    CConvCore core;
    VideoPreset(core);
    ASSERT_EQ(core.Convert(Media("two_audio.avi"), dir / "out.avi", "384x288", 1), CONV_OK);
    // The output's audio is decoded at 8000 Hz. More than 8000 samples means more than one second,
    // enough for both tone measurements.
    const auto samples = convtest::DecodeAudio(dir / "out.avi", 8000);
    ASSERT_GT(samples.size(), 8000u);
    const double e1000 = convtest::ToneEnergy(samples, 1000, 8000);
    const double e440 = convtest::ToneEnergy(samples, 440, 8000);
    // The 1000 Hz tone must carry over a hundred times the energy of the 440 Hz one, so the output
    // holds the second stream's audio and not a mix.
    EXPECT_GT(e1000, 100 * e440);
}

TEST(Transcode, VideoSynchronisation)
{
    struct Row {
        const char* input;
        int minFrames, maxFrames;
    };
    const Row rows[] = {
        // 100 pictures with a 2-s hole while the audio goes on: the hole is filled with about
        // 50 repeated pictures.
        {"gap.ts", 145, 152},
        // 100 pictures with a 200-s jump in their time stamps and no audio: nothing repeated.
        {"jump.ts", 100, 100},
        {"video_only.avi", 50, 50},
    };
    ScratchDir dir;
    for (const Row& r : rows) {
        CConvCore core;
        VideoPreset(core);
        ASSERT_EQ(core.Convert(Media(r.input), dir / "out.avi", "384x288", 1), CONV_OK) << r.input;
        const auto p = Probe(dir / "out.avi", "stream=codec_type,nb_frames");
        // Stream 0 is taken as the video. at() throws if ffprobe gave no nb_frames, and atoi turns
        // a non-numeric value into 0, which fails the minimum.
        const int frames = std::atoi(p.at("stream.0.nb_frames").c_str());
        EXPECT_GE(frames, r.minFrames) << r.input;
        EXPECT_LE(frames, r.maxFrames) << r.input;
    }
}

TEST(Transcode, AStreamThatAppearsMidFileIsLeftOut)
{
    // The audio of late_audio.mpg starts in its middle part, after the stream parameters were
    // read: the output is set up without audio, and the late stream's packets are released.
    MediaProbeInfo info;
    ASSERT_EQ(ProbeInput(Media("late_audio.mpg"), info), 0);
    // Guards the fixture: if the probe saw the late audio, the rest of the test would not exercise
    // the late-stream path.
    ASSERT_EQ(info.audioCodecId, 0) << "the fixture no longer hides its audio from the probe";
    ScratchDir dir;
    CConvCore core;
    VideoPreset(core);
    const auto out = dir / "out.avi";
    ASSERT_EQ(core.Convert(Media("late_audio.mpg"), out, std::nullopt, 1), CONV_OK);
    const auto p = Probe(out, "stream=codec_type,codec_name");
    EXPECT_EQ(p.at("stream.0.codec_name"), "mpeg4");
    EXPECT_EQ(p.count("stream.1.codec_type"), 0u);
    // More than 50 s of output shows the video went on past the point where the unexpected stream
    // began.
    EXPECT_GT(ProbeDuration(out), 50.0);
}

TEST(Transcode, UndecodableInputsFailAndWriteNothing)
{
    struct Row {
        const char* input;
        int detail;
    };
    const Row rows[] = {
        {"a.m4a", CONVERR_UNKNOWN_AUDIO_CODEC},
        {"hevc.mp4", CONVERR_UNKNOWN_VIDEO_CODEC},
    };
    ScratchDir dir;
    for (const Row& r : rows) {
        CConvCore core;
        VideoPreset(core);
        const auto out = dir / "out.avi";
        EXPECT_EQ(core.Convert(Media(r.input), out, "384x288", 1), CONV_ERR_TRANSCODE) << r.input;
        EXPECT_EQ(core.detail, r.detail) << r.input;
        // Passes when the output was never created or was left empty; any byte written fails.
        EXPECT_TRUE(!std::filesystem::exists(out) || std::filesystem::file_size(out) == 0) << r.input;
    }
}

TEST(Transcode, CancelHalfwayLeavesAValidShorterFile)
{
    ScratchDir dir;
    CConvCore core;
    VideoPreset(core);
    float last = 0.0f;
    bool monotonic = true;
    // The hook receives the core itself and may call Cancel on it. Each progress value must be no
    // lower than the previous one and at most 100. The first value at or above 50 triggers the
    // cancel.
    core.packetHook = [&](CConvCore& c) {
        const float p = c.GetProgress();
        monotonic = monotonic && p >= last && p <= 100.0f;
        last = p;
        if (p >= 50.0f)
            c.Cancel();
    };
    const auto out = dir / "out.avi";
    ASSERT_EQ(core.Convert(Media("v640_3000.avi"), out, "384x288", 1), CONV_CANCELLED);
    EXPECT_TRUE(monotonic);
    EXPECT_GE(last, 50.0f);
    EXPECT_EQ(core.GetProgress(), 0.0f);  // nothing is being read any more
    // ffprobe reads the file to its end: the index and the trailer were written.
    const double full = ProbeDuration(Media("v640_3000.avi"));
    const double part = ProbeDuration(out);
    // The 0.3 to 0.7 window around the halfway cancel allows for the packets processed between the
    // request and the stop.
    EXPECT_GT(part, full * 0.3);
    EXPECT_LT(part, full * 0.7);
    int status = -1;
    // With -xerror, ffmpeg stops on the first decode error, so an exit status of 0 means the whole
    // truncated file decoded cleanly.
    convtest::Run({"ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", out.string(), "-f", "null", "-"}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Probe(out, "stream=codec_tag").at("stream.0.codec_tag"), "0x58564944");
}

TEST(Transcode, CancelAfterTheWholeInputWasReadStillCounts)
{
    ScratchDir dir;
    CConvCore core;
    AudioPreset(core, 44100, 128);
    bool sawEnd = false;
    core.packetHook = [&](CConvCore& c) {
        // Cancels only once progress has reached 100, after all input packets were seen. The run
        // still reports CONV_CANCELLED.
        if (c.GetProgress() >= 100.0f) {
            sawEnd = true;
            c.Cancel();
        }
    };
    EXPECT_EQ(core.Convert(Media("a.mp3"), dir / "out.mp3", std::nullopt, 0), CONV_CANCELLED);
    EXPECT_TRUE(sawEnd);
    // Nothing was lost by the late cancel.
    EXPECT_NEAR(ProbeDuration(dir / "out.mp3"), ProbeDuration(Media("a.mp3")), 0.2);
}

TEST(Transcode, ProgressCanBePolledFromAnotherThread)
{
    // The dialog's poller reads the progress while the run opens, reads and closes its input.
    ScratchDir dir;
    CConvCore core;
    VideoPreset(core);
    std::atomic<bool> done{false};
    std::atomic<bool> inRange{true};
    std::atomic<int> polls{0};
    // Polls without pause for the whole span of the three runs, including between them. Any value
    // outside 0 to 100, NaN included, clears inRange.
    std::thread poller([&] {
        while (!done.load()) {
            const float p = core.GetProgress();
            if (!(p >= 0.0f && p <= 100.0f))
                inRange = false;
            ++polls;
            std::this_thread::yield();
        }
    });
    // Results are ignored. a.m4a fails, as UndecodableInputsFailAndWriteNothing shows, so the
    // poller also sees a failed run.
    for (const char* input : {"pal.mpg", "AVSEQ01.DAT", "a.m4a"})
        core.Convert(Media(input), dir / "out.avi", "384x288", 1);
    done = true;
    poller.join();
    EXPECT_TRUE(inRange.load());
    EXPECT_GT(polls.load(), 0);
    // Progress returns to 0 once no run is active, after successes and failures alike.
    EXPECT_EQ(core.GetProgress(), 0.0f);
}

TEST(Transcode, FullDiskIsAFailure)
{
    ScratchDir dir;
    // Writes through this link go to /dev/full, which fails every write for lack of space.
    std::filesystem::create_symlink("/dev/full", dir / "out.avi");
    CConvCore core;
    VideoPreset(core);
    const int result = core.Convert(Media("pal.mpg"), dir / "out.avi", "384x288", 1);
    EXPECT_NE(result, CONV_OK);
    // The failure may surface while the header is written or later. The detail code is checked
    // only for CONV_ERR_TRANSCODE.
    EXPECT_TRUE(result == CONV_ERR_TRANSCODE || result == CONV_ERR_HEADER) << result;
    if (result == CONV_ERR_TRANSCODE) {
        EXPECT_EQ(core.detail, CONVERR_CREATE_OUTPUT);
    }
}

TEST(Transcode, RepeatedRunsToOneOutput)
{
    ScratchDir dir;
    CConvCore core;
    AudioPreset(core, 44100, 128);
    // The same core runs twice to one path. If the second run appended instead of replacing, the
    // duration would double and fail the check below.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(core.Convert(Media("a.mp3"), dir / "out.mp3", std::nullopt, 0), CONV_OK) << i;
    EXPECT_NEAR(ProbeDuration(dir / "out.mp3"), ProbeDuration(Media("a.mp3")), 0.2);
}

}  // namespace
