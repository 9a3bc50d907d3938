#pragma once
// Helpers of the conversion tests: the generated media clips, private scratch folders, and
// ffprobe / ffmpeg run as independent readers of what the engine wrote.

#include "test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace convtest {

inline std::filesystem::path Media(const std::string& name)
{
    const std::filesystem::path p = std::filesystem::path(orvane::test::TestMediaDir()) / name;
    EXPECT_TRUE(std::filesystem::exists(p))
        << p << " is missing: run the tests through ctest (fixture conversion_make_media)";
    return p;
}

// A scratch folder removed with the object.
class ScratchDir : public orvane::test::TempDir {
public:
    ScratchDir() : TempDir("convtest") {}
};

// Runs a program and returns its standard output; exit status in *status.
inline std::string Run(const std::vector<std::string>& argv, int* status = nullptr)
{
    orvane::test::ShellRun run = orvane::test::RunArgs(argv);
    if (status)
        *status = run.status;
    return run.out;
}

// ffprobe's key=value lines for the given entries, e.g. "stream=codec_name,width".
// Keys are prefixed with the section and the stream index: "stream.0.codec_name", "format.duration".
inline std::map<std::string, std::string> Probe(const std::filesystem::path& file, const std::string& entries)
{
    const std::string out = Run({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "flat",
                                 file.string()});
    std::map<std::string, std::string> kv;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t eol = out.find('\n', pos);
        if (eol == std::string::npos)
            eol = out.size();
        const std::string line = out.substr(pos, eol - pos);
        pos = eol + 1;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        // flat: streams.stream.0.codec_name="mpeg4"
        if (key.rfind("streams.", 0) == 0)
            key = key.substr(8);
        if (value.size() >= 2 && value.front() == '"')
            value = value.substr(1, value.size() - 2);
        kv[key] = value;
    }
    return kv;
}

inline double ProbeDuration(const std::filesystem::path& file)
{
    const auto kv = Probe(file, "format=duration");
    const auto it = kv.find("format.duration");
    return it == kv.end() ? -1.0 : std::atof(it->second.c_str());
}

inline std::string ReadAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The audio of `file` decoded by the ffmpeg CLI into mono 16-bit samples at `rate`.
inline std::vector<int16_t> DecodeAudio(const std::filesystem::path& file, int rate)
{
    const std::string raw = Run({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-vn",
                                 "-ac", "1", "-ar", std::to_string(rate), "-f", "s16le", "-"});
    std::vector<int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

// Power of one frequency in a block of samples (Goertzel).
inline double ToneEnergy(const std::vector<int16_t>& s, double freq, int rate)
{
    const double w = 2.0 * std::numbers::pi * freq / rate;
    const double k = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (int16_t x : s) {
        const double s0 = x + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

}  // namespace convtest
