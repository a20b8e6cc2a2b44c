#include "app/shell/WindowContents.h"

#include "log/DictationLogStore.h"
#include "ui/controls/MonoGlassWindow.h"
#include "ui/help/HelpView.h"
#include "ui/log/DictationLogView.h"

QWidget* makeWindowContent(AppDelegate::Window window, AppDelegate&)
{
    switch (window) {
    case AppDelegate::Window::log:
        return new MonoGlassWindow(new DictationLogView(DictationLogStore::shared()));
    case AppDelegate::Window::help:
        return new MonoGlassWindow(new HelpView);
    case AppDelegate::Window::settings:
    case AppDelegate::Window::setup:
        return nullptr;
    }
    return nullptr;
}
