#pragma once

#include "platform/KeyEventSource.h"

#include <QString>

#include <memory>
#include <vector>

// Keeps a dictation that follows another from being glued to it: when the text goes where the
// last one went and the user has neither pressed a key nor clicked since, it starts with a
// blank ("...until Monday. I don't...").
//
// "Where the last one went" is told from the user's hands: moving the caret or going to another
// window takes a key press (Alt+Tab, arrows, typing) or a click, and the key monitor sees
// them all; the trigger's double tap is a modifier alone and does not count. Where the desktop
// offers no key monitoring nothing is known, and no blank is added. Main thread only.
class DictationSeparator {
public:
    // The text to type for a transcript about to be pasted; records the paste.
    QString textToType(const QString& transcript);
    // Whether the next transcript would get a blank (tests).
    bool followsLastDictation() const { return lastDelivered_ && !userActedSince_; }
    // A paste of exactly the transcript (the clipboard is to keep it as it is); records it.
    void pastedAsIs(const QString& transcript);
    // A key press or click of the user's since the last paste.
    void userActed() { userActedSince_ = true; }

    // Installs the monitors on `keys`, or on the key event source installed then, at the
    // first paste; a separator that cannot watch never adds a blank.
    explicit DictationSeparator(platform::KeyEventSource* keys = nullptr);
    ~DictationSeparator();
    DictationSeparator(const DictationSeparator&) = delete;
    DictationSeparator& operator=(const DictationSeparator&) = delete;

    // The blank that joins a transcript to the one before it: none when either side has a
    // line break there already or the new one starts with a mark that sits on the word
    // before it (", then ...").
    static QString joint(const QString& previous, const QString& next);

private:
    void startWatching();

    platform::KeyEventSource* keys_;
    bool keysFromSlot_ = false; // the installed source, which may be gone before this object
    std::vector<platform::KeyMonitorToken> monitors_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool watching_ = false;
    bool lastDelivered_ = false;
    bool userActedSince_ = true;
    QString lastText_;
};
