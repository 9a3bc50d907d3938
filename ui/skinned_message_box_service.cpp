/*
 * Registers one static service whose Show runs an ownerless skinned CMessageBox and returns the
 * box's answer.
 */
#include "ui/skinned_message_box_service.h"

#include "ui/message_box.h"

namespace orvane::ui {

int SkinnedMessageBoxService::Show(const QString& text, unsigned type)
{
    CMessageBox box(nullptr, text, type);
    return box.Show();
}

void InstallSkinnedMessageBoxes()
{
    static SkinnedMessageBoxService service;
    SetMessageBoxService(&service);
}

}  // namespace orvane::ui
