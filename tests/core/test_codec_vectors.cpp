/* Real SMS-DELIVER units from public codec test suites, decoded and compared with the fields
   those suites assert, read the way this decoder reads them: numbers as semi-octet digits,
   alphanumeric senders as their names, 7-bit data as septet values (no character mapping), UCS2
   as big-endian byte pairs, and a user-data header kept in front of the data. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "sms_pdu.h"
#include "test_codec_layout.h"

namespace {

/* ---- the file ---- */

struct JsonValue
{
    bool is_null = false, is_number = false;
    std::string text;
    long number = 0;
};
typedef std::map<std::string, JsonValue> JsonObject;

void utf8_append(std::string &s, unsigned cp)
{
    if (cp < 0x80) {
        s += (char)cp;
    } else if (cp < 0x800) {
        s += (char)(0xC0 | (cp >> 6));
        s += (char)(0x80 | (cp & 0x3F));
    } else {
        s += (char)(0xE0 | (cp >> 12));
        s += (char)(0x80 | ((cp >> 6) & 0x3F));
        s += (char)(0x80 | (cp & 0x3F));
    }
}

/* A flat object of strings, whole numbers and nulls: all the file holds. */
JsonObject parse_object(const std::string &j)
{
    JsonObject o;
    size_t p = 0;
    auto skip = [&] {
        while (p < j.size() && (j[p] == ' ' || j[p] == ',' || j[p] == '{' || j[p] == '}'))
            p++;
    };
    auto string = [&] {
        std::string s;
        p++; /* opening quote */
        while (p < j.size() && j[p] != '"') {
            char c = j[p++];
            if (c != '\\') {
                s += c;
                continue;
            }
            char e = j[p++];
            switch (e) {
            case 'n':
                s += '\n';
                break;
            case 'r':
                s += '\r';
                break;
            case 't':
                s += '\t';
                break;
            case 'f':
                s += '\f';
                break;
            case 'b':
                s += '\b';
                break;
            case 'u':
                utf8_append(s, (unsigned)std::stoul(j.substr(p, 4), nullptr, 16));
                p += 4;
                break;
            default:
                s += e;
                break;
            }
        }
        p++;
        return s;
    };
    for (skip(); p < j.size() && j[p] == '"'; skip()) {
        std::string key = string();
        p++; /* colon */
        while (j[p] == ' ')
            p++;
        JsonValue v;
        if (j[p] == '"') {
            v.text = string();
        } else if (j.compare(p, 4, "null") == 0) {
            v.is_null = true;
            p += 4;
        } else {
            size_t used;
            v.number = std::stol(j.substr(p), &used);
            v.is_number = true;
            p += used;
        }
        o[key] = v;
    }
    return o;
}

struct Vector
{
    std::string id, form, pdu;
    JsonObject fields;
    bool has(const char *k) const { return fields.count(k) && !fields.at(k).is_null; }
    const JsonValue &at(const char *k) const { return fields.at(k); }
};

std::vector<Vector> load_vectors()
{
    std::vector<Vector> v;
    std::ifstream in(QUELMORA_DATA_DIR "/sms-pdu-vectors.tsv");
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (header) {
            header = false;
            continue;
        }
        std::vector<std::string> col;
        size_t start = 0, tab;
        while ((tab = line.find('\t', start)) != std::string::npos) {
            col.push_back(line.substr(start, tab - start));
            start = tab + 1;
        }
        col.push_back(line.substr(start));
        if (col.size() != 6)
            continue;
        v.push_back({col[0], col[3], col[4], parse_object(col[5])});
    }
    return v;
}

/* ---- characters ---- */

std::vector<unsigned> code_points(const std::string &s)
{
    std::vector<unsigned> cps;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char)s[i];
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        unsigned cp = n == 1 ? c : c & (0x3F >> (n - 1));
        for (int k = 1; k < n; k++)
            cp = (cp << 6) | ((unsigned char)s[i + k] & 0x3F);
        cps.push_back(cp);
        i += (size_t)n;
    }
    return cps;
}

/* GSM 03.38 default alphabet, septet by septet; 0x1B is the escape to the extension table. */
const char *const gsm_basic[128] = {
    "@", "£", "$",  "¥", "è", "é", "ù", "ì", "ò", "Ç", "\n", "Ø", "ø", "\r", "Å", "å",
    "Δ", "_", "Φ",  "Γ", "Λ", "Ω", "Π", "Ψ", "Σ", "Θ", "Ξ",  "",  "Æ", "æ",  "ß", "É",
    " ", "!", "\"", "#", "¤", "%", "&", "'", "(", ")", "*",  "+", ",", "-",  ".", "/",
    "0", "1", "2",  "3", "4", "5", "6", "7", "8", "9", ":",  ";", "<", "=",  ">", "?",
    "¡", "A", "B",  "C", "D", "E", "F", "G", "H", "I", "J",  "K", "L", "M",  "N", "O",
    "P", "Q", "R",  "S", "T", "U", "V", "W", "X", "Y", "Z",  "Ä", "Ö", "Ñ",  "Ü", "§",
    "¿", "a", "b",  "c", "d", "e", "f", "g", "h", "i", "j",  "k", "l", "m",  "n", "o",
    "p", "q", "r",  "s", "t", "u", "v", "w", "x", "y", "z",  "ä", "ö", "ñ",  "ü", "à",
};
const struct
{
    const char *ch;
    uint8_t septet;
} gsm_extension[] = {{"\f", 0x0A}, {"^", 0x14}, {"{", 0x28}, {"}", 0x29}, {"\\", 0x2F},
                     {"[", 0x3C},  {"~", 0x3D}, {"]", 0x3E}, {"|", 0x40}, {"€", 0x65}};

/* The septets that stand for a text; false when a character is not in the alphabet. */
bool gsm_septets(const std::string &text, std::vector<uint8_t> &out)
{
    std::map<unsigned, std::vector<uint8_t>> table;
    for (int i = 0; i < 128; i++)
        if (*gsm_basic[i])
            table[code_points(gsm_basic[i])[0]] = {(uint8_t)i};
    for (auto &e : gsm_extension)
        table[code_points(e.ch)[0]] = {0x1B, e.septet};
    for (unsigned cp : code_points(text)) {
        auto it = table.find(cp);
        if (it == table.end())
            return false;
        out.insert(out.end(), it->second.begin(), it->second.end());
    }
    return true;
}

std::vector<uint8_t> utf16be(const std::string &text)
{
    std::vector<uint8_t> out;
    for (unsigned cp : code_points(text)) {
        out.push_back((uint8_t)(cp >> 8));
        out.push_back((uint8_t)(cp & 0xFF));
    }
    return out;
}

std::string without_plus(const std::string &n)
{
    return (!n.empty() && n[0] == '+') ? n.substr(1) : n;
}

/* ---- the SMS-DELIVER layout, read here on its own ---- */

struct Deliver
{
    std::string sc_digits;
    int fo = -1, oa_len = 0, oa_toa = 0, pid = 0, dcs = 0, udl = 0;
    std::string oa_semi; /* every semi-octet of the address, "F" fill included */
    std::vector<uint8_t> ud;
};

Deliver read_deliver(const std::string &hex)
{
    Deliver d;
    std::vector<uint8_t> o = layout::octets(hex);
    size_t p = 0;
    auto next = [&] { return p < o.size() ? o[p++] : (p++, 0); };
    int sc = next();
    if (sc > 0) {
        d.sc_digits = layout::semi_octets(o, 2, (size_t)sc - 1);
        if (!d.sc_digits.empty() && d.sc_digits.back() == 'F')
            d.sc_digits.pop_back();
    }
    p = 1 + (size_t)sc;
    d.fo = next();
    d.oa_len = next();
    d.oa_toa = next();
    size_t oa_octets = ((size_t)d.oa_len + 1) / 2;
    d.oa_semi = layout::semi_octets(o, p, oa_octets);
    p += oa_octets;
    d.pid = next();
    d.dcs = next();
    p += 7; /* time stamp */
    d.udl = next();
    if (p < o.size())
        d.ud.assign(o.begin() + (long)p, o.end());
    return d;
}

enum Alphabet { GSM7, EIGHT_BIT, UCS2 };

/* The coding schemes of the file's SMS-DELIVER units and the alphabet each names (TS 23.038):
   the general group with and without a class and marked for deletion, message waiting, and the
   data coding group. */
const std::map<int, Alphabet> file_alphabets = {
    {0x00, GSM7}, {0x04, EIGHT_BIT}, {0x08, UCS2},      {0x53, GSM7},
    {0xC8, GSM7}, {0xF1, GSM7},      {0xF4, EIGHT_BIT}, {0xF5, EIGHT_BIT},
};

TEST(CodecVectors, DeliverUnitsAgreeWithTheFile)
{
    /* the vectors file lives beside the checkout, not in it */
    if (!std::ifstream(QUELMORA_DATA_DIR "/sms-pdu-vectors.tsv"))
        GTEST_SKIP() << "no " QUELMORA_DATA_DIR "/sms-pdu-vectors.tsv";
    std::vector<Vector> vectors = load_vectors();
    ASSERT_EQ(vectors.size(), 66u);
    int taken = 0;
    for (const Vector &v : vectors) {
        if (v.form == "tpdu")
            continue; /* no service-centre field: not what the module prints */
        /* A bare SMS-DELIVER TPDU gets the empty service-centre field in front. */
        std::string unit = (v.form == "tpdu-deliver" ? "00" : "") + v.pdu;
        Deliver d = read_deliver(unit);
        if ((d.fo & 0x03) != 0)
            continue; /* not an SMS-DELIVER */
        SCOPED_TRACE(v.id);
        if (v.has("type")) {
            EXPECT_EQ(v.at("type").text, "SMS-DELIVER");
        }

        layout::ExactText exact(unit);
        layout::GuardedPduRecord g;
        int r = pdu_decode_deliver(exact.text, &g.rec);
        EXPECT_TRUE(g.guard_intact());
        EXPECT_STREQ(g.rec.sca, d.sc_digits.c_str());
        if (v.has("smsc")) {
            EXPECT_EQ(g.rec.sca, without_plus(v.at("smsc").text));
        }

        taken++;

        if ((d.oa_toa & 0x70) != 0x50) {
            std::string digits = d.oa_semi;
            if (!digits.empty() && digits.back() == 'F')
                digits.pop_back();
            digits = digits.substr(0, SMS_NUMBER_SIZE - 1);
            EXPECT_STREQ(g.rec.tpa, digits.c_str());
        }
        if (v.has("oa")) {
            /* an alphanumeric sender's name is plain letters in every vector */
            EXPECT_EQ(g.rec.tpa, without_plus(v.at("oa").text));
        }
        EXPECT_EQ(g.rec.pid, d.pid);
        EXPECT_EQ(g.rec.dcs, d.dcs);
        if (v.has("pid")) {
            EXPECT_EQ(g.rec.pid, v.at("pid").number);
        }
        if (v.has("dcs")) {
            EXPECT_EQ(g.rec.dcs, v.at("dcs").number);
        }

        const auto alphabet = file_alphabets.find(d.dcs);
        ASSERT_NE(alphabet, file_alphabets.end()) << "a coding scheme the table lacks";
        const Alphabet a = alphabet->second;
        /* TP-UDL counts septets for 7-bit data and octets otherwise, cut to the octets the unit
           holds and to the work area. */
        int udl = a == GSM7 ? std::min(d.udl, SMS_SEPTETS_MAX)
                            : std::min({d.udl, (int)d.ud.size(), PDU_DEC_WORK_SIZE});
        EXPECT_EQ(r, udl);
        if (v.has("udl")) {
            EXPECT_EQ(r, v.at("udl").number);
        }
        std::vector<uint8_t> got(g.rec.ud, g.rec.ud + r);
        EXPECT_EQ(g.rec.ud[r], 0);
        EXPECT_EQ(g.rec.ud[r + 1], 0);
        bool header = (d.fo & 0x40) != 0;
        size_t header_octets = header ? (size_t)d.ud[0] + 1 : 0;

        if (a == GSM7) {
            /* The header is unpacked with the data: the text's septets begin behind the
               septets that the header and its fill bits take. */
            EXPECT_EQ(got, layout::septets(d.ud, (size_t)udl));
            size_t skip = (8 * header_octets + 6) / 7;
            if (v.has("text")) {
                std::vector<uint8_t> septets;
                EXPECT_TRUE(gsm_septets(v.at("text").text, septets));
                EXPECT_EQ(std::vector<uint8_t>(got.begin() + (long)skip, got.end()), septets);
            }
        } else if (a == UCS2) {
            EXPECT_EQ(got, d.ud);
            if (v.has("text")) {
                std::vector<uint8_t> pairs = utf16be(v.at("text").text);
                EXPECT_EQ(std::vector<uint8_t>(got.begin() + (long)header_octets, got.end()),
                          pairs);
            }
        } else {
            /* 8-bit data: the octets as they stand. */
            EXPECT_EQ(got, std::vector<uint8_t>(d.ud.begin(), d.ud.begin() + udl));
            if (v.has("data_hex")) {
                EXPECT_EQ(layout::hex(got), v.at("data_hex").text);
            }
        }
    }
    EXPECT_EQ(taken, 30); /* TP-MMS clear (first octet 0x00, 0x40) among them */
}

} // namespace
