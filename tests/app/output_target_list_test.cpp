// The output target list with a fake main window, fake recorders, a fake folder picker and a
// message box service that records its texts: the fixed items and entries, the checks and the
// messages each click sends, the folder picker's answers, the tooltips, and volumes coming and
// going through the device-change handler.

#include "app/output_target_list.h"

#include "app/device_change_handler.h"
#include "drive_fixture.h"
#include "platform/app_messages.h"
#include "platform/volume_watcher.h"
#include "ui/message_box_service.h"
#include "ui/string_table.h"

#include "../ui/gui_test_app.h"
#include "../ui/list_test_util.h"

#include <functional>
#include <vector>

using namespace drivetest;
using namespace orvane::app;
using namespace orvane::ui;
using orvane::platform::AppMessage;
using orvane::platform::Volume;
using orvane::platform::VolumeKind;

namespace {

class MainWindow : public QWidget, public orvane::platform::AppMessageHandler, public OutputTargetOwner {
public:
    std::intptr_t OnAppMessage(const AppMessage& message) override
    {
        messages.push_back(message);
        // The chosen target arrives as a DriveInfo pointer carried in wParam, so a later null from
        // ClearChosenTarget or a new pointer replaces it.
        if (message.message == WM_TARGET_SELECTED)
            target = orvane::platform::ParamPointer<DriveInfo>(message.wParam);
        // Progress messages whose lParam is 2 leave the gauge alone; every other progress message
        // overwrites it with wParam, which is why a test can see both the zeroing and the 1234
        // from CompilationSizeForFolder.
        if (message.message == WM_UPDATE_PROGRESS && message.lParam != 2)
            gauge = static_cast<std::int64_t>(message.wParam);
        return 0;
    }
    // Application messages go through DispatchAppMessage to OnAppMessage; only events it does not
    // take fall through to QWidget::event.
    bool event(QEvent* e) override { return orvane::platform::DispatchAppMessage(e, *this) || QWidget::event(e); }
    void ClearChosenTarget() override { target = nullptr; }
    void SetFolderPending(bool p) override { pending = p; }
    // A fixed size, so after a folder is chosen the gauge must read exactly 1234.
    std::int64_t CompilationSizeForFolder() override { return 1234; }

    // Message ids in arrival order, so a test can require an exact sequence such as list changed
    // then progress and nothing else.
    std::vector<unsigned> Kinds() const
    {
        std::vector<unsigned> kinds;
        for (const AppMessage& m : messages)
            kinds.push_back(m.message);
        return kinds;
    }

    std::vector<AppMessage> messages;
    DriveInfo* target = nullptr;
    bool pending = false;
    // Starts at -7 so that a gauge of 0 proves a progress message really set it.
    std::int64_t gauge = -7;
};

// Installs itself as the message box service for its lifetime and restores the previous one on
// destruction; each shown text is recorded and every box is answered with IDOK.
class Boxes : public MessageBoxService {
public:
    Boxes() { previous_ = SetMessageBoxService(this); }
    ~Boxes() override { SetMessageBoxService(previous_); }
    int Show(const QString& text, unsigned) override
    {
        texts.push_back(text);
        return IDOK;
    }
    QStringList texts;

private:
    MessageBoxService* previous_;
};

// Records every title it is asked with, runs whilePicking while the list is still inside the pick,
// then returns answer; an empty answer is what the tests use as a cancel.
class Picker : public FolderPicker {
public:
    QString PickFolder(QWidget*, const QString& title) override
    {
        titles.push_back(title);
        if (whilePicking)
            whilePicking();
        return answer;
    }
    QString answer;
    QStringList titles;
    std::function<void()> whilePicking;
};

class OutputList : public GuiTest {
protected:
    void SetUp() override
    {
        // The list shows these string table entries as item texts and message texts, so the tests
        // compare against exactly these words.
        g_strTable[127] = "no drive";
        g_strTable[128] = "optical folder";
        g_strTable[161] = "Folder";
        g_strTable[162] = "Disc";
        g_strTable[163] = "USB";
        // The drive list reads its volumes from the fake machine's mount table and space figures.
        drives_ = std::make_unique<CDriveList>(machine_.Options());
    }

    // Refresh must run before Fill so the list finds the fake recorders and the machine's volumes;
    // the owner, drive list and picker are set before Fill as well.
    void Build(std::vector<FakeRecorders::Recorder> recorders)
    {
        recorders_.recorders = std::move(recorders);
        drives_->Refresh(&recorders_, true);
        list_ = new COutputTargetList(nullptr, 157, 150, 149, &main_);
        list_->SetBackground(listtest::WhiteBackground(141, 400));
        list_->Create(997, &main_, 10, 221);
        list_->SetOwner(&main_);
        list_->SetDriveList(drives_.get());
        list_->SetFolderPicker(&picker_);
        list_->Fill();
    }

    // The point a test clicks for an item: 8 pixels into the item's row, which sits at its y plus
    // a 25-pixel offset.
    QPoint At(const TreeItem* item) const { return QPoint(100, 25 + item->y + 8); }
    // Calls the press handler directly rather than sending a mouse event, so the click's effects
    // are complete when it returns.
    void Click(const TreeItem* item) { list_->OnLButtonDown(At(item)); }
    // Finds an entry by its record's root path; nullptr means the list holds no such entry, which
    // the removal checks rely on.
    TargetEntry* Entry(const QString& root)
    {
        for (const auto& e : list_->Entries()) {
            if (e->record != nullptr && e->record->root == root)
                return e.get();
        }
        return nullptr;
    }

    Machine machine_;
    std::unique_ptr<CDriveList> drives_;
    FakeRecorders recorders_;
    MainWindow main_;
    COutputTargetList* list_ = nullptr;
    Boxes boxes_;
    Picker picker_;
};

TEST_F(OutputList, FillPutsRecordersUnderTheDiscAndRemovablesUnderUsb)
{
    Build({{"VENDOR WRITER-1", "/dev/sr1"}, {"VENDOR WRITER-2", "/dev/sr2"}});
    EXPECT_EQ(list_->GetItemText(list_->FolderItem()), "Folder");
    EXPECT_EQ(list_->GetItemText(list_->DiscItem()), "Disc");
    EXPECT_EQ(list_->GetItemText(list_->UsbItem()), "USB");
    QStringList discs, usb;
    for (const auto& e : list_->Entries())
        (e->kind == TargetEntry::kRecorder ? discs : usb).push_back(e->record->root);
    EXPECT_EQ(discs, QStringList({"/dev/sr1", "/dev/sr2"}));
    // The hard disks (the USB one too) get no entry at start-up.
    EXPECT_EQ(usb, QStringList({"/media/user/STICK", "/media/user/SDCARD", "/media/user/My Photos",
                                "/media/user/READER"}));
    // The image indices the list sets on its three fixed items, and the disc item's state image
    // before anything is checked.
    EXPECT_EQ(list_->GetItemImage(list_->FolderItem()), 8);
    EXPECT_EQ(list_->GetItemImage(list_->DiscItem()), 3);
    EXPECT_EQ(list_->GetItemImage(list_->UsbItem()), 5);
    EXPECT_EQ(list_->GetStateImage(list_->DiscItem()), 9);
}

TEST_F(OutputList, DiscItemWithoutRecorderShows127AndChoosesNothing)
{
    Build({});
    Click(list_->DiscItem());
    EXPECT_EQ(boxes_.texts, QStringList({"no drive"}));
    EXPECT_EQ(main_.target, nullptr);
    EXPECT_FALSE(list_->IsChecked(list_->DiscItem()));
    EXPECT_EQ(main_.gauge, 0);
    // Exactly two messages and in this order: the list change first, then the progress message
    // that sets the gauge to 0.
    EXPECT_EQ(main_.Kinds(), (std::vector<unsigned>{WM_LIST_CHANGED, WM_UPDATE_PROGRESS}));
}

TEST_F(OutputList, DiscItemChecksTheFirstRecorderAndASecondClickClearsIt)
{
    Build({{"VENDOR WRITER-1", "/dev/sr1"}, {"VENDOR WRITER-2", "/dev/sr2"}});
    Click(list_->DiscItem());
    ASSERT_NE(main_.target, nullptr);
    EXPECT_EQ(main_.target->root, "/dev/sr1");
    EXPECT_TRUE(main_.target->recorder);
    EXPECT_TRUE(list_->IsChecked(list_->DiscItem()));
    EXPECT_TRUE(Entry("/dev/sr1")->checked);
    EXPECT_FALSE(Entry("/dev/sr2")->checked);
    // A checked recorder entry shows state image 10.
    EXPECT_EQ(list_->GetStateImage(Entry("/dev/sr1")->item), 10);
    EXPECT_EQ(list_->GetChosenTargetText(), "/dev/sr1");
    EXPECT_TRUE(boxes_.texts.isEmpty());

    // Cleared so that Kinds reports only what the second click sends.
    main_.messages.clear();
    Click(list_->DiscItem());
    EXPECT_EQ(main_.target, nullptr);
    EXPECT_EQ(main_.gauge, 0);
    EXPECT_FALSE(list_->IsChecked(list_->DiscItem()));
    EXPECT_FALSE(Entry("/dev/sr1")->checked);
    EXPECT_EQ(main_.Kinds(), (std::vector<unsigned>{WM_LIST_CHANGED, WM_UPDATE_PROGRESS}));

    // An entry checks itself and its fixed item; clicking it again clears everything.
    Click(Entry("/dev/sr2")->item);
    EXPECT_EQ(main_.target, Entry("/dev/sr2")->record);
    EXPECT_TRUE(list_->IsChecked(list_->DiscItem()));
    Click(Entry("/dev/sr2")->item);
    EXPECT_EQ(main_.target, nullptr);
    EXPECT_FALSE(list_->IsChecked(list_->DiscItem()));
}

TEST_F(OutputList, FolderPickerOkCancelAndOpticalFolder)
{
    Build({});
    picker_.answer = "/media/user/STICK/clips";
    bool pendingWhilePicking = false;
    std::int64_t gaugeWhilePicking = -1;
    // Captures the owner's state while the picker is open: the folder is already marked pending
    // and the gauge already zeroed before an answer exists.
    picker_.whilePicking = [&] {
        pendingWhilePicking = main_.pending;
        gaugeWhilePicking = main_.gauge;
    };
    Click(list_->FolderItem());
    EXPECT_EQ(picker_.titles, QStringList({"Pick a Directory"}));
    EXPECT_TRUE(pendingWhilePicking);
    EXPECT_EQ(gaugeWhilePicking, 0);
    ASSERT_EQ(main_.target, &list_->FolderRecord());
    // Total and free come from the fake machine's figures for the volume that holds the picked
    // path.
    EXPECT_EQ(main_.target->total, 7800000);
    EXPECT_EQ(main_.target->free, 7000000);
    EXPECT_EQ(main_.target->root, "/media/user/STICK/clips");
    EXPECT_FALSE(main_.pending);
    EXPECT_EQ(main_.gauge, 1234);
    EXPECT_EQ(list_->FolderPath(), "/media/user/STICK/clips");
    EXPECT_EQ(list_->GetChosenTargetText(), "/media/user/STICK/clips");
    EXPECT_TRUE(list_->IsChecked(list_->FolderItem()));

    // The root folder is a folder like any other.
    Click(list_->FolderItem());  // unchecks
    EXPECT_EQ(main_.target, nullptr);
    // "/" is measured like any other folder, here giving a total of 100000.
    picker_.answer = "/";
    Click(list_->FolderItem());
    ASSERT_EQ(main_.target, &list_->FolderRecord());
    EXPECT_EQ(main_.target->total, 100000);

    // Cancel: nothing chosen, the gauge held at 0.
    Click(list_->FolderItem());
    picker_.answer.clear();
    Click(list_->FolderItem());
    EXPECT_EQ(main_.target, nullptr);
    // A cancelled pick leaves the pending mark set, nothing chosen and the folder path empty.
    EXPECT_TRUE(main_.pending);
    EXPECT_EQ(main_.gauge, 0);
    EXPECT_FALSE(list_->IsChecked(list_->FolderItem()));
    EXPECT_TRUE(list_->FolderPath().isEmpty());

    // A folder on a CD: 128, nothing chosen.
    picker_.answer = "/media/user/DATA_CD/video";
    Click(list_->FolderItem());
    EXPECT_EQ(boxes_.texts, QStringList({"optical folder"}));
    EXPECT_EQ(main_.target, nullptr);
    EXPECT_TRUE(list_->FolderPath().isEmpty());
    EXPECT_FALSE(list_->IsChecked(list_->FolderItem()));
}

TEST_F(OutputList, AFolderOnAMountThatIsNoVolumeIsMeasuredThere)
{
    // A small tmpfs and a FUSE mount, neither of them a volume of the list: what the main window
    // measures for a folder on them is the folder's own file system, not the root file system
    // whose mount point holds its path.
    machine_.SetMountInfo(std::string(kMountInfo) +
                          "48 22 0:44 / /run/user/1000/small rw - tmpfs tmpfs rw,size=2048k\n"
                          "49 22 0:45 / /home/user/remote rw - fuse.rclone cloud: rw\n");
    machine_.space_["/run/user/1000/small"] = {2048, 2000};
    machine_.space_["/home/user/remote"] = {50000, 1000};
    Build({});
    struct Case {
        const char* folder;
        std::int64_t capacity;
        std::int64_t used;
    };
    // Used is capacity less free: 2048 - 2000 = 48 for the tmpfs and 50000 - 1000 = 49000 for the
    // FUSE mount.
    for (const Case& c : {Case{"/run/user/1000/small/out", 2048, 48}, Case{"/home/user/remote/films", 50000, 49000}}) {
        SCOPED_TRACE(c.folder);
        picker_.answer = c.folder;
        Click(list_->FolderItem());
        ASSERT_EQ(main_.target, &list_->FolderRecord());
        EXPECT_EQ(main_.target->total, c.capacity);
        EXPECT_EQ(drives_->GetTargetCapacity(*main_.target), c.capacity);
        EXPECT_EQ(drives_->GetTargetUsed(*main_.target), c.used);
        // Unchecking lets the next case's click open the picker again.
        Click(list_->FolderItem());  // unchecks
    }
}

TEST_F(OutputList, ClicksWhileThePickerIsOpenAreIgnored)
{
    Build({{"VENDOR WRITER-1", "/dev/sr1"}});
    picker_.answer = "/media/user/STICK";
    std::size_t messagesDuring = 0;
    picker_.whilePicking = [&] {
        const std::size_t before = main_.messages.size();
        EXPECT_TRUE(list_->PickerOpen());
        // These clicks arrive while PickerOpen is true and must send no message at all.
        Click(list_->DiscItem());
        Click(list_->UsbItem());
        messagesDuring = main_.messages.size() - before;
    };
    Click(list_->FolderItem());
    EXPECT_EQ(messagesDuring, 0u);
    EXPECT_FALSE(list_->PickerOpen());
    EXPECT_EQ(main_.target, &list_->FolderRecord());
    EXPECT_FALSE(list_->IsChecked(list_->DiscItem()));

    // A double click on the folder item opens the picker too.
    picker_.whilePicking = nullptr;
    picker_.titles.clear();
    // Drives the double-click handler directly; the titles count shows it opened the picker once.
    list_->OnLButtonDblClk(At(list_->FolderItem()));
    EXPECT_EQ(picker_.titles.size(), 1);
}

TEST_F(OutputList, TooltipTexts)
{
    Build({{"VENDOR WRITER-2", "/dev/sr2"}});
    // With no folder chosen, the folder item's tip reads "No Drive Selected"; the fixed Disc and
    // USB items have none, and neither does a point below every row.
    EXPECT_EQ(list_->GetItemToolTip(At(list_->FolderItem())), "No Drive Selected");
    EXPECT_EQ(list_->GetItemToolTip(At(list_->DiscItem())), "");
    EXPECT_EQ(list_->GetItemToolTip(At(list_->UsbItem())), "");
    EXPECT_EQ(list_->GetItemToolTip(QPoint(100, 390)), "");
    // A recorder without a readable disc: 675000 and 675000.
    EXPECT_EQ(list_->GetItemToolTip(At(Entry("/dev/sr2")->item)),
              "/dev/sr2 \r\nDrive Capacity 675000KB\r\nDrive Free Space 675000KB");
    // The same volume's free space is one KB less in an entry's tip than in the folder item's.
    EXPECT_EQ(list_->GetItemToolTip(At(Entry("/media/user/My Photos")->item)),
              "/media/user/My Photos \r\nDrive Capacity 2000KB\r\nDrive Free Space 499KB");
    picker_.answer = "/media/user/My Photos";
    Click(list_->FolderItem());
    // Once this volume is chosen as the folder, the folder item's tip shows 500KB free, one more
    // than the entry's 499KB for the same volume.
    EXPECT_EQ(list_->GetItemToolTip(At(list_->FolderItem())),
              "/media/user/My Photos \r\nDrive Capacity 2000KB\r\nDrive Free Space 500KB");
    // Unreadable space: capacity -1, free 0 less one.
    EXPECT_EQ(list_->GetItemToolTip(At(Entry("/media/user/READER")->item)),
              "/media/user/READER \r\nDrive Capacity -1KB\r\nDrive Free Space -1KB");
}

TEST_F(OutputList, VolumesComingAndGoing)
{
    Build({{"VENDOR WRITER-1", "/dev/sr1"}});
    int gaugeZeroed = 0;
    CDeviceChangeHandler handler(*drives_, *list_, [&] { ++gaugeZeroed; });

    // A USB hard disk plugged in now is listed under USB although it is fixed; the same mount
    // reported again adds nothing; a disc adds nothing.
    Volume disk;
    disk.mountId = 60;
    disk.mountPoint = "/media/user/Backup";
    disk.kind = VolumeKind::Fixed;
    disk.label = "Backup";
    disk.totalKB = 500;
    disk.usedKB = 100;
    const std::size_t entriesBefore = list_->Entries().size();
    // Arriving twice with the same mount adds only one entry, and the optical arrival adds none,
    // so the count grows by exactly one.
    handler.OnArrival(disk);
    handler.OnArrival(disk);
    Volume cd;
    cd.mountId = 61;
    cd.mountPoint = "/media/user/AUDIO";
    cd.kind = VolumeKind::Optical;
    handler.OnArrival(cd);
    ASSERT_EQ(list_->Entries().size(), entriesBefore + 1);
    TargetEntry* backup = Entry("/media/user/Backup");
    ASSERT_NE(backup, nullptr);
    EXPECT_EQ(backup->kind, TargetEntry::kRemovable);
    EXPECT_EQ(list_->GetItemText(backup->item), "Backup");
    // Although its kind is Fixed, a disk that arrives after start-up becomes a removable entry
    // under the USB item.
    EXPECT_EQ(list_->GetParentItem(backup->item), list_->UsbItem());

    // Removing the checked stick clears the target and the gauge.
    Click(Entry("/media/user/STICK")->item);
    ASSERT_NE(main_.target, nullptr);
    main_.gauge = 55;
    Volume stick;
    stick.mountId = 40;
    stick.mountPoint = "/media/user/STICK";
    stick.kind = VolumeKind::Removable;
    // A disc removal changes nothing and must not stop the stick's removal from being handled.
    handler.OnRemoval(cd);  // a disc taken out: nothing, and the next removals still count
    handler.OnRemoval(stick);
    // The gauge callback ran once, for the checked stick only, and the volume is also gone from
    // the drive list.
    EXPECT_EQ(gaugeZeroed, 1);
    EXPECT_EQ(main_.target, nullptr);
    EXPECT_EQ(main_.gauge, 0);
    EXPECT_EQ(Entry("/media/user/STICK"), nullptr);
    EXPECT_EQ(drives_->FindVolume(40), nullptr);

    // Removing the volume that holds the chosen folder zeroes the gauge but keeps the folder.
    picker_.answer = "/media/user/Backup/out";
    Click(list_->FolderItem());
    ASSERT_EQ(main_.target, &list_->FolderRecord());
    // Losing the volume under the chosen folder zeroes the gauge again, a second call, but keeps
    // the folder record chosen and its path.
    handler.OnRemoval(disk);
    EXPECT_EQ(gaugeZeroed, 2);
    EXPECT_EQ(main_.target, &list_->FolderRecord());
    EXPECT_EQ(list_->FolderPath(), "/media/user/Backup/out");
    EXPECT_EQ(Entry("/media/user/Backup"), nullptr);
}

TEST_F(OutputList, TheWatchersNoticesReachTheList)
{
    Build({});
    CDeviceChangeHandler handler(*drives_, *list_, [] {});
    orvane::platform::VolumeWatcher watcher(machine_.Options());
    // Attached before Start so that the watcher's notices during Rescan reach the handler and from
    // it the list.
    handler.Attach(watcher);
    watcher.Start(false);
    const std::size_t before = list_->Entries().size();

    // The mount table escapes a space as \040, so the entry's root must come out as "NEW STICK".
    machine_.SetMountInfo(std::string(kMountInfo) + "48 22 8:81 / /media/user/NEW\\040STICK rw - vfat /dev/sdf1 rw\n");
    watcher.Rescan();
    ASSERT_EQ(list_->Entries().size(), before + 1);
    EXPECT_NE(Entry("/media/user/NEW STICK"), nullptr);

    // Unmounted together: the CD is skipped, the stick and the new disk both go.
    std::string text = kMountInfo;
    // Removes each mount line that starts with one of these prefixes, together with its newline,
    // so both mounts vanish in the same rescan.
    for (const char* line : {"42 22 11:0", "40 22 8:17"}) {
        const auto at = text.find(line);
        text.erase(at, text.find('\n', at) - at + 1);
    }
    machine_.SetMountInfo(text);
    watcher.Rescan();
    EXPECT_EQ(Entry("/media/user/NEW STICK"), nullptr);
    EXPECT_EQ(Entry("/media/user/STICK"), nullptr);
    // The count was before + 1; the new stick and the old stick go, giving before - 1, while the
    // CD's removal takes nothing.
    EXPECT_EQ(list_->Entries().size(), before - 1);
    watcher.Stop();
}

}  // namespace
