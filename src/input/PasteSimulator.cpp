#include "input/PasteSimulator.h"

#include "platform/KeyCodes.h"
#include "platform/KeyboardSynthesizer.h"
#include "platform/MainQueue.h"
#include "platform/Pasteboard.h"

#include <memory>

namespace PasteSimulator {
namespace {

using Source = std::shared_ptr<platform::SyntheticKeySource>;

// Modifiers down in order, the key down and up, modifiers up in reverse order; each event
// carries the flags of the modifiers held once it has happened.
QList<platform::SyntheticKeyEvent> eventsOf(const platform::PasteChord& chord)
{
    QList<platform::SyntheticKeyEvent> events;
    quint64 held = 0;
    for (quint16 modifier : chord.modifierKeys) {
        held |= platform::modifierFlagForKeyCode(modifier);
        events.append({modifier, true, held});
    }
    events.append({chord.key, true, held});
    events.append({chord.key, false, held});
    for (qsizetype i = chord.modifierKeys.size() - 1; i >= 0; --i) {
        quint64 stillHeld = 0;
        for (qsizetype j = 0; j < i; ++j)
            stillHeld |= platform::modifierFlagForKeyCode(chord.modifierKeys[j]);
        events.append({chord.modifierKeys[i], false, stillHeld});
    }
    return events;
}

// Puts what the general pasteboard holds on the selection for a selection-pasting window,
// and gives the selection its own content back once the paste had its time.
void lendPasteboardToSelection()
{
    platform::Pasteboard* selection = platform::selectionPasteboard();
    if (!selection)
        return;
    const QList<platform::PasteboardItem> saved = selection->pasteboardItems();
    selection->clearContents();
    selection->writeObjects(platform::generalPasteboard().pasteboardItems());
    const qint64 changeCountAfterWrite = selection->changeCount();
    platform::mainQueue().after(selectionLoanTime, [saved, changeCountAfterWrite] {
        platform::Pasteboard* selection = platform::selectionPasteboard();
        // A newer selection (the user selected text meanwhile) wins over the saved one.
        if (!selection || selection->changeCount() != changeCountAfterWrite)
            return;
        selection->clearContents();
        if (!saved.isEmpty())
            selection->writeObjects(saved);
    });
}

void send(const Source& source, const std::function<void()>& sent)
{
    const platform::PasteChord chord = platform::keyboardSynthesizer().pasteChordForFocusedWindow();
    if (chord.pastesSelection)
        lendPasteboardToSelection();
    // Handed over whole, so no key is left held if this process ends in the middle.
    source->postKeys(eventsOf(chord), eventSpacing);
    if (sent)
        sent();
}

bool modifiersHeld()
{
    return platform::keyboardSynthesizer().heldModifierFlags() & platform::ModifierFlag::allModifierKeys;
}

void sendWhenModifiersReleased(Source source, double deadline, std::function<void()> sent)
{
    // Small tolerance so that adding up the poll intervals reaches the limit exactly.
    if (!modifiersHeld() || platform::mainQueue().now() >= deadline - 1e-9) {
        send(source, sent);
        return;
    }
    platform::mainQueue().after(heldModifierPollInterval, [source, deadline, sent = std::move(sent)]() mutable {
        sendWhenModifiersReleased(std::move(source), deadline, std::move(sent));
    });
}

} // namespace

void pasteFromClipboard(std::function<void()> sent)
{
    Source source = platform::keyboardSynthesizer().createEventSource();
    if (!source) {
        if (sent)
            sent();
        return;
    }
    sendWhenModifiersReleased(std::move(source), platform::mainQueue().now() + heldModifierWaitLimit, std::move(sent));
}

} // namespace PasteSimulator
