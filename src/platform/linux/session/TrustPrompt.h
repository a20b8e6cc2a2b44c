#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>

namespace platform {

// The one non-modal message that says why this program cannot type into other applications;
// shown again raises the one already open.
void showTrustPrompt(QPointer<QMessageBox>& prompt, const QString& text, const QString& informativeText);

} // namespace platform
