// fuzz_number_core - the client's number routines called on raw 22-byte
// forms (a length byte and up to 21 value bytes), as the library calls them.
// Input: an operation byte, then two 22-byte operands, each taken in the
// prefixed form (length 0) when its first byte is no bare length (1 to 21),
// else as that many bare bytes.  No routine may read or write outside its
// buffers, whatever the bytes say.
#include <nuv/nuv.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr size_t kForm = 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size != 1 + 2 * kForm) return 0;
    ub1 a[kForm], b[kForm], r[kForm];
    std::memcpy(a, data + 1, kForm);
    std::memcpy(b, data + 1 + kForm, kForm);
    std::memset(r, 0, sizeof r);
    ub4 rlen = 0;
    const bool aBare = a[0] >= 1 && a[0] < kForm;
    const bool bBare = b[0] >= 1 && b[0] < kForm;
    ub1* av = aBare ? a + 1 : a;
    const ub1* bv = bBare ? b + 1 : b;
    const ub4 alen = aBare ? a[0] : 0;
    const ub4 blen = bBare ? b[0] : 0;
    ub1 digits = data[0] >> 5;
    switch (data[0] % 24) {
    case 0: lnxmul(av, alen, bv, blen, r, &rlen); break;
    case 1: lnxdiv(av, alen, bv, blen, r, &rlen); break;
    case 2: lnxsub(av, alen, bv, blen, r, &rlen); break;
    case 3: lnxmod(av, alen, bv, blen, r, &rlen); break;
    case 4: lnxcmp(av, alen, bv, blen); break;
    case 5: lnxsum(av, alen, bv, blen); break;
    case 6: lnxabs(av, alen, r, &rlen); break;
    case 7: lnxneg(av, alen, r, &rlen); break;
    case 8: lnxsqr(av, alen, r, &rlen); break;
    case 9: lnxln(av, alen, r, &rlen); break;
    case 10: lnxlog(av, alen, bv, blen, r, &rlen); break;
    case 11: lnxbex(av, alen, bv, blen, r, &rlen); break;
    case 12: lnxpow(av, alen, r, &rlen, static_cast<sb4>(digits) - 3); break;
    case 13: lnxrou(av, alen, r, &rlen, static_cast<sb4>(digits) - 3); break;
    case 14: lnxtru(av, alen, r, &rlen, static_cast<sb4>(digits) - 3); break;
    case 15: lnxshift(av, alen, r, &rlen, static_cast<sb4>(digits) - 3); break;
    case 16: lnxflo(av, alen, r, &rlen, digits & 1); break;
    case 17: lnxfpr(av, alen, r, &rlen, digits + 1); break;
    case 18: lnxqtra(av, alen, r, &rlen, digits); break;
    case 19: lnxqtri(av, alen, r, &rlen, digits); break;
    case 20: lnxatn2(av, alen, bv, blen, r, &rlen); break;
    case 21: lnxsgn(av, alen); break;
    case 22: {
        double d = 0;
        lnxnur(av, alen, &d, sizeof d);
        long long i = 0;
        lnxsni(av, alen, &i, sizeof i, 1);
        break;
    }
    default: {
        ub1 c[kForm];
        ub4 clen = 0;
        lnxcopy(av, alen, c, &clen);
        lnxinc(av, alen);
        lnxdec(av, alen);
        break;
    }
    }
    return 0;
}
