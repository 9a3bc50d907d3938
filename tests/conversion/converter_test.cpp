/*
 * Tests the audio and video converters end to end: each converts generated media into a scratch
 * folder, and ffprobe reads the output back as an independent judge of codec, size and rates. A
 * recording notifier keeps every callback, so tests can check the start and end results, text
 * numbers and messages a run reported. The fixture gives both converters one shared core, so
 * settings a run leaves on it (overwrite, qscale, videoKbps) and a packet hook set on it reach
 * both. The command-line test drives the conv-cli tool through the shell and compares its one-line
 * check verdicts.
 */
#include "conversion/conv_core.h"
#include "conversion/converter_media.h"
#include "conversion/converter_notifier.h"
#include "conversion/picture_converter.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace orvane::conversion;
using orvane::test::Quote;
using orvane::test::ShellOutput;

namespace {

fs::path MediaFolder() { return orvane::test::TestMediaDir(); }

// Records each callback in call order into public vectors that tests compare whole, so an extra or
// missing call fails; started keeps the core's address so it can be compared with &core_.
struct RecordingNotifier : ConverterNotifier {
    void ConversionStarted(CConvCore& core) override { started.push_back(&core); }
    void ConversionEnded(int result) override { ended.push_back(result); }
    void ShowText(int number) override { texts.push_back(number); }
    void ShowMessage(std::string_view text) override { messages.emplace_back(text); }
    std::vector<CConvCore*> started;
    std::vector<int> ended;
    std::vector<int> texts;
    std::vector<std::string> messages;
};

// ffprobe's view of one stream of a file ("a" or "v"): key=value pairs.
std::map<std::string, std::string> Stream(const fs::path& file, const char* kind)
{
    // The selector is kind plus ":0", so only the first stream of that kind is reported, and nw=1
    // drops the section wrappers, leaving plain key=value lines.
    const std::string text = ShellOutput(std::string("ffprobe -v error -select_streams ") + kind +
                                         ":0 -show_entries stream=codec_name,codec_tag_string,width,height,"
                                         "sample_rate,bit_rate -of default=nw=1 " +
                                         Quote(file));
    // If the file has no such stream the map stays empty, and operator[] in the tests then yields
    // empty strings, so the expectations fail instead of crashing.
    std::map<std::string, std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        // A last line without a newline still counts because nl falls back to the text's end, and
        // at then passes the size, which ends the loop; lines without '=' are skipped and a
        // repeated key keeps its last value.
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos)
            nl = text.size();
        const std::string line = text.substr(at, nl - at);
        if (const size_t eq = line.find('='); eq != std::string::npos)
            out[line.substr(0, eq)] = line.substr(eq + 1);
        at = nl + 1;
    }
    return out;
}

// Members are constructed in declaration order, so core_ exists before audio_ and video_ take it
// by reference; moving core_ below them would bind them to a core not yet constructed.
class MediaConverters : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stops the test before dir_ is read if the scratch folder could not be made.
        ASSERT_TRUE(tmp_.Valid());
        dir_ = tmp_.Path();
        // The notifier is attached only here, so converters built elsewhere, as in
        // ConverterChecks, report to none.
        audio_.notifier = &notifier_;
        video_.notifier = &notifier_;
    }

    orvane::test::TempDir tmp_{"converters"};
    fs::path dir_;
    CConvCore core_;
    RecordingNotifier notifier_;
    CAudioConverter audio_{core_};
    CVideoConverter video_{core_};
};

}  // namespace

TEST_F(MediaConverters, AudioPresetsReachTheOutput)
{
    struct Case {
        int preset;
        const char* rate;
        const char* bitRate;
    };
    // Each case is a preset number with the sample rate and bit rate ffprobe must then report;
    // three cases give three starts and three ends below.
    const Case cases[] = {{0, "32000", "64000"}, {1, "44100", "128000"}, {7, "48000", "256000"}};
    for (const Case& c : cases) {
        const fs::path out = dir_ / ("song" + std::to_string(c.preset) + ".mp3");
        ASSERT_TRUE(audio_.Convert(c.preset, MediaFolder() / "a.wav", out)) << c.preset;
        auto a = Stream(out, "a");
        EXPECT_EQ(a["codec_name"], "mp2") << c.preset;
        EXPECT_EQ(a["sample_rate"], c.rate) << c.preset;
        EXPECT_EQ(a["bit_rate"], c.bitRate) << c.preset;
        // What the converter writes is MP2: usable, but only MP3 passes without advice.
        EXPECT_EQ(audio_.CheckFile(out), MEDIA_MARGINAL) << c.preset;
    }
    EXPECT_EQ(notifier_.started, std::vector<CConvCore*>(3, &core_));
    EXPECT_EQ(notifier_.ended, std::vector<int>(3, CONV_OK));
    EXPECT_TRUE(notifier_.texts.empty());
    // The audio converter leaves overwrite at 1 on the shared core.
    EXPECT_EQ(core_.overwrite, 1);
}

TEST_F(MediaConverters, VideoPresetsReachTheOutput)
{
    struct Case {
        int cbr, vbr, size;
        const char* source;
        const char* width;
        const char* height;
        const char* audioRate;
        MediaStatus verdict;
    };
    // Exactly one of cbr and vbr is set in each case, -1 marking the unused one. For the first
    // case: 384 × 4 / 5 = 307.2, which rounds up to the next multiple of 16, 320.
    const Case cases[] = {
        // 720 x 576 at width 384, the height from the 5:4 picture, rounded up to 16.
        {1, -1, 1, "pal.mpg", "384", "320", "44100", MEDIA_PLAYABLE},
        {-1, 2, 0, "s_352x240.avi", "256", "176", "48000", MEDIA_PLAYABLE},
        // No size preset: the input's own size, already within the limits.
        {0, -1, 3, "s_352x240.avi", "352", "240", "32000", MEDIA_PLAYABLE},
    };
    for (const Case& c : cases) {
        // The digits of cbr and vbr give "clip1-1.avi", "clip-12.avi" and "clip0-1.avi", so no
        // case overwrites another's output.
        const fs::path out = dir_ / (std::string("clip") + std::to_string(c.cbr) + std::to_string(c.vbr) + ".avi");
        ASSERT_TRUE(video_.Convert(c.cbr, c.vbr, c.size, MediaFolder() / c.source, out)) << c.source;
        auto v = Stream(out, "v");
        auto a = Stream(out, "a");
        EXPECT_EQ(v["codec_name"], "mpeg4") << c.source;
        EXPECT_EQ(v["codec_tag_string"], "DIVX") << c.source;
        EXPECT_EQ(v["width"], c.width) << c.source;
        EXPECT_EQ(v["height"], c.height) << c.source;
        EXPECT_EQ(a["codec_name"], "mp2") << c.source;
        EXPECT_EQ(a["sample_rate"], c.audioRate) << c.source;
        EXPECT_EQ(video_.CheckFile(out), c.verdict) << c.source;
    }
    // The last case, with cbr 0, is the one whose settings remain on the shared core.
    EXPECT_EQ(core_.qscale, 0);  // the last run was a constant-bit-rate one
    EXPECT_EQ(core_.videoKbps, 200);
    EXPECT_TRUE(notifier_.texts.empty());
}

TEST_F(MediaConverters, VideoNeedsExactlyOneModeAndAnOutputApartFromItsSource)
{
    const fs::path out = dir_ / "never.avi";
    // Both modes set, or neither: the call is refused before any output file is made.
    EXPECT_FALSE(video_.Convert(1, 1, 0, MediaFolder() / "s_352x240.avi", out));
    EXPECT_FALSE(video_.Convert(-1, -1, 0, MediaFolder() / "s_352x240.avi", out));
    EXPECT_FALSE(fs::exists(out));

    const fs::path copy = dir_ / "own.avi";
    fs::copy_file(MediaFolder() / "s_352x240.avi", copy);
    const auto before = fs::file_size(copy);
    // Output equal to input is refused with the file untouched, and the video converter neither
    // starts a run nor shows anything.
    EXPECT_FALSE(video_.Convert(1, -1, 0, copy, copy));
    EXPECT_EQ(fs::file_size(copy), before);
    EXPECT_TRUE(notifier_.started.empty());
    EXPECT_TRUE(notifier_.texts.empty() && notifier_.messages.empty());

    // The audio converter says that it failed.
    const fs::path song = dir_ / "own.mp3";
    fs::copy_file(MediaFolder() / "a.mp3", song);
    // The audio converter refuses the same-path case too, but shows its failure text 102.
    EXPECT_FALSE(audio_.Convert(1, song, song));
    EXPECT_EQ(notifier_.texts, std::vector<int>{102});
    EXPECT_EQ(fs::file_size(song), fs::file_size(MediaFolder() / "a.mp3"));
}

TEST_F(MediaConverters, FailuresShowTheirReasons)
{
    // AAC has no decoder in the program's set: a transcoding failure with its reason.
    EXPECT_FALSE(audio_.Convert(1, MediaFolder() / "a.m4a", dir_ / "a.mp3"));
    // 102 is the audio converter's own failure text; 138 follows it as the reason.
    EXPECT_EQ(notifier_.texts, (std::vector<int>{102, 138}));
    notifier_.texts.clear();

    // The video converter shows only the reason; the caller reports the failure itself.
    EXPECT_FALSE(video_.Convert(1, -1, 1, MediaFolder() / "hevc.mp4", dir_ / "h.avi"));
    EXPECT_EQ(notifier_.texts, std::vector<int>{137});
    notifier_.texts.clear();

    // A missing input is no setup or transcoding failure: the audio converter says only 102.
    EXPECT_FALSE(audio_.Convert(0, dir_ / "missing.wav", dir_ / "m.mp3"));
    EXPECT_EQ(notifier_.texts, std::vector<int>{102});
    notifier_.texts.clear();
    // For a missing input the video converter shows nothing at all.
    EXPECT_FALSE(video_.Convert(0, -1, 0, dir_ / "missing.avi", dir_ / "m.avi"));
    EXPECT_TRUE(notifier_.texts.empty());
}

TEST_F(MediaConverters, CancelledRunsShowNothing)
{
    // The hook cancels on the first packet of each run, and a cancelled run reports only its end.
    core_.packetHook = [](CConvCore& c) { c.Cancel(); };
    EXPECT_FALSE(audio_.Convert(1, MediaFolder() / "a.wav", dir_ / "c.mp3"));
    EXPECT_FALSE(video_.Convert(1, -1, 1, MediaFolder() / "s_352x240.avi", dir_ / "c.avi"));
    EXPECT_EQ(notifier_.ended, (std::vector<int>{CONV_CANCELLED, CONV_CANCELLED}));
    EXPECT_TRUE(notifier_.texts.empty());
    EXPECT_TRUE(notifier_.messages.empty());
}

TEST_F(MediaConverters, AVideoRunWithoutVideoIsNoSuccess)
{
    // Sound alone converts into an AVI without a video stream, which no video entry may become.
    const fs::path out = dir_ / "sound.avi";
    // The run itself ends CONV_OK, yet Convert returns false, and the file it leaves checks as
    // unusable.
    EXPECT_FALSE(video_.Convert(1, -1, 1, MediaFolder() / "a.wav", out));
    EXPECT_EQ(notifier_.ended, std::vector<int>{CONV_OK});
    EXPECT_EQ(video_.CheckFile(out), MEDIA_UNUSABLE);
    EXPECT_TRUE(notifier_.texts.empty());
}

// Converters built without a core or notifier: CheckFile only inspects the file, and an empty path
// is unusable to both.
TEST(ConverterChecks, AudioAndVideoChecksSplitByVideo)
{
    struct Case {
        const char* file;
        MediaStatus audio;
        MediaStatus video;
    };
    const Case cases[] = {
        {"a.mp3", MEDIA_PLAYABLE, MEDIA_UNUSABLE},
        {"cover.mp3", MEDIA_PLAYABLE, MEDIA_UNUSABLE},
        {"a.wav", MEDIA_MARGINAL, MEDIA_UNUSABLE},
        {"ms3.avi", MEDIA_UNUSABLE, MEDIA_PLAYABLE},
        {"pal.mpg", MEDIA_UNUSABLE, MEDIA_NEEDS_CONVERSION},
        {"pic.png", MEDIA_UNUSABLE, MEDIA_UNUSABLE},
        {"junk.bin", MEDIA_UNUSABLE, MEDIA_UNUSABLE},
    };
    CAudioConverter audio;
    CVideoConverter video;
    for (const Case& c : cases) {
        EXPECT_EQ(audio.CheckFile(MediaFolder() / c.file), c.audio) << c.file;
        EXPECT_EQ(video.CheckFile(MediaFolder() / c.file), c.video) << c.file;
    }
    EXPECT_EQ(audio.CheckFile(""), MEDIA_UNUSABLE);
    EXPECT_EQ(video.CheckFile(""), MEDIA_UNUSABLE);
}

// The command-line driver classifies like the compilation list, and what each converter writes
// with a preset is judged by it again.
TEST(ConvCli, ClassifiesFilesAndPresetOutputs)
{
    const orvane::test::TempDir tmp("conv-cli");
    ASSERT_TRUE(tmp.Valid());
    const fs::path dir = tmp.Path();
    // The tool is taken from the build's binary folder and quoted for the shell.
    const std::string cli = Quote(fs::path(orvane::test::BinDir()) / "conv-cli");

    struct Case {
        std::string file;
        const char* line;
    };
    const Case inputs[] = {
        {(MediaFolder() / "a.mp3").string(), "audio 0 -1000"},
        {(MediaFolder() / "cover.mp3").string(), "audio 0 -1000"},
        {(MediaFolder() / "a.wav").string(), "audio -1 -1003"},
        {(MediaFolder() / "v640_1100.avi").string(), "video -1 -1020"},
        {(MediaFolder() / "pal.mpg").string(), "video -2 -1019"},
        {(MediaFolder() / "pic.png").string(), "picture -2 -1000"},
        {(MediaFolder() / "pic.jpg").string(), "picture 0 -1000"},
        {(MediaFolder() / "junk.bin").string(), "other -3 -1000"},
    };
    // Each check line is compared as a whole string, so the kind and both numbers must match.
    for (const Case& c : inputs)
        EXPECT_EQ(ShellOutput(cli + " check " + Quote(c.file)), c.line) << c.file;

    struct Run {
        const char* preset;
        const char* source;
        const char* out;
        const char* line;
    };
    const Run runs[] = {
        // MP2 is what the player is given, and only MP3 passes without advice: marginal.
        {"audio,1,0,0", "a.wav", "song.mp3", "audio -1 -1003"},
        {"video,1,0,1", "pal.mpg", "clip.avi", "video 0 -1000"},
        {"video,0,1,0", "s_352x240.avi", "small.avi", "video 0 -1000"},
        {"picture,0,0,0", "pic.png", "photo.jpg", "picture 0 -1000"},
    };
    for (const Run& r : runs) {
        const fs::path out = dir / r.out;
        // Standard error is discarded, so only "converted" on standard output is compared; each
        // output is then checked by the same tool.
        EXPECT_EQ(ShellOutput(cli + " convert --preset " + r.preset + " " + Quote(MediaFolder() / r.source) + " " + Quote(out) +
                              " 2>/dev/null"),
                  "converted")
            << r.preset;
        EXPECT_EQ(ShellOutput(cli + " check " + Quote(out)), r.line) << r.preset;
    }
    // With standard error discarded, "echo $?" prints the tool's exit status, which is then the
    // only output.
    EXPECT_EQ(ShellOutput(cli + " convert --preset video,1,2,1 x y 2>/dev/null; echo $?"), "2");  // not a preset
}

TEST_F(MediaConverters, ARunThatWritesNoFrameFails)
{
    // A WAVE file of 16-bit stereo whose data chunk holds a single byte: not one sample decodes.
    const fs::path wave = dir_ / "one-byte.wav";
    {
        std::ofstream f(wave, std::ios::binary);
        // Little-endian writers, low byte first, as the RIFF format stores its numbers.
        auto le32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) f.put(char(v >> (8 * i))); };
        auto le16 = [&](uint16_t v) { f.put(char(v)); f.put(char(v >> 8)); };
        f << "RIFF";
        // 37 is the file's 45 bytes less the 8 of "RIFF" and this size field: 4 for "WAVE", 8 + 16
        // for the fmt chunk, 8 + 1 for the data chunk.
        le32(37);
        f << "WAVEfmt ";
        le32(16);
        le16(1);  // PCM
        le16(2);  // channels
        le32(44100);
        // Byte rate 44100 × 4 = 176400 and block align 4 follow from 2 channels of 2 bytes; a
        // 1-byte data chunk is shorter than one 4-byte frame, so no sample decodes.
        le32(44100 * 4);
        le16(4);
        le16(16);
        f << "data";
        le32(1);
        f.put('\x55');
    }
    // Failures with the converters' texts: the audio converter's own text and the reason, the
    // video converter the reason alone.
    const int noStreamsText = ConvErrorTextNumber(CONVERR_NO_STREAMS);
    EXPECT_FALSE(audio_.Convert(1, wave, dir_ / "one.mp3"));
    EXPECT_EQ(notifier_.ended, std::vector<int>{CONV_ERR_TRANSCODE});
    EXPECT_EQ(notifier_.texts, (std::vector<int>{102, noStreamsText}));
    notifier_.texts.clear();
    EXPECT_FALSE(video_.Convert(1, -1, 1, wave, dir_ / "one.avi"));
    EXPECT_EQ(notifier_.texts, std::vector<int>{noStreamsText});

    // The core is run alone, without a converter, to show the result and detail from which the
    // converters' texts are derived.
    CConvCore core;
    core.overwrite = 1;
    EXPECT_EQ(core.Convert(wave, dir_ / "core.mp3", std::nullopt, 0), CONV_ERR_TRANSCODE);
    EXPECT_EQ(core.detail, CONVERR_NO_STREAMS);
}

TEST_F(MediaConverters, TheAudioConverterChecksItsOutput)
{
    // The run itself succeeds, but what it wrote is gone when it ends: no usable file, so no
    // success, and the converter says it failed.
    const fs::path out = dir_ / "gone.mp3";
    // The hook deletes the output while the run writes; the error_code overload keeps remove from
    // throwing once the file is already gone on later packets.
    core_.packetHook = [&](CConvCore&) {
        std::error_code ec;
        fs::remove(out, ec);
    };
    EXPECT_FALSE(audio_.Convert(1, MediaFolder() / "a.wav", out));
    // The run ended CONV_OK, so the failure comes only from the converter's check of what it
    // wrote.
    EXPECT_EQ(notifier_.ended, std::vector<int>{CONV_OK});
    EXPECT_EQ(notifier_.texts, std::vector<int>{102});
}
