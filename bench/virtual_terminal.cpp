/*
 * Wraps a libvterm instance so that program output becomes a Screen and keys become bytes. Output
 * enters through feed(), which passes on whole UTF-8 characters, and screen() copies the resulting
 * cells out. Whatever libvterm wants to send back, query answers and key bytes alike, arrives
 * through one callback in replies_. takeReplies() empties that buffer, and keyBytes() sets its
 * content aside for a moment to tell the two apart.
 */
#include "virtual_terminal.h"

#include "support/utf8_text.h"

#include <vterm.h>

#include <stdexcept>

namespace bench {

std::string Key::label() const {
    switch (name) {
    case KeyName::character: return std::string(1, character);
    case KeyName::enter: return "Enter";
    case KeyName::tab: return "Tab";
    case KeyName::backspace: return "Backspace";
    case KeyName::up: return "Up";
    case KeyName::down: return "Down";
    case KeyName::left: return "Left";
    case KeyName::right: return "Right";
    case KeyName::home: return "Home";
    case KeyName::pageDown: return "PageDown";
    case KeyName::del: return "Delete";
    case KeyName::f1: return "F1";
    }
    // Reached only by a value outside the enumeration, as each enumerator returns above.
    return "?";
}

namespace {

// Appends, because several pieces may arrive before anyone takes them; `user` is the replies_
// string registered in the constructor.
void collectOutput(const char* bytes, std::size_t length, void* user) {
    static_cast<std::string*>(user)->append(bytes, length);
}

Colour colourOf(const VTermColor& c, bool foreground) {
    // Asked first, because libvterm marks a default colour with a flag beside its indexed or RGB
    // type, and the later tests would take it for an explicit colour.
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return {};
    if (VTERM_COLOR_IS_INDEXED(&c)) return {Colour::Kind::indexed, c.indexed.idx};
    // Red 0x12, green 0x34 and blue 0x56 become 0x123456.
    return {Colour::Kind::rgb, (std::uint32_t{c.rgb.red} << 16) |
                                   (std::uint32_t{c.rgb.green} << 8) | c.rgb.blue};
}

VTermKey vtermKey(KeyName name) {
    switch (name) {
    case KeyName::enter: return VTERM_KEY_ENTER;
    case KeyName::tab: return VTERM_KEY_TAB;
    case KeyName::backspace: return VTERM_KEY_BACKSPACE;
    case KeyName::up: return VTERM_KEY_UP;
    case KeyName::down: return VTERM_KEY_DOWN;
    case KeyName::left: return VTERM_KEY_LEFT;
    case KeyName::right: return VTERM_KEY_RIGHT;
    case KeyName::home: return VTERM_KEY_HOME;
    case KeyName::pageDown: return VTERM_KEY_PAGEDOWN;
    case KeyName::del: return VTERM_KEY_DEL;
    case KeyName::f1: return static_cast<VTermKey>(VTERM_KEY_FUNCTION(1));
    // Characters have no VTermKey; keyBytes() sends them by another call.
    case KeyName::character: break;
    }
    return VTERM_KEY_NONE;
}

}  // namespace

VirtualTerminal::VirtualTerminal(int rows, int columns)
    : rows_(rows), columns_(columns), vt_(vterm_new(rows, columns)) {
    if (!vt_) throw std::runtime_error("vterm_new failed");
    vterm_set_utf8(vt_, 1);
    // libvterm keeps this address, so the object must stay where it is; the deleted copy
    // operations see to that.
    vterm_output_set_callback(vt_, collectOutput, &replies_);
    screen_ = vterm_obtain_screen(vt_);
    // Without this, a program that switches to the alternate screen would draw over the main one.
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
}

// Frees the screen too, which belongs to the VTerm.
VirtualTerminal::~VirtualTerminal() { vterm_free(vt_); }

void VirtualTerminal::feed(const char* bytes, std::size_t length) {
    pending_.append(bytes, length);
    // A character split between two feeds, such as E2 82 and then AC, waits in pending_ until its
    // last byte comes.
    const std::size_t complete = testing_support::completeUtf8Prefix(pending_);
    vterm_input_write(vt_, pending_.data(), complete);
    pending_.erase(0, complete);
}

Screen VirtualTerminal::screen() const {
    Screen s(rows_, columns_);
    for (int r = 0; r < rows_; ++r)
        for (int c = 0; c < columns_; ++c) {
            VTermScreenCell cell;
            vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
            // Screen counts rows and columns from 1, libvterm from 0.
            ScreenCell& out = s.at(r + 1, c + 1);
            // An empty cell holds 0 and is read as a space. Combining marks after the first code
            // point are dropped.
            out.glyph = cell.chars[0] ? static_cast<char32_t>(cell.chars[0]) : U' ';
            out.pen.bold = cell.attrs.bold;
            out.pen.underline = cell.attrs.underline != VTERM_UNDERLINE_OFF;
            out.pen.italic = cell.attrs.italic;
            out.pen.blink = cell.attrs.blink;
            out.pen.reverse = cell.attrs.reverse;
            out.pen.strike = cell.attrs.strike;
            out.pen.foreground = colourOf(cell.fg, true);
            out.pen.background = colourOf(cell.bg, false);
        }
    return s;
}

std::string VirtualTerminal::takeReplies() {
    std::string out;
    out.swap(replies_);
    return out;
}

std::string VirtualTerminal::keyBytes(const Key& key) {
    // Earlier query answers are set aside, so that the buffer then holds the key's bytes alone;
    // they are put back below for the next takeReplies().
    std::string pending = takeReplies();
    if (key.name == KeyName::character)
        vterm_keyboard_unichar(vt_, static_cast<unsigned char>(key.character), VTERM_MOD_NONE);
    else
        vterm_keyboard_key(vt_, vtermKey(key.name), VTERM_MOD_NONE);
    std::string bytes = takeReplies();
    replies_ = std::move(pending);
    return bytes;
}

}  // namespace bench
