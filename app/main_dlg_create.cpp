// CREATE and ABORT of the main window, and the job's end as the window sees it.

#include "app/choose_drive_speed_dlg.h"
#include "app/main_dlg.h"
#include "app/progress_dlg.h"
#include "authoring/disc_job.h"
#include "authoring/image_formats.h"
#include "authoring/output_claim.h"
#include "authoring/recorder_manager.h"
#include "platform/ui_handover.h"
#include "ui/hover_bitmap_button.h"
#include "ui/message_box.h"
#include "ui/message_box_service.h"
#include "ui/skin_scroll_bar.h"
#include "ui/string_table.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using orvane::conversion::CMediaItem;
using orvane::conversion::DiscNameFromNative;

namespace orvane::app {

namespace {

// The largest preamble a data image can carry, so the room check never lets through an image the
// chosen mode would make too big.
constexpr int kWidestCompatibility = 2;
// Text-table entries of the box of sources the disc can't take.
constexpr int kTextSkippedHeading = 200;
constexpr int kTextSkippedMore = 207;

// The box of sources the disc can't take: a heading, then each source under why it can't, as many
// as the box shows whole, and the number of the others. A file that couldn't be read is named
// after the text that says so, which ends asking for it.
QString SkippedSourcesText(const std::vector<orvane::authoring::SkippedSource>& skipped)
{
    std::vector<ui::ListedName> names;
    for (const auto& source : skipped)
        names.push_back({PathText(fs::path(source.path)), ui::TableText(source.reason),
                         source.reason == orvane::authoring::kTextCannotReadFile});
    return ui::CMessageBox::ListText(ui::TableText(kTextSkippedHeading), names, ui::TableText(kTextSkippedMore));
}

bool HasWideCharacter(const std::u16string& name)
{
    for (char16_t unit : name)
        if (unit > 0xFF)
            return true;
    return false;
}

std::u16string FromQ(const QString& text)
{
    return text.toStdU16String();
}

// The disc folder of an entry once the renamed folders above it carry their new names.
std::u16string RenamedFolder(const std::u16string& folder, const std::map<std::u16string, std::u16string>& renamed)
{
    // The longest renamed folder that holds this one decides; its own renamed parents are already
    // part of its new path.
    std::u16string best;
    for (const auto& [from, to] : renamed)
        if ((folder == from || (folder.size() > from.size() && folder.compare(0, from.size(), from) == 0 &&
                                folder[from.size()] == u'\\')) &&
            from.size() > best.size())
            best = from;
    if (best.empty())
        return folder;
    return renamed.at(best) + folder.substr(best.size());
}

// Every entry that is still there, in the list's order; the ones whose file has gone are removed.
std::vector<CMediaItem*> EntriesStillThere(CFileListTree& files)
{
    std::vector<CMediaItem*> entries;
    for (unsigned i = 0;;) {
        CMediaItem* entry = files.EntryAtOrRemoveIfGone(i);
        if (entry == nullptr) {
            // A vanished entry was removed: the one that took its place is looked at next.
            if (i >= files.Entries().size())
                break;
            continue;
        }
        entries.push_back(entry);
        ++i;
    }
    return entries;
}

// Each renamed folder's disc path, old to new: a folder keeps its contents under its new name.
std::map<std::u16string, std::u16string> RenamedFolders(const std::vector<CMediaItem*>& entries)
{
    std::map<std::u16string, std::u16string> renamed;
    for (const CMediaItem* entry : entries)
        if (entry->isFolder && entry->hasNewName)
            renamed[entry->relativeFolder + u"\\" + DiscNameFromNative(entry->fileName.native())] =
                RenamedFolder(entry->relativeFolder, renamed) + u"\\" + entry->destName;
    return renamed;
}

// Hands every entry that is still there to `job`: as a copy, or (`copy` false) under the disc's
// name rules.
void AddEntries(CFileListTree& files, orvane::authoring::CDiscJob& job, bool copy)
{
    const std::vector<CMediaItem*> entries = EntriesStillThere(files);
    const std::map<std::u16string, std::u16string> renamedFolders = RenamedFolders(entries);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        CMediaItem* entry = entries[i];
        const std::optional<std::u16string> imageName =
            entry->hasNewName ? std::optional<std::u16string>(entry->destName) : std::nullopt;
        job.AddFile(entry->sourcePath, imageName, i + 1 < entries.size(),
                    RenamedFolder(entry->relativeFolder, renamedFolders), !copy);
    }
}

// The folders below the output folder that a job of the compilation may write into: those a copy
// puts its entries in (an image goes into the output folder itself). Asked of a job of its own,
// filled as the copy's will be, which shows nothing.
std::vector<orvane::platform::FolderPath> FoldersTheJobMayWriteInto(CFileListTree& files)
{
    orvane::authoring::CDiscJob plan;
    AddEntries(files, plan, true);
    return orvane::authoring::FoldersWrittenInto(plan.FileList());
}

// The entries removed because their file had gone, as sources the disc can't take.
std::vector<orvane::authoring::SkippedSource> GoneSources(CFileListTree& files)
{
    std::vector<orvane::authoring::SkippedSource> gone;
    for (const fs::path& path : files.TakeRemovedAsGone())
        gone.push_back({path.native(), CFileListTree::kTextRemovedAsGone, "file gone"});
    return gone;
}

// The one box of sources the disc can't take, each with why; nothing when there are none.
void ShowLeftOut(const std::vector<orvane::authoring::SkippedSource>& sources)
{
    if (!sources.empty())
        ui::AppMessageBox(SkippedSourcesText(sources));
}

// The one box naming what can't enter the disc, never dropped without a word: the entries removed
// because their file had gone, before and since the job was filled, then what the job refused.
void NameLeftOut(std::vector<orvane::authoring::SkippedSource> leftOut, CFileListTree& files,
                 const orvane::authoring::CDiscJob& job)
{
    const std::vector<orvane::authoring::SkippedSource> goneSince = GoneSources(files);
    leftOut.insert(leftOut.end(), goneSince.begin(), goneSince.end());
    leftOut.insert(leftOut.end(), job.Skipped().begin(), job.Skipped().end());
    ShowLeftOut(leftOut);
}

}  // namespace

bool CMainDlg::RenameWideNames(int first)
{
    int n = first;
    for (unsigned i = 0;;) {
        CMediaItem* entry = files_->EntryAtOrRemoveIfGone(i);
        if (entry == nullptr) {
            // A vanished entry was removed: the one that took its place is looked at next.
            if (i >= files_->Entries().size())
                break;
            continue;
        }
        ++i;
        const std::u16string name = DiscNameFromNative(entry->fileName.native());
        if (!HasWideCharacter(name))
            continue;
        if (entry->isFolder) {
            entry->SetDestName(FromQ(QStringLiteral("Folder%1").arg(n)));
        } else {
            const std::size_t dot = name.rfind(u'.');
            const std::u16string extension = dot == std::u16string::npos ? std::u16string() : name.substr(dot + 1);
            entry->SetDestName(FromQ(QString::number(n)) + u"." + extension);
        }
        ++n;
    }
    return true;
}

void CMainDlg::ChooseSpeed(int& speed, int& compatibility)
{
    CChooseDriveSpeedDlg dialog(nullptr);
    const QString recorderName = QString::fromStdString(job_->RecorderName()).left(255);
    if (recorderName != classifiedName_) {
        manager_->ClassifyDriveModel(job_->RecorderName());
        classifiedName_ = recorderName;
    }
    compatibility = manager_->GetCompatibility();
    dialog.SetPreselectedCompatibility(compatibility);
    if (speed == kNoChoice)
        dialog.DisableSpeedList();
    dialog.exec();
    if (dialog.Accepted()) {
        speed = dialog.GetSpeedIndex();
        compatibility = dialog.GetCompatibilityIndex();
    } else {
        speed = kNoChoice;
        compatibility = kNoChoice;
    }
}

void CMainDlg::OnCreateDisc()
{
    if (closing_ || jobActive_ || files_->BatchRunning())
        return;
    OnSetStatusText(QString());
    if (target_ == nullptr) {
        ui::AppMessageBoxText(kTextNoTarget);
        return;
    }
    RenameWideNames(0);
    const bool recorder = target_->recorder;
    const std::int64_t needed = files_->UpdateTotalSize(recorder);
    // Entries whose file has gone are removed by now: they are named, whether CREATE goes on or not.
    std::vector<orvane::authoring::SkippedSource> leftOut = GoneSources(*files_);
    PrepareJob();
    // What killed jobs left where this job may write takes room it may use: it goes before the
    // room is measured, and the job itself does not look again. The folder is claimed first, so
    // that a job writing there (of another instance, wherever it runs) keeps all its files.
    if (!recorder && files_->GetEntryCount() != 0) {
        if (!job_->ClaimOutputFolder()) {
            ShowLeftOut(leftOut);
            return;
        }
        if (!SweepOutputFolder())
            return;
        // The window was live meanwhile: a stick taken away has taken the target with it.
        if (target_ == nullptr) {
            job_->ReleaseOutputFolder();
            ShowLeftOut(leftOut);
            ui::AppMessageBoxText(kTextNoTarget);
            return;
        }
    }
    std::uint64_t room = 0;
    if (const int refusal = RefusalBeforeJob(needed, room); refusal != 0) {
        job_->ReleaseOutputFolder();
        ShowLeftOut(leftOut);
        ui::AppMessageBoxText(refusal);
        return;
    }

    bool copy = false;
    if (!ChooseHowToWrite(recorder, copy)) {
        ShowLeftOut(leftOut);
        return;
    }
    AddEntries(*files_, *job_, copy);
    NameLeftOut(std::move(leftOut), *files_, *job_);
    leftOutNamed_ = job_->Skipped().size();

    EnableTargetLists(false);
    if (copy)
        StartCopy();
    else
        StartImage(recorder, room);
    // Not started after all (the user said no, or the image can't be made): the folder is let go.
    if (!jobActive_)
        job_->ReleaseOutputFolder();
}

int CMainDlg::RefusalBeforeJob(std::int64_t needed, std::uint64_t& room) const
{
    if (files_->GetEntryCount() == 0)
        return kTextEmpty;
    // Compared unsigned: a target whose capacity can't be read never lacks room.
    const std::int64_t capacity = GetTargetCapacity();
    const std::int64_t used = GetTargetUsed();
    room = static_cast<std::uint64_t>(capacity - (used == -1 ? 0 : used));
    if (static_cast<std::uint64_t>(std::max<std::int64_t>(needed, 0)) > room)
        return kTextNoRoom;
    return 0;
}

bool CMainDlg::SweepOutputFolder()
{
    // The walk below the folder takes seconds on a large tree on a slow file system: it runs on a
    // thread of its own. CREATE's flow is modal (its boxes, the speed dialog), and the sweep is
    // waited for as they are, with the window's events running, CREATE and the lists off as
    // during a job. CLOSE meanwhile stops and joins it.
    ShowIdle(false);
    EnableTargetLists(false);
    // CREATE is off but keeps its picture (the skin has none for off): the status line and the
    // pointer tell the user that the program is at work.
    OnSetStatusText(ui::TableText(kTextClearingOutputFolder));
    setCursor(Qt::BusyCursor);
    sweepDone_ = false;
    sweep_ = std::make_unique<OutputFolderSweep>(NativePath(OutputFolder()), FoldersTheJobMayWriteInto(*files_),
                                                 options_.clearOutputFolder, [self = QPointer<CMainDlg>(this)] {
                                                     orvane::platform::PostToUiThread([self] {
                                                         if (self != nullptr)
                                                             self->sweepDone_ = true;
                                                     });
                                                 });
    // A target taken away ends the wait at once: nothing more is to be cleared there.
    while (!sweepDone_ && !closing_ && target_ != nullptr)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    unsetCursor();
    if (closing_)
        return false;
    OnSetStatusText(QString());
    // Ended, or asked to stop: the join waits at most for the read at hand.
    sweep_.reset();
    ShowIdle(true);
    EnableTargetLists(true);
    return true;
}

QString CMainDlg::OutputFolder() const
{
    return !targets_->FolderPath().isEmpty() ? targets_->FolderPath() : target_->root;
}

void CMainDlg::PrepareJob()
{
    job_->SetNotifyWindow(this);
    job_->SetOutputFolder(NativePath(OutputFolder()));
    job_->ClearTree();
    job_->SetRecorderManager(manager_.get());
}

bool CMainDlg::ChooseHowToWrite(bool recorder, bool& copy)
{
    copy = false;
    if (recorder) {
        job_->SetBurn(true);
        return job_->CheckRecorderMedium();
    }
    job_->SetBurn(false);
    if (target_->removable) {
        copy = true;
    } else {
        ui::CBurnMethodBox box(nullptr, ui::TableText(kTextCopyOrImage), ui::MB_OKCANCEL);
        copy = box.Show() == 1;
    }
    return true;
}

void CMainDlg::StartCopy()
{
    job_->SetCopyMode(true);
    jobActive_ = true;
    if (job_->Start())
        ShowRunning();
    else if (jobActive_)
        OnJobEnded();
}

void CMainDlg::RefuseCreate(int textNumber)
{
    ui::AppMessageBoxText(textNumber);
    job_->ClearTree();
    EnableTargetLists(true);
}

void CMainDlg::StartImage(bool recorder, std::uint64_t room)
{
    job_->SetCopyMode(false);
    const std::int64_t sectors = job_->WriteVolume(nullptr, nullptr);
    if (sectors < 0) {
        // The dry run has shown why.
        job_->ClearTree();
        EnableTargetLists(true);
        return;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(sectors) * 2048u;
    // What the target must take: the image itself for a recorder, which counts as its capacity;
    // in a folder the raw image with its lead and cue sheet.
    const std::uint64_t written =
        recorder ? size
                 : orvane::authoring::DataImageBytes(static_cast<std::uint32_t>(sectors), kWidestCompatibility) +
                       orvane::authoring::kCueSheetBytes;
    if (size >= orvane::authoring::kImageSizeLimit || written / 1024 > room) {
        RefuseCreate(kTextNoRoom);
        return;
    }

    int speed = recorder ? 0 : kNoChoice;
    int compatibility = kNoChoice;
    ChooseSpeed(speed, compatibility);
    if (speed == kNoChoice && compatibility == kNoChoice) {
        // The file list stays until the next CREATE empties it.
        EnableTargetLists(true);
        return;
    }
    job_->SelectRecorderSpeed(speed);
    manager_->SetCompatibility(compatibility);
    job_->SetCompatibility(compatibility);
    const std::int64_t total = job_->WriteVolume(nullptr, nullptr);
    job_->SetTotalSectors(static_cast<std::uint32_t>(std::max<std::int64_t>(total, 0)));
    jobActive_ = true;
    if (job_->Start())
        ShowRunning();
    else if (jobActive_)
        OnJobEnded();
}

void CMainDlg::OnAbort()
{
    if (closing_ || !jobActive_)
        return;
    // CREATE comes back at once, but stays off until the job's threads have ended.
    ShowIdle(false);
    job_->Abort();
    OnUpdateProgress(0, 0);
}

void CMainDlg::OnJobEnded()
{
    if (closing_ || !job_)
        return;
    // An end message that a job left queued while a new one started is not this job's end.
    if (job_->Running())
        return;
    // What the job left out while it ran (a source gone or unreadable, a file the destination
    // refused), before its list is emptied.
    const std::vector<orvane::authoring::SkippedSource>& skipped = job_->Skipped();
    const std::vector<orvane::authoring::SkippedSource> leftOut(
        skipped.begin() + static_cast<std::ptrdiff_t>(std::min(leftOutNamed_, skipped.size())), skipped.end());
    leftOutNamed_ = 0;
    // The end message is the job's last step: joining its threads here only waits for them to
    // leave. Only then may CREATE start anything new.
    job_->Shutdown();
    jobActive_ = false;
    ShowIdle(true);
    EnableTargetLists(true);
    const bool recorder = target_ != nullptr && target_->recorder;
    const std::int64_t size = files_->UpdateTotalSize(recorder);
    OnUpdateProgress(static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0)), 0);
    const int result = job_->LastStatus();
    progress_->SetFinished(result == orvane::authoring::kTextProcessingCompleted ||
                           result == orvane::authoring::kTextImageCreated);
    // Named after the handler, with the window in its final state.
    if (!leftOut.empty())
        ui::PostMessageBox(SkippedSourcesText(leftOut));
}

void CMainDlg::ShowRunning()
{
    create_->hide();
    abort_->show();
    batchControls_.SetEnabled(abort_, true);
}

void CMainDlg::ShowIdle(bool createEnabled)
{
    abort_->hide();
    create_->show();
    batchControls_.SetEnabled(create_, createEnabled);
}

void CMainDlg::EnableTargetLists(bool enable)
{
    // While an add batch holds the controls, they get this state when it gives them back. The
    // compilation is the job's while it runs: the list looks it, and takes no drop, click or key.
    batchControls_.SetEnabled(commands_, enable);
    batchControls_.SetEnabled(targets_, enable);
    batchControls_.SetEnabled(files_, enable);
}

}  // namespace orvane::app
