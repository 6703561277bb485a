#include "console/code_page_437.h"

namespace CodePage437 {

namespace {

struct Glyph {
    const char* utf8;
    char ascii;
};

// Every code of the page, 1-31 and 127 included: on the PC screen those show
// their symbols too rather than acting as control codes.
// clang-format off
constexpr Glyph glyphs[256] = {
    {" ", ' '},  // 0 blank
    {"\xE2\x98\xBA", '@'},  // 1 white smiling face
    {"\xE2\x98\xBB", '@'},  // 2 black smiling face
    {"\xE2\x99\xA5", '*'},  // 3 black heart suit
    {"\xE2\x99\xA6", '*'},  // 4 black diamond suit
    {"\xE2\x99\xA3", '*'},  // 5 black club suit
    {"\xE2\x99\xA0", '*'},  // 6 black spade suit
    {"\xE2\x80\xA2", '*'},  // 7 bullet
    {"\xE2\x97\x98", '#'},  // 8 inverse bullet
    {"\xE2\x97\x8B", 'o'},  // 9 white circle
    {"\xE2\x97\x99", '#'},  // 10 inverse white circle
    {"\xE2\x99\x82", '*'},  // 11 male sign
    {"\xE2\x99\x80", '*'},  // 12 female sign
    {"\xE2\x99\xAA", '*'},  // 13 eighth note
    {"\xE2\x99\xAB", '*'},  // 14 beamed eighth notes
    {"\xE2\x98\xBC", '*'},  // 15 white sun with rays
    {"\xE2\x96\xBA", '>'},  // 16 black right-pointing pointer
    {"\xE2\x97\x84", '<'},  // 17 black left-pointing pointer
    {"\xE2\x86\x95", '|'},  // 18 up down arrow
    {"\xE2\x80\xBC", '!'},  // 19 double exclamation mark
    {"\xC2\xB6", 'P'},  // 20 pilcrow sign
    {"\xC2\xA7", 'S'},  // 21 section sign
    {"\xE2\x96\xAC", '-'},  // 22 black rectangle
    {"\xE2\x86\xA8", '|'},  // 23 up down arrow with base
    {"\xE2\x86\x91", '^'},  // 24 upwards arrow
    {"\xE2\x86\x93", 'v'},  // 25 downwards arrow
    {"\xE2\x86\x92", '>'},  // 26 rightwards arrow
    {"\xE2\x86\x90", '<'},  // 27 leftwards arrow
    {"\xE2\x88\x9F", 'L'},  // 28 right angle
    {"\xE2\x86\x94", '-'},  // 29 left right arrow
    {"\xE2\x96\xB2", '^'},  // 30 black up-pointing triangle
    {"\xE2\x96\xBC", 'v'},  // 31 black down-pointing triangle
    {" ", ' '},  // 32 space
    {"!", '!'},  // 33 exclamation mark
    {"\"", '"'},  // 34 quotation mark
    {"#", '#'},  // 35 number sign
    {"$", '$'},  // 36 dollar sign
    {"%", '%'},  // 37 percent sign
    {"&", '&'},  // 38 ampersand
    {"'", '\''},  // 39 apostrophe
    {"(", '('},  // 40 left parenthesis
    {")", ')'},  // 41 right parenthesis
    {"*", '*'},  // 42 asterisk
    {"+", '+'},  // 43 plus sign
    {",", ','},  // 44 comma
    {"-", '-'},  // 45 hyphen-minus
    {".", '.'},  // 46 full stop
    {"/", '/'},  // 47 solidus
    {"0", '0'},  // 48 digit zero
    {"1", '1'},  // 49 digit one
    {"2", '2'},  // 50 digit two
    {"3", '3'},  // 51 digit three
    {"4", '4'},  // 52 digit four
    {"5", '5'},  // 53 digit five
    {"6", '6'},  // 54 digit six
    {"7", '7'},  // 55 digit seven
    {"8", '8'},  // 56 digit eight
    {"9", '9'},  // 57 digit nine
    {":", ':'},  // 58 colon
    {";", ';'},  // 59 semicolon
    {"<", '<'},  // 60 less-than sign
    {"=", '='},  // 61 equals sign
    {">", '>'},  // 62 greater-than sign
    {"?", '?'},  // 63 question mark
    {"@", '@'},  // 64 commercial at
    {"A", 'A'},  // 65 latin capital letter a
    {"B", 'B'},  // 66 latin capital letter b
    {"C", 'C'},  // 67 latin capital letter c
    {"D", 'D'},  // 68 latin capital letter d
    {"E", 'E'},  // 69 latin capital letter e
    {"F", 'F'},  // 70 latin capital letter f
    {"G", 'G'},  // 71 latin capital letter g
    {"H", 'H'},  // 72 latin capital letter h
    {"I", 'I'},  // 73 latin capital letter i
    {"J", 'J'},  // 74 latin capital letter j
    {"K", 'K'},  // 75 latin capital letter k
    {"L", 'L'},  // 76 latin capital letter l
    {"M", 'M'},  // 77 latin capital letter m
    {"N", 'N'},  // 78 latin capital letter n
    {"O", 'O'},  // 79 latin capital letter o
    {"P", 'P'},  // 80 latin capital letter p
    {"Q", 'Q'},  // 81 latin capital letter q
    {"R", 'R'},  // 82 latin capital letter r
    {"S", 'S'},  // 83 latin capital letter s
    {"T", 'T'},  // 84 latin capital letter t
    {"U", 'U'},  // 85 latin capital letter u
    {"V", 'V'},  // 86 latin capital letter v
    {"W", 'W'},  // 87 latin capital letter w
    {"X", 'X'},  // 88 latin capital letter x
    {"Y", 'Y'},  // 89 latin capital letter y
    {"Z", 'Z'},  // 90 latin capital letter z
    {"[", '['},  // 91 left square bracket
    {"\\", '\\'},  // 92 reverse solidus
    {"]", ']'},  // 93 right square bracket
    {"^", '^'},  // 94 circumflex accent
    {"_", '_'},  // 95 low line
    {"`", '`'},  // 96 grave accent
    {"a", 'a'},  // 97 latin small letter a
    {"b", 'b'},  // 98 latin small letter b
    {"c", 'c'},  // 99 latin small letter c
    {"d", 'd'},  // 100 latin small letter d
    {"e", 'e'},  // 101 latin small letter e
    {"f", 'f'},  // 102 latin small letter f
    {"g", 'g'},  // 103 latin small letter g
    {"h", 'h'},  // 104 latin small letter h
    {"i", 'i'},  // 105 latin small letter i
    {"j", 'j'},  // 106 latin small letter j
    {"k", 'k'},  // 107 latin small letter k
    {"l", 'l'},  // 108 latin small letter l
    {"m", 'm'},  // 109 latin small letter m
    {"n", 'n'},  // 110 latin small letter n
    {"o", 'o'},  // 111 latin small letter o
    {"p", 'p'},  // 112 latin small letter p
    {"q", 'q'},  // 113 latin small letter q
    {"r", 'r'},  // 114 latin small letter r
    {"s", 's'},  // 115 latin small letter s
    {"t", 't'},  // 116 latin small letter t
    {"u", 'u'},  // 117 latin small letter u
    {"v", 'v'},  // 118 latin small letter v
    {"w", 'w'},  // 119 latin small letter w
    {"x", 'x'},  // 120 latin small letter x
    {"y", 'y'},  // 121 latin small letter y
    {"z", 'z'},  // 122 latin small letter z
    {"{", '{'},  // 123 left curly bracket
    {"|", '|'},  // 124 vertical line
    {"}", '}'},  // 125 right curly bracket
    {"~", '~'},  // 126 tilde
    {"\xE2\x8C\x82", '^'},  // 127 house
    {"\xC3\x87", 'C'},  // 128 latin capital letter c with cedilla
    {"\xC3\xBC", 'u'},  // 129 latin small letter u with diaeresis
    {"\xC3\xA9", 'e'},  // 130 latin small letter e with acute
    {"\xC3\xA2", 'a'},  // 131 latin small letter a with circumflex
    {"\xC3\xA4", 'a'},  // 132 latin small letter a with diaeresis
    {"\xC3\xA0", 'a'},  // 133 latin small letter a with grave
    {"\xC3\xA5", 'a'},  // 134 latin small letter a with ring above
    {"\xC3\xA7", 'c'},  // 135 latin small letter c with cedilla
    {"\xC3\xAA", 'e'},  // 136 latin small letter e with circumflex
    {"\xC3\xAB", 'e'},  // 137 latin small letter e with diaeresis
    {"\xC3\xA8", 'e'},  // 138 latin small letter e with grave
    {"\xC3\xAF", 'i'},  // 139 latin small letter i with diaeresis
    {"\xC3\xAE", 'i'},  // 140 latin small letter i with circumflex
    {"\xC3\xAC", 'i'},  // 141 latin small letter i with grave
    {"\xC3\x84", 'A'},  // 142 latin capital letter a with diaeresis
    {"\xC3\x85", 'A'},  // 143 latin capital letter a with ring above
    {"\xC3\x89", 'E'},  // 144 latin capital letter e with acute
    {"\xC3\xA6", 'e'},  // 145 latin small letter ae
    {"\xC3\x86", 'E'},  // 146 latin capital letter ae
    {"\xC3\xB4", 'o'},  // 147 latin small letter o with circumflex
    {"\xC3\xB6", 'o'},  // 148 latin small letter o with diaeresis
    {"\xC3\xB2", 'o'},  // 149 latin small letter o with grave
    {"\xC3\xBB", 'u'},  // 150 latin small letter u with circumflex
    {"\xC3\xB9", 'u'},  // 151 latin small letter u with grave
    {"\xC3\xBF", 'y'},  // 152 latin small letter y with diaeresis
    {"\xC3\x96", 'O'},  // 153 latin capital letter o with diaeresis
    {"\xC3\x9C", 'U'},  // 154 latin capital letter u with diaeresis
    {"\xC2\xA2", 'c'},  // 155 cent sign
    {"\xC2\xA3", 'L'},  // 156 pound sign
    {"\xC2\xA5", 'Y'},  // 157 yen sign
    {"\xE2\x82\xA7", 'P'},  // 158 peseta sign
    {"\xC6\x92", 'f'},  // 159 latin small letter f with hook
    {"\xC3\xA1", 'a'},  // 160 latin small letter a with acute
    {"\xC3\xAD", 'i'},  // 161 latin small letter i with acute
    {"\xC3\xB3", 'o'},  // 162 latin small letter o with acute
    {"\xC3\xBA", 'u'},  // 163 latin small letter u with acute
    {"\xC3\xB1", 'n'},  // 164 latin small letter n with tilde
    {"\xC3\x91", 'N'},  // 165 latin capital letter n with tilde
    {"\xC2\xAA", 'a'},  // 166 feminine ordinal indicator
    {"\xC2\xBA", 'o'},  // 167 masculine ordinal indicator
    {"\xC2\xBF", '?'},  // 168 inverted question mark
    {"\xE2\x8C\x90", '-'},  // 169 reversed not sign
    {"\xC2\xAC", '-'},  // 170 not sign
    {"\xC2\xBD", '%'},  // 171 vulgar fraction one half
    {"\xC2\xBC", '%'},  // 172 vulgar fraction one quarter
    {"\xC2\xA1", '!'},  // 173 inverted exclamation mark
    {"\xC2\xAB", '<'},  // 174 left-pointing double angle quotation mark
    {"\xC2\xBB", '>'},  // 175 right-pointing double angle quotation mark
    {"\xE2\x96\x91", ':'},  // 176 light shade
    {"\xE2\x96\x92", '#'},  // 177 medium shade
    {"\xE2\x96\x93", '#'},  // 178 dark shade
    {"\xE2\x94\x82", '|'},  // 179 box drawings light vertical
    {"\xE2\x94\xA4", '+'},  // 180 box drawings light vertical and left
    {"\xE2\x95\xA1", '+'},  // 181 box drawings vertical single and left double
    {"\xE2\x95\xA2", '+'},  // 182 box drawings vertical double and left single
    {"\xE2\x95\x96", '+'},  // 183 box drawings down double and left single
    {"\xE2\x95\x95", '+'},  // 184 box drawings down single and left double
    {"\xE2\x95\xA3", '+'},  // 185 box drawings double vertical and left
    {"\xE2\x95\x91", '|'},  // 186 box drawings double vertical
    {"\xE2\x95\x97", '+'},  // 187 box drawings double down and left
    {"\xE2\x95\x9D", '+'},  // 188 box drawings double up and left
    {"\xE2\x95\x9C", '+'},  // 189 box drawings up double and left single
    {"\xE2\x95\x9B", '+'},  // 190 box drawings up single and left double
    {"\xE2\x94\x90", '+'},  // 191 box drawings light down and left
    {"\xE2\x94\x94", '+'},  // 192 box drawings light up and right
    {"\xE2\x94\xB4", '+'},  // 193 box drawings light up and horizontal
    {"\xE2\x94\xAC", '+'},  // 194 box drawings light down and horizontal
    {"\xE2\x94\x9C", '+'},  // 195 box drawings light vertical and right
    {"\xE2\x94\x80", '-'},  // 196 box drawings light horizontal
    {"\xE2\x94\xBC", '+'},  // 197 box drawings light vertical and horizontal
    {"\xE2\x95\x9E", '+'},  // 198 box drawings vertical single and right double
    {"\xE2\x95\x9F", '+'},  // 199 box drawings vertical double and right single
    {"\xE2\x95\x9A", '+'},  // 200 box drawings double up and right
    {"\xE2\x95\x94", '+'},  // 201 box drawings double down and right
    {"\xE2\x95\xA9", '+'},  // 202 box drawings double up and horizontal
    {"\xE2\x95\xA6", '+'},  // 203 box drawings double down and horizontal
    {"\xE2\x95\xA0", '+'},  // 204 box drawings double vertical and right
    {"\xE2\x95\x90", '='},  // 205 box drawings double horizontal
    {"\xE2\x95\xAC", '+'},  // 206 box drawings double vertical and horizontal
    {"\xE2\x95\xA7", '+'},  // 207 box drawings up single and horizontal double
    {"\xE2\x95\xA8", '+'},  // 208 box drawings up double and horizontal single
    {"\xE2\x95\xA4", '+'},  // 209 box drawings down single and horizontal double
    {"\xE2\x95\xA5", '+'},  // 210 box drawings down double and horizontal single
    {"\xE2\x95\x99", '+'},  // 211 box drawings up double and right single
    {"\xE2\x95\x98", '+'},  // 212 box drawings up single and right double
    {"\xE2\x95\x92", '+'},  // 213 box drawings down single and right double
    {"\xE2\x95\x93", '+'},  // 214 box drawings down double and right single
    {"\xE2\x95\xAB", '+'},  // 215 box drawings vertical double and horizontal single
    {"\xE2\x95\xAA", '+'},  // 216 box drawings vertical single and horizontal double
    {"\xE2\x94\x98", '+'},  // 217 box drawings light up and left
    {"\xE2\x94\x8C", '+'},  // 218 box drawings light down and right
    {"\xE2\x96\x88", '#'},  // 219 full block
    {"\xE2\x96\x84", '#'},  // 220 lower half block
    {"\xE2\x96\x8C", '#'},  // 221 left half block
    {"\xE2\x96\x90", '#'},  // 222 right half block
    {"\xE2\x96\x80", '#'},  // 223 upper half block
    {"\xCE\xB1", 'a'},  // 224 greek small letter alpha
    {"\xC3\x9F", 'B'},  // 225 latin small letter sharp s
    {"\xCE\x93", 'G'},  // 226 greek capital letter gamma
    {"\xCF\x80", 'p'},  // 227 greek small letter pi
    {"\xCE\xA3", 'S'},  // 228 greek capital letter sigma
    {"\xCF\x83", 's'},  // 229 greek small letter sigma
    {"\xC2\xB5", 'u'},  // 230 micro sign
    {"\xCF\x84", 't'},  // 231 greek small letter tau
    {"\xCE\xA6", 'F'},  // 232 greek capital letter phi
    {"\xCE\x98", 'O'},  // 233 greek capital letter theta
    {"\xCE\xA9", 'O'},  // 234 greek capital letter omega
    {"\xCE\xB4", 'd'},  // 235 greek small letter delta
    {"\xE2\x88\x9E", '8'},  // 236 infinity
    {"\xCF\x86", 'f'},  // 237 greek small letter phi
    {"\xCE\xB5", 'e'},  // 238 greek small letter epsilon
    {"\xE2\x88\xA9", 'n'},  // 239 intersection
    {"\xE2\x89\xA1", '='},  // 240 identical to
    {"\xC2\xB1", '+'},  // 241 plus-minus sign
    {"\xE2\x89\xA5", '>'},  // 242 greater-than or equal to
    {"\xE2\x89\xA4", '<'},  // 243 less-than or equal to
    {"\xE2\x8C\xA0", '|'},  // 244 top half integral
    {"\xE2\x8C\xA1", '|'},  // 245 bottom half integral
    {"\xC3\xB7", '/'},  // 246 division sign
    {"\xE2\x89\x88", '~'},  // 247 almost equal to
    {"\xC2\xB0", 'o'},  // 248 degree sign
    {"\xE2\x88\x99", '.'},  // 249 bullet operator
    {"\xC2\xB7", '.'},  // 250 middle dot
    {"\xE2\x88\x9A", 'v'},  // 251 square root
    {"\xE2\x81\xBF", 'n'},  // 252 superscript latin small letter n
    {"\xC2\xB2", '2'},  // 253 superscript two
    {"\xE2\x96\xA0", '#'},  // 254 black square
    {"\xC2\xA0", ' '},  // 255 no-break space
};
// clang-format on

}  // namespace

std::string_view utf8(std::uint8_t code) { return glyphs[code].utf8; }

char ascii(std::uint8_t code) { return glyphs[code].ascii; }

}  // namespace CodePage437
