// statement_flags.h - setting and clearing the option bits that statements
// and their bind records keep in flag words.
#pragma once

namespace kestiv::vesk {

// Sets the bits of mask in flags when on, clears them otherwise.
template <class Flags, class Mask>
inline void setFlags(Flags& flags, Mask mask, bool on) {
    if (on) {
        flags |= mask;
    } else {
        flags &= ~mask;
    }
}

}  // namespace kestiv::vesk
