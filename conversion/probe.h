#pragma once
// The input probe and the playability check: what a media file holds, and whether the
// console-side player can take it as it is (at most 640 x 480, width a multiple of 16, a few
// accepted codecs, video bit rate at most 800 kbit/s safely, 1500 kbit/s at all).
//
// Everything here is reentrant: each call opens and closes its own input and shares no state, so
// the compilation list may check files on any thread, even while a conversion runs.

#include <atomic>
#include <cstdint>  // before FFmpeg's headers, which want UINT64_C in C++
#include <filesystem>

#include "conversion/ffmpeg_layer.h"
#include "conversion/probe_types.h"

namespace orvane::conversion {

// Bytes at the start of a file over which the bit rates are measured.
inline constexpr int64_t kMeasureWindow = 2 * 1024 * 1024;

// The player's limits.
inline constexpr int kMaxWidth = 640;
inline constexpr int kMaxHeight = 480;
inline constexpr float kMarginalKbps = 800.0f;
inline constexpr float kTooHighKbps = 1500.0f;

// Whether the player decodes this audio / video codec. No stream (AV_CODEC_ID_NONE) is accepted.
bool IsAcceptedAudioCodec(int32_t codecId);
bool IsAcceptedVideoCodec(int32_t codecId);

// Fills `info` (all fields 0 first): the codec of the last audio and of the last video stream,
// the video's size and frame rate, the longest stream duration, and the measured bit rates.
// Cover art and streams that are neither audio nor video are ignored. Returns 0, -1 when the
// file can't be opened, or FFmpeg's code when its stream parameters can't be read.
int ProbeInput(const std::filesystem::path& path, MediaProbeInfo& info,
               const std::atomic<int32_t>* cancel = nullptr);

// The audio and video bit rates in kbit/s over the first kMeasureWindow bytes, scaled to the
// whole file; for a shorter file, over the whole file. A duration that is unknown or 0 gives an
// infinite rate when data was counted and 0 otherwise. Returns 0, -1 (file not openable), -2 (a
// decoder can't be opened; `detail` says which), or CONV_CANCELLED when `cancel` was set.
int MeasureBitrates(const std::filesystem::path& path, float& audioKbps, float& videoKbps,
                    int32_t& detail, const std::atomic<int32_t>* cancel = nullptr);

// Opens the decoder of stream `streamIndex` through the program's codec set and stores the index
// into videoIndex or audioIndex by the stream's kind. 0, or -1 when the index is out of range, the
// set has no decoder for the codec or it doesn't open.
int OpenDecoder(AVFormatContext* input, int streamIndex, int& videoIndex, int& audioIndex,
                ff::CodecContext& decoder);

// The verdict for an audio or video file; `detail` receives the ConvError that decided it
// (CONVERR_NONE when nothing did). `info` receives the probe's findings.
MediaStatus CheckInput(const std::filesystem::path& path, MediaProbeInfo& info, int32_t& detail,
                       const std::atomic<int32_t>* cancel = nullptr);

}  // namespace orvane::conversion
