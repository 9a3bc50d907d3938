#pragma once
// One conversion run of the conversion dialog, as its worker thread runs it: convert the source
// with the converter of its kind, move the result to the output path, judge the new file and tell
// the user. Everything here is file and media work; the dialog shows the boxes (on its own
// thread) and switches the entry to the new file when the run is over. An output path naming a
// file that exists is written over only when the user agrees; the source itself never is.

#include "conversion/converter_notifier.h"
#include "conversion/media_item.h"
#include "conversion/probe_types.h"

#include <cstdint>
#include <filesystem>

namespace orvane::app {

class ConversionBackend;

// What the dialog hands to its worker, read from its fields when Convert is pressed.
struct ConversionRequest {
    orvane::conversion::MediaKind mode = orvane::conversion::MEDIA_VIDEO;  // audio, picture; else video
    std::filesystem::path source;
    std::filesystem::path output;
    int cbrIndex = 0;
    int vbrIndex = -1;
    int sizeIndex = 0;
};

// What became of the entry: on success it is to be switched to `path`, with its verdict and size.
struct ConversionOutcome {
    bool switched = false;
    std::filesystem::path path;
    orvane::conversion::MediaStatus status = orvane::conversion::MEDIA_UNUSABLE;
    std::int64_t sizeKB = 0;
};

// The dialog as the worker sees it. Every call comes from the worker thread. What the worker
// only tells (the converter's calls, ShowText) is queued to the user interface and returns at
// once; a question waits for the user's answer, or for the dialog to close, which answers No.
class ConversionWorkerHost : public orvane::conversion::ConverterNotifier {
public:
    // A Yes/No box with the text-table entry `textNumber`; true when the user said Yes.
    virtual bool AskYesNo(int textNumber) = 0;
    // True once the run has been stopped (the dialog or the program is closing): whatever the
    // converter made is then thrown away with the work folder, never put in place.
    virtual bool Stopped() const { return false; }
};

// The temporary files the converters write into, inside a private work folder of the run.
inline constexpr const char* kAudioTemporaryName = "9812642_QK_TMP.mp3";
inline constexpr const char* kVideoTemporaryName = "9812642_QK_TMP.avi";

// The longest audio source path, in UTF-16 code units, the audio conversion takes.
inline constexpr int kAudioSourceMaxLength = 260;

// Runs one conversion. The work folder and everything in it are gone when it returns.
ConversionOutcome ConvertThreadProc(const ConversionRequest& request, ConversionBackend& backend,
                                    ConversionWorkerHost& host);

}  // namespace orvane::app
