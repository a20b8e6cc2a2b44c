/*
 * Decides whether a transcript needs a blank in front so that it does not stick to the one pasted
 * before it. Both paste methods record the text and its window and clear the "user acted" flag;
 * textToType first checks the new window against that record. The first paste installs key and
 * pointer monitors, whose callback sets the flag again and so rules out the next blank.
 */
#include "input/text/DictationSeparator.h"

DictationSeparator::DictationSeparator(platform::KeyEventSource* keys) : keys_(keys) {}

// The subscriptions outlive a source the platform took away at quit harmlessly.
DictationSeparator::~DictationSeparator() = default;

void DictationSeparator::startWatching()
{
    // Set before the outcome is known, so a set-up that fails is not tried again at the next
    // paste.
    watching_ = true;
    if (!keys_)
        keys_ = platform::ServiceSlot<platform::KeyEventSource>::tryGet();
    if (!keys_)
        return;
    // Through the weak handle, an event that comes after the separator is gone does nothing.
    const auto acted = [weak = self_.weak()](const platform::KeyEvent&) {
        if (auto* self = weak.get())
            self->userActed();
    };
    const std::pair<platform::KeyEventKind, platform::KeyMonitorScope> watched[] = {
        {platform::KeyEventKind::keyDown, platform::KeyMonitorScope::otherApplications},
        {platform::KeyEventKind::keyDown, platform::KeyMonitorScope::thisApplication},
        {platform::KeyEventKind::pointerButtonDown, platform::KeyMonitorScope::otherApplications},
        {platform::KeyEventKind::pointerButtonDown, platform::KeyMonitorScope::thisApplication},
    };
    bool seesOtherApplications = false;
    for (const auto& [kind, scope] : watched) {
        if (platform::KeyMonitorSubscription subscription = keys_->addMonitor(kind, scope, acted)) {
            monitors_.push_back(std::move(subscription));
            if (kind == platform::KeyEventKind::keyDown && scope == platform::KeyMonitorScope::otherApplications)
                seesOtherApplications = true;
        }
    }
    if (!seesOtherApplications) {
        // Blind to what the user types elsewhere: never assume the caret stayed put.
        monitors_.clear();
        // textToType takes a null source to mean "cannot watch" and adds no blank.
        keys_ = nullptr;
    }
}

QString DictationSeparator::joint(const QString& previous, const QString& next)
{
    if (previous.isEmpty() || next.isEmpty())
        return QString();
    // "Monday." and "I" are joined by a blank, "Monday.\n" and "I" by nothing.
    if (previous.back() == u'\n' || next.front() == u'\n')
        return QString();
    if (QStringView(u",.;:!?").contains(next.front()))
        return QString();
    return QStringLiteral(" ");
}

QString DictationSeparator::textToType(const QString& transcript, std::optional<quint64> window)
{
    if (!watching_)
        startWatching();
    // Must come before the fields below are overwritten: it reads the previous paste's record.
    const bool follows = keys_ && followsLastDictation(window);
    const QString typed = follows ? joint(lastText_, transcript) + transcript : transcript;
    lastDelivered_ = true;
    userActedSince_ = false;
    lastText_ = transcript;
    lastWindow_ = window;
    return typed;
}

void DictationSeparator::pastedAsIs(const QString& transcript, std::optional<quint64> window)
{
    if (!watching_)
        startWatching();
    lastDelivered_ = true;
    userActedSince_ = false;
    lastText_ = transcript;
    lastWindow_ = window;
}
