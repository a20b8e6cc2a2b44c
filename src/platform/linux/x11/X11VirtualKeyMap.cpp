#include "platform/linux/x11/X11VirtualKeyMap.h"

#include "platform/KeyCodes.h"

#include <X11/keysym.h>

#include <array>
#include <utility>
#include <vector>

namespace platform::X11VirtualKeyMap {
namespace {

// XF86XK_Fn (the evdev KEY_FN keysym); spelled out because the header builds it from a
// macro it undefines again.
constexpr unsigned long fnKeysym = 0x10081000 + 0x1D0;

// For synthesising a key, its keysyms are tried in this order.
constexpr std::pair<unsigned long, quint16> table[] = {
    {XK_a, KeyCode::a},
    {XK_s, KeyCode::s},
    {XK_d, KeyCode::d},
    {XK_f, KeyCode::f},
    {XK_h, KeyCode::h},
    {XK_g, KeyCode::g},
    {XK_z, KeyCode::z},
    {XK_x, KeyCode::x},
    {XK_c, KeyCode::c},
    {XK_v, KeyCode::v},
    {XK_b, KeyCode::b},
    {XK_q, KeyCode::q},
    {XK_w, KeyCode::w},
    {XK_e, KeyCode::e},
    {XK_r, KeyCode::r},
    {XK_y, KeyCode::y},
    {XK_t, KeyCode::t},
    {XK_o, KeyCode::o},
    {XK_u, KeyCode::u},
    {XK_i, KeyCode::i},
    {XK_p, KeyCode::p},
    {XK_l, KeyCode::l},
    {XK_j, KeyCode::j},
    {XK_k, KeyCode::k},
    {XK_n, KeyCode::n},
    {XK_m, KeyCode::m},
    {XK_Return, KeyCode::returnKey},
    {XK_Tab, KeyCode::tab},
    {XK_space, KeyCode::space},
    {XK_BackSpace, KeyCode::deleteKey},
    {XK_Escape, KeyCode::escape},
    {XK_Insert, KeyCode::insert},
    {XK_Home, KeyCode::home},
    {XK_End, KeyCode::end},
    {XK_Control_L, KeyCode::control},
    {XK_Control_R, KeyCode::rightControl},
    {XK_Shift_L, KeyCode::shift},
    {XK_Shift_R, KeyCode::rightShift},
    {XK_Alt_L, KeyCode::option},
    {XK_Meta_L, KeyCode::option},
    {XK_Alt_R, KeyCode::rightOption},
    {XK_Meta_R, KeyCode::rightOption},
    // AltGr of European layouts, the key that types third-level characters, counts as the
    // right Alt key.
    {XK_ISO_Level3_Shift, KeyCode::rightOption},
    {XK_Mode_switch, KeyCode::rightOption},
    {XK_Super_L, KeyCode::command},
    {XK_Super_R, KeyCode::rightCommand},
    {XK_Caps_Lock, KeyCode::capsLock},
    // Only keyboards whose Fn key reaches the X server report it.
    {fnKeysym, KeyCode::function},
};

} // namespace

quint16 keyCodeForKeysym(unsigned long keysym)
{
    for (const auto& [sym, code] : table) {
        if (sym == keysym)
            return code;
    }
    return KeyCode::unknown;
}

std::vector<unsigned long> keysymsForKeyCode(quint16 keyCode)
{
    std::vector<unsigned long> keysyms;
    for (const auto& [sym, code] : table) {
        if (code == keyCode)
            keysyms.push_back(sym);
    }
    return keysyms;
}

bool isModifierKeyCode(quint16 keyCode) { return keyCode == KeyCode::capsLock || modifierFlagForKeyCode(keyCode) != 0; }

} // namespace platform::X11VirtualKeyMap
