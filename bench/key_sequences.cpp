#include "key_sequences.h"

namespace bench {

std::vector<Key> wireSequence() {
    using K = KeyName;
    return {
        namedKey(K::down),       // 1  row 2, Off
        namedKey(K::right),      // 2  Invoke
        namedKey(K::enter),      // 3  row 3, Maximum
        namedKey(K::right),      // 4  40 Char Mode
        namedKey(K::right),      // 5  against the right edge
        namedKey(K::left),       // 6  Maximum
        namedKey(K::up),         // 7  row 2, Invoke
        namedKey(K::up),         // 8  row 1, Normal
        namedKey(K::left),       // 9  Computation Intensive
        namedKey(K::left),       // 10 against the left edge
        charKey('x'),            // 11 not handled
        namedKey(K::f1),         // 12 not handled
        namedKey(K::tab),        // 13 not handled
        charKey('g'),            // 14 Graphics Intensive
        charKey('N'),            // 15 Normal
        charKey('c'),            // 16 Computation Intensive
        charKey('O'),            // 17 Off
        charKey('i'),            // 18 Invoke
        charKey('m'),            // 19 Maximum
        charKey('4'),            // 20 40 Char Mode
        charKey('s'),            // 21 Suspend
        charKey('A'),            // 22 Activate
        charKey('d'),            // 23 DOS Loaded
        charKey('b'),            // 24 Self-Booting
        namedKey(K::enter),      // 25 on the last row
        namedKey(K::down),       // 26 on the last row
        namedKey(K::up),         // 27 row 4, Activate
        namedKey(K::left),       // 28 Suspend
        namedKey(K::home),       // 29 not handled
        namedKey(K::pageDown),   // 30 not handled
        charKey('z'),            // 31 not handled
        namedKey(K::del),        // 32 not handled
        namedKey(K::up),         // 33 row 3
        namedKey(K::up),         // 34 row 2
        namedKey(K::up),         // 35 row 1
        namedKey(K::up),         // 36 against the top edge
        namedKey(K::right),      // 37 Normal
        namedKey(K::backspace),  // 38 not handled
        namedKey(K::down),       // 39 row 2
        charKey('B'),            // 40 Self-Booting
    };
}

std::vector<Key> latencyCycle() {
    using K = KeyName;
    return {
        namedKey(K::right),  // Graphics Intensive
        namedKey(K::down),   // row 2, Off
        namedKey(K::right),  // Invoke
        namedKey(K::up),     // row 1, Graphics Intensive
        namedKey(K::left),   // Normal
        namedKey(K::down),   // row 2, Invoke
        namedKey(K::left),   // Off
        namedKey(K::up),     // row 1, Normal
        charKey('g'),        // Graphics Intensive
        charKey('n'),        // Normal: as at the start
    };
}

}  // namespace bench
