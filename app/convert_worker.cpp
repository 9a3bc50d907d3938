#include "app/convert_worker.h"

#include "app/add_files_batch.h"
#include "app/conversion_backend.h"
#include "app/output_placement.h"
#include "platform/descriptors.h"
#include "platform/paths.h"
#include "platform/write_out_text.h"

#include <QString>

using namespace orvane::conversion;
namespace fs = std::filesystem;

namespace orvane::app {

namespace {

constexpr int kTextReplaceOutput = 194;
constexpr int kTextLongSource = 104;
constexpr int kTextDone = 106;
constexpr int kTextVbrWarning = 107;
constexpr int kTextFailed = 108;

ConversionOutcome Switched(const fs::path& path, MediaStatus status)
{
    return ConversionOutcome{true, path, status, FileSizeKB(path)};
}

// Whether the output would write over something that is not a folder (a folder can't be written
// over at all: the move refuses it).
bool OutputReplacesAFile(const fs::path& output)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(output, ec)) && !fs::is_directory(output, ec);
}

ConversionOutcome Picture(const ConversionRequest& r, ConversionBackend& backend, ConversionWorkerHost& host)
{
    // The converter has told the user why it failed, and left the output as it was.
    if (!backend.ConvertPicture(r.source, r.output, host))
        return {};
    const ConversionOutcome outcome = Switched(r.output, backend.CheckFile(MEDIA_PICTURE, r.output));
    host.ShowText(kTextDone);
    return outcome;
}

ConversionOutcome Audio(const ConversionRequest& r, ConversionBackend& backend, ConversionWorkerHost& host)
{
    orvane::platform::PrivateWorkDir work("conv");
    if (!work.Valid()) {
        host.ShowText(platform::kTextCannotCreateFile);
        return {};
    }
    const fs::path temp = work.Path() / kAudioTemporaryName;
    // A failed or cancelled audio run has been reported by the converter, or needs no report.
    if (!backend.ConvertAudio(r.cbrIndex, r.source, temp, host))
        return {};
    // A run stopped as its converter finished leaves nothing beside the source.
    if (host.Stopped())
        return {};
    if (const auto failure = MoveIntoPlace(temp, r.output); failure.step != orvane::platform::WriteOut::Step::kNone) {
        host.ShowNotPlaced(r.output, failure);
        return {};
    }
    const ConversionOutcome outcome = Switched(r.output, backend.CheckFile(MEDIA_AUDIO, r.output));
    host.ShowText(kTextDone);
    return outcome;
}

ConversionOutcome Video(const ConversionRequest& r, ConversionBackend& backend, ConversionWorkerHost& host)
{
    // The player may not keep up with the two higher fixed-quality settings.
    if ((r.vbrIndex == 1 || r.vbrIndex == 2) && !host.AskYesNo(kTextVbrWarning))
        return {};
    orvane::platform::PrivateWorkDir work("conv");
    if (!work.Valid()) {
        host.ShowText(platform::kTextCannotCreateFile);
        return {};
    }
    const fs::path temp = work.Path() / kVideoTemporaryName;
    if (!backend.ConvertVideo(r.cbrIndex, r.vbrIndex, r.sizeIndex, r.source, temp, host)) {
        host.ShowText(kTextFailed);
        return {};
    }
    // A file the player can't use is no conversion: the entry stays on its source and nothing is
    // put beside it.
    const MediaStatus status = backend.CheckFile(MEDIA_VIDEO, temp);
    if (status == MEDIA_UNUSABLE) {
        host.ShowText(kTextFailed);
        return {};
    }
    // A run stopped as its converter finished leaves nothing beside the source.
    if (host.Stopped())
        return {};
    if (const auto failure = MoveIntoPlace(temp, r.output); failure.step != orvane::platform::WriteOut::Step::kNone) {
        host.ShowNotPlaced(r.output, failure);
        return {};
    }
    const ConversionOutcome outcome = Switched(r.output, status);
    host.ShowText(kTextDone);
    return outcome;
}

}  // namespace

ConversionOutcome ConvertThreadProc(const ConversionRequest& request, ConversionBackend& backend,
                                    ConversionWorkerHost& host)
{
    // Whatever the user typed, the source itself is never written over.
    if (request.output.empty() || orvane::platform::SameFile(request.source, request.output)) {
        host.ShowText(platform::kTextCannotCreateFile);
        return {};
    }
    if (request.mode == MEDIA_AUDIO && PathText(request.source).size() > kAudioSourceMaxLength) {
        host.ShowText(kTextLongSource);
        return {};
    }
    // An output that can't be written is told now, not after the whole conversion; nor is the user
    // asked whether to write over a file that can't be replaced.
    if (const auto failure = MayPlaceAt(request.output); failure.step != orvane::platform::WriteOut::Step::kNone) {
        host.ShowNotPlaced(request.output, failure);
        return {};
    }
    // Another file of the user's is only written over when the user says so: No keeps it.
    if (OutputReplacesAFile(request.output) && !host.AskYesNo(kTextReplaceOutput))
        return {};
    switch (request.mode) {
    case MEDIA_PICTURE: return Picture(request, backend, host);
    case MEDIA_AUDIO: return Audio(request, backend, host);
    default: return Video(request, backend, host);
    }
}

}  // namespace orvane::app
