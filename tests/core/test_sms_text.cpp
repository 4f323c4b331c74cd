/* Text-mode SMS: the AT+CMGS line and body, and reading "+CMT:" indications, whole, cut short
   or malformed. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>

#include "pressed.h"
#include "sms_rx.h"
#include "sms_text.h"
#include "test_codec_layout.h"

using namespace std::string_literals;

namespace {

// Places 32 guard bytes directly behind a record. Every byte of both starts as 0xA5, so a decode
// that writes past the record's end changes a guard byte and guard_intact reports it.
struct GuardedTextRecord
{
    SmsTextRecord rec;
    uint8_t guard[32];
    explicit GuardedTextRecord(int coding)
    {
        // The fill reaches every field the decode leaves alone. tpa is then emptied, so a decode
        // that fails before the number still compares as "". coding is set because the decode
        // reads it and the tests check that it comes back unchanged.
        memset(this, 0xA5, sizeof *this);
        rec.tpa[0] = '\0';
        rec.coding = (uint8_t)coding;
    }
    // True only while each of the 32 guard bytes still holds the fill value.
    bool guard_intact() const
    {
        for (uint8_t g : guard)
            if (g != 0xA5)
                return false;
        return true;
    }
};

// Builds the record a send starts from, zeroed first. The number and the text are each copied up
// to their field's size. len is taken from the case, not from the text, so a case can announce
// more bytes than the text or the field holds, as in the GSM case of 163 bytes sent with a len of
// 250.
SmsTextRecord send_record(int coding, const char *tpa, const std::string &text, int len)
{
    SmsTextRecord rec;
    memset(&rec, 0, sizeof rec);
    memcpy(rec.tpa, tpa, std::min(strlen(tpa), sizeof rec.tpa));
    rec.coding = (uint8_t)coding;
    memcpy(rec.text, text.data(), std::min(text.size(), sizeof rec.text));
    rec.len = (uint8_t)len;
    return rec;
}

// Returns n copies of s joined together; n of zero or less gives an empty string.
std::string repeat(const std::string &s, int n)
{
    std::string r;
    while (n-- > 0)
        r += s;
    return r;
}

// For each case the built line must come back whole, with its length as the result, and the body
// must match what follows it. In UCS2 the number "123" becomes "003100320033", four hex digits per
// character. The text bytes 4E 2D 00 41 become "4E2D0041", and every body ends with Ctrl-Z (0x1A).
TEST(SmsTextSend, LineAndBody)
{
    // ucs2_4 holds a zero byte, so it is built with an explicit size; ucs2_160 is 80 pairs, 160
    // bytes.
    const std::string ucs2_4 = std::string("\x4E\x2D\x00\x41", 4);
    const std::string ucs2_160 = repeat(std::string("\x4E\x2D", 2), 80);
    struct
    {
        const char *name;
        int coding;
        const char *tpa;
        std::string text;
        int len;
        std::string line, body;
    } cases[] = {
        {"gsm", SMS_TEXT_GSM, "123", "hi", 2, "AT+CMGS=\"123\"\r", "hi\x1A"},
        {"gsm by its len", SMS_TEXT_GSM, "+8613800138000", "hello", 1,
         "AT+CMGS=\"+8613800138000\"\r", "h\x1A"},
        {"gsm code 0 is \"@\", a character like any other", SMS_TEXT_GSM, "1", "\0a\0"s, 3,
         "AT+CMGS=\"1\"\r", "\0a\0\x1A"s},
        {"before the first send: plain", 0, "123", "hi", 2, "AT+CMGS=\"123\"\r", "hi\x1A"},
        {"gsm len above the field is cut to 160", SMS_TEXT_GSM, "1", std::string(163, 'x'), 250,
         "AT+CMGS=\"1\"\r", std::string(160, 'x') + "\x1A"},
        {"ucs2", SMS_TEXT_UCS2, "123", ucs2_4, 4, "AT+CMGS=\"003100320033\"\r", "4E2D0041\x1A"},
        {"ucs2 plus sign", SMS_TEXT_UCS2, "+1", ucs2_4, 4, "AT+CMGS=\"002B0031\"\r",
         "4E2D0041\x1A"},
        {"ucs2 odd len drops the last byte", SMS_TEXT_UCS2, "1", ucs2_4, 3, "AT+CMGS=\"0031\"\r",
         "4E2D\x1A"},
        {"ucs2 70 characters", SMS_TEXT_UCS2, "1", ucs2_160, 140, "AT+CMGS=\"0031\"\r",
         repeat("4E2D", 70) + "\x1A"},
        {"ucs2 len 160", SMS_TEXT_UCS2, "1", ucs2_160, 160, "AT+CMGS=\"0031\"\r",
         repeat("4E2D", 80) + "\x1A"},
        {"ucs2 len above the field is cut", SMS_TEXT_UCS2, "1", ucs2_160, 250, "AT+CMGS=\"0031\"\r",
         repeat("4E2D", 80) + "\x1A"},
        {"ucs2 with plus", SMS_TEXT_UCS2, "+8613800138000", ucs2_4, 4,
         "AT+CMGS=\"002B0038003600310033003800300030003100330038003000300030\"\r", "4E2D0041\x1A"},
        /* "+" and 20 digits, the longest number a record holds, fill the line */
        {"ucs2 longest number", SMS_TEXT_UCS2, "+12345678901234567890", ucs2_4, 4,
         "AT+CMGS=\"002B" + repeat("0031003200330034003500360037003800390030", 2) + "\"\r",
         "4E2D0041\x1A"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        SmsTextRecord rec = send_record(c.coding, c.tpa, c.text, c.len);
        // Each buffer is 8 bytes longer than its size and filled with 0x5A, so a write one past
        // the size shows in the sentinel checks below.
        char line[AT_LINE_CMGS_SIZE + 8], body[SMS_BODY_SIZE + 8];
        memset(line, 0x5A, sizeof line);
        memset(body, 0x5A, sizeof body);
        // The result counts the line's bytes only, its CR included.
        EXPECT_EQ(sms_text_build_cmgs(&rec, line, body), (int)c.line.size());
        EXPECT_EQ(std::string(line), c.line);
        EXPECT_EQ(body_through_ctrl_z(body), c.body);
        EXPECT_EQ(line[AT_LINE_CMGS_SIZE], 0x5A);
        EXPECT_EQ(body[SMS_BODY_SIZE], 0x5A);
    }
}

// The record is filled with '7' throughout, so its number has no terminating zero. The line must
// still carry exactly SMS_NUMBER_SIZE - 1 digits.
TEST(SmsTextSend, NumberWithoutZeroByteIsCutToTheField)
{
    SmsTextRecord rec;
    memset(&rec, '7', sizeof rec);
    rec.coding = SMS_TEXT_GSM;
    // Both buffers are exactly their sizes here, with no margin.
    char line[AT_LINE_CMGS_SIZE], body[SMS_BODY_SIZE];
    sms_text_build_cmgs(&rec, line, body);
    EXPECT_EQ(std::string(line), "AT+CMGS=\"" + std::string(SMS_NUMBER_SIZE - 1, '7') + "\"\r");
}

// The result is the length of the hex written. An empty number gives an empty, terminated output.
// A 24-digit number keeps 21 characters, 84 hex digits.
TEST(SmsTextSend, Ucs2HexNumber)
{
    struct
    {
        const char *number, *hex;
    } cases[] = {
        {"+86", "002B00380036"},
        {"", ""},
        {"123456789012345678901234", "003100320033003400350036003700380039003000310032003300340035"
                                     "003600370038003900300031"}, /* cut to the field, 21 */
    };
    for (auto &c : cases) {
        // The margin and the 0x5A fill let the check below catch a write at UCS2_NUMBER_SIZE.
        char out[UCS2_NUMBER_SIZE + 8];
        memset(out, 0x5A, sizeof out);
        EXPECT_EQ(ucs2_hex_number(c.number, out), (int)strlen(c.hex)) << c.number;
        EXPECT_STREQ(out, c.hex);
        EXPECT_EQ(out[UCS2_NUMBER_SIZE], 0x5A);
    }
}

/* ---- the indication ---- */

const char *const stamp = "\"24/01/31,12:30:00+32\"";

// Builds the short "+CMT:" header. The name goes in as given, so callers add its quotes or commas
// themselves; then come the fixed stamp, CR LF, the text and a closing CR LF.
std::string cmt(const std::string &number, const std::string &name, const std::string &text)
{
    return "+CMT: \"" + number + "\"," + name + "," + stamp + "\r\n" + text + "\r\n";
}

// The decode returns the text's length; failing inputs give 0. "no commas" shows the number can
// already be filled when the text is not. In UCS2 only whole groups of four hex digits count, so
// "4E2D004" yields 2 bytes. A number is kept to 21 characters, "+" and 20 digits or 21 nines.
TEST(SmsTextReceive, Indications)
{
    const std::string long_text(200, 'y');
    struct
    {
        const char *name;
        int coding;
        std::string indication;
        const char *tpa;
        std::string text;
        int result;
    } cases[] = {
        {"plain", SMS_TEXT_GSM, cmt("+123", "", "hi"), "+123", "hi", 2},
        {"quoted empty name", SMS_TEXT_GSM, cmt("+123", "\"\"", "hi"), "+123", "hi", 2},
        {"comma in the name", SMS_TEXT_GSM, cmt("+123", "\"Li, Wei\"", "hi"), "+123", "hi", 2},
        {"two commas in the name", SMS_TEXT_GSM, cmt("+123", "\"a,b,c\"", "hi"), "+123", "hi", 2},
        {"before the first send: hex kept as characters", 0,
         cmt("002B003100320033", "", "4E2D0041"), "002B003100320033", "4E2D0041", 8},
        {"ucs2", SMS_TEXT_UCS2, cmt("002B003100320033", "", "4E2D0041"), "+123",
         std::string("\x4E\x2D\x00\x41", 4), 4},
        {"ucs2 odd digit count", SMS_TEXT_UCS2, cmt("0031", "", "4E2D004"), "1",
         std::string("\x4E\x2D", 2), 2},
        {"number cut to the field", SMS_TEXT_GSM, cmt("+1234567890123456789012", "", "hi"),
         "+12345678901234567890", "hi", 2},
        {"ucs2 number cut to the field", SMS_TEXT_UCS2, cmt(repeat("0039", 24), "", "0041"),
         "999999999999999999999", std::string("\x00\x41", 2), 2},
        /* "+" and 15 digits, as a TP-OA of international numbers may carry */
        {"sender of sixteen characters kept whole", SMS_TEXT_GSM, cmt("+491701234567890", "", "hi"),
         "+491701234567890", "hi", 2},
        {"text cut to the field", SMS_TEXT_GSM, cmt("1", "", long_text), "1", std::string(160, 'y'),
         160},
        {"ucs2 text cut to the field", SMS_TEXT_UCS2, cmt("0031", "", repeat("4E2D", 100)), "1",
         repeat("\x4E\x2D", 80), 160},
        {"text runs to the end without its CR", SMS_TEXT_GSM,
         "+CMT: \"1\",," + std::string(stamp) + "\r\nhi", "1", "hi", 2},
        {"no quotation marks", SMS_TEXT_GSM, "+CMT: 123,,x\r\nhi\r\n", "", "", 0},
        {"number never closed", SMS_TEXT_GSM, "+CMT: \"123", "", "", 0},
        {"no commas", SMS_TEXT_GSM, "+CMT: \"123\"\r\nhi\r\n", "123", "", 0},
        {"no CR LF after the stamp", SMS_TEXT_GSM, "+CMT: \"123\",," + std::string(stamp), "123",
         "", 0},
        {"empty", SMS_TEXT_GSM, "", "", "", 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        GuardedTextRecord g(c.coding);
        // The decode sees only exact.bytes and exact.len, never the std::string.
        layout::ExactBytes exact(c.indication);
        int r = sms_text_decode(exact.bytes, exact.len, &g.rec);
        EXPECT_EQ(r, c.result);
        EXPECT_STREQ(g.rec.tpa, c.tpa);
        EXPECT_EQ(std::string((const char *)g.rec.text, (size_t)r), c.text);
        // The text must be terminated right after its r bytes, even when r is 0.
        EXPECT_EQ(g.rec.text[r], 0);
        EXPECT_EQ(g.rec.coding, c.coding); /* read only */
        EXPECT_TRUE(g.guard_intact());
    }
}

/* The header of AT+CSDH=1: the originator, the name, the time stamp, then <tooa>, <fo>, <pid>,
   <dcs>, <sca>, <tosca> and <length>. */
std::string long_header(const std::string &name, int dcs, const std::string &length)
{
    // The length goes in as a string, so cases can hand over blanks, letters, an empty field or
    // "161". No line end is added, so each test appends its own text or none.
    return "+CMT: \"+123\"," + name + "," + stamp + ",145,4,0," + std::to_string(dcs) +
           ",\"+8613800100500\",145," + length;
}

// sms_text_length gives the header's length field only for the long header in a plain coding. It
// gives -1 for a short or PDU-mode header, a value above 160 or not a number, an eleventh field,
// the UCS2 set, or a dcs that marks 8-bit or UCS2 data (4, 8, 0xF4). 0xC8 and 0xF1 still count as
// plain.
TEST(SmsTextReceive, TheHeadersLength)
{
    struct
    {
        const char *name;
        int coding;
        std::string header;
        int length;
    } cases[] = {
        {"long header", SMS_TEXT_GSM, long_header("", 0, "17"), 17},
        {"before the first send: plain", 0, long_header("", 0, "17"), 17},
        {"comma and quote pairs in the name", SMS_TEXT_GSM, long_header("\"a,b,\"", 0, "3"), 3},
        {"blanks around it", SMS_TEXT_GSM, long_header("", 0, " 5 "), 5},
        {"160", SMS_TEXT_GSM, long_header("", 0, "160"), 160},
        {"message waiting group, default alphabet", SMS_TEXT_GSM, long_header("", 0xC8, "4"), 4},
        {"data coding group, 7-bit", SMS_TEXT_GSM, long_header("", 0xF1, "4"), 4},
        {"without the keyword", SMS_TEXT_GSM, long_header("", 0, "2").substr(5), 2},
        /* the text runs to its line end */
        {"short header", SMS_TEXT_GSM, "+CMT: \"+123\",," + std::string(stamp), -1},
        {"PDU-mode header", SMS_TEXT_GSM, "+CMT: ,24", -1},
        {"above 160", SMS_TEXT_GSM, long_header("", 0, "161"), -1},
        {"no number", SMS_TEXT_GSM, long_header("", 0, "1x"), -1},
        {"empty", SMS_TEXT_GSM, long_header("", 0, ""), -1},
        {"eleven fields", SMS_TEXT_GSM, long_header("", 0, "3") + ",4", -1},
        {"ucs2 set: hex text", SMS_TEXT_UCS2, long_header("", 0, "4"), -1},
        {"8-bit data: hex text", SMS_TEXT_GSM, long_header("", 4, "4"), -1},
        {"ucs2 data: hex text", SMS_TEXT_GSM, long_header("", 8, "4"), -1},
        {"data coding group, 8-bit", SMS_TEXT_GSM, long_header("", 0xF4, "4"), -1},
        {"no dcs", SMS_TEXT_GSM, "+CMT: \"+123\",," + std::string(stamp) + ",145,4,0,,\"1\",145,4",
         -1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        layout::ExactBytes exact(c.header);
        EXPECT_EQ(sms_text_length(exact.bytes, exact.len, c.coding), c.length);
    }
}

/* With the header's length the text is those bytes, line ends included; a zero byte is GSM code
   0 ("@") in a plain coding, and hex text is still cut at its line end. Hex text reads by the
   header's coding: UCS2 as its pairs, 8-bit data as its bytes, in either set. */
TEST(SmsTextReceive, TextsCutByTheHeadersLength)
{
    struct
    {
        const char *name;
        int coding;
        std::string indication;
        std::string text;
    } cases[] = {
        {"line ends", SMS_TEXT_GSM, long_header("", 0, "17") + "\r\nStatus:\r\nERROR 42\r\n",
         "Status:\r\nERROR 42"},
        {"only line ends", SMS_TEXT_GSM, long_header("", 0, "4") + "\r\n\r\n\r\n\r\n", "\r\n\r\n"},
        {"empty", SMS_TEXT_GSM, long_header("", 0, "0") + "\r\n\r\nOK\r\n", ""},
        {"zero bytes", SMS_TEXT_GSM, long_header("", 0, "5") + "\r\n\0a\0\0b\r\n"s, "\0a\0\0b"s},
        {"shorter than its length", SMS_TEXT_GSM, long_header("", 0, "9") + "\r\nabc", "abc"},
        {"cut to the field", SMS_TEXT_GSM,
         long_header("", 0, "160") + "\r\n" + std::string(200, 'z'), std::string(160, 'z')},
        {"zero bytes without a length", SMS_TEXT_GSM,
         "+CMT: \"+123\",," + std::string(stamp) + "\r\na\0b\r\nc\r\n"s, "a\0b"s},
        {"8-bit data to its line end", SMS_TEXT_GSM, long_header("", 4, "3") + "\r\n414200\r\n",
         "AB\0"s},
        {"8-bit data in the ucs2 set", SMS_TEXT_UCS2, long_header("", 0xF4, "1") + "\r\n41\r\n",
         "A"},
        {"ucs2 data in the gsm set", SMS_TEXT_GSM,
         long_header("", 8, "8") + "\r\n653652304E2D6587\r\n", "\x65\x36\x52\x30\x4E\x2D\x65\x87"},
        {"ucs2 data with a class in the gsm set", SMS_TEXT_GSM,
         long_header("", 24, "2") + "\r\n0041\r\n", std::string("\x00\x41", 2)},
        {"ucs2 set to its line end", SMS_TEXT_UCS2, long_header("", 0, "1") + "\r\n0041\r\n",
         std::string("\x00\x41", 2)},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        layout::ExactBytes exact(c.indication);
        // The record is built after the buffer, with the coding the case gives, so the set read
        // comes from the record.
        GuardedTextRecord g(c.coding);
        int r = sms_text_decode(exact.bytes, exact.len, &g.rec);
        EXPECT_EQ(std::string((const char *)g.rec.text, (size_t)r), c.text);
        EXPECT_EQ(g.rec.text[r], 0);
        EXPECT_TRUE(g.guard_intact());
    }
}

/* How a text reads, by the set and the header's coding, and the header's time stamp. */
TEST(SmsTextReceive, CodingAndTimeStamp)
{
    // One hex text is shared by all long-header cases, whose lengths of 2 or 4 both fit it.
    const std::string text = "\r\n0041\r\n";
    const std::string at = "24/01/31,12:30:00+32"; /* the time stamp of cmt and long_header */
    struct
    {
        const char *name;
        int set;
        std::string indication;
        int coding;
        std::string stamp;
    } cases[] = {
        {"gsm characters", SMS_TEXT_GSM, cmt("+1", "", "hi"), SMS_DCS_7BIT, at},
        {"ucs2 characters", SMS_TEXT_UCS2, cmt("0031", "", "0041"), SMS_DCS_UCS2, at},
        {"before any set is known: plain", 0, cmt("+1", "", "hi"), SMS_DCS_7BIT, at},
        {"gsm, 7-bit header", SMS_TEXT_GSM, long_header("", 0, "4") + text, SMS_DCS_7BIT, at},
        {"gsm, ucs2 header", SMS_TEXT_GSM, long_header("", 8, "2") + text, SMS_DCS_UCS2, at},
        {"gsm, ucs2 header with a class", SMS_TEXT_GSM, long_header("", 24, "2") + text,
         SMS_DCS_UCS2, at},
        {"gsm, message waiting ucs2", SMS_TEXT_GSM, long_header("", 0xE0, "2") + text, SMS_DCS_UCS2,
         at},
        {"gsm, 8-bit header", SMS_TEXT_GSM, long_header("", 4, "2") + text, SMS_DCS_8BIT, at},
        {"gsm, data coding group 8-bit", SMS_TEXT_GSM, long_header("", 0xF5, "2") + text,
         SMS_DCS_8BIT, at},
        {"ucs2, 8-bit header", SMS_TEXT_UCS2, long_header("", 4, "2") + text, SMS_DCS_8BIT, at},
        {"ucs2, 7-bit header", SMS_TEXT_UCS2, long_header("", 0, "2") + text, SMS_DCS_UCS2, at},
        {"gsm, reserved alphabet", SMS_TEXT_GSM, long_header("", 0x0C, "2") + text, SMS_DCS_7BIT,
         at},
        {"gsm, no dcs", SMS_TEXT_GSM,
         "+CMT: \"+123\",," + std::string(stamp) + ",145,4,0,,\"1\",145,4" + text, SMS_DCS_7BIT,
         at},
        {"stamp never closed", SMS_TEXT_GSM, "+CMT: \"1\",,\"24/01/31\r\nhi\r\n", SMS_DCS_7BIT, ""},
        {"no stamp", SMS_TEXT_GSM, "+CMT: \"1\"\r\nhi\r\n", SMS_DCS_7BIT, ""},
        {"empty", SMS_TEXT_GSM, "", SMS_DCS_7BIT, ""},
    };
    // The coding follows from the set and the header's dcs. In the GSM set, dcs 8, 24 or 0xE0
    // gives UCS2, 4 or 0xF5 gives 8-bit, and 0x0C or no dcs gives 7-bit; in the UCS2 set, dcs 0
    // gives UCS2.
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        layout::ExactBytes exact(c.indication);
        EXPECT_EQ(sms_text_data_coding(exact.bytes, exact.len, c.set), c.coding);
        // A room of 8 holds 7 characters and a zero. The result is the count copied, at most 7,
        // and out[8] must keep its 0x5A fill.
        char out[8 + 8];
        memset(out, 0x5A, sizeof out);
        EXPECT_EQ(sms_text_stamp(exact.bytes, exact.len, out, 8),
                  (int)std::min<size_t>(7, c.stamp.size()));
        EXPECT_EQ(std::string(out), c.stamp.substr(0, 7)) << "cut to its room";
        EXPECT_EQ(out[8], 0x5A);
        char whole[64];
        // With room to spare the whole stamp comes back, or "" when the stamp is missing or never
        // closed.
        sms_text_stamp(exact.bytes, exact.len, whole, sizeof whole);
        EXPECT_EQ(std::string(whole), c.stamp);
    }
}

/* A name may hold commas and quotes of its own, in the short header and in the one with the
   AT+CSDH=1 fields: the sender, the text and the time stamp stay what they are. The fields are
   counted outside quotes; where the quotes do not pair, the time stamp is the last quoted one
   of its form, and with none of that form there is no time stamp. */
TEST(SmsTextReceive, NamesWithCommasAndQuotes)
{
    // Every case runs twice, with the short header and with the AT+CSDH=1 fields behind it.
    // Sender, text and coding must match in both runs; only the stamp differs by case.
    const std::string at = "24/12/16,10:00:00+32";
    const std::string quoted_at = "\"" + at + "\"";
    struct
    {
        const char *name;
        std::string fields; /* the name, the time stamp and what lies between them */
        std::string stamp;
    } cases[] = {
        {"no name", "," + quoted_at, at},
        {"empty name", "\"\"," + quoted_at, at},
        {"a comma", "\"Li, Wei\"," + quoted_at, at},
        {"commas only", "\",,,\"," + quoted_at, at},
        {"quotes that pair, a comma between them", "\"say \"hi\", ok\"," + quoted_at, at},
        {"a quote that does not pair", "\"O\"Brien, Pat\"," + quoted_at, at},
        {"a stamp of its form in a name that does not pair",
         "\"O\"Brien \"24/01/01,00:00:00+00\"\"," + quoted_at, at},
        {"a zone behind", "\"O\"B\",\"99/12/31,23:59:59-20\"", "99/12/31,23:59:59-20"},
        {"quotes that pair: the field as it is", "\"Li, Wei\",\"2024-12-16 10:00\"",
         "2024-12-16 10:00"},
        {"quotes that do not pair, no stamp of its form", "\"O\"B\",\"24/12/16\"", ""},
        {"quotes that pair around a comma", "\"a,\"b,c\",d\"," + quoted_at, at},
        {"a stamp of its own in quotes that pair", "\"Tom \"24/12/17,11:11:11+32\"\"," + quoted_at,
         at},
    };
    const std::string long_fields = ",145,4,0,0,\"+8613800500\",145,5";
    for (auto &c : cases) {
        for (const std::string &rest : {std::string(), long_fields}) {
            SCOPED_TRACE(std::string(c.name) + (rest.empty() ? ", short header" : ", long header"));
            const std::string indication =
                "+CMT: \"+8613912345678\"," + c.fields + rest + "\r\nhello\r\n";
            layout::ExactBytes exact(indication);
            GuardedTextRecord g(SMS_TEXT_GSM);
            // coding starts at -1, so a read that never set it fails the 7-bit check.
            int coding = -1;
            // The stamp room is the store's stamp size, the room the store gives a stamp.
            char out[SMS_RX_STAMP_SIZE];
            int r = sms_text_read(exact.bytes, exact.len, &g.rec, &coding, out, sizeof out);
            EXPECT_STREQ(g.rec.tpa, "+8613912345678");
            EXPECT_EQ(std::string((const char *)g.rec.text, (size_t)r), "hello");
            EXPECT_EQ(coding, SMS_DCS_7BIT);
            EXPECT_EQ(std::string(out), c.stamp);
            EXPECT_TRUE(g.guard_intact());
        }
    }
}

// Checks that the number has its zero inside the field, the result lies in 0..SMS_UD_MAX, the text
// is terminated at that result and no guard byte changed.
void expect_bounded(const GuardedTextRecord &g, int r)
{
    EXPECT_LT(strnlen(g.rec.tpa, SMS_NUMBER_SIZE), (size_t)SMS_NUMBER_SIZE);
    EXPECT_GE(r, 0);
    EXPECT_LE(r, SMS_UD_MAX);
    EXPECT_EQ(g.rec.text[r], 0);
    EXPECT_TRUE(g.guard_intact());
}

/* Every prefix in a buffer of exactly its size: nothing is read past its end. */
TEST(SmsTextReceive, IndicationsCutShort)
{
    const std::string plain = cmt("+8613800138000", "\"a,b\"", "hello there");
    // 40 groups of "4E2D0041" are 320 hex digits, which read as 160 bytes, the UD maximum; the
    // name field holds a comma inside quotes.
    const std::string ucs2 = cmt("002B0038003600310033", "", repeat("4E2D0041", 40));
    for (int coding : {SMS_TEXT_GSM, SMS_TEXT_UCS2}) {
        const std::string &whole = coding == SMS_TEXT_GSM ? plain : ucs2;
        // n runs through the whole length too, so the empty prefix and the full indication are
        // both tried.
        for (size_t n = 0; n <= whole.size(); n++) {
            SCOPED_TRACE(n);
            layout::ExactBytes exact(whole.substr(0, n));
            GuardedTextRecord g(coding);
            int r = sms_text_decode(exact.bytes, exact.len, &g.rec);
            expect_bounded(g, r);
        }
    }
}

// Runs 3000 seeded random texts of up to 700 bytes, drawn from the header's own characters. On
// every fifth text that is not empty, one byte becomes zero. Two in three are read in UCS2, the
// rest in GSM, and each must stay within its bounds.
TEST(SmsTextReceive, GarbageStaysInBounds)
{
    std::mt19937 rng(5);
    const char alphabet[] = "\",\r\n+CMT: 0123456789ABCDEF";
    for (int i = 0; i < 3000; i++) {
        std::string text = layout::random_text(rng, 700, i % 2, alphabet);
        if (i % 5 == 0 && !text.empty())
            text[rng() % text.size()] = '\0';
        layout::ExactBytes exact(text);
        GuardedTextRecord g(i % 3 ? SMS_TEXT_UCS2 : SMS_TEXT_GSM);
        int r = sms_text_decode(exact.bytes, exact.len, &g.rec);
        expect_bounded(g, r);
    }
}

} // namespace
