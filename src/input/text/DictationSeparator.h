#pragma once

#include "platform/KeyEventSource.h"
#include "platform/WeakSelf.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

// Keeps a dictation that follows another from being glued to it: when the text goes to the
// window the last one went to and the user has neither pressed a key nor clicked since, it
// starts with a blank ("...until Monday. I don't...").
//
// The caret is taken to be where the last paste left it: moving it takes a key press (typing,
// arrows) or a click, which the key monitor sees; the trigger's double tap is modifiers alone
// and does not count. The window is compared too, as one can take the focus by itself. Where
// the desktop names no window or offers no key monitoring, nothing is known and no blank is
// added. Main thread only.
class DictationSeparator {
public:
    // The text to type for a transcript about to be pasted into `window`; records the paste.
    QString textToType(const QString& transcript, std::optional<quint64> window);
    // Whether the next transcript would get a blank (tests).
    bool followsLastDictation(std::optional<quint64> window) const
    {
        return lastDelivered_ && !userActedSince_ && window && window == lastWindow_;
    }
    // A paste of exactly the transcript (the clipboard is to keep it as it is); records it.
    void pastedAsIs(const QString& transcript, std::optional<quint64> window);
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
    std::vector<platform::KeyMonitorSubscription> monitors_;
    platform::WeakSelf<DictationSeparator> self_{this};
    bool watching_ = false;
    bool lastDelivered_ = false;
    bool userActedSince_ = true;
    QString lastText_;
    std::optional<quint64> lastWindow_;
};
