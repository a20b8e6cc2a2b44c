// Entry point. Installs the Linux platform layer and runs the event loop.
#include "platform/linux/JsonUserDefaults.h"
#include "platform/linux/PocketSphinxModels.h"
#include "platform/linux/QtMainQueue.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("vantu dictate");
    QApplication::setQuitOnLastWindowClosed(false);

    platform::QtMainQueue mainQueue;
    platform::installMainQueue(&mainQueue);
    platform::JsonUserDefaults defaults(platform::JsonUserDefaults::defaultFilePath());
    platform::installUserDefaults(&defaults);
    platform::PocketSphinxModels recognizerModels;
    platform::installSpeechRecognizerCatalog(&recognizerModels);

    const int status = app.exec();
    defaults.flush();
    return status;
}
