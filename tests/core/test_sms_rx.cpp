/* The SMS receive store: every message the scanner decodes, whole and in order, with its kind,
   sender, time stamp and coding; the oldest dropped whole and counted when it is full; kept
   through the engine's reset and a close; untouched by a send. */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "at_engine.h"
#include "capture.h"
#include "dialogue.h"
#include "sms_rx.h"

using namespace std::string_literals;

namespace {

/* A message as the tests compare it. */
struct Got
{
    uint32_t lostBefore;
    int kind;
    int coding;
    std::string sender, stamp, data;
    bool operator==(const Got &o) const
    {
        return lostBefore == o.lostBefore && kind == o.kind && coding == o.coding &&
               sender == o.sender && stamp == o.stamp && data == o.data;
    }
};

std::ostream &operator<<(std::ostream &os, const Got &g)
{
    return os << "{lost " << g.lostBefore << ", kind " << g.kind << ", coding " << g.coding << ", "
              << g.sender << ", " << g.stamp << ", " << dlg::show(g.data) << "}";
}

/* Everything in the store, taken. */
std::vector<Got> takeAll()
{
    std::vector<Got> got;
    for (;;) {
        SmsRxMessage m;
        uint32_t lost = 0;
        if (!sms_rx_take(&m, &lost)) {
            EXPECT_EQ(lost, 0u) << "a count with no message behind it";
            return got;
        }
        got.push_back(
            {lost, m.kind, m.coding, m.sender, m.stamp, std::string((const char *)m.data, m.len)});
    }
}

/* "+CMT:" with an SMS-DELIVER unit from 13912345678, stamped 24/12/01 10:00:00 +8 h. */
std::string cmtPdu(int dcs, const std::string &udlAndUd)
{
    char dcsHex[3];
    snprintf(dcsHex, sizeof dcsHex, "%02X", dcs);
    const std::string unit =
        "0891683108200505F0040B813119325476F800"s + dcsHex + "42211001000023" + udlAndUd;
    return "\r\n+CMT: ," + std::to_string(unit.size() / 2 - 9) + "\r\n" + unit + "\r\n";
}

const char *const kPduStamp = "24120110000032";

/* A Text-mode "+CMT:" from +8613800138000; with a dcs, the header AT+CSDH=1 gives. */
std::string cmtText(const std::string &text, int dcs = -1)
{
    std::string head = "\r\n+CMT: \"+8613800138000\",,\"24/12/01,10:00:00+32\"";
    if (dcs >= 0)
        head += ",145,4,0," + std::to_string(dcs) + ",\"+8613800100500\",145,4";
    return head + "\r\n" + text + "\r\n";
}

SmsRxMessage numbered(int i)
{
    SmsRxMessage m{};
    m.kind = SMS_MODE_PDU;
    snprintf(m.sender, sizeof m.sender, "%d", i);
    m.len = 1;
    m.data[0] = (uint8_t)i;
    return m;
}

class SmsRx : public ::testing::Test
{
protected:
    void SetUp() override
    {
        core_reset_for_test();
        capture::install();
    }
};

/* Four PDU messages in one read and a refused unit among them, then two Text-mode ones: each
   stored whole, in order, by its own kind and coding, however the reads cut them. The records
   still hold the last one. */
TEST_F(SmsRx, ScannedMessagesAreStoredWholeAndInOrder)
{
    const std::string pdu = cmtPdu(SMS_DCS_UCS2, "044F60597D") + cmtPdu(SMS_DCS_7BIT, "03C87408") +
                            cmtPdu(0xF1, "03C87408") + "\r\n+CMT: ,5\r\n0001020304\r\n" +
                            cmtPdu(SMS_DCS_8BIT, "0201FF");
    const std::string text = cmtText("\x02\x11\x1B\x65\0"s) + cmtText("653652304E2D6587", 8);
    const std::vector<Got> want = {
        {0, SMS_MODE_PDU, SMS_DCS_UCS2, "13912345678", kPduStamp, "\x4F\x60\x59\x7D"},
        {0, SMS_MODE_PDU, SMS_DCS_7BIT, "13912345678", kPduStamp, "Hi!"},
        /* the data coding group's 7-bit class 1: septets, its TP-DCS kept */
        {0, SMS_MODE_PDU, 0xF1, "13912345678", kPduStamp, "Hi!"},
        {0, SMS_MODE_PDU, SMS_DCS_8BIT, "13912345678", kPduStamp, "\x01\xFF"},
        {0, SMS_MODE_TEXT, SMS_DCS_7BIT, "+8613800138000", "24/12/01,10:00:00+32",
         "\x02\x11\x1B\x65\0"s},
        {0, SMS_MODE_TEXT, SMS_DCS_UCS2, "+8613800138000", "24/12/01,10:00:00+32",
         "\x65\x36\x52\x30\x4E\x2D\x65\x87"},
    };
    std::mt19937 rng(3);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        core_reset_for_test();
        sms_mode = SMS_MODE_PDU;
        dlg::feed_cut(pdu,
                      round == 0 ? std::vector<size_t>{} : dlg::random_cuts(rng, pdu.size(), 8));
        sms_mode = SMS_MODE_TEXT;
        sms_cscs = SMS_TEXT_GSM;
        dlg::feed_cut(text,
                      round == 0 ? std::vector<size_t>{} : dlg::random_cuts(rng, text.size(), 8));
        ASSERT_EQ(takeAll(), want);
        EXPECT_EQ(evt_sms_received, 1);
        EXPECT_EQ(std::string((const char *)sms_text_rec.text, sms_text_rec.len), want.back().data);
        EXPECT_EQ(std::string((const char *)sms_pdu_rec.ud, sms_pdu_rec.ud_len), "\x01\xFF");
    }
}

/* A full store drops its oldest whole; the count comes with the first message taken after them,
   once, and the ring goes on across its end. */
TEST_F(SmsRx, FullStoreDropsTheOldestAndCountsThem)
{
    ASSERT_GE(SMS_RX_STORE_COUNT, 64);
    for (int i = 0; i < 3; ++i) {
        SmsRxMessage m = numbered(i);
        sms_rx_put(&m);
    }
    EXPECT_EQ(takeAll().size(), 3u);
    const int sent = SMS_RX_STORE_COUNT + 6;
    for (int i = 0; i < sent; ++i) {
        SmsRxMessage m = numbered(i);
        sms_rx_put(&m);
    }
    const std::vector<Got> got = takeAll();
    ASSERT_EQ(got.size(), (size_t)SMS_RX_STORE_COUNT);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].lostBefore, i == 0 ? 6u : 0u);
        EXPECT_EQ(got[i].sender, std::to_string(i + 6));
    }
    SmsRxMessage m = numbered(99);
    sms_rx_put(&m);
    EXPECT_EQ(takeAll(), (std::vector<Got>{{0, SMS_MODE_PDU, 0, "99", "", "c"}}));
}

/* Full fields of a record stay within the message's. */
TEST_F(SmsRx, RecordFieldsAreBounded)
{
    memset(&sms_pdu_rec, '7', sizeof sms_pdu_rec);
    sms_pdu_rec.dcs = SMS_DCS_8BIT;
    sms_pdu_rec.ud_len = 255;
    sms_rx_put_pdu(&sms_pdu_rec);
    SmsRxMessage m;
    uint32_t lost;
    ASSERT_TRUE(sms_rx_take(&m, &lost));
    EXPECT_EQ(std::string(m.sender), std::string(SMS_NUMBER_SIZE - 1, '7'));
    EXPECT_EQ(std::string(m.stamp), std::string(sizeof sms_pdu_rec.scts - 1, '7'));
    EXPECT_EQ(m.len, sizeof m.data);
}

/* The engine's reset (a failed or timed-out command) and a close leave what has arrived. */
TEST_F(SmsRx, SurvivesTheResetAndTheClose)
{
    sms_mode = SMS_MODE_PDU;
    dlg::feed(cmtPdu(SMS_DCS_7BIT, "03C87408"));
    at_reset_all();
    dlg::feed(cmtPdu(SMS_DCS_7BIT, "03C87408"));
    at_close_link();
    EXPECT_EQ(takeAll().size(), 2u);
}

/* While the module's set is not known, a Text-mode text is read in the set last asked for,
   else in GSM; a send, of either set, changes nothing of what was received, record or store. */
TEST_F(SmsRx, TextReadInTheSetAskedForNotTheSendsCoding)
{
    const std::string ucs2 = "\r\n+CMT: \"002B0031\",,\"24/12/01,10:00:00+32\"\r\n4F60\r\n";
    const std::string plain = cmtText("hi");
    struct Case
    {
        const char *name;
        int asked;
        std::string cmt;
        int coding;
        std::string data;
    } cases[] = {
        {"nothing asked: GSM", 0, plain, SMS_DCS_7BIT, "hi"},
        {"GSM asked", SMS_TEXT_GSM, plain, SMS_DCS_7BIT, "hi"},
        {"UCS2 asked", SMS_TEXT_UCS2, ucs2, SMS_DCS_UCS2, "\x4F\x60"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        core_reset_for_test();
        capture::install();
        sms_mode = SMS_MODE_TEXT;
        sms_cscs_asked = (uint8_t)c.asked;
        dlg::feed(c.cmt);
        const SmsTextRecord before = sms_text_rec;
        sms_text_coding = c.asked == SMS_TEXT_UCS2 ? SMS_TEXT_GSM : SMS_TEXT_UCS2;
        sms_send_start("10086", "\x4F\x60", 2, SMS_DCS_UCS2);
        EXPECT_EQ(task_sms_send, 1);
        EXPECT_EQ(memcmp(&before, &sms_text_rec, sizeof before), 0);
        const std::vector<Got> got = takeAll();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].coding, c.coding);
        EXPECT_EQ(got[0].data, c.data);
    }
}

} // namespace
