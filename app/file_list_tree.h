#pragma once
// The compilation list ("Main Media Tree"): the user's compilation, one entry per file or folder,
// each shown as one row with its name, its size in KB and, for a picture, song or clip, a convert
// button coloured by its verdict. Entries come from drops, the Add Files dialog, the player
// program and the "Media" folder; a folder brings everything inside it as entries of their own.
//
// A drop is added in a batch: a worker thread reads, scans and classifies the dropped paths, and
// the UI thread inserts what it found, in the order dropped, a few at a time so the window keeps
// answering. The main window's controls are off from the batch's first WM_ENABLE_CONTROLS to its
// last. Every other add runs on the UI thread.

#include "app/add_files_batch.h"
#include "app/entry_conversion.h"
#include "conversion/converter_media.h"
#include "conversion/media_item.h"
#include "ui/drag_tree_list.h"

#include <QStringList>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace orvane::authoring {
class CDiscJob;
}

namespace orvane::app {

// What the compilation list asks of the window that owns it (the main window).
class FileListOwner : public CompilationOwner {
public:
    // Whether an output target is chosen, and whether it is a CD recorder.
    virtual bool HasChosenTarget() const = 0;
    virtual bool ChosenTargetIsRecorder() const = 0;
    // While a disc job runs the list takes no adds, deletes or conversions.
    virtual bool IsDiscJobRunning() const = 0;
};

class CFileListTree : public ui::CDragTreeList {
    Q_OBJECT
public:
    using CMediaItem = orvane::conversion::CMediaItem;
    using MediaClass = orvane::conversion::MediaClass;

    static constexpr int kMaxEntries = 512;
    // Text-table entries the list shows.
    static constexpr int kTextFileVanished = 112;
    static constexpr int kTextDeleteSelection = 123;
    static constexpr int kTextTooManyFiles = 124;
    static constexpr int kTextDuplicate = 125;
    static constexpr int kTextNoPlayerProgram = 126;
    static constexpr int kTextClearList = 130;
    static constexpr int kTextBadFileName = 177;
    static constexpr int kTextNotFound = 190;
    static constexpr int kTextNameUnreadable = 191;
    static constexpr int kTextRemovedAsGone = 192;
    static constexpr int kTextMoreNotFound = 195;
    // The convert button's hot zone, from the row's image x.
    static constexpr int kHotZoneFrom = 22;
    static constexpr int kHotZoneTo = 77;

    // Picks files to add: the chosen paths, or nothing when cancelled. The paths are text, so a
    // name that is not UTF-8 comes back naming nothing; it is refused, named, when it is added.
    using FilePicker = std::function<std::optional<QStringList>()>;

    // The main window passes its scroll bar, 148, 131 and 131.
    CFileListTree(ui::CSkinScrollBar* scrollBar, int backgroundId, int normalBitmapId, int disabledBitmapId,
                  QWidget* parent = nullptr);
    ~CFileListTree() override;

    // The owner (none: no size reports, nothing refused for a job). Not owned.
    void SetMainWindow(FileListOwner* owner) { owner_ = owner; }
    FileListOwner* MainWindow() const { return owner_; }
    // How a press on a convert button opens the conversion (none: nothing opens).
    void SetConvertFunction(ConvertEntryFunction convert) { convert_ = std::move(convert); }
    // How files are classified; the converters' checks unless a test hands in its own. Called on
    // the batch's worker thread too, so it must be safe there.
    void SetClassifier(AddFilesBatch::Classifier classifier);
    void SetFilePicker(FilePicker picker) { picker_ = std::move(picker); }

    // ---- Entries
    // `path` as the file system names it (its own bytes), without trailing slashes. A folder
    // whose contents are added (scanFolder) hands each folder it walks to `eachFolder`, as
    // CMediaItem::ScanFolder does.
    void AddItem(const std::filesystem::path& path, bool isFolder, const std::u16string& relativeFolder, bool scanFolder,
                 const std::function<void(int folderFd)>& eachFolder = {});
    void AppendItem(std::unique_ptr<CMediaItem> entry);
    void InsertRow(CMediaItem* entry);
    // Whether an entry from before the current add operation has the name of `path` and is the
    // same file or takes the same place on the disc.
    bool IsDuplicate(const std::filesystem::path& path, const std::u16string& relativeFolder) const;
    void RemoveItem(CMediaItem* entry, bool purge);
    void RemoveFolderEntries(const std::u16string& relativeFolder);
    void DeleteAll(bool clearRows);
    // The entry at `index`; null past the end, and null when the entry's file has gone: the
    // entry is then removed (with what it holds), its path kept for TakeRemovedAsGone, and the
    // size reported. The entry after it takes its index.
    CMediaItem* EntryAtOrRemoveIfGone(unsigned index);
    // The source paths of the entries removed because their file had gone (by the call above or a
    // recorder's size pass) since the last call, so that they can be named.
    std::vector<std::filesystem::path> TakeRemovedAsGone();
    static bool FileExists(const CMediaItem* entry);
    // `entry` now stands for the file a conversion made: its row shows that file, and any other
    // entry of the same file goes.
    void OnEntryConverted(CMediaItem& entry);
    std::int64_t UpdateTotalSize(bool recorder);
    bool IsInCompilation(const QString& name) const;
    int GetEntryCount() const { return entryCount_; }
    // The entries in the order added.
    std::vector<CMediaItem*> Entries() const;
    CMediaItem* EntryOfRow(const ui::TreeItem* row) const;
    // The row showing `entry`; null when it has none (removed, or never shown).
    ui::TreeItem* RowOf(const CMediaItem* entry) const;
    bool SizeChanged() const { return sizeChanged_; }
    void SetSizeChanged() { sizeChanged_ = true; }
    // How many dry runs of the disc job the size requests made.
    int DryRunCount() const { return dryRuns_; }

    // ---- Row images
    void ResetRowImage(ui::TreeItem* row);
    void ResetRowImages(ui::TreeItem* except);
    void ShowPressedImage(ui::TreeItem* row);
    void ShowHoverImage(ui::TreeItem* row);
    ui::TreeItem* FindPressedRow() const;
    ui::TreeItem* HoveredRow() const { return hovered_; }

    // ---- Selection
    bool Select(ui::TreeItem* row);
    void Deselect(ui::TreeItem* row);
    void ClearSelection();
    int CountSelected() const;
    std::vector<ui::TreeItem*> GetRowRange(ui::TreeItem* from, ui::TreeItem* to) const;
    int SelectOnClick(ui::TreeItem* row, unsigned flags);
    void DeleteSelected();
    const std::vector<ui::TreeItem*>& Selection() const { return selection_; }
    // The main window's delete and clear commands: text 123 or 130 with Yes and No, then the
    // deletion; nothing while a disc job or a batch runs.
    void AskDeleteSelected();
    void AskClearList();

    // ---- Adding
    bool OnAddFiles();
    void AddPlayerProgram();
    void AddMediaFolder();
    bool BatchRunning() const { return batch_ != nullptr; }

    // ---- Input (public so that tests and the main window can drive them)
    void OnMouseMove(unsigned flags, QPoint point);
    void OnMouseHover();
    void OnMouseLeave();
    void OnLButtonDown(QPoint point) override;
    void OnLButtonUp(unsigned flags, QPoint point);
    QRect GetHitRect(const ui::TreeItem* item) const override;
    int GetItemImage(const ui::TreeItem* item) const override;
    QString GetItemToolTip(QPoint point) override;
    int PrepareDrag(QPoint point) override;
    int OnDragEnter(QWidget* window, const ui::DropPaths& paths, unsigned keyState, QPoint point) override;
    int OnDragOver(QWidget* window, const ui::DropPaths& paths, unsigned keyState, QPoint point) override;
    // Takes the drop (starting its batch) or refuses it; the boxes about it are posted.
    int OnDrop(QWidget* window, const ui::DropPaths& paths, int effect, QPoint point) override;
    void OnDragLeave(QWidget* window) override;
    void OnKeyUp(int key, int repeatCount, unsigned flags) override;

signals:
    // The add batch has inserted everything and given the controls back.
    void BatchFinished();

private slots:
    // Inserts what the batch's worker has found, a slice at a time.
    void TakeBatchItems();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // Adds one prepared path (steps after the classification); false when it was refused.
    bool AddPrepared(const PreparedAdd& add);
    PreparedAdd Prepare(const std::filesystem::path& path, bool isFolder, const std::u16string& relativeFolder) const;
    // Removes an entry whose file has gone, keeping its path and those of what went with it.
    void RemoveGone(CMediaItem* entry);
    void PurgePendingRemovals();
    void ReportSize();
    void RepaintNow();
    bool InHotZone(QPoint point, ui::TreeItem** row);
    bool AddsRefused() const;
    void MarkPresentForDuplicates();
    void EndBatch();
    int NormalImage(const CMediaItem* entry) const;
    void SetLook(CMediaItem* entry, int look);

    ui::CImageList enabledImages_;
    bool dragAccepted_ = false;
    std::vector<ui::TreeItem*> selection_;
    std::int64_t totalSize_ = 0;
    std::vector<CMediaItem*> pendingRemovals_;
    std::vector<std::filesystem::path> removedAsGone_;
    std::vector<std::unique_ptr<CMediaItem>> entries_;
    // Each shown entry's row (the row carries its entry as its data).
    std::unordered_map<const CMediaItem*, ui::TreeItem*> rows_;
    bool mouseTracking_ = false;
    ui::TreeItem* hovered_ = nullptr;
    ui::TreeItem* previousHovered_ = nullptr;
    bool buttonPressed_ = false;
    bool sizeChanged_ = true;
    FileListOwner* owner_ = nullptr;
    int entryCount_ = 0;
    bool limitMessageShown_ = false;
    int dryRuns_ = 0;
    unsigned pressFlags_ = 0;

    ConvertEntryFunction convert_;
    AddFilesBatch::Classifier classifier_;
    FilePicker picker_;

    std::unique_ptr<AddFilesBatch> batch_;
    // Batch groups (dropped folders) that were refused: their contents are not added.
    std::vector<int> refusedGroups_;
    // Results taken from the worker and not inserted yet.
    std::deque<PreparedAdd> backlog_;
    static constexpr int kBatchSliceMs = 8;
    bool taking_ = false;
    bool deferRepaint_ = false;
    bool sizeReportPending_ = false;
    std::unique_ptr<orvane::authoring::CDiscJob> sizingJob_;
};

}  // namespace orvane::app
