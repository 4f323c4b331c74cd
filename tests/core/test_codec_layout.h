/*
 * GSM 03.40 units read field by field, written out here on their own so that the codec's
 * output is checked against the layout and not against the codec's own helpers.
 */
#ifndef TEST_CODEC_LAYOUT_H
#define TEST_CODEC_LAYOUT_H

#include <stdint.h>
#include <string.h>

#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include "at_core.h"

namespace layout {

inline std::vector<uint8_t> octets(const std::string &hex)
{
    std::vector<uint8_t> v;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        v.push_back((uint8_t)std::stoi(hex.substr(i, 2), nullptr, 16));
    return v;
}

inline std::string hex(const std::vector<uint8_t> &v)
{
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : v) {
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

/* Semi-octets of n octets from index `from`: low nibble first, as characters 0-9 and A-F. */
inline std::string semi_octets(const std::vector<uint8_t> &o, size_t from, size_t n)
{
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = from; i < from + n && i < o.size(); i++) {
        s += d[o[i] & 15];
        s += d[o[i] >> 4];
    }
    return s;
}

/* Septet i is bits 7i .. 7i+6 of the octet stream, least significant bit first. */
inline std::vector<uint8_t> septets(const std::vector<uint8_t> &ud, size_t count)
{
    std::vector<uint8_t> s;
    for (size_t i = 0; i < count; i++) {
        unsigned v = 0;
        for (unsigned b = 0; b < 7; b++) {
            size_t bit = 7 * i + b;
            if (bit / 8 < ud.size() && (ud[bit / 8] >> (bit % 8)) & 1)
                v |= 1u << b;
        }
        s.push_back((uint8_t)v);
    }
    return s;
}

/* The inverse: count septets packed into octets, septet i at bits 7i .. 7i+6. */
inline std::vector<uint8_t> pack7(const std::vector<uint8_t> &septets)
{
    std::vector<uint8_t> o((septets.size() * 7 + 7) / 8, 0);
    for (size_t i = 0; i < septets.size(); i++)
        for (unsigned b = 0; b < 7; b++)
            if ((septets[i] >> b) & 1)
                o[(7 * i + b) / 8] |= (uint8_t)(1u << ((7 * i + b) % 8));
    return o;
}

/* The SMS-SUBMIT unit with its GSM 07.05 service-centre address in front. */
struct Submit
{
    bool ok = false; /* every field present, nothing left over */
    int sc_len = -1; /* octets behind the length octet */
    int sc_toa = -1;
    std::string sc_digits; /* without the "F" fill */
    bool sc_fill_ok = true;
    int fo = -1, mr = -1, da_len = -1, da_toa = -1;
    std::string da_digits;
    bool da_fill_ok = true;
    int pid = -1, dcs = -1, vp = -1, udl = -1;
    std::vector<uint8_t> ud;
    int tpdu_octets = 0; /* what AT+CMGS counts */
};

inline Submit read_submit(const std::string &text)
{
    Submit u;
    std::vector<uint8_t> o = octets(text);
    size_t p = 0;
    auto take = [&](int &field) {
        if (p < o.size())
            field = o[p++];
    };
    take(u.sc_len);
    if (u.sc_len < 1)
        return u;
    take(u.sc_toa);
    std::string sc = semi_octets(o, p, (size_t)u.sc_len - 1);
    if (!sc.empty() && sc.back() == 'F')
        sc.pop_back();
    u.sc_digits = sc;
    p += (size_t)u.sc_len - 1;
    size_t tpdu = p;
    take(u.fo);
    take(u.mr);
    take(u.da_len);
    take(u.da_toa);
    if (u.da_len < 0)
        return u;
    size_t da_octets = ((size_t)u.da_len + 1) / 2;
    std::string da = semi_octets(o, p, da_octets);
    u.da_digits = da.substr(0, (size_t)u.da_len);
    if (u.da_len % 2 == 1)
        u.da_fill_ok = da.size() == (size_t)u.da_len + 1 && da.back() == 'F';
    p += da_octets;
    take(u.pid);
    take(u.dcs);
    take(u.vp);
    take(u.udl);
    if (p <= o.size())
        u.ud.assign(o.begin() + (long)p, o.end());
    u.tpdu_octets = (int)(o.size() - tpdu);
    u.ok = u.udl >= 0 && text.size() % 2 == 0;
    return u;
}

/* An SMS-DELIVER unit put together octet by octet. */
struct DeliverFields
{
    std::string sc; /* service-centre digits; empty: length octet 0 */
    int fo = 0x04;
    std::string oa;  /* originator digits, or the semi-octets of an alphanumeric address */
    int oa_len = -1; /* the address length octet; -1: the characters of oa */
    int oa_toa = 0x91;
    int pid = 0, dcs = 0;
    std::string scts = "01020304050600";
    int udl = 0;
    std::string ud_hex;
};

inline std::string semi(const std::string &digits)
{
    std::string d = digits;
    if (d.size() % 2)
        d += 'F';
    std::string s;
    for (size_t i = 0; i < d.size(); i += 2) {
        s += d[i + 1];
        s += d[i];
    }
    return s;
}

inline std::string deliver_hex(const DeliverFields &u)
{
    char b[16];
    std::string s;
    if (u.sc.empty()) {
        s = "00";
    } else {
        snprintf(b, sizeof b, "%02X91", (unsigned)(u.sc.size() + 1) / 2 + 1);
        s = b + semi(u.sc);
    }
    snprintf(b, sizeof b, "%02X%02X", u.fo,
             u.oa_len >= 0 ? (unsigned)u.oa_len : (unsigned)u.oa.size());
    s += b;
    snprintf(b, sizeof b, "%02X", u.oa_toa);
    s += b + semi(u.oa);
    snprintf(b, sizeof b, "%02X%02X", u.pid, u.dcs);
    s += b + semi(u.scts);
    snprintf(b, sizeof b, "%02X", u.udl);
    return s + b + u.ud_hex;
}

/* A record with guard bytes behind it, to see that nothing is written past its end. */
struct GuardedPduRecord
{
    SmsPduRecord rec;
    uint8_t guard[32];
    GuardedPduRecord()
    {
        memset(this, 0xA5, sizeof *this);
        rec.sca[0] = rec.tpa[0] = rec.scts[0] = '\0';
    }
    bool guard_intact() const
    {
        for (uint8_t g : guard)
            if (g != 0xA5)
                return false;
        return true;
    }
};

/* A zero-terminated copy on the heap of exactly its size, so that the sanitizer sees any read
   past its end. */
struct ExactText
{
    char *text;
    explicit ExactText(const std::string &s) : text((char *)malloc(s.size() + 1))
    {
        memcpy(text, s.c_str(), s.size() + 1);
    }
    ~ExactText() { free(text); }
    ExactText(const ExactText &) = delete;
    ExactText &operator=(const ExactText &) = delete;
};

/* A copy on the heap of exactly the bytes of s, no zero byte behind them: the sanitizer sees a
   read past the length. */
struct ExactBytes
{
    char *bytes;
    int len;
    explicit ExactBytes(const std::string &s)
        : bytes((char *)malloc(s.empty() ? 1 : s.size())), len((int)s.size())
    {
        memcpy(bytes, s.data(), s.size());
    }
    ~ExactBytes() { free(bytes); }
    ExactBytes(const ExactBytes &) = delete;
    ExactBytes &operator=(const ExactBytes &) = delete;
};

/* Up to max characters without a zero byte: any byte value, or only those of alphabet. */
inline std::string random_text(std::mt19937 &rng, size_t max, bool any_byte, const char *alphabet)
{
    size_t n = rng() % (max + 1), k = strlen(alphabet);
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += any_byte ? (char)(1 + rng() % 255) : alphabet[rng() % k];
    return s;
}

} // namespace layout

#endif
