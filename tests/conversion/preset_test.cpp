/*
 * Checks how preset indexes become converter settings. AudioRunSettings maps one index to a sample
 * rate and an audio bit rate. VideoRunSettings takes a constant-rate index, a variable-rate index
 * and a frame-size index. It fills the audio from the row of whichever rate index is used, and
 * returns an empty result when both modes or neither are given. Each test runs a table of cases.
 */
#include "conversion/preset.h"

#include <gtest/gtest.h>

using namespace orvane::conversion;

TEST(AudioRunSettings, PresetRowsAndUnknownIndexAsHighest)
{
    // clang-format off
    struct Case { int preset; int32_t rate; int32_t kbps; };
    // Indexes 3, 7, -1 and -100 all get the row of index 2: 48000 Hz at 256 kbit/s.
    const Case cases[] = {{0, 32000, 64}, {1, 44100, 128}, {2, 48000, 256}, {3, 48000, 256},
                          {7, 48000, 256}, {-1, 48000, 256}, {-100, 48000, 256}};
    // clang-format on
    for (const Case& c : cases) {
        const ConverterSettings s = AudioRunSettings(c.preset);
        EXPECT_EQ(s.sampleRate, c.rate) << c.preset;
        EXPECT_EQ(s.audioKbps, c.kbps) << c.preset;
        EXPECT_FALSE(s.setsVideo) << c.preset;  // an audio run leaves the video settings alone
        EXPECT_FALSE(s.frameSize) << c.preset;
        EXPECT_EQ(s.keepAspect, 0) << c.preset;
    }
}

TEST(VideoRunSettings, ConstantOrVariableRateWithTheAudioOfTheSameIndex)
{
    struct Case {
        int cbr, vbr, size;
        int32_t videoKbps, qscale, rate, audioKbps;
        const char* frameSize;  // null: no size
    };
    // A constant-rate row sets videoKbps and leaves qscale 0; a variable-rate row does the
    // reverse. For example, cbr 1 gives 600 kbit/s and vbr 1 gives qscale 8, both with 44100 Hz,
    // 128 kbit/s audio.
    const Case cases[] = {
        {0, -1, 0, 200, 0, 32000, 64, "256x192"},
        {1, -1, 1, 600, 0, 44100, 128, "384x288"},
        {2, -1, 2, 1000, 0, 48000, 256, "512x384"},
        {-1, 0, 2, 0, 12, 32000, 64, "512x384"},
        {-1, 1, 0, 0, 8, 44100, 128, "256x192"},
        {-1, 2, 0, 0, 4, 48000, 256, "256x192"},
        {1, -1, 3, 600, 0, 44100, 128, nullptr},  // no size: the input's own, within the limits
        {1, -1, -1, 600, 0, 44100, 128, nullptr},
        {5, -1, 1, 0, 0, 0, 0, "384x288"},  // unknown row: no rate, no audio settings
        {-1, 9, 1, 0, 0, 0, 0, "384x288"},
    };
    for (const Case& c : cases) {
        const auto s = VideoRunSettings(c.cbr, c.vbr, c.size);
        ASSERT_TRUE(s) << c.cbr << "," << c.vbr;
        EXPECT_TRUE(s->setsVideo);
        EXPECT_EQ(s->videoKbps, c.videoKbps) << c.cbr << "," << c.vbr;
        EXPECT_EQ(s->qscale, c.qscale) << c.cbr << "," << c.vbr;
        EXPECT_EQ(s->sampleRate, c.rate) << c.cbr << "," << c.vbr;
        EXPECT_EQ(s->audioKbps, c.audioKbps) << c.cbr << "," << c.vbr;
        // value_or turns an empty frameSize into "none", so null table entries compare as strings.
        EXPECT_EQ(s->frameSize.value_or("none"), c.frameSize ? c.frameSize : "none") << c.size;
        EXPECT_EQ(s->keepAspect, 1);
    }
}

TEST(VideoRunSettings, NeedsExactlyOneMode)
{
    // Each pair sets both modes or neither; {0, 2} is refused even though both are known rows.
    const int pairs[][2] = {{1, 1}, {0, 2}, {-1, -1}, {3, 3}};
    for (const auto& p : pairs)
        EXPECT_FALSE(VideoRunSettings(p[0], p[1], 0)) << p[0] << "," << p[1];
}
