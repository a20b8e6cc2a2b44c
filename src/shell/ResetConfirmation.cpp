/*
 * Fills in the callbacks a reset needs from its surroundings. Confirmation goes through a message
 * box that reports its answer later, and the job callbacks forward to the shared
 * ASRResetCoordinator.
 */
#include "shell/ResetConfirmation.h"

#include "ui/ApplicationAppearance.h"
#include "speechservice/ASRResetCoordinator.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

AppResetter::Environment liveResetEnvironment()
{
    AppResetter::Environment env;
    env.confirm = [](std::function<void(bool)> answer) {
        auto* box = new QMessageBox(QMessageBox::Warning, AppResetter::confirmationTitle, AppResetter::confirmationText);
        // The box has no parent and nothing else keeps hold of it, so it deletes itself once
        // closed.
        box->setAttribute(Qt::WA_DeleteOnClose);
        QPushButton* reset = box->addButton(QStringLiteral("Reset"), QMessageBox::AcceptRole);
        box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        box->setDefaultButton(reset);
        // The answer comes from finished, which is also emitted when the box is dismissed with
        // Escape; any ending other than a click on Reset answers false.
        QObject::connect(box, &QMessageBox::finished, box,
                         [box, reset, answer = std::move(answer)] { answer(box->clickedButton() == reset); });
        box->open();
        // In front of the other applications, like every window of ours that asks something.
        box->raise();
        box->activateWindow();
    };
    env.applyAppearance = [](bool dark) { ApplicationAppearance::apply(dark); };
    env.isSetupJobRunning = [] { return ASRResetCoordinator::shared().isResetting(); };
    env.startSetupJob = [] { ASRResetCoordinator::shared().reset(); };
    env.showNotice = [](const QString& line) { ASRResetCoordinator::shared().showNotice(line); };
    return env;
}
