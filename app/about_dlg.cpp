/*
 * Builds the fixed-size About box: the skin's icon, beside it the program's name and a one-line
 * description in plain text, and an OK button that accepts the dialog.
 */
#include "app/about_dlg.h"

#include "ui/skin.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane::app {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About OrvaneCreator"));
    setWindowIcon(ui::SkinIcon());

    auto* icon = new QLabel(this);
    icon->setPixmap(ui::SkinIcon().pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    auto* name = new QLabel(QStringLiteral("OrvaneCreator Version 1.0"), this);
    // Plain text keeps the label from ever reading its string as rich text.
    name->setTextFormat(Qt::PlainText);
    auto* second = new QLabel(QStringLiteral("Videos, music and pictures for the player, on disc, USB drive or folder"), this);
    second->setTextFormat(Qt::PlainText);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    // As the default button, OK is pressed by Enter.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->addWidget(name);
    texts->addWidget(second);
    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    // Stretch 1 gives the text column all spare width, so the icon and OK stay at their natural
    // sizes.
    top->addLayout(texts, 1);
    top->addWidget(ok, 0, Qt::AlignTop);
    setLayout(top);
    // This must follow setLayout, because sizeHint comes from the layout; the dialog then cannot
    // be resized.
    setFixedSize(sizeHint());
}

}  // namespace orvane::app
