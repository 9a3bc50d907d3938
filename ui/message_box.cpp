#include "ui/message_box.h"

#include "ui/hover_bitmap_button.h"
#include "ui/message_box_service.h"
#include "ui/string_table.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>

namespace {

// Control ids and the answer each button gives, in the order of the buttons array.
constexpr std::array<int, 5> kIds = {1030, 1032, 1012, 1028, 994};
constexpr std::array<int, 5> kResults = {IDOK, IDOK, IDCANCEL, IDYES, IDNO};

constexpr int kBackground = 197;
constexpr QSize kButtonSize(108, 30);
constexpr int kButtonY = 136;

} // namespace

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
    text_->setGeometry(25, 44, 385, 83);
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

void CMessageBoxBase::showEvent(QShowEvent* event)
{
    // A box without an owner appears over the window in front, or in the middle of the screen.
    if (parentWidget() == nullptr) {
        QRect area;
        if (QWidget* front = QApplication::activeWindow(); front != nullptr && front != this)
            area = front->frameGeometry();
        else if (QScreen* screen = QGuiApplication::primaryScreen())
            area = screen->availableGeometry();
        if (area.isValid())
            move(area.center() - rect().center());
    }
    CSkinnedDialog::showEvent(event);
}

namespace {

constexpr std::array<CMessageBoxBase::ButtonNames, 5> kMessageBoxNames = {{
    {"OK", ""}, {"OK2", ""}, {"CANCEL", "2"}, {"YES", ""}, {"NO", ""}}};
constexpr std::array<CMessageBoxBase::ButtonNames, 5> kBurnMethodNames = {{
    {"COPYFILE_SINGLE", ""}, {"COPYFILE", ""}, {"CDIMAGE", ""}, {"YES", ""}, {"NO", ""}}};

} // namespace

CMessageBox::CMessageBox(QWidget* parent, const QString& text, unsigned mode)
    : CMessageBoxBase(parent, text, mode, kMessageBoxNames, FaceName(g_strDialogFont))
{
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
