/*
 * Keeps at most one warning box open per QPointer the caller passes in.
 */
#include "platform/linux/session/TrustPrompt.h"

namespace platform {

void showTrustPrompt(QPointer<QMessageBox>& prompt, const QString& text, const QString& informativeText)
{
    if (prompt) {
        prompt->raise();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("vantu dictate"), text, QMessageBox::Ok);
    box->setInformativeText(informativeText);
    // Closing deletes the box, which nulls the caller's QPointer, so the next call builds a new
    // one.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    prompt = box;
    box->show();
}

} // namespace platform
