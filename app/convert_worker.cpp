#include "app/convert_worker.h"

#include "app/add_files_batch.h"
#include "app/conversion_backend.h"
#include "app/output_placement.h"
#include "platform/paths.h"
#include "ui/message_box_service.h"

#include <QFile>
#include <QString>

#include <optional>

using namespace orvane::conversion;
namespace fs = std::filesystem;

namespace {

constexpr int kTextCannotCreate = 105;
constexpr int kTextLongSource = 104;
constexpr int kTextDone = 106;
constexpr int kTextVbrWarning = 107;
constexpr int kTextFailed = 108;

ConversionOutcome Switched(const fs::path& path, MediaStatus status)
{
    return ConversionOutcome{true, path, status, FileSizeKB(path)};
}

ConversionOutcome Picture(const ConversionRequest& r, ConversionBackend& backend, ConversionWorkerHost& host)
{
    if (!backend.ConvertPicture(r.source, r.output, host)) {
        host.AskText(kTextCannotCreate, MB_OK);
        return {};
    }
    const ConversionOutcome outcome = Switched(r.output, backend.CheckFile(MEDIA_PICTURE, r.output));
    host.AskText(kTextDone, MB_OK);
    return outcome;
}

ConversionOutcome Audio(const ConversionRequest& r, ConversionBackend& backend, ConversionWorkerHost& host)
{
    if (QFile::decodeName(QByteArray::fromStdString(r.source.native())).size() > kAudioSourceMaxLength) {
        host.AskText(kTextLongSource, MB_OK);
        return {};
    }
    orvane::platform::PrivateWorkDir work("conv");
    if (!work.Valid()) {
        host.AskText(kTextCannotCreate, MB_OK);
        return {};
    }
    const fs::path temp = work.Path() / kAudioTemporaryName;
    // A failed or cancelled audio run has been reported by the converter, or needs no report.
    if (!backend.ConvertAudio(r.cbrIndex, r.source, temp, host))
        return {};
    if (!MoveIntoPlace(temp, r.output)) {
        host.AskText(kTextCannotCreate, MB_OK);
        return {};
    }
    const ConversionOutcome outcome = Switched(r.output, backend.CheckFile(MEDIA_AUDIO, r.output));
    host.AskText(kTextDone, MB_OK);
    return outcome;
}

ConversionOutcome Video(const ConversionRequest& r, ConversionBackend& backend, ConversionWorkerHost& host)
{
    // The player may not keep up with the two higher fixed-quality settings.
    if ((r.vbrIndex == 1 || r.vbrIndex == 2) && host.AskText(kTextVbrWarning, MB_YESNO) != IDYES)
        return {};
    orvane::platform::PrivateWorkDir work("conv");
    if (!work.Valid()) {
        host.AskText(kTextCannotCreate, MB_OK);
        return {};
    }
    const fs::path temp = work.Path() / kVideoTemporaryName;
    if (!backend.ConvertVideo(r.cbrIndex, r.vbrIndex, r.sizeIndex, r.source, temp, host)) {
        host.AskText(kTextFailed, MB_OK);
        return {};
    }
    // A file the player can't use is no conversion: the entry stays on its source and nothing is
    // put beside it.
    const MediaStatus status = backend.CheckFile(MEDIA_VIDEO, temp);
    if (status == MEDIA_UNUSABLE) {
        host.AskText(kTextFailed, MB_OK);
        return {};
    }
    if (!MoveIntoPlace(temp, r.output)) {
        host.AskText(kTextCannotCreate, MB_OK);
        return {};
    }
    const ConversionOutcome outcome = Switched(r.output, status);
    host.AskText(kTextDone, MB_OK);
    return outcome;
}

} // namespace

ConversionOutcome ConvertThreadProc(const ConversionRequest& request, ConversionBackend& backend,
                                    ConversionWorkerHost& host)
{
    // Whatever the user typed, the source itself is never written over.
    if (request.output.empty() || SamePlace(request.source, request.output)) {
        host.AskText(kTextCannotCreate, MB_OK);
        return {};
    }
    switch (request.mode) {
    case MEDIA_PICTURE: return Picture(request, backend, host);
    case MEDIA_AUDIO: return Audio(request, backend, host);
    default: return Video(request, backend, host);
    }
}
