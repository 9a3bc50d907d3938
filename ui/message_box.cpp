#include "ui/message_box.h"

#include "ui/hover_bitmap_button.h"
#include "ui/message_box_service.h"
#include "ui/string_table.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace orvane::ui {

namespace {

// Control ids and the answer each button gives, in the order of the buttons array.
constexpr std::array<int, 5> kIds = {1030, 1032, 1012, 1028, 994};
constexpr std::array<int, 5> kResults = {IDOK, IDOK, IDCANCEL, IDYES, IDNO};

constexpr int kBackground = 197;
constexpr QSize kButtonSize(108, 30);
constexpr int kButtonY = 136;

}  // namespace

CMessageBoxBase::CMessageBoxBase(QWidget* parent, const QString& text, unsigned mode,
                                 const std::array<ButtonNames, 5>& names, const QString& face)
    : CSkinnedDialog(parent), mode_(mode)
{
    setObjectName(QStringLiteral("192"));
    for (size_t i = 0; i < buttons_.size(); ++i) {
        const QString base = QString::fromLatin1(names[i].base);
        const QString suffix = QString::fromLatin1(names[i].suffix);
        auto* button = new CHoverBitmapButton(base + QStringLiteral("_UP") + suffix,
                                              base + QStringLiteral("_OVER") + suffix,
                                              base + QStringLiteral("_DOWN") + suffix, QString(), this);
        button->setObjectName(QString::number(kIds[i]));
        button->LoadSkinBitmaps();
        const int result = kResults[i];
        connect(button, &QAbstractButton::clicked, this, [this, result] { Press(result); });
        buttons_[i] = button;
    }
    LoadBackground(kBackground);
    Layout();

    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("1031"));
    ApplyTextLook(text_);
    text_->setGeometry(TextRect());
    text_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    text_->setWordWrap(true);
    text_->setFont(MakeDialogFont(face));
    text_->setText(text);

    // Without an owner the box still keeps the whole program waiting for its answer.
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(QStringLiteral("ORVANE creator 1.0"));
}

void CMessageBoxBase::Layout()
{
    for (CHoverBitmapButton* button : buttons_)
        button->hide();
    const auto place = [this](int id, int x) {
        CHoverBitmapButton* button = Button(id);
        button->setGeometry(QRect(QPoint(x, kButtonY), kButtonSize));
        button->show();
    };
    if (mode_ == MB_OKCANCEL) {
        place(1032, 106);
        place(1012, 227);
    } else if (mode_ == MB_YESNO) {
        place(1028, 106);
        place(994, 227);
    } else {
        place(1030, 166);
    }
}

CHoverBitmapButton* CMessageBoxBase::Button(int id) const
{
    for (size_t i = 0; i < kIds.size(); ++i) {
        if (kIds[i] == id)
            return buttons_[i];
    }
    return nullptr;
}

int CMessageBoxBase::Show()
{
    result_ = 0;
    exec();
    // The answer is what a button stored, not what the modal loop returns.
    return result_;
}

void CMessageBoxBase::Press(int result)
{
    result_ = result;
    accept();
}

void CMessageBoxBase::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Only the box of type 0 lets Enter end it, and then with no answer chosen.
        if (mode_ == 0)
            accept();
        event->accept();
        return;
    default:
        CSkinnedDialog::keyPressEvent(event);
    }
}

void CMessageBoxBase::closeEvent(QCloseEvent* event)
{
    // The callers read anything but No as "go on": a closed box must not answer.
    event->ignore();
}

// ---- Above the other windows

namespace {

// The boxes open now, the first opened first.
std::vector<CMessageBoxBase*>& OpenBoxes()
{
    static std::vector<CMessageBoxBase*> boxes;
    return boxes;
}

bool IsOpenBox(const QObject* object)
{
    const auto& boxes = OpenBoxes();
    return std::find(boxes.begin(), boxes.end(), object) != boxes.end();
}

// A window a box must stand above: any shown top-level window of the program but the boxes
// themselves, tooltips and menus (which come and go above everything).
bool IsCoveringWindow(const QWidget* w)
{
    if (w == nullptr || !w->isWindow() || !w->isVisible() || IsOpenBox(w))
        return false;
    const Qt::WindowType type = w->windowType();
    return type != Qt::ToolTip && type != Qt::Popup && type != Qt::Desktop;
}

// Whether `w` stands above `other` by being transient for it, directly or through others.
bool IsTransientFor(const QWidget* w, const QWidget* other)
{
    const QWindow* target = other->windowHandle();
    for (const QWindow* window = w->windowHandle(); window != nullptr && target != nullptr;) {
        window = window->transientParent();
        if (window == target)
            return true;
    }
    return false;
}

// How many windows `w` stands above by being transient for them.
int TransientDepth(const QWidget* w)
{
    int depth = 0;
    for (const QWindow* window = w->windowHandle(); window != nullptr && (window = window->transientParent()) != nullptr;)
        ++depth;
    return depth;
}

}  // namespace

class CMessageBoxBase::OnTop final : public QObject {
public:
    static OnTop& Instance()
    {
        static OnTop keeper;
        return keeper;
    }

    void Opened(CMessageBoxBase* box)
    {
        if (OpenBoxes().empty())
            QCoreApplication::instance()->installEventFilter(this);
        if (!IsOpenBox(box))
            OpenBoxes().push_back(box);
        box->StandOnTop();
        // Once the window system shows it, in case something came up meanwhile.
        Schedule();
    }

    void Closed(CMessageBoxBase* box)
    {
        auto& boxes = OpenBoxes();
        boxes.erase(std::remove(boxes.begin(), boxes.end(), box), boxes.end());
        if (boxes.empty() && QCoreApplication::instance() != nullptr)
            QCoreApplication::instance()->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType() || !IsCoveringWindow(static_cast<QWidget*>(watched)))
            return false;
        // Another window of the program was raised (the event follows the raise) or appeared
        // (the event comes before the window system shows it): the boxes go back on top at once,
        // and again once the window is up and whoever raised it is done.
        if (event->type() == QEvent::ZOrderChange)
            RaiseAll();
        if (event->type() == QEvent::ZOrderChange || event->type() == QEvent::Show)
            Schedule();
        return false;
    }

private:
    // In the order they were opened: the last one ends on top.
    static void RaiseAll()
    {
        for (CMessageBoxBase* box : std::vector<CMessageBoxBase*>(OpenBoxes()))
            box->StandOnTop();
    }

    void Schedule()
    {
        if (pending_)
            return;
        pending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                pending_ = false;
                RaiseAll();
                // The box in front has the keyboard.
                if (!OpenBoxes().empty())
                    OpenBoxes().back()->activateWindow();
            },
            Qt::QueuedConnection);
    }

    bool pending_ = false;
};

QWidget* CMessageBoxBase::StandsAbove() const
{
    // The box opened just before this one, while it is open.
    const auto& boxes = OpenBoxes();
    const auto self = std::find(boxes.begin(), boxes.end(), this);
    if (self != boxes.end() && self != boxes.begin())
        return *(self - 1);
    // A window that holds the program modally stands above the rest.
    if (QWidget* modal = QApplication::activeModalWidget(); modal != this && IsCoveringWindow(modal))
        return modal;
    // Else the one transient for most others (the progress dialog above the main window), the
    // active one first among equals. The splash goes by itself: it is never what a box belongs to.
    QWidget* best = nullptr;
    int bestDepth = -1;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == this || !IsCoveringWindow(w) || w->windowType() == Qt::SplashScreen || IsTransientFor(w, this))
            continue;
        const int depth = TransientDepth(w);
        if (depth > bestDepth || (depth == bestDepth && w->isActiveWindow())) {
            best = w;
            bestDepth = depth;
        }
    }
    return best;
}

void CMessageBoxBase::StandOnTop()
{
    QWindow* window = windowHandle();
    if (window == nullptr)
        return;
    QWidget* above = StandsAbove();
    QWindow* parent = above != nullptr ? above->windowHandle() : nullptr;
    if (parent != window && window->transientParent() != parent)
        window->setTransientParent(parent);
    raise();
}

CMessageBoxBase::~CMessageBoxBase()
{
    OnTop::Instance().Closed(this);
}

void CMessageBoxBase::showEvent(QShowEvent* event)
{
    // A box without an owner appears over the window it stands above, or in the middle of the
    // screen.
    if (parentWidget() == nullptr) {
        QRect area;
        if (QWidget* front = StandsAbove())
            area = front->frameGeometry();
        else if (QScreen* screen = QGuiApplication::primaryScreen())
            area = screen->availableGeometry();
        if (area.isValid())
            move(area.center() - rect().center());
    }
    OnTop::Instance().Opened(this);
    CSkinnedDialog::showEvent(event);
}

void CMessageBoxBase::hideEvent(QHideEvent* event)
{
    OnTop::Instance().Closed(this);
    CSkinnedDialog::hideEvent(event);
}

QRect CMessageBoxBase::TextRect()
{
    return QRect(25, 44, 385, 83);
}

bool CMessageBoxBase::TextFits(const QString& text, const QFont& font)
{
    // Measured the way the box's label lays its text out: centred, wrapped at the words.
    const QRect area = TextRect();
    const QRect needed = QFontMetrics(font).boundingRect(QRect(0, 0, area.width(), 2000),
                                                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
    return needed.width() <= area.width() && needed.height() <= area.height();
}

namespace {

constexpr std::array<CMessageBoxBase::ButtonNames, 5> kMessageBoxNames = {{// clang-format off
    {"OK", ""}, {"OK2", ""}, {"CANCEL", "2"}, {"YES", ""}, {"NO", ""}}};
// clang-format on
constexpr std::array<CMessageBoxBase::ButtonNames, 5> kBurnMethodNames = {{// clang-format off
    {"COPYFILE_SINGLE", ""}, {"COPYFILE", ""}, {"CDIMAGE", ""}, {"YES", ""}, {"NO", ""}}};
// clang-format on

}  // namespace

CMessageBox::CMessageBox(QWidget* parent, const QString& text, unsigned mode)
    : CMessageBoxBase(parent, text, mode, kMessageBoxNames, FaceName(g_strDialogFont))
{
}

QFont CMessageBox::TextFont()
{
    return MakeDialogFont(FaceName(g_strDialogFont));
}

namespace {

// A name as one line of a box: no line breaks or other control characters of its own.
QString OneLine(QString text)
{
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return text;
}

// Whether a name could change how the text around it reads: it holds a direction override,
// embedding or isolate (U+202E and its kin), or right-to-left letters or digits, which the text's
// one paragraph would let reach past the name's line.
bool TurnsText(const QString& name)
{
    for (char32_t c : name.toUcs4()) {
        switch (QChar::direction(c)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirPDF:
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
        case QChar::DirPDI:
            return true;
        default:
            break;
        }
    }
    return false;
}

// A name kept to itself: the box's text is one paragraph to the layout, so a direction override
// or embedding in a name, or only its right-to-left letters, would otherwise go on to reorder the
// lines after it. Within an isolate (FSI ... PDI) the name reads as any other program shows it,
// and the isolate's end closes whatever the name opened; an isolate end of the name's own that
// would close that isolate early is dropped, and isolates it leaves open are closed before it.
// A name that can't turn anything stays as it is.
QString Isolated(const QString& name)
{
    if (!TurnsText(name))
        return name;
    constexpr char16_t kFirstStrongIsolate = 0x2068;
    constexpr char16_t kPopIsolate = 0x2069;
    QString text{QChar(kFirstStrongIsolate)};
    int open = 0;
    for (QChar c : name) {
        const QChar::Direction direction = c.direction();
        if (direction == QChar::DirLRI || direction == QChar::DirRLI || direction == QChar::DirFSI) {
            ++open;
        } else if (direction == QChar::DirPDI) {
            if (open == 0)
                continue;
            --open;
        }
        text += c;
    }
    for (; open >= 0; --open)
        text += QChar(kPopIsolate);
    return text;
}

// A path as a box names it: each of its names kept to itself (Isolated), and what lies between
// them, the separators, left out of every isolate. A name's direction characters then turn that
// name alone, and whatever follows it in the path (the name of a file the program put in a
// user's folder, say) reads as written.
QString IsolatedPath(const QString& path)
{
    QStringList names = path.split(QLatin1Char('/'));
    for (QString& name : names)
        name = Isolated(name);
    return names.join(QLatin1Char('/'));
}

// A name laid on lines: the lines, and whether the name is whole on them.
struct NameLines {
    QString text;
    bool whole = true;
};

// `name` on at most `count` lines, the first `first` wide and the others `width`: whole where it
// fits them, else it loses its front, where a path tells least. Each line's names are kept to
// themselves (IsolatedPath), so none reaches past its line.
NameLines OnLines(const QString& name, const QFontMetrics& metrics, int first, int width, int count)
{
    // Broken between characters as the reader sees them, never inside one.
    std::vector<QString> characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    for (qsizetype at = 0, next = finder.toNextBoundary(); next != -1; at = next, next = finder.toNextBoundary())
        characters.push_back(name.mid(at, next - at));
    // A line full before its folder's name ends is broken after its last '/' rather than inside
    // the name, where that name fits the next line: a path reads on best from a folder's start.
    const QChar slash(QLatin1Char('/'));
    std::vector<QString> lines(1);
    for (const QString& c : characters) {
        const int limit = lines.size() == 1 ? first : width;
        if (!lines.back().isEmpty() && metrics.horizontalAdvance(lines.back() + c) > limit) {
            QString carried;
            const qsizetype after = lines.back().lastIndexOf(slash) + 1;
            if (after > 0 && metrics.horizontalAdvance(lines.back().mid(after) + c) <= width) {
                carried = lines.back().mid(after);
                lines.back().truncate(after);
            }
            lines.push_back(std::move(carried));
        }
        lines.back() += c;
    }
    const bool whole = lines.size() <= static_cast<std::size_t>(count);
    if (!whole) {
        // Laid from its end, the first line led by the mark of what is left out.
        const QString ellipsis(QChar(0x2026));
        lines.assign(static_cast<std::size_t>(count), QString());
        std::size_t k = lines.size() - 1;
        for (auto c = characters.rbegin(); c != characters.rend(); ++c) {
            const int limit = k == 0 ? first - metrics.horizontalAdvance(ellipsis) : width;
            if (!lines[k].isEmpty() && metrics.horizontalAdvance(*c + lines[k]) > limit) {
                if (k == 0)
                    break;
                --k;
                // Here too the line before ends with a '/' where it can.
                const qsizetype upTo = lines[k + 1].indexOf(slash) + 1;
                const int previous = k == 0 ? first - metrics.horizontalAdvance(ellipsis) : width;
                if (upTo > 0 && upTo < lines[k + 1].size() &&
                    metrics.horizontalAdvance(*c + lines[k + 1].left(upTo)) <= previous) {
                    lines[k] = lines[k + 1].left(upTo);
                    lines[k + 1].remove(0, upTo);
                }
            }
            lines[k] = *c + lines[k];
        }
        lines.front() = ellipsis + lines.front();
    }
    QStringList text;
    for (const QString& line : lines)
        text << IsolatedPath(line);
    return {text.join(QLatin1Char('\n')), whole};
}

}  // namespace

QString CMessageBox::ListText(const QString& heading, const std::vector<ListedName>& names, const QString& moreLabel)
{
    const QFont font = TextFont();
    const QFontMetrics metrics(font);
    // A little short of the box's width, so that no rounding of the layout wraps a name.
    const int width = TextRect().width() - 4;
    std::vector<QString> whys;
    for (const ListedName& name : names)
        if (std::find(whys.begin(), whys.end(), name.why) == whys.end())
            whys.push_back(name.why);
    // The names in the order they are shown: by why, each why's in the order given. Each takes
    // `count` lines.
    struct Line {
        std::size_t why;
        QString lead;  // the why in front of the name, when it names it
        QString name;
        int count = 1;
        NameLines laid;
    };
    std::vector<Line> lines;
    const auto lay = [&](Line& line) {
        // A why in front of the name leaves it what room is left on its first line.
        const int first = std::max(0, width - metrics.horizontalAdvance(line.lead));
        line.laid = OnLines(line.name, metrics, first, width, line.count);
    };
    for (std::size_t why = 0; why < whys.size(); ++why)
        for (const ListedName& name : names)
            if (name.why == whys[why]) {
                lines.push_back({why, name.whyNamesIt ? OneLine(name.why) + QLatin1Char(' ') : QString(), OneLine(name.name), 1, {}});
                lay(lines.back());
            }

    const auto compose = [&](std::size_t listed) {
        QString text = heading;
        for (std::size_t i = 0; i < listed; ++i) {
            if ((i == 0 || lines[i].why != lines[i - 1].why) && lines[i].lead.isEmpty() && !whys[lines[i].why].isEmpty())
                text += QLatin1Char('\n') + OneLine(whys[lines[i].why]);
            text += QLatin1Char('\n') + lines[i].lead + lines[i].laid.text;
        }
        if (listed < lines.size())
            text += QLatin1Char('\n') + moreLabel + QString::number(lines.size() - listed);
        return text;
    };
    // Each name takes a line: no more than the box's height holds can fit, however long the list.
    const int lineHeight = std::max(1, std::min(metrics.height(), metrics.lineSpacing()));
    std::size_t listed = std::min(lines.size(), static_cast<std::size_t>(TextRect().height() / lineHeight + 1));
    while (listed > 0 && !TextFits(compose(listed), font))
        --listed;
    // With every name listed, a name cut short takes the lines the box has left, the first first.
    if (listed == lines.size())
        for (Line& line : lines)
            while (!line.laid.whole) {
                ++line.count;
                lay(line);
                if (!TextFits(compose(listed), font)) {
                    --line.count;
                    lay(line);
                    break;
                }
            }
    return compose(listed);
}

QString CMessageBox::FaceName(const QString& dialogFace)
{
    if (dialogFace.compare(QLatin1String("MS Shell Dlg"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("System");
    return dialogFace;
}

CBurnMethodBox::CBurnMethodBox(QWidget* parent, const QString& text, unsigned mode)
    : CMessageBoxBase(parent, text, mode, kBurnMethodNames, g_strDialogFont)
{
}

}  // namespace orvane::ui
