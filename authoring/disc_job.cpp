#include "authoring/disc_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

#include "authoring/montu/async_stream.h"
#include "authoring/montu/iso_image_builder.h"
#include "authoring/montu/source_tree.h"
#include "authoring/montu/volume_writer.h"
#include "authoring/recorder_manager.h"
#include "platform/descriptors.h"
#include "platform/leftovers.h"
#include "platform/temp_file.h"
#include "platform/write_out.h"

namespace orvane::authoring {

namespace fs = std::filesystem;
using montu::IsoFileNode;

namespace {

bool WriteAll(std::FILE* f, const void* p, std::size_t n) { return std::fwrite(p, 1, n, f) == n; }

bool Aborted(const platform::ManualResetEvent* abort) { return abort && abort->IsSet(); }

}  // namespace

// ---- the job ------------------------------------------------------------------------------------

CDiscJob::CDiscJob(DiscJobNotifier* notifier) : notifier_(notifier) {}
CDiscJob::~CDiscJob() = default;

int CDiscJob::Compatibility() const
{
    return recorderManager_ ? recorderManager_->GetCompatibility() : compatibility_;
}

void CDiscJob::Show(int textNumber)
{
    // What the job shows while it runs is a failure: the job ends on it.
    failureText_ = textNumber;
    if (notifier_) notifier_->ShowMessage(textNumber);
}

void CDiscJob::ShowFailure(int textNumber, const std::string& reason)
{
    Show(textNumber);
    if (notifier_) notifier_->JobFailed(reason);
}

void CDiscJob::ShowWriteFailure() { Show(platform::ErrorText(platform::WriteOut::Step::kWrite, writeError_.load())); }

void CDiscJob::Skip(const std::string& path, int reason, const std::string& detail)
{
    skipped_.push_back({path, reason, detail});
    if (notifier_) notifier_->SourceSkipped(path, detail);
}

void CDiscJob::ClearTree()
{
    montu::ClearNodeList(list_.Head());
    folders_.clear();
    skipped_.clear();
}

void CDiscJob::AddFile(const fs::path& sourcePath, const std::optional<std::u16string>& imageName,
                       bool /*moreToCome*/, const std::u16string& imageFolder, bool strict)
{
    std::string source = sourcePath.native();
    while (source.size() > 1 && source.back() == '/') source.pop_back();
    const std::string sourceName = fs::path(source).filename().native();

    // Names follow the disc's rules on the name part only; the source keeps its own bytes.
    std::u16string name;
    if (imageName) {
        name = *imageName;
    } else {
        name = montu::LinuxNameForImage(sourceName);
        std::u16string repaired;
        if (!montu::CheckDiscFileName(&name, nullptr, &repaired, strict)) name = std::move(repaired);
    }

    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) {
        Show(kTextFileUnreadable);
        Skip(source, kTextSkipUnreadable, std::string("cannot be read: ") + std::strerror(errno));
        return;
    }
    const bool isDir = S_ISDIR(st.st_mode);
    if (!isDir && !S_ISREG(st.st_mode)) {
        Skip(source, kTextSkipNotAFile, "not a regular file or folder");
        return;
    }
    const std::uint32_t attrs = isDir ? montu::kAttrFolder : 0;
    std::u16string namePart;
    if (strict)
        montu::MakeImageName(name, attrs, namePart);
    else
        namePart = std::u16string(montu::FileNamePart(name));

    // Contents name their folder by the text it was added under; the node is found by that, so
    // a folder whose own name the disc rules changed keeps everything in it.
    IsoFileNode* parent = nullptr;
    if (!imageFolder.empty()) {
        // Linux folders may differ in case only: the exact text first, then any case.
        auto it = folders_.find(imageFolder);
        if (it == folders_.end()) it = folders_.find(montu::UpperCase(imageFolder));
        if (it == folders_.end() || !it->second->inUse) {
            Skip(source, kTextSkipFolderMissing, "its folder is not on the disc");
            return;
        }
        parent = it->second;
    }
    std::u16string imagePath = parent ? parent->imagePath : std::u16string();
    imagePath += u'\\';
    imagePath += namePart;
    if (imagePath.size() >= montu::kMaxImagePath) {
        Skip(source, kTextSkipPathTooLong, "its path on the disc is too long");
        return;
    }
    if (!isDir && static_cast<std::uint64_t>(st.st_size) >= montu::kMaxFileSize) {
        Skip(source, kTextSkipTooLarge, "a file of 4 GiB or more does not fit the disc's file system");
        return;
    }

    IsoFileNode* tail = list_.Tail();
    IsoFileNode* node = tail->inUse ? montu::InsertNodeAfter(tail) : tail;
    IsoFileNode* filled = montu::SetNodeFile(node, std::move(imagePath),
                                             isDir ? 0 : static_cast<std::uint64_t>(st.st_size),
                                             st.st_mtim.tv_sec, attrs, source, parent);
    if (!filled) {
        if (node->status == montu::kNodeOutOfMemory) Show(kTextOutOfMemory);
        const bool memory = node->status == montu::kNodeOutOfMemory;
        Skip(source, memory ? kTextOutOfMemory : kTextSkipNoName,
             memory ? "out of memory" : "no free numbered name on the disc");
        return;
    }
    if (isDir) {
        // The name its contents give the folder: a '\' in a Linux name is '_' there, not a level.
        std::u16string ownName = imageName ? *imageName : montu::FromUtf8(sourceName);
        if (!imageName) std::replace(ownName.begin(), ownName.end(), u'\\', u'_');
        std::u16string key = imageFolder;
        key += u'\\';
        key += ownName;
        folders_.emplace(montu::UpperCase(key), filled);
        folders_[key] = filled;
    }
}

void CDiscJob::WriteMarkerSector()
{
    const std::vector<std::uint8_t> sector = MakeMarkerSector();
    if (writer_->WriteBytes(sector.data(), sector.size()) != sector.size()) NoteWriteError();
}

void CDiscJob::NoteWriteError()
{
    writeFailed_ = true;
    int none = 0;
    if (errno != 0) writeError_.compare_exchange_strong(none, errno);
}

std::int64_t CDiscJob::WriteVolume(std::FILE* stream, const platform::ManualResetEvent* abort)
{
    montu::IsoImageBuilder builder;
    builder.Reset();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    if (stream) imagePercent_ = 0;
    builder.BuildFileSystem(list_.Head(), local);
    if (builder.Error()) {
        Show(kTextOutOfMemory);
        return -1;
    }
    const std::uint32_t v = builder.VolumeSize();
    if (!stream) return v;

    // Called on its own, outside MakeImage: a writer for this call only.
    const bool ownWriter = !writer_;
    if (ownWriter) {
        writer_ = std::make_unique<montu::ImageWriter>(stream, montu::ImageWriter::kRaw);
        writeError_ = 0;
    }
    std::int64_t result = WriteVolumeBody(stream, abort, builder, local);
    if (ownWriter) {
        if (result >= 0 && !writer_->FlushTail()) {
            NoteWriteError();
            ShowWriteFailure();
            result = -1;
        }
        writer_.reset();
    }
    return result;
}

std::int64_t CDiscJob::WriteVolumeBody(std::FILE* stream, const platform::ManualResetEvent* abort,
                                       montu::IsoImageBuilder& builder, const std::tm& local)
{
    const std::uint32_t v = builder.VolumeSize();
    for (const IsoFileNode* n : builder.Unplaced())
        Skip(n->sourcePath, kTextSkipFolderMissing, "its folder is not on the disc");
    if (recorderManager_) recorderManager_->SetBurnProgressTotal(totalSectors_ ? totalSectors_ : v);

    writeFailed_ = false;
    const std::vector<std::uint8_t> preamble = MakePreamble(Compatibility());
    // Straight to the stream: it lands ahead of the block the writer still holds.
    if (!WriteAll(stream, preamble.data(), preamble.size())) NoteWriteError();
    WriteMarkerSector();
    static const std::vector<std::uint8_t> zeros(15 * montu::kSectorSize, 0);
    if (writer_->WriteBytes(zeros.data(), zeros.size()) != zeros.size()) NoteWriteError();
    if (writeFailed_) {
        ShowWriteFailure();
        return -1;
    }

    montu::VolumeOutput out;
    out.write = [this](const void* p, std::size_t n) {
        if (writer_->WriteBytes(p, n) == n) return true;
        NoteWriteError();
        return false;
    };
    out.aborted = [abort] { return Aborted(abort); };
    if (montu::WriteVolumeHeader(builder, local, out) != montu::kVolumeOk) {
        ShowWriteFailure();
        return -1;
    }

    // The file data: sources are read here while another thread encodes and writes.
    montu::PipelinedSink pipe(out.write);
    montu::VolumeOutput data = out;
    data.write = [&pipe](const void* p, std::size_t n) { return pipe.Write(p, n); };
    const int r = WriteFileData(builder, data);
    if (r != kDataOk) {
        pipe.Cancel();
        return -1;
    }
    if (!pipe.Finish()) {
        ShowWriteFailure();
        return -1;
    }
    return v;
}

int CDiscJob::WriteFileData(const montu::IsoImageBuilder& builder, montu::VolumeOutput out)
{
    // The image's figure is the job's from here until a burn's own takes over (or the job ends):
    // what the job then does with the image, or where it failed, is at this point of it.
    imagePercentMode_ = true;
    imagePercent_ = 0;
    out.progress = [this](double percent) { imagePercent_ = percent; };
    montu::VolumeFailure failure;
    const int r = montu::WriteFileData(builder, out, &failure);
    // A source that can't be read now leaves a hole in the layout: no image is made. The box of
    // sources left out names it, and why, once the job has ended; the job ends on its own text.
    const auto unreadable = [&](int reason, const std::string& detail) {
        Skip(failure.node->sourcePath, reason, detail);
        failureText_ = kTextImageSourceUnreadable;
    };
    switch (r) {
    case montu::kVolumeOk:
        return kDataOk;
    case montu::kVolumeOpenFailed:
        unreadable(SourceOpenFailureText(failure.error), std::string("cannot open: ") + std::strerror(failure.error));
        return kDataOpenFailed;
    case montu::kVolumeReadFailed:
        unreadable(kTextCannotReadFile, failure.error ? std::string("failed to read: ") + std::strerror(failure.error)
                                                      : std::string("it is shorter than when it was added"));
        return kDataReadFailed;
    case montu::kVolumeAborted:
        return kDataAborted;
    default:  // a write failure, or sectors that do not add up to the volume
        ShowWriteFailure();
        return kDataWriteFailed;
    }
}

int CDiscJob::MakeImage(fs::path& imagePath, fs::path& cuePath,
                        const platform::ManualResetEvent* abort)
{
    // The size the outputs will take: the volume as the dry run lays it out now.
    const std::int64_t dry = WriteVolume(nullptr, nullptr);
    if (dry < 0) return kImageFailed;
    const auto v = static_cast<std::uint32_t>(dry);
    if (const int placed = PlaceImage(v, imagePath, cuePath); placed != kImageMade) return placed;
    // Opened before anything is written: flushing through it then reports every write-back
    // failure since.
    const platform::UniqueFd folder = platform::OpenFolder(imagePath.parent_path());
    if (!folder.Valid()) {
        const int error = errno;
        ShowFailure(platform::ErrorText(platform::WriteOut::Step::kCreate, error),
                    std::string("cannot open the destination folder: ") + std::strerror(error));
        return kImageCannotCreate;
    }
    return burn_ ? MakeWorkImage(folder.Get(), imagePath, v, abort)
                 : MakeDataImage(folder.Get(), imagePath, cuePath, v, abort);
}

int CDiscJob::MakeWorkImage(int folderFd, const fs::path& imagePath, std::uint32_t volume,
                            const platform::ManualResetEvent* abort)
{
    // The work file only feeds the burn, whose end decides the job's result: it needs no flush.
    platform::TempFile image = platform::TempFile::CreateAt(folderFd, imagePath.filename().native());
    std::FILE* stream = OpenImageStream(image.Valid() ? image.Fd() : -1);
    if (!stream) return kImageCannotCreate;
    if (const int written = WriteImage(stream, volume, abort); written != kImageMade) return written;
    if (!image.Commit()) {
        Show(kTextCannotCreateFile);
        return kImageFailed;
    }
    return kImageMade;
}

int CDiscJob::MakeDataImage(int folderFd, const fs::path& imagePath, const fs::path& cuePath, std::uint32_t volume,
                            const platform::ManualResetEvent* abort)
{
    // The image and its cue sheet are one result: both take their names, or neither does. The
    // cue sheet is begun first, as the file placed last needs no copy of the one it replaces
    // kept aside, and that is the image.
    platform::WriteOut out(folderFd, platform::WriteOut::Placing::kTogether);
    const std::string text = CueSheetText();
    platform::TempFile* cue = out.Begin({}, cuePath.filename().native());
    if (!cue) return ShowWriteOutFailure(out, kImageCannotCreate);
    if (!platform::WriteAll(cue->Fd(), text.data(), text.size())) out.WriteFailed(cue, errno);
    if (!out.Written(cue)) return ShowWriteOutFailure(out);
    platform::TempFile* image = out.Begin({}, imagePath.filename().native());
    if (!image) return ShowWriteOutFailure(out, kImageCannotCreate);
    std::FILE* stream = OpenImageStream(image->Fd());
    if (!stream) return kImageCannotCreate;
    if (const int written = WriteImage(stream, volume, abort); written != kImageMade) return written;
    // Kept open, and so held, until it takes its name.
    out.Written(image, true);
    // The user takes the drive away once the job says the image is made: both files must be on
    // the device first, and a write the device failed is the job's failure. Flushed before the
    // result is claimed, so that ABORT still counts meanwhile.
    if (!out.Flush()) return ShowWriteOutFailure(out);
    if (!ClaimResult(abort)) {
        Show(kTextProcessingInterrupted);
        return kImageAborted;
    }
    if (!out.Place()) return ShowWriteOutFailure(out);
    return kImageMade;
}

int CDiscJob::ShowWriteOutFailure(const platform::WriteOut& out, int result)
{
    using platform::WriteOut;
    const WriteOut::Failure failure = out.Why();
    // A failure of one file (one that can't be replaced or made there, whether that was seen
    // before it was written or as it was to take its name) names that file, with why; one of the
    // whole target says what befell it.
    if (!WriteOut::EndsTheTarget(WriteOut::CauseOf(failure))) {
        failureText_ = kTextCannotCreateFile;
        if (notifier_)
            notifier_->ShowPathMessage(kTextCannotCreateFile, (outputFolder_ / failure.name).string(),
                                       platform::TextUnderCannotCreate(failure));
    } else {
        Show(platform::FailureText(failure));
    }
    if (notifier_) notifier_->JobFailed(platform::FailureReason(failure));
    return result;
}

int CDiscJob::PlaceImage(std::uint32_t volume, fs::path& imagePath, fs::path& cuePath)
{
    const int compatibility = Compatibility();
    fs::path folder;
    std::uint64_t needed;
    if (burn_) {
        folder = GetWorkRoot();
        if (folder.empty()) return kImageCannotCreate;
        imagePath = folder / kAudioWaveName;
        cuePath.clear();
        needed = AudioWaveBytes(volume, compatibility) + kWaveHeaderBytes + kSilentTrackDataBytes;
    } else {
        folder = outputFolder_;
        imagePath = folder / kDataImageName;
        cuePath = folder / kCueSheetName;
        needed = DataImageBytes(volume, compatibility) + kCueSheetBytes;
    }
    // A read-only place says so: it is not short of space, whatever its figures.
    struct statvfs fsInfo {};
    if (::statvfs(folder.c_str(), &fsInfo) == 0) {
        if (fsInfo.f_flag & ST_RDONLY) {
            Show(kTextReadOnlyTarget);
            return kImageCannotCreate;
        }
        if (static_cast<std::uint64_t>(fsInfo.f_bavail) * fsInfo.f_frsize < needed) {
            Show(kTextCannotWrite);
            return kImageFailed;
        }
    }
    return kImageMade;
}

std::FILE* CDiscJob::OpenImageStream(int fd)
{
    const int createError = fd >= 0 ? 0 : errno;
    // The stream writes through a descriptor of its own; the image keeps its own open (and so
    // held) until it takes its name.
    std::FILE* stream = fd >= 0 ? montu::OpenAsyncStream(::fcntl(fd, F_DUPFD_CLOEXEC, 0)) : nullptr;
    if (!stream) Show(platform::ErrorText(platform::WriteOut::Step::kCreate, createError));
    return stream;
}

int CDiscJob::WriteImage(std::FILE* stream, std::uint32_t volume, const platform::ManualResetEvent* abort)
{
    writer_ = std::make_unique<montu::ImageWriter>(stream, montu::ImageWriter::kRaw);
    writeError_ = 0;
    const bool ok = WriteImageStart(stream, volume);
    if (!ok) {
        NoteWriteError();
        ShowWriteFailure();
    }
    std::int64_t written = ok ? WriteVolume(stream, abort) : -1;
    if (written >= 0 && written != volume) {
        ShowWriteFailure();
        written = -1;
    }
    const bool flushed = writer_->FlushTail() != 0;
    if (!flushed) NoteWriteError();
    writer_.reset();
    const bool closed = std::fclose(stream) == 0;  // the stream owns the image's descriptor
    if (!closed) NoteWriteError();
    if (written >= 0 && (!flushed || !closed)) {
        ShowWriteFailure();
        return kImageFailed;  // the image is removed with its temporary file
    }
    if (written < 0) {
        if (Aborted(abort)) {
            Show(burn_ ? kTextBurnInterrupted : kTextProcessingInterrupted);
            return kImageAborted;
        }
        return kImageFailed;
    }
    return kImageMade;
}

bool CDiscJob::WriteImageStart(std::FILE* stream, std::uint32_t volume)
{
    if (burn_) {
        // The header counts the preamble too, so the last block reaches the disc whole.
        const std::uint64_t n =
            static_cast<std::uint64_t>(volume) * kRawSectorBytes + PreambleLength(Compatibility());
        return WriteWaveHeader(stream, static_cast<std::uint32_t>(n)) == 0;
    }
    static const std::vector<std::uint8_t> lead(kLeadSectors * montu::kSectorSize, 0);
    return writer_->WriteBytes(lead.data(), lead.size()) == lead.size();
}

fs::path CDiscJob::GetWorkRoot()
{
    if (!workDir_ || !workDir_->Valid()) workDir_ = std::make_unique<platform::PrivateWorkDir>("disc-job");
    if (!workDir_->Valid()) {
        Show(kTextNoWorkDisk);
        return {};
    }
    return workDir_->Path();
}

void CDiscJob::DeleteWorkFiles()
{
    if (!workDir_ || !workDir_->Valid()) return;
    std::error_code ec;
    fs::remove(workDir_->Path() / kSilentTrackName, ec);
    fs::remove(workDir_->Path() / kAudioWaveName, ec);
}

}  // namespace orvane::authoring
