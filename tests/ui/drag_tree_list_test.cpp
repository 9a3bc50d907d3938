// The drag list: drops of text/uri-list data reach the list as this machine's paths only, whole and
// in their own bytes, one path for each file however it is spelt, while the drop event is handled; only a copy or a link is ever answered, and
// a refusal reaches the source; the defaults refuse; a disabled list gets nothing. Right clicks, the
// editing rule and tooltips: cut to 511 characters, shown as plain text in a balloon of the
// program's colours at most 300 pixels wide, following the pointer from row to row.

#include "ui/balloon_tip.h"
#include "ui/drag_tree_list.h"

#include "gui_test_app.h"
#include "list_test_util.h"
#include "test_util.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include <unistd.h>

using namespace listtest;
using namespace orvane::ui;

namespace {

class DropList : public CDragTreeList {
public:
    DropList() : CDragTreeList(nullptr, 0, 0, 0) { SetBackground(WhiteBackground(300, 150)); }
    int OnDragEnter(QWidget*, const DropPaths& paths, unsigned, QPoint) override
    {
        entered.push_back(paths);
        return DROPEFFECT_COPY;
    }
    int OnDragOver(QWidget*, const DropPaths&, unsigned, QPoint) override { return DROPEFFECT_COPY; }
    int OnDrop(QWidget*, const DropPaths& paths, int effect, QPoint) override
    {
        dropped.push_back(paths);
        lastEffect = effect;
        return refuseDrop ? DROPEFFECT_NONE : effect;
    }
    void OnItemRightClick(QPoint point) override { rightClicks.push_back(point); }
    // The row's text under the point.
    QString GetItemToolTip(QPoint point) override
    {
        if (tip)
            return *tip;
        TreeItem* item = HitTest(point);
        return item != nullptr ? item->text : QString();
    }

    std::vector<DropPaths> entered;
    std::vector<DropPaths> dropped;
    int lastEffect = DROPEFFECT_NONE;
    bool refuseDrop = false;
    std::vector<QPoint> rightClicks;
    std::optional<QString> tip;
};

class DragTreeList : public GuiTest {
protected:
    void SetUp() override
    {
        host_ = std::make_unique<QWidget>();
        host_->resize(400, 300);
        ASSERT_TRUE(dir_.Valid());
        // As the system resolves it: the paths a drop gives have their folders resolved.
        root_ = std::filesystem::canonical(dir_.Path()).native();
    }
    // "file://" and the scratch folder, percent-encoded, for a URL naming something in it.
    QByteArray RootUrl() const { return "file://" + QByteArray::fromStdString(root_).toPercentEncoding("/"); }

    std::unique_ptr<QWidget> host_;
    orvane::test::TempDir dir_{"drag-list"};
    std::string root_;
};

QMimeData* UriList(const QList<QUrl>& urls)
{
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

// What the source of a drag hears: whether its drop was taken, and as what.
struct DropAnswer {
    bool entered = false;  // the drag's entry was accepted
    bool accepted = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

// Enters, moves over and drops on `list` with `data`, the source offering `offered`.
DropAnswer Drag(QWidget* list, const QMimeData* data, Qt::DropActions offered)
{
    const QPointF at(30, 30);
    DropAnswer answer;
    QDragEnterEvent enter(at.toPoint(), offered, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list, &enter);
    answer.entered = enter.isAccepted();
    if (!answer.entered)
        return answer;
    QDragMoveEvent move(at.toPoint(), offered, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list, &move);
    QDropEvent drop(at, offered, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list, &drop);
    answer.accepted = drop.isAccepted();
    answer.action = drop.dropAction();
    return answer;
}

// Whether the drop was accepted, the source offering a copy or a move.
bool DragAndDrop(QWidget* list, const QMimeData* data)
{
    return Drag(list, data, Qt::CopyAction | Qt::MoveAction).accepted;
}

QMimeData* UriText(const QByteArray& lines)
{
    auto* data = new QMimeData;
    data->setData(QStringLiteral("text/uri-list"), lines);
    return data;
}

TEST_F(DragTreeList, OnlyLocalFilesArriveWholeDuringTheDropEvent)
{
    DropList list;
    list.Create(1, host_.get(), 0, 0);
    list.RegisterDropTarget();
    const QString root = QString::fromStdString(root_);
    const QString longPath = root + QLatin1Char('/') + QString(300, QLatin1Char('d')) + QStringLiteral("/file name.avi");
    std::unique_ptr<QMimeData> data(UriList({QUrl::fromLocalFile(root + QStringLiteral("/a.avi")),
                                             QUrl(QStringLiteral("sftp://host/home/b.avi")),
                                             QUrl(QStringLiteral("http://example.org/c.mp3")),
                                             QUrl::fromLocalFile(longPath)}));
    ASSERT_TRUE(DragAndDrop(&list, data.get()));
    ASSERT_EQ(list.entered.size(), 1u);
    const DropPaths expected{root_ + "/a.avi", longPath.toStdString()};
    EXPECT_EQ(list.entered[0], expected);
    // Taken while the event is handled, so that the answer reaches the source.
    ASSERT_EQ(list.dropped.size(), 1u);
    EXPECT_EQ(list.dropped[0], expected);
    EXPECT_EQ(list.lastEffect, DROPEFFECT_COPY);

    // Nothing local: refused without asking the list.
    std::unique_ptr<QMimeData> remote(UriList({QUrl(QStringLiteral("sftp://host/x.avi"))}));
    EXPECT_FALSE(DragAndDrop(&list, remote.get()));
    auto text = std::make_unique<QMimeData>();
    text->setText(QStringLiteral("/tmp/a.avi"));
    EXPECT_FALSE(DragAndDrop(&list, text.get()));
    QCoreApplication::processEvents();
    EXPECT_EQ(list.entered.size(), 1u);
    EXPECT_EQ(list.dropped.size(), 1u);
}

// Which file: URLs name files of this machine, and the path each carries: the URL's own bytes (a
// name that is not UTF-8 arrives percent-encoded), without trailing slashes, each path once.
TEST_F(DragTreeList, FileUrlsOfThisMachineGiveTheirOwnBytesOncePerPath)
{
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    struct Case {
        const char* what;
        QByteArray url;
        std::optional<std::string> path;  // none: left out
    };
    // The URLs' paths lie in the scratch folder: `url` and `path` go on from it.
    const QByteArray in = RootUrl();
    const QByteArray inPath = QByteArray::fromStdString(root_).toPercentEncoding("/");
    const Case cases[] = {
        {"no host", "file://" + inPath + "/a.avi", "/a.avi"},
        {"localhost", "file://localhost" + inPath + "/b.avi", "/b.avi"},
        {"LOCALHOST", "file://LOCALHOST" + inPath + "/c.avi", "/c.avi"},
        {"this machine's name", "file://" + QByteArray(host) + inPath + "/d.avi", "/d.avi"},
        {"another machine", "file://elsewhere.invalid" + inPath + "/e.avi", std::nullopt},
        {"a Latin-1 byte", in + "/caf%E9.png", "/caf\xe9.png"},
        {"UTF-8 and a blank", in + "/%E6%98%A0%E5%83%8F%20x.avi", "/\xe6\x98\xa0\xe5\x83\x8f x.avi"},
        {"a folder with a trailing slash", in + "/album/", "/album"},
        {"sftp", "sftp://host" + inPath + "/f.avi", std::nullopt},
        {"a NUL byte, which would cut the path short", in + "/g.avi%00.txt", std::nullopt},
        // Without its query or fragment the path would name another file than the one meant.
        {"a query", in + "/h.avi?x=1", std::nullopt},
        {"a fragment", in + "/h.avi#frag", std::nullopt},
        {"an empty query", in + "/h.avi?", std::nullopt},
        {"an empty fragment", in + "/h.avi#", std::nullopt},
        {"'?' and '#' in the name itself", in + "/h%3Fx%23y.avi", "/h?x#y.avi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<QMimeData> data(UriText(c.url + "\r\n"));
        const DropPaths paths = LocalDropPaths(data.get());
        if (c.path) {
            ASSERT_EQ(paths.size(), 1u);
            EXPECT_EQ(paths[0].native(), root_ + *c.path);
        } else {
            EXPECT_TRUE(paths.empty());
        }
    }
    {
        SCOPED_TRACE("the root");
        std::unique_ptr<QMimeData> data(UriText("file:///\r\n"));
        EXPECT_EQ(LocalDropPaths(data.get()), DropPaths{"/"});
    }
    // One path twice, once with a trailing slash and once through localhost: one path.
    std::unique_ptr<QMimeData> twice(UriText(in + "/album\r\n" + in + "/x.avi\r\n" + in + "/album/\r\nfile://localhost" +
                                             inPath + "/x.avi\r\n"));
    EXPECT_EQ(LocalDropPaths(twice.get()), (DropPaths{root_ + "/album", root_ + "/x.avi"}));
}

// One file however its path is spelt is one path, its "." and ".." taken as the file system takes
// them: through a symlinked folder ".." leads to the folder above the link's target, not back to
// where the link lies. Names themselves are kept, a symlink's too.
TEST_F(DragTreeList, OneFileSpeltManyWaysIsOnePathAsTheFileSystemResolvesIt)
{
    namespace fs = std::filesystem;
    const fs::path s(root_);
    fs::create_directories(s / "album" / "inner");
    std::ofstream(s / "h6.jpg") << "top";
    std::ofstream(s / "album" / "h6.jpg") << "in the album";
    fs::create_directory_symlink("album/inner", s / "deep");
    fs::create_symlink("h6.jpg", s / "link.jpg");
    const QByteArray in = RootUrl();
    struct Case {
        const char* what;
        QByteArray urls;
        DropPaths paths;
    };
    const Case cases[] = {
        {"three spellings of one file", in + "/h6.jpg\r\n" + in + "/./h6.jpg\r\n" + in + "/album/../h6.jpg\r\n", {s / "h6.jpg"}},
        {"doubled slashes, and a '.' before '..'", in + "//h6.jpg\r\n" + in + "/album/./..//h6.jpg\r\n", {s / "h6.jpg"}},
        {"'..' after a symlinked folder", in + "/deep/../h6.jpg\r\n" + in + "/album/h6.jpg\r\n", {s / "album" / "h6.jpg"}},
        {"a folder named by its '..'", in + "/album/inner/..\r\n" + in + "/album\r\n", {s / "album"}},
        {"a symlink keeps its name", in + "/link.jpg\r\n" + in + "/deep\r\n", {s / "link.jpg", s / "deep"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<QMimeData> data(UriText(c.urls));
        EXPECT_EQ(LocalDropPaths(data.get()), c.paths);
    }
}

// A drag offering only a move (a file manager's Shift drag) is refused: a source that honours a
// move deletes its file, which the list only refers to. Otherwise the source is told what was done.
TEST_F(DragTreeList, OnlyACopyOrALinkIsEverAnswered)
{
    DropList list;
    list.Create(1, host_.get(), 0, 0);
    list.RegisterDropTarget();
    std::unique_ptr<QMimeData> data(UriList({QUrl::fromLocalFile(QStringLiteral("/tmp/a.avi"))}));
    struct Case {
        const char* what;
        Qt::DropActions offered;
        Qt::DropAction answer;  // IgnoreAction: refused
    };
    const Case cases[] = {
        {"move only", Qt::MoveAction, Qt::IgnoreAction},
        {"copy or move", Qt::CopyAction | Qt::MoveAction, Qt::CopyAction},
        {"link or move", Qt::LinkAction | Qt::MoveAction, Qt::LinkAction},
        {"all three", Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list.dropped.clear();
        const DropAnswer answer = Drag(&list, data.get(), c.offered);
        EXPECT_EQ(answer.accepted, c.answer != Qt::IgnoreAction);
        if (answer.entered) {
            EXPECT_EQ(answer.action, c.answer);
        }
        EXPECT_EQ(list.dropped.size(), c.answer == Qt::IgnoreAction ? 0u : 1u);
        if (!list.dropped.empty()) {
            EXPECT_EQ(list.lastEffect, c.answer == Qt::CopyAction ? DROPEFFECT_COPY : DROPEFFECT_LINK);
        }
    }

    // A drop the list refuses when it looks at it is answered as refused, not as a copy.
    list.refuseDrop = true;
    const DropAnswer refused = Drag(&list, data.get(), Qt::CopyAction | Qt::MoveAction);
    EXPECT_TRUE(refused.entered);
    EXPECT_FALSE(refused.accepted);
    EXPECT_EQ(refused.action, Qt::IgnoreAction);
}

TEST_F(DragTreeList, DefaultsRefuseAndADisabledListGetsNothing)
{
    CDragTreeList plain(nullptr, 0, 0, 0);
    plain.SetBackground(WhiteBackground(200, 100));
    plain.Create(1, host_.get(), 0, 0);
    plain.RegisterDropTarget();
    std::unique_ptr<QMimeData> data(UriList({QUrl::fromLocalFile(QStringLiteral("/tmp/a.avi"))}));
    EXPECT_FALSE(DragAndDrop(&plain, data.get()));
    EXPECT_EQ(plain.PrepareDrag(QPoint(1, 1)), 0);

    DropList list;
    list.Create(2, host_.get(), 0, 0);
    EXPECT_FALSE(DragAndDrop(&list, data.get())) << "not registered: no drop target owner";
    list.RegisterDropTarget();
    list.setEnabled(false);
    EXPECT_FALSE(DragAndDrop(&list, data.get()));
    QCoreApplication::processEvents();
    EXPECT_TRUE(list.entered.empty());
    EXPECT_TRUE(list.dropped.empty());
}

TEST_F(DragTreeList, RightClicksAndInPlaceEditingRules)
{
    DropList list;
    list.Create(1, host_.get(), 0, 0);
    SendMouse(&list, QEvent::MouseButtonPress, QPoint(40, 20), 1000, Qt::RightButton);
    SendMouse(&list, QEvent::MouseButtonRelease, QPoint(40, 20), 1050, Qt::RightButton);
    EXPECT_EQ(list.rightClicks, std::vector<QPoint>{QPoint(40, 20)});

    TreeItem* top = list.InsertItem(QStringLiteral("top"), QString());
    TreeItem* child = list.InsertItem(QStringLiteral("child"), QString(), top);
    TreeItem* grandchild = list.InsertItem(QStringLiteral("grandchild"), QString(), child);
    EXPECT_TRUE(list.CanEditItem(top));
    EXPECT_TRUE(list.CanEditItem(child));
    EXPECT_FALSE(list.CanEditItem(grandchild));
    list.SetLabelEditAllowed(true);
    EXPECT_FALSE(list.BeginLabelEdit(grandchild));
    EXPECT_TRUE(list.BeginLabelEdit(top));
    EXPECT_TRUE(list.IsEditing());
    // A right click ends the edit first; the default refuses the new text.
    list.Edit()->setText(QStringLiteral("renamed"));
    list.OnItemContext(QPoint(5, 5));
    EXPECT_FALSE(list.IsEditing());
    EXPECT_EQ(top->text, QStringLiteral("top"));
}

TEST_F(DragTreeList, ToolTipTextIsCutTo511Characters)
{
    DropList list;
    list.tip = QString(600, QLatin1Char('x'));
    EXPECT_EQ(list.GetToolTipText(QPoint(1, 1)).size(), 511);
    CDragTreeList plain(nullptr, 0, 0, 0);
    EXPECT_EQ(plain.GetToolTipText(QPoint(1, 1)), QStringLiteral("Default text!"));
}

TEST_F(DragTreeList, BalloonShowsPlainTextInItsColoursAndWidthAndFollowsThePointer)
{
    host_->show();
    DropList list;
    list.SetGeometry(ListGeometry::Output());
    list.Create(1, host_.get(), 0, 0);
    list.SetToolTipsEnabled(true);
    for (int i = 0; i < 5; ++i)
        list.InsertItem(QStringLiteral("<b>row %1</b>").arg(i), QString());
    const auto rowPoint = [&](int row) { return QPoint(60, 25 + 16 * row + 8); };

    SendMove(&list, rowPoint(1));
    EXPECT_EQ(list.ToolTip(), nullptr) << "nothing before the pointer has rested";
    list.ShowToolTipNow();
    CBalloonTip* tip = list.ToolTip();
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->Text(), QStringLiteral("<b>row 1</b>"));
    // Markup is not read: the tags take their own room.
    EXPECT_EQ(tip->TextRect().width(),
              QFontMetrics(tip->font()).horizontalAdvance(QStringLiteral("<b>row 1</b>")));

    // The colours: a dark navy body, light blue text.
    const QImage shot = tip->grab().toImage();
    EXPECT_EQ(shot.pixelColor(tip->width() - 4, tip->height() - 5), CBalloonTip::kBackground);
    bool textColour = false;
    for (int x = tip->TextRect().left(); x < tip->TextRect().right(); ++x) {
        for (int y = tip->TextRect().top(); y < tip->TextRect().bottom(); ++y)
            textColour = textColour || shot.pixelColor(x, y) == CBalloonTip::kTextColour;
    }
    EXPECT_TRUE(textColour);

    // Row to row: asked again on the next tick after the pointer moved.
    SendMove(&list, rowPoint(3));
    list.UpdateToolTipNow();
    EXPECT_EQ(tip->Text(), QStringLiteral("<b>row 3</b>"));
    // Below the rows: no text, no balloon.
    SendMove(&list, QPoint(60, 140));
    list.UpdateToolTipNow();
    EXPECT_FALSE(tip->isVisible());

    // Long texts wrap within 300 pixels, at spaces where there are some and anywhere in a path.
    list.tip = QString(40, QLatin1Char('w')) + QStringLiteral(" word").repeated(30);
    list.ShowToolTipNow();
    EXPECT_LE(tip->TextRect().width(), CBalloonTip::kMaxTextWidth);
    EXPECT_GT(tip->TextRect().width(), 200);
    list.tip = QStringLiteral("/media/") + QString(200, QLatin1Char('p')) + QStringLiteral(".avi");
    list.ShowToolTipNow();
    EXPECT_LE(tip->TextRect().width(), CBalloonTip::kMaxTextWidth);
    EXPECT_GT(tip->TextRect().height(), 2 * QFontMetrics(tip->font()).height());

    // A click hides it.
    SendMouse(&list, QEvent::MouseButtonPress, rowPoint(0), 1000);
    EXPECT_FALSE(tip->isVisible());
}

TEST_F(DragTreeList, BalloonKeepsLineBreaksAndBlanksOtherControlCharacters)
{
    EXPECT_EQ(CBalloonTip::DisplayText(QStringLiteral("a\r\nb\nc\td")),
              QStringLiteral("a") + QChar::LineSeparator + QStringLiteral("b") + QChar::LineSeparator +
                  QStringLiteral("c d"));
}

}  // namespace
