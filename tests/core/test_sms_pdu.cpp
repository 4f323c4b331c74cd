/* PDU codec: conversions, SMS-SUBMIT units checked against the GSM 03.40 layout, SMS-DELIVER
   decoding, and input that is cut short or is not a unit at all. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "coding_schemes.h"
#include "sms_pdu.h"
#include "test_codec_layout.h"

using namespace std::string_literals;

namespace {

// Builds a string byte by byte from int values, so cases can hold zero bytes and values above 0x7F
// that a string literal would end early or make hard to read.
std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s += (char)b;
    return s;
}

// Hex of the first n bytes of rec.ud; n is the decoder's return value, so the comparison covers
// exactly the bytes it reports and nothing after them.
std::string ud_hex(const SmsPduRecord &rec, int n)
{
    return layout::hex(std::vector<uint8_t>(rec.ud, rec.ud + n));
}

/* ---- conversions ---- */

TEST(PduConvert, HexBothWays)
{
    uint8_t b[4];
    // The return value counts the bytes written: eight hex characters give four bytes.
    EXPECT_EQ(hex_to_bytes("00A5FF0e", b, 4), 4);
    EXPECT_EQ(b[0], 0x00);
    EXPECT_EQ(b[1], 0xA5);
    EXPECT_EQ(b[2], 0xFF);
    /* Lower case is no hex digit here: "e" counts as 0x65 - 0x37 = 0x2E, where "E" gives 0x0E. */
    EXPECT_EQ(b[3], 0x2E);

    char text[9];
    // Filling with 'x' first means the check on the next line passes only if bytes_to_hex wrote
    // its own terminator after the six digits.
    memset(text, 'x', sizeof text);
    // Each byte gives two upper-case digits, so three bytes return 6.
    EXPECT_EQ(bytes_to_hex(b, text, 3), 6);
    EXPECT_STREQ(text, "00A5FF");
    // A count of zero still writes the terminator, turning the "00A5FF" left from before into an
    // empty string.
    EXPECT_EQ(bytes_to_hex(b, text, 0), 0);
    EXPECT_STREQ(text, "");
    /* Characters below "0" give a defined byte rather than a fault. */
    EXPECT_EQ(hex_to_bytes("\r\n", b, 1), 1);
}

TEST(PduConvert, SemiOctets)
{
    // Each case is digits, the count passed and the expected semi-octets. Tracing "123": the pair
    // "12" is swapped to "21", and the lone "3" is padded with F to "F3". A negative count writes
    // an empty string.
    struct
    {
        const char *digits;
        int count;
        const char *out;
    } cases[] = {
        {"123", 3, "21F3"}, {"1234", 4, "2143"}, {"5", 1, "F5"}, {"", 0, ""}, {"12", -1, ""}};
    for (auto &c : cases) {
        char out[8];
        // The return value is the length of the text written.
        EXPECT_EQ(digits_swap_pad(c.digits, out, c.count), (int)strlen(c.out)) << c.digits;
        EXPECT_STREQ(out, c.out);
    }
}

TEST(PduConvert, Ucs2WholePairs)
{
    // Two whole big-endian pairs, 0x4E2D and 0x0041, then one unpaired byte 0x7F.
    const uint8_t in[] = {0x4E, 0x2D, 0x00, 0x41, 0x7F};
    uint16_t units[4];
    // Only whole pairs count, so five bytes give two units; the test then expects a zero unit
    // stored after them.
    EXPECT_EQ(ucs2_bytes_to_units(in, units, 5), 2);
    EXPECT_EQ(units[0], 0x4E2D);
    EXPECT_EQ(units[1], 0x0041);
    EXPECT_EQ(units[2], 0);

    uint8_t out[8];
    // The 0xEE fill shows which of the two calls writes past its data: ucs2_encode leaves out[4]
    // alone, while ucs2_decode puts a zero there.
    memset(out, 0xEE, sizeof out);
    EXPECT_EQ(ucs2_encode(in, out, 5), 4); /* the odd byte is dropped */
    EXPECT_EQ(memcmp(out, in, 4), 0);
    EXPECT_EQ(out[4], 0xEE); /* no terminator */
    EXPECT_EQ(ucs2_decode(in, out, 5), 4);
    EXPECT_EQ(out[4], 0);

    /* One call takes 127 units at most. */
    uint8_t big[300], big_out[300];
    // 300 bytes would be 150 units; at the 127-unit limit 254 bytes are copied and the zero lands
    // at index 254.
    memset(big, 0x11, sizeof big);
    memset(big_out, 0, sizeof big_out);
    EXPECT_EQ(ucs2_decode(big, big_out, 300), 254);
    EXPECT_EQ(big_out[253], 0x11);
    EXPECT_EQ(big_out[254], 0);
}

TEST(PduConvert, Gsm7PackKnownTexts)
{
    // Each case is text, the count passed and the expected octets. Tracing "hello" with count 6:
    // 'h' (0x68) fills seven bits and the low bit of 'e' (0x65) fills bit 7, giving 0xE8. Five
    // septets are 35 bits, so five octets. For "abcdefgh", eight septets are exactly 56 bits, so
    // seven octets, and the 'h' ends up in the last one. A count of zero or below gives no octets.
    struct
    {
        const char *text;
        int count;
        const char *octets;
    } cases[] = {
        {"hello", 6, "E8329BFD06"},
        {"abcdefg", 8, "61F1985C369F01"},
        {"abcdefgh", 9, "61F1985C369FD1"},
        {"abcdefg", 7, "61F1985C369F"}, /* no 8th character: the "g" stays in the carry */
        {"a", 0, ""},
        {"a", -3, ""},
    };
    for (auto &c : cases) {
        uint8_t out[16];
        int n = gsm7_pack(c.text, out, c.count);
        EXPECT_EQ(layout::hex(std::vector<uint8_t>(out, out + n)), c.octets) << c.text;
    }
}

/* Packing and unpacking against the bit layout, for every length up to a full message. */
TEST(PduConvert, Gsm7AgainstBitLayout)
{
    // A fixed seed makes the random texts the same on every run.
    std::mt19937 rng(7);
    for (int n = 1; n <= SMS_SEPTETS_MAX; n++) {
        uint8_t text[SMS_SEPTETS_MAX + 1];
        for (int i = 0; i < n; i++)
            text[i] = (uint8_t)(1 + rng() % 127);
        text[n] = 0;
        uint8_t packed[SMS_UD_OCTETS_MAX + 8];
        // Passing n + 1 counts the terminator, as in the "hello" case. The result is 7n bits
        // rounded up to whole octets: n = 160 gives 1127 / 8 = 140.
        int octets = gsm7_pack(text, packed, n + 1);
        ASSERT_EQ(octets, (7 * n + 7) / 8) << n;
        std::vector<uint8_t> o(packed, packed + octets);
        // layout::septets reads the bits back by the standard layout, which checks the packing
        // without relying on gsm7_unpack.
        EXPECT_EQ(layout::septets(o, (size_t)n), std::vector<uint8_t>(text, text + n)) << n;

        uint8_t back[SMS_SEPTETS_MAX + 2];
        // Unpacking does not know n, so it returns every septet the octets hold, floor(8 * octets
        // / 7). For n = 7 that is 7 octets and 8 characters, the eighth coming from fill bits.
        int chars = gsm7_unpack(packed, back, octets);
        EXPECT_EQ(chars, octets + octets / 7);
        EXPECT_EQ(memcmp(back, text, (size_t)n), 0) << n;
        // A terminator follows the last unpacked character.
        EXPECT_EQ(back[chars], 0);
    }
    /* 161 passed for a 160-character text still gives exactly 140 octets. */
    uint8_t text[SMS_SEPTETS_MAX + 1], packed[SMS_UD_OCTETS_MAX + 8];
    memset(text, 'z', SMS_SEPTETS_MAX);
    EXPECT_EQ(gsm7_pack(text, packed, SMS_SEPTETS_MAX + 1), SMS_UD_OCTETS_MAX);
}

TEST(PduConvert, Gsm7HighBytesAreSevenBitValues)
{
    // The high bit is set on the first two bytes; only the low seven bits go into the septets, so
    // both texts pack alike.
    uint8_t plain[] = {'h', 'i', 'x', 0}, high[] = {'h' | 0x80, 'i' | 0x80, 'x', 0};
    uint8_t a[4], b[4];
    // Three characters plus the counted terminator are 21 bits, which fit in three octets.
    ASSERT_EQ(gsm7_pack(plain, a, 4), 3);
    ASSERT_EQ(gsm7_pack(high, b, 4), 3);
    EXPECT_EQ(memcmp(a, b, 3), 0);
}

/* ---- SMS-SUBMIT ---- */

struct SubmitCase
{
    const char *name;
    // Kept as strings so a case can hold any bytes; record_of cuts them to the size of the record
    // fields.
    std::string sca, tpa;
    // The unit's TP-DCS is expected to be dcs | dcs_extra, while only dcs picks the coding.
    int dcs, dcs_extra;
    std::string ud;
    int ud_len;
    // The digits expected in the unit, with any '+' removed.
    const char *sc_digits, *da_digits;
    // Expected TP-UDL: septets for 7-bit, octets otherwise.
    int udl;
    std::string ud_out; /* 7-bit: the septets; otherwise the octets */
};

// Zeroing first ends every copied string and leaves unused data zero. Each copy is limited to the
// size of its field, and ud_len is narrowed to a byte, so 200 still fits.
SmsPduRecord record_of(const SubmitCase &c)
{
    SmsPduRecord rec;
    memset(&rec, 0, sizeof rec);
    memcpy(rec.sca, c.sca.data(), std::min(c.sca.size(), sizeof rec.sca));
    memcpy(rec.tpa, c.tpa.data(), std::min(c.tpa.size(), sizeof rec.tpa));
    rec.dcs = (uint8_t)c.dcs;
    rec.dcs_extra = (uint8_t)c.dcs_extra;
    memcpy(rec.ud, c.ud.data(), std::min(c.ud.size(), sizeof rec.ud));
    rec.ud_len = (uint8_t)c.ud_len;
    return rec;
}

TEST(PduSubmit, UnitsFollowTheLayout)
{
    // a163 fills the whole ud field, so a 7-bit ud_len of 200 finds 'a' in every byte it can
    // reach.
    const std::string a160(SMS_SEPTETS_MAX, 'a'), a163(SMS_UD_SIZE, 'a');
    const std::string u160(SMS_UD_MAX, '\x11'), b200(SMS_UD_SIZE, '\x22');
    // Taken together the cases show how TP-UDL is chosen. For 7-bit it is ud_len capped at 160,
    // and zero septets count. For UCS2, ud_len is ignored: the data is scanned in pairs up to the
    // first zero unit, capped at 140 octets. For 8-bit it is ud_len capped at 160. DCS 0x18 is
    // encoded as raw octets.
    std::vector<SubmitCase> cases = {
        {"hello", "123", "45", 0, 0, "hello", 5, "123", "45", 5, "hello"},
        {"seven", "", "45", 0, 0, "abcdefg", 7, "", "45", 7, "abcdefg"},
        {"eight", "", "45", 0, 0, "abcdefgh", 8, "", "45", 8, "abcdefgh"},
        {"full7", "8613800100500", "8613900000000", 0, 0, a160, 160, "8613800100500",
         "8613900000000", 160, a160},
        {"7-bit ud_len above 160", "1", "2", 0, 0, a163, 200, "1", "2", 160, a160},
        {"septet zero counts", "", "45", 0, 0, bytes({0, 0x61}), 2, "", "45", 2, bytes({0, 0x61})},
        {"plus dropped", "+8613800100500", "+8613800138000", 0, 0, "hi", 2, "8613800100500",
         "8613800138000", 2, "hi"},
        {"15 digits", "123456789012345", "543210987654321", 0, 0, "x", 1, "123456789012345",
         "543210987654321", 1, "x"},
        {"dcs_extra takes no part in the coding", "1", "2", 0, 0x10, "hello", 5, "1", "2", 5,
         "hello"},
        {"ucs2", "", "45", 8, 0, bytes({0x4E, 0, 0, 0x41}), 0, "", "45", 4,
         bytes({0x4E, 0, 0, 0x41})},
        {"ucs2 zero unit looked for in pairs", "", "45", 8, 0, bytes({0, 0x41, 0, 0, 0x42}), 0, "",
         "45", 2, bytes({0, 0x41})},
        {"ucs2 at most 140", "", "45", 8, 0, u160, 0, "", "45", 140, u160.substr(0, 140)},
        {"8-bit", "", "45", 4, 0, bytes({1, 2, 0xFF}), 3, "", "45", 3, bytes({1, 2, 0xFF})},
        {"8-bit 160", "", "45", 4, 0, u160, 160, "", "45", 160, u160},
        {"8-bit ud_len above the data", "", "45", 4, 0, b200, 200, "", "45", 160,
         b200.substr(0, 160)},
        {"coding group taken as raw", "", "45", 0x18, 0, bytes({9, 8}), 2, "", "45", 2,
         bytes({9, 8})},
    };
    for (const SubmitCase &c : cases) {
        SCOPED_TRACE(c.name);
        SmsPduRecord rec = record_of(c);
        // line receives the AT command, and body receives the hex unit ended by Ctrl-Z.
        char line[AT_LINE_SIZE], body[SMS_BODY_SIZE];
        pdu_build_cmgs(&rec, line, body);

        std::string unit(body);
        ASSERT_FALSE(unit.empty());
        // The body must end with AT_CTRL_Z, which is removed before the unit is parsed.
        ASSERT_EQ(unit.back(), AT_CTRL_Z);
        unit.pop_back();
        // Only upper-case digits are allowed, which matches hex_to_bytes reading only upper case
        // as hex.
        EXPECT_EQ(unit.find_first_not_of("0123456789ABCDEF"), std::string::npos);

        layout::Submit u = layout::read_submit(unit);
        ASSERT_TRUE(u.ok);
        // The length counts the type octet plus the digit octets: "123" takes two digit octets, so
        // 3. An empty centre gives 1, the type octet alone.
        EXPECT_EQ(u.sc_len, (int)(strlen(c.sc_digits) + 1) / 2 + 1);
        EXPECT_EQ(u.sc_toa, 0x91);
        EXPECT_EQ(u.sc_digits, c.sc_digits);
        // 0x11 is SMS-SUBMIT (TP-MTI 01) with a relative validity period (TP-VPF 10), which is why
        // a TP-VP octet of 0 follows.
        EXPECT_EQ(u.fo, 0x11);
        EXPECT_EQ(u.mr, 0);
        // TP-DA length counts digits, not octets.
        EXPECT_EQ(u.da_len, (int)strlen(c.da_digits));
        EXPECT_EQ(u.da_toa, 0x91);
        EXPECT_EQ(u.da_digits, c.da_digits);
        EXPECT_TRUE(u.da_fill_ok);
        EXPECT_EQ(u.pid, 0);
        EXPECT_EQ(u.dcs, c.dcs | c.dcs_extra);
        EXPECT_EQ(u.vp, 0);
        EXPECT_EQ(u.udl, c.udl);
        if (c.dcs == 0) {
            // 7-bit user data takes ceil(7 * udl / 8) octets.
            EXPECT_EQ(u.ud.size(), (size_t)(7 * c.udl + 7) / 8);
            std::vector<uint8_t> s = layout::septets(u.ud, (size_t)c.udl);
            EXPECT_EQ(std::string(s.begin(), s.end()), c.ud_out);
            /* The fill bits of the last octet are zero. */
            for (size_t bit = 7 * (size_t)c.udl; bit < 8 * u.ud.size(); bit++)
                EXPECT_EQ((u.ud[bit / 8] >> (bit % 8)) & 1, 0) << bit;
        } else {
            EXPECT_EQ(std::string(u.ud.begin(), u.ud.end()), c.ud_out);
        }
        // The +CMGS length counts the TPDU without the service centre part. For the "hello" unit
        // below that is 18 octets minus 4, so 14.
        EXPECT_EQ(std::string(line), "AT+CMGS=" + std::to_string(u.tpdu_octets) + "\r");
    }
}

/* The examples written out octet by octet. */
TEST(PduSubmit, ExactUnits)
{
    // Units are written in full. The 0x00, 0x61 case packs to 0x80 (septet 0, plus bit 0 of 0x61
    // moved to bit 7), then 0x30 (0x61 >> 1). "+8613800138000" has 13 digits, so its length is 0D,
    // and its last digit is padded to "F0".
    struct
    {
        const char *sca, *tpa;
        int dcs;
        std::string ud;
        int ud_len;
        const char *unit, *line;
    } cases[] = {
        {"123", "45", 0, "hello", 5, "039121F3110002915400000005E8329BFD06", "AT+CMGS=14\r"},
        {"", "45", 8, bytes({0x4E, 0, 0, 0x41}), 0,
         "019111000291540008000"
         "44E000041",
         "AT+CMGS=13\r"},
        {"", "45", 4, bytes({1, 2, 0xFF}), 3, "01911100029154000400030102FF", "AT+CMGS=12\r"},
        {"", "45", 0, bytes({0x00, 0x61}), 2, "01911100029154000000028030", "AT+CMGS=11\r"},
        {"", "+8613800138000", 0, "a", 1,
         "019111000D91683108108300F0000000"
         "0161",
         "AT+CMGS=16\r"},
    };
    for (auto &c : cases) {
        SmsPduRecord rec;
        memset(&rec, 0, sizeof rec);
        // strcpy is used because every literal in these cases is short.
        strcpy(rec.sca, c.sca);
        strcpy(rec.tpa, c.tpa);
        rec.dcs = (uint8_t)c.dcs;
        memcpy(rec.ud, c.ud.data(), c.ud.size());
        rec.ud_len = (uint8_t)c.ud_len;
        char unit[SMS_BODY_SIZE];
        // pdu_encode_submit returns the number of hex characters written, not octets.
        EXPECT_EQ(pdu_encode_submit(&rec, unit), (int)strlen(c.unit));
        EXPECT_STREQ(unit, c.unit);
        char line[AT_LINE_SIZE], body[SMS_BODY_SIZE];
        pdu_build_cmgs(&rec, line, body);
        EXPECT_STREQ(line, c.line);
        // The body is the same unit with 0x1A (Ctrl-Z) added.
        EXPECT_EQ(std::string(body), std::string(c.unit) + "\x1A");
    }
}

/* The largest unit the record can ask for fits the body buffer. */
TEST(PduSubmit, LargestUnitFitsTheBody)
{
    for (int dcs : {0, 4, 8}) {
        SmsPduRecord rec;
        // With '7' in every byte, sca and tpa have no terminator inside their fields, so the
        // encoder must bound the digits itself; 20 of each are expected.
        memset(&rec, '7', sizeof rec); /* no zero byte anywhere in the numbers or the data */
        rec.dcs = (uint8_t)dcs;
        rec.dcs_extra = 0;
        // 255 is the largest value a uint8_t ud_len holds.
        rec.ud_len = 255;
        char body[SMS_BODY_SIZE + 16];
        // The 16 spare bytes filled with 0x5A let the test see whether anything was written at or
        // past SMS_BODY_SIZE.
        memset(body, 0x5A, sizeof body);
        char line[AT_LINE_SIZE];
        pdu_build_cmgs(&rec, line, body);
        size_t n = strlen(body);
        EXPECT_LE(n + 1, (size_t)SMS_BODY_SIZE) << dcs;
        EXPECT_EQ((unsigned char)body[SMS_BODY_SIZE], 0x5A);
        // n - 1 leaves out the Ctrl-Z.
        layout::Submit u = layout::read_submit(std::string(body, n - 1));
        EXPECT_EQ(u.sc_digits.size(), 20u);
        EXPECT_EQ(u.da_digits.size(), 20u);
        EXPECT_EQ(std::string(line), "AT+CMGS=" + std::to_string(u.tpdu_octets) + "\r");
    }
}

/* ---- SMS-DELIVER ---- */

struct DeliverCase
{
    const char *name;
    std::string unit;
    int result;
    const char *sca, *tpa;
    int pid, dcs;
    const char *scts;
    std::string ud; /* hex of the first `result` bytes */
};

// Fields not set here keep the defaults of layout::DeliverFields. The cases below expect pid 0 and
// time stamp "01020304050600" from those defaults.
layout::DeliverFields deliver_fields(int fo, int dcs, int udl, const std::string &ud)
{
    layout::DeliverFields s;
    s.sc = "123";
    s.fo = fo;
    s.oa = "45";
    s.dcs = dcs;
    s.udl = udl;
    s.ud_hex = ud;
    return s;
}

std::string unit_of(layout::DeliverFields s)
{
    return layout::deliver_hex(s);
}

// A count of zero or below gives an empty string.
std::string repeat(const std::string &s, int n)
{
    std::string r;
    while (n-- > 0)
        r += s;
    return r;
}

TEST(PduDeliver, Units)
{
    // Five digits fill an odd number of semi-octets, so the last octet carries an F fill.
    layout::DeliverFields five = deliver_fields(0x04, 0, 1, "41");
    five.oa = "12345";
    layout::DeliverFields no_sc = deliver_fields(0x04, 0, 5, "E8329BFD06");
    no_sc.sc = "";
    layout::DeliverFields alpha = deliver_fields(0x04, 0, 1, "41");
    /* 20 semi-octets of a name (type 0xD0), the unit holding D4F29CDE0EA7D9F29CDE */
    alpha.oa = "4D2FC9EDE07A9D2FC9ED";
    alpha.oa_toa = 0xD0;
    layout::DeliverFields long_sc = deliver_fields(0x04, 0, 1, "41");
    long_sc.sc = "1234567890123456789012"; /* more than an address holds */
    layout::DeliverFields pid = deliver_fields(0x04, 0, 1, "41");
    pid.pid = 0x7F;
    layout::DeliverFields stamp = deliver_fields(0x04, 0, 1, "41");
    stamp.scts = "991231235959B2"; /* minus eight hours: the sign bit in the tens digit */

    // Tracing this unit: service centre 03 91 21F3, first octet 04, originator 02 91 54, PID 00,
    // DCS 00, time stamp 10203040506000, whose swapped semi-octets read back as "01020304050600",
    // then UDL 05 and the packed "hello".
    const std::string full = "039121F30402915400001020304050600005E8329BFD06";
    const std::string a140 = repeat("C1", 140); /* every septet 0x41 / 0x60 in turn */
    // The result is the number of bytes put in ud. 7-bit septets are unpacked one per byte, so
    // E8329BFD06 reads back as 68656C6C6F. Above 160 septets only 160 are kept; 8-bit and UCS2
    // data are cut to PDU_DEC_WORK_SIZE. An empty ud string skips the byte comparison.
    std::vector<DeliverCase> cases = {
        {"example", full, 5, "123", "45", 0, 0, "01020304050600", "68656C6C6F"},
        {"CR LF and more behind the unit", full + "\r\nOK\r\n", 5, "123", "45", 0, 0,
         "01020304050600", "68656C6C6F"},
        {"five-digit originator", unit_of(five), 1, "123", "12345", 0, 0, "01020304050600", "41"},
        {"fill bits cut off", unit_of(deliver_fields(0x04, 0, 7, "61F1985C369FA1")), 7, "123", "45",
         0, 0, "01020304050600", "61626364656667"},
        {"no service centre", unit_of(no_sc), 5, "", "45", 0, 0, "01020304050600", "68656C6C6F"},
        {"first octet 0x24", unit_of(deliver_fields(0x24, 4, 1, "7F")), 1, "123", "45", 0, 4,
         "01020304050600", "7F"},
        {"header kept", unit_of(deliver_fields(0x44, 4, 7, "05000301020341")), 7, "123", "45", 0, 4,
         "01020304050600", "05000301020341"},
        {"ucs2", unit_of(deliver_fields(0x04, 8, 4, "4E2D0041")), 4, "123", "45", 0, 8,
         "01020304050600", "4E2D0041"},
        {"data coding group 0xF0: 7-bit", unit_of(deliver_fields(0x04, 0xF0, 5, "E8329BFD06")), 5,
         "123", "45", 0, 0xF0, "01020304050600", "68656C6C6F"},
        {"class 0 UCS2 0x18", unit_of(deliver_fields(0x04, 0x18, 2, "E832")), 2, "123", "45", 0,
         0x18, "01020304050600", "E832"},
        {"7-bit class 1 UDL 200 cut to 160", unit_of(deliver_fields(0x04, 0x11, 200, a140)), 160,
         "123", "45", 0, 0x11, "01020304050600", ""},
        {"7-bit UDL 200 cut to 160", unit_of(deliver_fields(0x04, 0, 200, a140)), 160, "123", "45",
         0, 0, "01020304050600", ""},
        {"8-bit UDL 200 cut to the work area",
         unit_of(deliver_fields(0x04, 4, 200, repeat("AB", 200))), PDU_DEC_WORK_SIZE, "123", "45",
         0, 4, "01020304050600", repeat("AB", PDU_DEC_WORK_SIZE)},
        {"ucs2 UDL 200 cut to the work area",
         unit_of(deliver_fields(0x04, 8, 200, repeat("0041", 100))), PDU_DEC_WORK_SIZE, "123", "45",
         0, 8, "01020304050600", repeat("0041", PDU_DEC_WORK_SIZE / 2)},
        {"alphanumeric originator: its eleven characters", unit_of(alpha), 1, "123", "Testmailr9z",
         0, 0, "01020304050600", "41"},
        {"service centre cut to the field", unit_of(long_sc), 1, "123456789012345678901", "45", 0,
         0, "01020304050600", "41"},
        {"time zone not interpreted", unit_of(stamp), 1, "123", "45", 0, 0, "991231235959B2", "41"},
        {"no user data", unit_of(deliver_fields(0x04, 0xC8, 0, "")), 0, "123", "45", 0, 0xC8,
         "01020304050600", ""},
        {"pid", unit_of(pid), 1, "123", "45", 0x7F, 0, "01020304050600", "41"},
    };
    for (const DeliverCase &c : cases) {
        SCOPED_TRACE(c.name);
        layout::GuardedPduRecord g;
        int r = pdu_decode_deliver(c.unit.c_str(), &g.rec);
        EXPECT_EQ(r, c.result);
        EXPECT_STREQ(g.rec.sca, c.sca);
        EXPECT_STREQ(g.rec.tpa, c.tpa);
        EXPECT_EQ(g.rec.pid, c.pid);
        EXPECT_EQ(g.rec.dcs, c.dcs);
        EXPECT_STREQ(g.rec.scts, c.scts);
        if (!c.ud.empty()) {
            EXPECT_EQ(ud_hex(g.rec, r), c.ud);
        }
        // Two zero bytes follow the data, enough to end UCS2 text as well.
        EXPECT_EQ(g.rec.ud[r], 0);
        EXPECT_EQ(g.rec.ud[r + 1], 0);
        EXPECT_TRUE(g.guard_intact());
    }
}

/* Every coding group, with and without a class: the user data is read by the alphabet the
   scheme names, TP-UDL counting septets for 7-bit data and octets otherwise, and TP-DCS is kept
   as it came. The unit's data is packed here on its own; cut by its last octet, a unit keeps
   the whole septets, octets or UCS2 characters it still holds. */
TEST(PduDeliver, ReadByTheAlphabetOfItsCodingScheme)
{
    for (const schemes::Scheme &c : schemes::all) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> data = schemes::sample(c.alphabet).data;
        const bool septets = c.alphabet == schemes::GSM7;
        // 7-bit samples are packed into septets; other alphabets go into the unit as they are.
        const std::vector<uint8_t> ud = septets ? layout::pack7(data) : data;
        const std::string unit =
            unit_of(deliver_fields(0x04, c.dcs, (int)data.size(), layout::hex(ud)));
        layout::GuardedPduRecord g;
        int r = pdu_decode_deliver(unit.c_str(), &g.rec);
        EXPECT_EQ(r, (int)data.size());
        EXPECT_EQ(g.rec.dcs, c.dcs);
        EXPECT_EQ(ud_hex(g.rec, r), layout::hex(data));
        EXPECT_EQ(g.rec.ud[r], 0);
        EXPECT_EQ(g.rec.ud[r + 1], 0);
        EXPECT_TRUE(g.guard_intact());

        // Dropping the last two hex characters removes one octet. Septets still whole are 8 * held
        // / 7, capped at the sample length; a 5-octet sample of 5 septets keeps 32 / 7 = 4. UCS2
        // keeps an even count, and 8-bit keeps every held octet.
        const int held = (int)ud.size() - 1;
        const int whole = septets                       ? std::min((int)data.size(), 8 * held / 7)
                          : c.alphabet == schemes::UCS2 ? held & ~1
                                                        : held;
        layout::ExactText cut(unit.substr(0, unit.size() - 2));
        layout::GuardedPduRecord h;
        r = pdu_decode_deliver(cut.text, &h.rec);
        EXPECT_EQ(r, whole);
        EXPECT_EQ(ud_hex(h.rec, r),
                  layout::hex(std::vector<uint8_t>(data.begin(), data.begin() + whole)));
        EXPECT_EQ(h.rec.ud[r], 0);
        EXPECT_TRUE(h.guard_intact());
    }
}

TEST(PduDeliver, SevenBitUdlAbove160ReadsFullMessage)
{
    std::string a140 = repeat("C1", 140);
    SmsPduRecord rec;
    memset(&rec, 0, sizeof rec);
    ASSERT_EQ(pdu_decode_deliver(unit_of(deliver_fields(0x04, 0, 200, a140)).c_str(), &rec), 160);
    std::vector<uint8_t> expect = layout::septets(layout::octets(a140), 160);
    EXPECT_EQ(memcmp(rec.ud, expect.data(), 160), 0);
    EXPECT_EQ(rec.ud[160], 0);
    EXPECT_EQ(rec.ud[161], 0);
}

/* An alphanumeric originator (type of number 101) is its name: the packed septets of its
   semi-octets (4 bits each, the fill bits of the last octet no character) through the GSM
   alphabet, stored as Latin-1 with "?" for a character outside it, at most 11. */
TEST(PduDeliver, AlphanumericOriginators)
{
    struct Case
    {
        const char *name;
        std::vector<uint8_t> septets;
        int toa;
        int semi_octets; /* -1: as many as the septets take */
        std::string tpa;
    } cases[] = {
        {"letters", {'s', 'i', 'p', 'g', 'a', 't', 'e'}, 0xD0, -1, "sipgate"},
        {"GSM codes that Latin-1 has elsewhere",
         {'B', 0x00, 0x01, 0x02, 0x03, 0x05, 0x11, 0x24, 0x40, 0x5B, 0x60, 0x7F},
         0xD0,
         21,
         "B@\xA3$\xA5\xE9_\xA4\xA1\xC4\xBF"},
        {"Greek capitals are no Latin-1", {'x', 0x10, 0x15, 'y'}, 0xD0, -1, "x??y"},
        {"the extension table",
         {0x1B, 0x3C, 'a', 0x1B, 0x3E, 0x1B, 0x65, 0x1B, 0x2F},
         0xD0,
         -1,
         "[a]?\\"},
        {"escapes with no character", {0x1B, 0x41, 0x1B, 0x1B, 0x1B}, 0xD0, -1, "A  "},
        {"eleven characters at most", std::vector<uint8_t>(12, 'A'), 0xD0, 21, "AAAAAAAAAAA"},
        {"an address longer than a name", std::vector<uint8_t>(20, 'A'), 0xD0, 35, "AAAAAAAAAAA"},
        {"any numbering plan", {'O', 'K'}, 0xD9, -1, "OK"},
        {"a number is still a number", {}, 0x91, -1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> packed = layout::pack7(c.septets);
        layout::DeliverFields f = deliver_fields(0x04, 0, 1, "41");
        f.oa = layout::semi_octets(packed, 0, packed.size());
        // By default the semi-octet count is ceil(7k / 4) for k septets: seven septets are 49
        // bits, so (49 + 3) / 4 = 13.
        f.oa_len = c.semi_octets >= 0 ? c.semi_octets : (int)(7 * c.septets.size() + 3) / 4;
        f.oa_toa = c.toa;
        // The numeric case replaces the packed name with plain digits, which must come back as
        // digits.
        if (c.toa == 0x91) {
            f.oa = "12345";
            f.oa_len = -1;
        }
        layout::GuardedPduRecord g;
        EXPECT_EQ(pdu_decode_deliver(unit_of(f).c_str(), &g.rec), 1);
        EXPECT_EQ(std::string(g.rec.tpa), c.toa == 0x91 ? "12345" : c.tpa);
        EXPECT_EQ(std::string((char *)g.rec.ud, 1), "A");
        EXPECT_TRUE(g.guard_intact());
    }
}

/* SMS-DELIVER is told by TP-MTI alone (two low bits 00); TP-MMS, TP-SRI, TP-UDHI, TP-RP and
   bit 3 do not matter. Any other type is refused and leaves the whole record as it was. */
TEST(PduDeliver, TakenByMessageType)
{
    // Each value has its two low bits 00; 0xFC sets every other bit.
    for (int fo : {0x00, 0x04, 0x08, 0x0C, 0x10, 0x20, 0x24, 0x40, 0x44, 0x80, 0xFC}) {
        SCOPED_TRACE(fo);
        layout::DeliverFields s = deliver_fields(fo, 0, 5, "E8329BFD06");
        s.sc = "4321";
        layout::GuardedPduRecord g;
        EXPECT_EQ(pdu_decode_deliver(unit_of(s).c_str(), &g.rec), 5);
        EXPECT_STREQ(g.rec.sca, "4321");
        EXPECT_STREQ(g.rec.tpa, "45");
        EXPECT_EQ(std::string((char *)g.rec.ud, 5), "hello");
    }
    // A service centre with nothing after it, so the first octet is missing.
    const std::string no_first_octet = "03912143";
    /* text that is no hex would put its characters into the service centre */
    const std::string not_hex = "03912x430402915400001020304050600005E8329BFD06";
    // The last unit differs from the "example" unit only by a lower-case "f3", which is not read
    // as hex, so it too is refused.
    std::vector<std::string> refused = {no_first_octet, "", not_hex,
                                        "039121f30402915400001020304050600005E8329BFD06"};
    // Low bits 01, 10 and 11 give types other than SMS-DELIVER.
    for (int fo : {0x01, 0x02, 0x03, 0x11, 0x41, 0xFF}) {
        layout::DeliverFields s = deliver_fields(fo, 0, 5, "E8329BFD06");
        s.sc = "4321";
        refused.push_back(unit_of(s));
    }
    for (const std::string &unit : refused) {
        SCOPED_TRACE(unit);
        SmsPduRecord rec;
        // Zeroing first also clears padding, so the memcmp below compares the whole record
        // reliably.
        memset(&rec, 0, sizeof rec);
        strcpy(rec.sca, "999");
        strcpy(rec.tpa, "888");
        rec.pid = 7;
        rec.dcs = 8;
        strcpy(rec.scts, "77");
        rec.ud[0] = 'q';
        rec.ud_len = 1;
        // The record is copied so that a refusal can be checked to leave every byte unchanged.
        SmsPduRecord before = rec;
        EXPECT_EQ(pdu_decode_deliver(unit.c_str(), &rec), PDU_REFUSED);
        EXPECT_EQ(memcmp(&rec, &before, sizeof rec), 0);
    }
}

/* Checks that hold for whatever the decoder was given. */
void expect_bounded(const layout::GuardedPduRecord &g, int r)
{
    // strnlen with the field size makes an unterminated field fail the check instead of reading
    // on.
    EXPECT_LT(strnlen(g.rec.sca, SMS_NUMBER_SIZE), (size_t)SMS_NUMBER_SIZE);
    EXPECT_LT(strnlen(g.rec.tpa, SMS_NUMBER_SIZE), (size_t)SMS_NUMBER_SIZE);
    // Any result lies between PDU_REFUSED and SMS_UD_MAX.
    EXPECT_GE(r, PDU_REFUSED);
    EXPECT_LE(r, SMS_UD_MAX);
    if (r >= 0) { /* a refused unit leaves ud as it was */
        EXPECT_EQ(g.rec.ud[r], 0);
        EXPECT_EQ(g.rec.ud[r + 1], 0);
    }
    EXPECT_TRUE(g.guard_intact());
}

/* Every prefix of a unit, in a buffer of exactly its size: the decoder takes what is there,
   never reads past the end, and what it does decode agrees with the whole unit. */
TEST(PduDeliver, UnitsCutShort)
{
    // 28 copies of the five-octet "hello" packing make 140 octets, which declare 160 septets.
    layout::DeliverFields long7 = deliver_fields(0x04, 0, 160, repeat("E8329BFD06", 28));
    long7.sc = "8613800100500";
    long7.oa = "8613900000000";
    const std::string units[] = {
        "039121F30402915400001020304050600005E8329BFD06",
        unit_of(long7),
        unit_of(deliver_fields(0x04, 8, 140, repeat("4E2D", 70))),
        unit_of(deliver_fields(0x44, 4, 10, "05000301020341424344")),
    };
    for (const std::string &unit : units) {
        layout::GuardedPduRecord whole;
        int full = pdu_decode_deliver(unit.c_str(), &whole.rec);
        // n runs from the empty text to the whole unit, including odd lengths that end in half an
        // octet.
        for (size_t n = 0; n <= unit.size(); n++) {
            SCOPED_TRACE(unit.substr(0, n));
            layout::ExactText exact(unit.substr(0, n));
            layout::GuardedPduRecord g;
            int r = pdu_decode_deliver(exact.text, &g.rec);
            expect_bounded(g, r);
            EXPECT_LE(r, full);
            if (r == PDU_REFUSED)
                continue; /* too short for its first octet */
            EXPECT_EQ(memcmp(g.rec.ud, whole.rec.ud, (size_t)r), 0);
            // The originator decoded from a prefix must be a prefix of the whole unit's
            // originator.
            EXPECT_EQ(strncmp(whole.rec.tpa, g.rec.tpa, strlen(g.rec.tpa)), 0);
            if (n == unit.size()) {
                EXPECT_EQ(r, full);
            }
        }
    }
}

TEST(PduDeliver, GarbageStaysInBounds)
{
    std::mt19937 rng(3);
    const char alphabet[] = "0123456789ABCDEFF04abz+\r\x7F\xFF ";
    const char hex_digits[] = "0123456789ABCDEFF0\r"; /* gets past the check for hex text */
    // Iterations with i % 4 of 0 or 1 draw from the mixed alphabet, and the rest draw only from
    // hex digits.
    for (int i = 0; i < 3000; i++) {
        std::string text =
            layout::random_text(rng, 600, i % 4 == 1, i % 4 < 2 ? alphabet : hex_digits);
        /* A plausible head now and then, so the decoder gets past the first octet. */
        if (text.size() >= 6 && i % 3 == 0)
            text.replace(0, 4, "0004");
        layout::ExactText exact(text);
        layout::GuardedPduRecord g;
        int r = pdu_decode_deliver(exact.text, &g.rec);
        expect_bounded(g, r);
    }
}

} // namespace
