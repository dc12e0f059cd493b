// Texts a user, or someone pasting into the program, may type into a number
// edit, by the kind of the field: none of them is a number any field of
// that kind holds, so each must be refused and nothing sent. The ends of a
// field's own range, and one past them, belong to the field's table.
//
// Two families. The first holds a wall of digits whose start, where an edit
// cuts the text to its length, may be a number: tests of it skip a text the
// edit cut. The "even cut" lists hold none: cut to an edit's limit a long
// text is still no number the field takes (7s above any range, z no digit).
#pragma once

#include <string>
#include <vector>

namespace typed_attacks {

// A pasted wall of digits.
inline std::string Wall() { return std::string(5000, '9'); }

// Not a whole decimal number of an unsigned field.
inline std::vector<std::string> NotUnsigned() {
  return {"zz",  "",    "  ",  "12abc", "0x10", "1e3", "+5", "-1",
          "-0",  "1.5", "1,5", "nan",   "inf",  "99999999999999999999",
          "\xEF\xBC\x91\xEF\xBC\x92",  // full-width "12"
          Wall()};
}

// Not a hexadecimal number (a field's range refuses the rest).
inline std::vector<std::string> NotHex() {
  return {"zz", "", "  ", "g1", "0x", "-1", "+5", "1,5", "nan", "0x-1", "\xEF\xBC\x91\xEF\xBC\x92", Wall()};
}

// Not a finite decimal fraction a single float holds.
inline std::vector<std::string> NotFloat() {
  return {"zz", "", "  ", "12abc", "1e39", "-1e39", "nan", "inf", "-inf", "0x1p3", "1,5",
          "\xEF\xBC\x91\xEF\xBC\x92", Wall()};
}

// Not a whole decimal number of an unsigned field, even cut to an edit's length.
inline std::vector<std::string> NotUnsignedEvenCut() {
  return {"zz",   "",    "  ",   "12abc", "0x10",
          "1e3",  "+5",  "-1",   "-0",    "99999999999999999999",
          "nan",  "inf", "1,5",  "1.0",   "\xEF\xBC\x91\xEF\xBC\x92",  // full-width "12"
          std::string(5000, '7'), std::string(5000, 'z')};
}

// Not a hexadecimal number, even cut to an edit's length.
inline std::vector<std::string> NotHexEvenCut() {
  return {"g1", "0x", "zz", "", "  ", "+5", "-1", "-0", "1,5", "0x-1", "nan",
          "\xEF\xBC\x91\xEF\xBC\x92",  // full-width "12"
          std::string(5000, 'z')};
}

}  // namespace typed_attacks
