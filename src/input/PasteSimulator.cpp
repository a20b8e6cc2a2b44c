#include "input/PasteSimulator.h"

#include "platform/KeyCodes.h"
#include "platform/KeyboardSynthesizer.h"
#include "platform/MainQueue.h"
#include "platform/ShortcutModifier.h"

#include <memory>

namespace PasteSimulator {
namespace {

using Source = std::shared_ptr<platform::SyntheticKeySource>;

struct ChordEvent {
    quint16 keyCode;
    bool down;
    quint64 flags;
};

// The delayed steps share the source, so it lives until the last event and, if the steps
// are dropped, releases whatever it still holds.
void postFrom(Source source, int index)
{
    const auto modifier = platform::desktopShortcutModifier;
    const ChordEvent chord[] = {
        {modifier.keyCode, true, modifier.flag},
        {platform::KeyCode::v, true, modifier.flag},
        {platform::KeyCode::v, false, modifier.flag},
        {modifier.keyCode, false, 0},
    };
    const ChordEvent& event = chord[index];
    source->postKey(event.keyCode, event.down, event.flags); // an event that cannot be made is skipped
    if (index + 1 < int(std::size(chord)))
        platform::mainQueue().after(eventSpacing, [source, index] { postFrom(source, index + 1); });
}

bool modifiersHeld()
{
    return platform::keyboardSynthesizer().heldModifierFlags() & platform::ModifierFlag::allModifierKeys;
}

void startWhenModifiersReleased(Source source, double deadline)
{
    // Small tolerance so that adding up the poll intervals reaches the limit exactly.
    if (!modifiersHeld() || platform::mainQueue().now() >= deadline - 1e-9) {
        postFrom(std::move(source), 0);
        return;
    }
    platform::mainQueue().after(heldModifierPollInterval,
                                [source, deadline] { startWhenModifiersReleased(source, deadline); });
}

} // namespace

void pasteFromClipboard()
{
    Source source = platform::keyboardSynthesizer().createEventSource();
    if (!source)
        return;
    startWhenModifiersReleased(std::move(source), platform::mainQueue().now() + heldModifierWaitLimit);
}

} // namespace PasteSimulator
