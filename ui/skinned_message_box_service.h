#pragma once
// The skinned box as the program's message-box service: once installed, every box the program
// shows (AppMessageBox, from any thread) is a CMessageBox, built and run on the UI thread.

#include "ui/message_box_service.h"

namespace orvane::ui {

class SkinnedMessageBoxService final : public MessageBoxService {
public:
    // Shows a CMessageBox without an owner and returns its answer. UI thread only.
    int Show(const QString& text, unsigned type) override;
};

// Installs one program-wide skinned service (needs a QApplication). Call on the UI thread at
// start-up, before the first box.
void InstallSkinnedMessageBoxes();

}  // namespace orvane::ui
