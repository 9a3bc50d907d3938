#pragma once
// Turns a window's controls off while an add batch runs and gives each back the state it had
// before (WM_ENABLE_CONTROLS 0, then 1): a control that was off, for a running disc job say,
// stays off.

#include <QPointer>
#include <QWidget>

#include <initializer_list>
#include <utility>
#include <vector>

namespace orvane::app {

class ControlsDuringBatch {
public:
    // Records each control's state and turns it off; a second call before Restore changes nothing.
    // Every state is read before any control is turned off: turning one off can turn another off
    // with it (a list takes its scroll bar along), and that one must come back as it was before.
    void Disable(std::initializer_list<QWidget*> controls)
    {
        if (!saved_.empty())
            return;
        for (QWidget* control : controls)
            if (control != nullptr)
                saved_.emplace_back(control, control->isEnabled());
        for (auto& saved : saved_)
            saved.first->setEnabled(false);
    }
    void Restore()
    {
        for (auto& [control, enabled] : saved_)
            if (control != nullptr)
                control->setEnabled(enabled);
        saved_.clear();
    }
    bool Active() const { return !saved_.empty(); }
    // Turns a control on or off: at once when no batch holds it, else when the batch gives it back.
    void SetEnabled(QWidget* control, bool enabled)
    {
        for (auto& [saved, state] : saved_) {
            if (saved == control) {
                state = enabled;
                return;
            }
        }
        if (control != nullptr)
            control->setEnabled(enabled);
    }

private:
    std::vector<std::pair<QPointer<QWidget>, bool>> saved_;
};

}  // namespace orvane::app
