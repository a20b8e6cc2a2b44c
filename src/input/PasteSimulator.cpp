#include "input/PasteSimulator.h"

#include "platform/KeyCodes.h"
#include "platform/KeyboardSynthesizer.h"
#include "platform/MainQueue.h"
#include "platform/Pasteboard.h"

#include <memory>
#include <vector>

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

// The general pasteboard's content on the selection, until it goes back. Held only by its
// pending return.
struct SelectionLoan {
    QList<platform::PasteboardItem> saved;
    qint64 changeCountAfterWrite = 0;
    std::shared_ptr<platform::WorkItem> end;
    bool returned = false;
};

std::vector<std::weak_ptr<SelectionLoan>>& loans()
{
    static std::vector<std::weak_ptr<SelectionLoan>> list;
    return list;
}

void giveSelectionBack(const std::shared_ptr<SelectionLoan>& loan)
{
    if (loan->returned)
        return;
    loan->returned = true;
    platform::Pasteboard* selection = platform::selectionPasteboard();
    // A newer selection (the user selected text meanwhile) wins over the saved one.
    if (!selection || selection->changeCount() != loan->changeCountAfterWrite)
        return;
    selection->clearContents();
    if (!loan->saved.isEmpty())
        selection->writeObjects(loan->saved);
}

// Puts what the general pasteboard holds on the selection for a selection-pasting window, then
// runs `lent`; the selection gets its own content back once the paste had its time. Neither
// pasteboard is waited for on the main thread; an owner of the selection that does not answer
// is given up on after selectionReadLimit, and its content is then not given back.
void lendPasteboardToSelection(std::function<void()> lent)
{
    platform::Pasteboard* selection = platform::selectionPasteboard();
    if (!selection) {
        lent();
        return;
    }
    platform::readItemsWithin(*selection, selectionReadLimit, [lent](QList<platform::PasteboardItem> saved) {
        platform::readItemsWithin(
            platform::generalPasteboard(), selectionReadLimit, [lent, saved](QList<platform::PasteboardItem> content) {
                platform::Pasteboard* selection = platform::selectionPasteboard();
                if (selection) {
                    selection->clearContents();
                    selection->writeObjects(content);
                    auto loan = std::make_shared<SelectionLoan>();
                    loan->saved = saved;
                    loan->changeCountAfterWrite = selection->changeCount();
                    loan->end = platform::mainQueue().after(selectionLoanTime, [loan] { giveSelectionBack(loan); });
                    std::erase_if(loans(), [](const std::weak_ptr<SelectionLoan>& weak) { return weak.expired(); });
                    loans().push_back(loan);
                }
                lent();
            });
    });
}

void send(const Source& source, const std::function<void()>& sent)
{
    const platform::PasteChord chord = platform::keyboardSynthesizer().pasteChordForFocusedWindow();
    auto post = [source, chord, sent] {
        // Handed over whole, so no key is left held if this process ends in the middle.
        source->postKeys(eventsOf(chord), eventSpacing);
        if (sent)
            sent();
    };
    if (chord.pastesSelection)
        lendPasteboardToSelection(std::move(post));
    else
        post();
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

void returnLentSelectionNow()
{
    std::vector<std::weak_ptr<SelectionLoan>> list;
    list.swap(loans());
    for (const auto& weak : list) {
        if (std::shared_ptr<SelectionLoan> loan = weak.lock()) {
            loan->end->cancel();
            giveSelectionBack(loan);
        }
    }
}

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
