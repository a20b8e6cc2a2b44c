#include "platform/linux/wayland/WaylandAccessibilityTrust.h"

#include "platform/linux/wayland/WaylandKeyboard.h"

#include <QMessageBox>

namespace platform {

WaylandAccessibilityTrust::WaylandAccessibilityTrust(const WaylandKeyboard& keyboard) : keyboard_(keyboard) {}

WaylandAccessibilityTrust::~WaylandAccessibilityTrust() { delete prompt_.data(); }

bool WaylandAccessibilityTrust::isProcessTrusted() { return keyboard_.reachesWaylandWindows(); }

bool WaylandAccessibilityTrust::isProcessTrustedWithPrompt()
{
    if (isProcessTrusted())
        return true;
    if (prompt_) {
        prompt_->raise();
        return false;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("vantu dictate"),
                                QStringLiteral("vantu dictate cannot type into Wayland applications on this desktop."),
                                QMessageBox::Ok);
    box->setInformativeText(QStringLiteral(
        "Pasting transcripts into Wayland applications needs a compositor that offers a virtual keyboard "
        "(sway, Hyprland, river and other wlroots compositors). "
        "Programs running on XWayland still receive the paste."));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    prompt_ = box;
    box->show();
    return false;
}

} // namespace platform
