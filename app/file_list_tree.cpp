// The compilation list's entries: adding with the classification, the limit and the duplicate
// rule, removal, sizes and the compilation's total.

#include "app/file_list_tree.h"

#include "authoring/disc_job.h"
#include "conversion/media_item.h"
#include "platform/app_messages.h"
#include "platform/descriptors.h"
#include "platform/leftovers.h"
#include "platform/paths.h"
#include "platform/temp_file.h"
#include "platform/ui_handover.h"
#include "ui/message_box.h"
#include "ui/message_box_service.h"
#include "ui/skin.h"
#include "ui/string_table.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace orvane::conversion;

namespace orvane::app {

namespace {

bool SameText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString U16(const std::u16string& text)
{
    return QString::fromStdU16String(text);
}

// The size column has room for six digits and the unit: a size of seven digits or more in KB
// (a file of a gigabyte or more) is given in MB, and one that is still too long for it in GB,
// each in whole units as KB are.
QString SizeText(std::int64_t kb)
{
    constexpr std::int64_t kFitting = 1'000'000;
    if (kb < kFitting)
        return QString::number(kb) + QStringLiteral(" KB");
    const std::int64_t mb = kb / 1024;
    if (mb < kFitting)
        return QString::number(mb) + QStringLiteral(" MB");
    return QString::number(mb / 1024) + QStringLiteral(" GB");
}

// Names (and paths) compare without regard to case. One that is not UTF-8 can't be read as text:
// it matches only itself, byte for byte.
bool SameName(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    QStringDecoder decodeA(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QStringDecoder decodeB(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString textA = decodeA.decode(QByteArrayView(a.data(), static_cast<qsizetype>(a.size())));
    const QString textB = decodeB.decode(QByteArrayView(b.data(), static_cast<qsizetype>(b.size())));
    return !decodeA.hasError() && !decodeB.hasError() && SameText(textA, textB);
}

bool HasStatus(const fs::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A table text followed by the paths it is about (files that can't be found), one a line, as many
// as the box shows whole, and the number of the others.
QString TextNamingPaths(int textNumber, const std::vector<fs::path>& paths)
{
    std::vector<ui::ListedName> names;
    for (const fs::path& path : paths)
        names.push_back({PathText(path), QString()});
    return ui::CMessageBox::ListText(ui::TableText(textNumber), names,
                                     ui::TableText(CFileListTree::kTextMoreNotFound));
}

// The sizing pass shows what the job would show, and drops quietly what cannot enter the disc:
// CREATE reports those.
class SizingNotifier final : public orvane::authoring::DiscJobNotifier {
public:
    void ShowMessage(int textNumber) override { ui::AppMessageBoxText(textNumber); }
    void SourceSkipped(const std::string&, const std::string&) override {}
};

SizingNotifier g_sizingNotifier;

}  // namespace

CFileListTree::CFileListTree(ui::CSkinScrollBar* scrollBar, int backgroundId, int normalBitmapId,
                             int disabledBitmapId, QWidget* parent)
    : CDragTreeList(scrollBar, backgroundId, normalBitmapId, disabledBitmapId, parent),
      classifier_(&orvane::conversion::ClassifyFile)
{
    enabledImages_ = ui::CImageList(ui::SkinImage(normalBitmapId), 55, 15);
    BaseImageList(0) = ui::CImageList(ui::SkinImage(disabledBitmapId), 55, 15);
    SetImageLists(&enabledImages_, &BaseImageList(0));
    SetGeometry(ui::ListGeometry::Compilation());
    SetKeepSelectionOnClick(true);
    SetLabelEditAllowed(false);
    RegisterDropTarget();
    picker_ = [] {
        // Open, several at once, no filter; an empty answer is a cancel.
        const QStringList picked = QFileDialog::getOpenFileNames(nullptr);
        return picked.isEmpty() ? std::nullopt : std::optional<QStringList>(picked);
    };
}

CFileListTree::~CFileListTree()
{
    batch_.reset();
    DeleteAll(false);
}

void CFileListTree::SetClassifier(AddFilesBatch::Classifier classifier)
{
    classifier_ = classifier ? std::move(classifier) : AddFilesBatch::Classifier(&ClassifyFile);
}

std::vector<CMediaItem*> CFileListTree::Entries() const
{
    std::vector<CMediaItem*> out;
    for (const auto& entry : entries_)
        out.push_back(entry.get());
    return out;
}

CMediaItem* CFileListTree::EntryOfRow(const ui::TreeItem* row) const
{
    if (row == nullptr || !IsValidItem(row))
        return nullptr;
    return reinterpret_cast<CMediaItem*>(row->data);
}

ui::TreeItem* CFileListTree::RowOf(const CMediaItem* entry) const
{
    const auto found = rows_.find(entry);
    return found != rows_.end() ? found->second : nullptr;
}

// ---- Adding

PreparedAdd CFileListTree::Prepare(const fs::path& path, bool isFolder, const std::u16string& relativeFolder) const
{
    PreparedAdd add;
    add.path = path;
    add.isFolder = isFolder;
    add.relativeFolder = relativeFolder;
    add.classified = true;
    if (!isFolder) {
        add.media = classifier_(path);
        add.sizeKB = FileSizeKB(path);
    }
    return add;
}

void CFileListTree::AddItem(const fs::path& path, bool isFolder, const std::u16string& relativeFolder,
                            bool scanFolder, const std::function<void(int folderFd)>& eachFolder)
{
    // The limit and the duplicate rule are checked before the file is looked at.
    if (entryCount_ >= kMaxEntries) {
        if (!limitMessageShown_)
            ui::AppMessageBoxText(kTextTooManyFiles);
        limitMessageShown_ = true;
        return;
    }
    PreparedAdd add;
    add.path = path;
    add.isFolder = isFolder;
    add.relativeFolder = relativeFolder;
    if (!AddPrepared(add))
        return;
    if (!isFolder || !scanFolder)
        return;
    CMediaItem scan;
    scan.ScanFolder(path, std::u16string(), eachFolder);
    for (const MediaEntry& found : scan.entries)
        AddItem(found.sourcePath, IsFolderPath(found.sourcePath), found.relativeFolder, false);
}

bool CFileListTree::AddPrepared(const PreparedAdd& given)
{
    // Every entry is made here: the program's own work files (a folder's claim, a temporary file of
    // a job or a conversion) never become one, however they come, nor get copied to a target.
    if (orvane::platform::IsWorkFileName(given.path.filename().native()))
        return false;
    if (entryCount_ >= kMaxEntries) {
        if (!limitMessageShown_)
            ui::AppMessageBoxText(kTextTooManyFiles);
        limitMessageShown_ = true;
        if (batch_)
            batch_->SetListFull();
        return false;
    }
    const fs::path& path = given.path;
    if (IsDuplicate(path, given.relativeFolder)) {
        ui::AppMessageBoxText(kTextDuplicate);
        return false;
    }
    sizeChanged_ = true;

    PreparedAdd add = given;
    if (!add.classified)
        add = Prepare(path, given.isFolder, given.relativeFolder);
    std::unique_ptr<CMediaItem> entry;
    switch (add.isFolder ? MEDIA_OTHER : add.media.kind) {
    case MEDIA_AUDIO: entry = std::make_unique<CAudioItem>(); break;
    case MEDIA_VIDEO: entry = std::make_unique<CVideoItem>(); break;
    case MEDIA_PICTURE: entry = std::make_unique<CPictureItem>(); break;
    default: entry = std::make_unique<CMediaItem>(); break;
    }
    CMediaItem* item = entry.get();
    AppendItem(std::move(entry));
    ++entryCount_;
    item->SetPath(path);
    item->SetRelativeFolder(add.relativeFolder);
    item->status = item->kind == MEDIA_OTHER ? MEDIA_UNUSABLE : add.media.status;
    item->sizeKB = add.isFolder ? 0 : add.sizeKB;
    item->isFolder = add.isFolder;
    item->SetRowImage(NormalImage(item));
    InsertRow(item);
    RepaintNow();
    ReportSize();
    return true;
}

void CFileListTree::AppendItem(std::unique_ptr<CMediaItem> entry)
{
    entries_.push_back(std::move(entry));
    sizeChanged_ = true;
}

void CFileListTree::InsertRow(CMediaItem* entry)
{
    rows_[entry] = InsertItem(PathText(entry->fileName), SizeText(entry->sizeKB), -1,
                              reinterpret_cast<std::intptr_t>(entry));
}

bool CFileListTree::IsDuplicate(const fs::path& path, const std::u16string& relativeFolder) const
{
    std::string fileName;
    SplitPath(path.native(), fileName, nullptr);
    const QString given = U16(relativeFolder);
    fs::path normal;  // made when first needed
    for (const auto& entry : entries_) {
        if (!entry->countsForDuplicates || !SameName(entry->fileName.native(), fileName))
            continue;
        const QString theirs = U16(entry->relativeFolder);
        if ((theirs.isEmpty() && given.isEmpty()) || (!theirs.isEmpty() && SameText(theirs, given)))
            return true;
        // The same file, however either path spells it (the "Media" folder's entries are relative
        // to where the program started).
        if (normal.empty())
            normal = orvane::platform::NormalPath(path);
        if (SameName(orvane::platform::NormalPath(entry->sourcePath).native(), normal.native()))
            return true;
    }
    return false;
}

void CFileListTree::RepaintNow()
{
    if (deferRepaint_)
        return;
    RecalcLayout();
    Refresh();
    repaint();
}

void CFileListTree::ReportSize()
{
    if (owner_ == nullptr || !owner_->HasChosenTarget())
        return;
    if (deferRepaint_) {
        sizeReportPending_ = true;
        return;
    }
    const std::int64_t size = UpdateTotalSize(owner_->ChosenTargetIsRecorder());
    if (parentWidget() != nullptr)
        orvane::platform::SendAppMessage(parentWidget(), WM_UPDATE_PROGRESS, static_cast<std::uintptr_t>(size), 0);
}

// ---- Removing

void CFileListTree::RemoveItem(CMediaItem* entry, bool purge)
{
    if (entry == nullptr || std::find(pendingRemovals_.begin(), pendingRemovals_.end(), entry) != pendingRemovals_.end())
        return;
    --entryCount_;
    if (const auto found = rows_.find(entry); found != rows_.end()) {
        ui::TreeItem* row = found->second;
        rows_.erase(found);
        std::replace(selection_.begin(), selection_.end(), row, static_cast<ui::TreeItem*>(nullptr));
        if (hovered_ == row)
            hovered_ = nullptr;
        if (previousHovered_ == row)
            previousHovered_ = nullptr;
        DeleteItem(row);
    }
    pendingRemovals_.push_back(entry);
    if (entry->isFolder)
        RemoveFolderEntries(entry->relativeFolder + u"\\" + DiscNameFromNative(entry->fileName.native()));
    if (purge)
        PurgePendingRemovals();
    sizeChanged_ = true;
}

void CFileListTree::PurgePendingRemovals()
{
    for (CMediaItem* doomed : pendingRemovals_) {
        auto it = std::find_if(entries_.begin(), entries_.end(), [doomed](const auto& e) { return e.get() == doomed; });
        if (it != entries_.end())
            entries_.erase(it);
    }
    pendingRemovals_.clear();
}

void CFileListTree::RemoveGone(CMediaItem* entry)
{
    RemoveItem(entry, false);
    for (const CMediaItem* removed : pendingRemovals_)
        removedAsGone_.push_back(removed->sourcePath);
    PurgePendingRemovals();
}

std::vector<fs::path> CFileListTree::TakeRemovedAsGone()
{
    return std::exchange(removedAsGone_, {});
}

void CFileListTree::RemoveFolderEntries(const std::u16string& relativeFolder)
{
    const QString folder = U16(relativeFolder);
    // Indexes, not iterators: nothing leaves the entries until the purge, but a sub-folder's
    // removal walks them too.
    for (size_t i = 0; i < entries_.size(); ++i) {
        CMediaItem* entry = entries_[i].get();
        if (SameText(U16(entry->relativeFolder), folder))
            RemoveItem(entry, false);
    }
}

void CFileListTree::DeleteAll(bool clearRows)
{
    limitMessageShown_ = false;
    entryCount_ = 0;
    rows_.clear();
    entries_.clear();
    pendingRemovals_.clear();
    removedAsGone_.clear();
    hovered_ = previousHovered_ = nullptr;
    if (!clearRows)
        return;
    if (ScrollBar() != nullptr) {
        ScrollBar()->SetScrollPos(0);
        OnVScroll(ui::SB_THUMBPOSITION, 0, ScrollBar());
    }
    DeleteAllItems();
    selection_.clear();
    ReportSize();
}

CMediaItem* CFileListTree::EntryAtOrRemoveIfGone(unsigned index)
{
    if (index >= entries_.size())
        return nullptr;
    CMediaItem* entry = entries_[index].get();
    if (FileExists(entry))
        return entry;
    RemoveGone(entry);
    ReportSize();
    return nullptr;
}

void CFileListTree::OnEntryConverted(CMediaItem& entry)
{
    // The user let the conversion write over a file the compilation lists: that entry's name,
    // size and verdict were of the file as it was, and a second row would put the file on the
    // disc twice.
    std::vector<CMediaItem*> stale;
    for (const auto& other : entries_)
        if (other.get() != &entry && orvane::platform::SameFile(other->sourcePath, entry.sourcePath))
            stale.push_back(other.get());
    for (CMediaItem* other : stale)
        RemoveItem(other, true);
    if (ui::TreeItem* row = RowOf(&entry)) {
        SetItemText(row, PathText(entry.fileName));
        SetItemSubText(row, SizeText(entry.sizeKB));
    }
    // A verdict of "unusable" takes the button away.
    entry.SetRowImage(NormalImage(&entry));
    sizeChanged_ = true;
    RepaintNow();
}

bool CFileListTree::FileExists(const CMediaItem* entry)
{
    return entry != nullptr && !entry->sourcePath.empty() && HasStatus(entry->sourcePath);
}

bool CFileListTree::IsInCompilation(const QString& name) const
{
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const auto& e) { return SameText(PathText(e->fileName), name); });
}

// ---- The total

std::int64_t CFileListTree::UpdateTotalSize(bool recorder)
{
    if (owner_ == nullptr)
        return 0;
    if (!sizeChanged_)
        return totalSize_;
    sizeChanged_ = false;
    if (owner_->ChosenTargetIsRecorder() || recorder) {
        // A job of its own: the main window's job may be writing its list right now.
        if (!sizingJob_)
            sizingJob_ = std::make_unique<orvane::authoring::CDiscJob>(&g_sizingNotifier);
        sizingJob_->ClearTree();
        // One at a time: a folder that has gone takes its contents (gone too) along with it.
        for (std::size_t i = 0; i < entries_.size();) {
            if (FileExists(entries_[i].get()))
                ++i;
            else
                RemoveGone(entries_[i].get());  // its contents come after it: `i` is the next to look at
        }
        sizeChanged_ = false;
        if (entries_.empty()) {
            totalSize_ = 0;
        } else {
            ++dryRuns_;
            for (size_t i = 0; i < entries_.size(); ++i)
                sizingJob_->AddFile(entries_[i]->sourcePath, std::nullopt, i + 1 < entries_.size(),
                                    entries_[i]->relativeFolder, true);
            const std::int64_t sectors = sizingJob_->WriteVolume(nullptr, nullptr);
            sizingJob_->ClearTree();
            totalSize_ = sectors > 0 ? sectors * 2 : 0;
        }
    } else {
        std::int64_t sum = 0;
        for (const auto& entry : entries_)
            sum += entry->sizeKB;
        totalSize_ = sum;
    }
    return totalSize_;
}

// ---- The add operations

bool CFileListTree::AddsRefused() const
{
    return batch_ != nullptr || (owner_ != nullptr && owner_->IsDiscJobRunning());
}

void CFileListTree::MarkPresentForDuplicates()
{
    for (auto& entry : entries_)
        entry->countsForDuplicates = true;
}

bool CFileListTree::OnAddFiles()
{
    if (AddsRefused())
        return false;
    MarkPresentForDuplicates();
    const std::optional<QStringList> picked = picker_ ? picker_() : std::nullopt;
    if (!picked)
        return false;
    for (const QString& text : *picked) {
        if (text.size() < 2) {
            ui::AppMessageBoxText(kTextBadFileName);
            return false;
        }
        const fs::path path = orvane::platform::NormalPath(NativePath(text));
        if (!HasStatus(path)) {
            // A name the dialog could not read as text comes back as one that names nothing.
            const bool unreadable = text.contains(QChar::ReplacementCharacter);
            ui::AppMessageBox(TextNamingPaths(unreadable ? kTextNameUnreadable : kTextNotFound, {path}));
            continue;
        }
        limitMessageShown_ = false;
        AddItem(path, IsFolderPath(path), std::u16string(), true);
        limitMessageShown_ = false;
        sizeChanged_ = true;
    }
    return true;
}

void CFileListTree::AddPlayerProgram()
{
    if (AddsRefused())
        return;
    MarkPresentForDuplicates();
    const QString path = ui::g_strProgramFolder + QStringLiteral("/autoexec.elf");
    struct stat st {};
    if (::stat(NativePath(path).c_str(), &st) != 0) {
        ui::AppMessageBoxText(kTextNoPlayerProgram);
        return;
    }
    limitMessageShown_ = false;
    AddItem(NativePath(path), S_ISDIR(st.st_mode), std::u16string(), true);
    limitMessageShown_ = false;
    sizeChanged_ = true;
}

void CFileListTree::AddMediaFolder()
{
    limitMessageShown_ = false;
    // Conversions write their outputs here more than anywhere, and the folder is read at every
    // start: the temporary file of a conversion that was killed is cleared now, in the folder and
    // in every folder of it the listing walks, rather than left until the next conversion into
    // that folder. A live one (a conversion of another instance) stays; like the program's other
    // files here it is never an entry.
    const auto clearLeftovers = [](int folderFd) { orvane::platform::RemoveAbandoned(folderFd); };
    if (const orvane::platform::UniqueFd media(::open("Media", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); media.Valid())
        clearLeftovers(media.Get());
    // Paths stay relative to the folder the program was started in, and keep their names' bytes.
    std::error_code ec;
    for (fs::directory_iterator it("Media", ec), end; !ec && it != end; it.increment(ec))
        AddItem(it->path(), IsFolderPath(it->path()), std::u16string(), true, clearLeftovers);
    limitMessageShown_ = false;
    sizeChanged_ = true;
}

// ---- The drop's batch

int CFileListTree::OnDrop(QWidget*, const ui::DropPaths& dropped, int effect, QPoint)
{
    // One batch at a time: the paths belong to the running one.
    if (dropped.empty() || AddsRefused())
        return ui::DROPEFFECT_NONE;
    // Decided now, while the drop's source waits for the answer; the boxes come afterwards.
    std::vector<fs::path> paths, missing;
    for (const fs::path& path : dropped)
        (HasStatus(path) ? paths : missing).push_back(path);
    if (!missing.empty())
        ui::PostMessageBox(TextNamingPaths(kTextNotFound, missing));
    if (paths.empty())
        return ui::DROPEFFECT_NONE;
    if (entryCount_ + static_cast<int>(paths.size()) > kMaxEntries) {
        ui::PostMessageBoxText(kTextTooManyFiles);
        return ui::DROPEFFECT_NONE;
    }
    MarkPresentForDuplicates();
    if (std::all_of(paths.begin(), paths.end(), [this](const fs::path& p) { return IsDuplicate(p, u""); })) {
        for (std::size_t i = 0; i < paths.size(); ++i)
            ui::PostMessageBoxText(kTextDuplicate);
        return ui::DROPEFFECT_NONE;
    }
    refusedGroups_.clear();
    if (parentWidget() != nullptr)
        orvane::platform::SendAppMessage(parentWidget(), WM_ENABLE_CONTROLS, 0, 0);
    limitMessageShown_ = false;
    // The wake is posted, never waited for: the worker must not depend on the UI thread. The
    // list joins the worker before it goes; a wake still queued then finds the list gone.
    batch_ = std::make_unique<AddFilesBatch>(std::move(paths), classifier_, [self = QPointer<CFileListTree>(this)] {
        orvane::platform::PostToUiThread([self] {
            if (self != nullptr)
                self->TakeBatchItems();
        });
    });
    return effect;
}

void CFileListTree::TakeBatchItems()
{
    // A box shown for an item runs a nested event loop; the outer call goes on afterwards.
    if (batch_ == nullptr || taking_)
        return;
    taking_ = true;
    deferRepaint_ = true;
    bool finished = false;
    for (PreparedAdd& add : batch_->Take(finished))
        backlog_.push_back(std::move(add));
    QElapsedTimer slice;
    slice.start();
    // Insert for a few milliseconds at a time so painting and input get their turn.
    while (!backlog_.empty() && slice.elapsed() < kBatchSliceMs) {
        const PreparedAdd add = std::move(backlog_.front());
        backlog_.pop_front();
        if (add.insideFolder &&
            std::find(refusedGroups_.begin(), refusedGroups_.end(), add.group) != refusedGroups_.end())
            continue;
        if (!AddPrepared(add) && !add.insideFolder) {
            refusedGroups_.push_back(add.group);
            batch_->SetGroupRefused(add.group);
        }
    }
    deferRepaint_ = false;
    RepaintNow();
    if (sizeReportPending_) {
        sizeReportPending_ = false;
        ReportSize();
    }
    taking_ = false;
    if (!backlog_.empty()) {
        QTimer::singleShot(0, this, [this] { TakeBatchItems(); });
        return;
    }
    if (!finished) {
        // More may have come while the boxes were up.
        bool done = false;
        for (PreparedAdd& add : batch_->Take(done))
            backlog_.push_back(std::move(add));
        if (!backlog_.empty() || done)
            QTimer::singleShot(0, this, [this] { TakeBatchItems(); });
        return;
    }
    EndBatch();
}

void CFileListTree::EndBatch()
{
    // The worker has handed over its last result: the join is immediate.
    batch_.reset();
    backlog_.clear();
    refusedGroups_.clear();
    limitMessageShown_ = false;
    if (parentWidget() != nullptr)
        orvane::platform::SendAppMessage(parentWidget(), WM_ENABLE_CONTROLS, 1, 0);
    emit BatchFinished();
}

}  // namespace orvane::app
