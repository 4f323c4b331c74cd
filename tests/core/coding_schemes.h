/*
 * TP-DCS values of every coding group of TS 23.038, with and without a message class, each with
 * the alphabet a receiver reads its user data by, and one message for each alphabet. The decoder's,
 * the window's and the end-to-end tests each build their units from these on their own.
 */
#ifndef TEST_CODING_SCHEMES_H
#define TEST_CODING_SCHEMES_H

#include <stdint.h>

#include <string>
#include <vector>

namespace schemes {

enum Alphabet { GSM7, EIGHT_BIT, UCS2 };

struct Scheme
{
    const char *name;
    int dcs;
    Alphabet alphabet;
};

/* Written out from the standard's table, not computed. */
const Scheme all[] = {
    {"general, 7-bit", 0x00, GSM7},
    {"general, 8-bit", 0x04, EIGHT_BIT},
    {"general, UCS2", 0x08, UCS2},
    {"general, reserved alphabet", 0x0C, GSM7},
    {"general, 7-bit, class 0 (flash)", 0x10, GSM7},
    {"general, 7-bit, class 1", 0x11, GSM7},
    {"general, 8-bit, class 0", 0x14, EIGHT_BIT},
    {"general, 8-bit, class 2", 0x16, EIGHT_BIT},
    {"general, UCS2, class 0 (flash)", 0x18, UCS2},
    {"general, UCS2, class 1", 0x19, UCS2},
    {"general, reserved alphabet, class 3", 0x1F, GSM7},
    {"automatic deletion, 7-bit", 0x40, GSM7},
    {"automatic deletion, 8-bit", 0x44, EIGHT_BIT},
    {"automatic deletion, UCS2", 0x48, UCS2},
    {"automatic deletion, 7-bit, class 3", 0x53, GSM7},
    {"automatic deletion, 8-bit, class 1", 0x55, EIGHT_BIT},
    {"automatic deletion, UCS2, class 2", 0x5A, UCS2},
    {"reserved group 1000", 0x84, GSM7},
    {"reserved group 1001", 0x98, GSM7},
    {"reserved group 1010", 0xA4, GSM7},
    {"reserved group 1011", 0xB8, GSM7},
    {"message waiting, discard", 0xC0, GSM7},
    {"message waiting, discard, voicemail active", 0xC8, GSM7},
    {"message waiting, store, fax", 0xD1, GSM7},
    {"message waiting, store, UCS2", 0xE0, UCS2},
    {"message waiting, store, UCS2, e-mail active", 0xEA, UCS2},
    {"data coding, 7-bit, class 0 (flash)", 0xF0, GSM7},
    {"data coding, 7-bit, class 1", 0xF1, GSM7},
    {"data coding, 7-bit, class 3", 0xF3, GSM7},
    {"data coding, 8-bit, class 0", 0xF4, EIGHT_BIT},
    {"data coding, 8-bit, class 1", 0xF5, EIGHT_BIT},
    {"data coding, 8-bit, class 3", 0xF7, EIGHT_BIT},
};

/* A message of each alphabet: its user data as the receiver reads it (septets one a byte,
   octets, or UCS2 pairs) and the text the window shows for it, in UTF-8. The 7-bit text holds
   codes whose Latin-1 character is another ("@" is 0, "£" 1, "_" 0x11) and an escaped one. */
struct Sample
{
    std::vector<uint8_t> data;
    const char *shown;
};

inline Sample sample(Alphabet a)
{
    switch (a) {
    case GSM7:
        return {{'f', 'l', 'a', 's', 'h', ' ', 's', 'e', 'v', 'e', 'n', ' ', 0x00, 0x01, 0x11, 0x1B,
                 0x65},
                "flash seven @\xC2\xA3_\xE2\x82\xAC"};
    case EIGHT_BIT:
        return {{'8', '-', 'b', 'i', 't', ' ', 0xE9, 0xFF}, "8-bit \xC3\xA9\xC3\xBF"};
    case UCS2:
    default:
        return {{0x00, 'U', 0x00, 'C', 0x00, 'S', 0x00, '2', 0x00, ' ', 0x4E, 0x2D, 0x65, 0x87},
                "UCS2 \xE4\xB8\xAD\xE6\x96\x87"};
    }
}

} // namespace schemes

#endif
