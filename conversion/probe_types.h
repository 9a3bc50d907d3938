#pragma once
// The playability verdict and the facts the probe gathers about a media file. Kept free of any
// media-library header so the media model and the user interface can use them cheaply.

#include <cstdint>

namespace orvane::conversion {

// How the console-side player copes with a file.
enum MediaStatus : int32_t {
    MEDIA_PLAYABLE = 0,           // plays without conversion
    MEDIA_MARGINAL = -1,          // usable streams, but outside the safe limits: conversion advised
    MEDIA_NEEDS_CONVERSION = -2,  // must be converted before the player can use it
    MEDIA_UNUSABLE = -3,          // not a media file of the kind asked for
};

// What one probe found. Codec ids are FFmpeg's AVCodecID values (0 = no stream of that kind);
// they are compared by identity, never by the numbers of another library generation.
struct MediaProbeInfo {
    int32_t audioCodecId = 0;
    int32_t videoCodecId = 0;
    int32_t durationSec = 0;  // longest audio or video stream, whole seconds
    int32_t width = 0;
    int32_t height = 0;
    float frameRate = 0.0f;
    float videoKbps = 0.0f;  // measured over the start of the file
    float audioKbps = 0.0f;
};

}  // namespace orvane::conversion
