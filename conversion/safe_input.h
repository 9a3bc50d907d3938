#pragma once
// Opening media inputs safely. A file name handed to FFmpeg is a URL: "-" would be stdin,
// "concat:" or "http:" would pick a protocol, and some demuxers open further files or network
// addresses named inside the media file. So every input is opened as "file:" plus its absolute
// path, with the file protocol only, and with a demuxer allow-list that leaves out the picture
// demuxers (pictures reach the picture check instead of turning into one-frame videos) and every
// playlist-style demuxer.

#include "conversion/ffmpeg_layer.h"

#include <filesystem>
#include <string>

namespace orvane::conversion {

// Demuxer names an input may be opened with, in the form format_whitelist takes.
extern const char kDemuxerAllowList[];

// "file:" followed by the absolute form of `path` (its bytes as they are).
std::string InputUrl(const std::filesystem::path& path);

// Opens `path` for demuxing (stream information is not read). `forced` forces a demuxer (it must
// still be on the allow-list). Returns 0 or an AVERROR code: AVERROR(ENOENT) when there is no
// such file, AVERROR(EACCES) when it isn't a regular file (FIFOs and devices are never opened),
// AVERROR_INVALIDDATA or AVERROR(EINVAL) when no allowed demuxer recognised the file.
int OpenInputSafely(const std::filesystem::path& path, ff::InputContext& out,
                    const AVInputFormat* forced = nullptr);

}  // namespace orvane::conversion
