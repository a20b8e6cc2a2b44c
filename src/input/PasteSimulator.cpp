#include "input/PasteSimulator.h"

#include "platform/KeyCodes.h"
#include "platform/KeyboardSynthesizer.h"
#include "platform/MainQueue.h"
#include "platform/Pasteboard.h"

#include <algorithm>
#include <memory>
#include <optional>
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

using Done = std::function<void(PasteResult)>;

void send(const Source& source, const Done& done)
{
    const platform::PasteChord chord = platform::keyboardSynthesizer().pasteChordForFocusedWindow();
    auto post = [source, chord, done] {
        // Handed over whole, so no key is left held if this process ends in the middle.
        source->postKeys(eventsOf(chord), eventSpacing);
        if (done)
            done(PasteResult::chordSent);
    };
    if (chord.pastesSelection)
        lendPasteboardToSelection(std::move(post));
    else
        post();
}

quint64 chordFlags(const platform::PasteChord& chord)
{
    quint64 flags = 0;
    for (quint16 modifier : chord.modifierKeys)
        flags |= platform::modifierFlagForKeyCode(modifier);
    return flags;
}

// One paste from its call to its chord: what it still waits for. Held by its pending steps and
// by the watch's report.
struct Attempt {
    Source source;
    Done done;
    double modifierDeadline = 0;
    double requestDeadline = 0;
    bool asked = false;
    bool finished = false;
    std::unique_ptr<platform::PasteboardRequestWatch> watch;
    std::shared_ptr<platform::WorkItem> poll;
};

void finish(const std::shared_ptr<Attempt>& a, std::optional<PasteResult> givenUp)
{
    a->finished = true;
    a->watch.reset();
    if (a->poll)
        a->poll->cancel();
    a->poll.reset();
    if (givenUp) {
        a->source.reset();
        if (a->done)
            a->done(*givenUp);
        return;
    }
    send(a->source, a->done);
}

void step(const std::shared_ptr<Attempt>& a)
{
    if (a->finished)
        return;
    // One reading of the clock for every decision of this step: asking for the keyboard's
    // state takes time, and a second reading could land past a limit the first had not reached.
    const double now = platform::mainQueue().now();
    // Small tolerance so that adding up the poll intervals reaches a limit exactly.
    auto reached = [now](double limit) { return now >= limit - 1e-9; };
    const quint64 held = platform::keyboardSynthesizer().heldModifierFlags() & platform::ModifierFlag::allModifierKeys;
    if (held && reached(a->modifierDeadline)) {
        // Held ones the chord presses anyway do not change it; any other would.
        const quint64 stray = held & ~chordFlags(platform::keyboardSynthesizer().pasteChordForFocusedWindow());
        finish(a, stray ? std::optional(PasteResult::modifiersStillHeld) : std::nullopt);
        return;
    }
    if (!held && (a->asked || reached(a->requestDeadline))) {
        finish(a, std::nullopt);
        return;
    }
    const double wait =
        held ? heldModifierPollInterval : std::min(heldModifierPollInterval, std::max(0.0, a->requestDeadline - now));
    a->poll = platform::mainQueue().after(wait, [a] { step(a); });
}

} // namespace

void pasteFromClipboard(std::function<void(PasteResult)> done)
{
    Source source = platform::keyboardSynthesizer().createEventSource();
    if (!source) {
        if (done)
            done(PasteResult::noKeyEvents);
        return;
    }
    auto a = std::make_shared<Attempt>();
    a->source = std::move(source);
    a->done = std::move(done);
    const double now = platform::mainQueue().now();
    a->modifierDeadline = now + heldModifierWaitLimit;
    a->requestDeadline = now + pasteboardRequestWaitLimit;
    std::weak_ptr<Attempt> weak = a;
    a->watch = platform::keyboardSynthesizer().watchPasteboardRequestsOfFocusedWindow([weak] {
        if (std::shared_ptr<Attempt> a = weak.lock(); a && !a->finished) {
            a->asked = true;
            if (a->poll)
                a->poll->cancel();
            step(a);
        }
    });
    // Nothing to wait for where the desktop cannot tell.
    if (!a->watch)
        a->asked = true;
    step(a);
}

void pasteFromClipboard(std::function<void()> sent)
{
    pasteFromClipboard([sent = std::move(sent)](PasteResult) {
        if (sent)
            sent();
    });
}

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

} // namespace PasteSimulator
