// Raw sector encoding: EDC and P/Q parity against the published test sectors.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "disc_audio/disc/cd_sector.h"
#include "platform/hash_sha256.h"

namespace {

// Builds 2352-byte sectors from known payloads and compares the EDC, the start of both parity
// fields and a SHA-256 of the whole sector with fixed values. Each table row selects one of three
// builders. The short slices show which field is wrong, while the digest covers every byte of the
// sector.
std::string hex(const u8* p, size_t n) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

std::string sha(const std::vector<u8>& s) {
    u8 out[32];
    sha256_compute(s.data(), s.size(), out);
    return sha256_hex(out);
}

}  // namespace

TEST(CdSector, EdcCheckValues) {
    // The length 9 leaves out the string's terminating NUL, which would change the result.
    EXPECT_EQ(cd_edc(reinterpret_cast<const u8*>("123456789"), 9), 0x6EC2EDC4u);
    std::vector<u8> zeros(100, 0);
    EXPECT_EQ(cd_edc(zeros.data(), zeros.size()), 0u);
}

TEST(CdSector, ReferenceSectors) {
    // 2324 bytes is the Form 2 payload, the longest of the three. Mode 1 and Form 1 sectors carry
    // 2048, so one buffer serves every row.
    std::vector<u8> ramp(2324);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = (u8)i;
    const std::vector<u8> zero(2324, 0);
    const u8 sub_plain[4] = {0, 0, 0x08, 0}, sub_16[4] = {1, 2, 0x08, 0}, sub_form2[4] = {1, 2, 0x64, 1};
    struct Case {
        const char* what;
        int kind;  // 1 = Mode 1, 2 = Mode 2 Form 1, 3 = Mode 2 Form 2
        u32 lba;
        const u8* sub;
        const std::vector<u8>* data;
        // The EDC follows the user data: 12 sync + 4 header + 2048 = 2064 in Mode 1, 8 more for
        // the subheader in Form 1, and the last four bytes, 2352 - 4 = 2348, in Form 2.
        size_t edc_at;
        const char *edc, *p, *q, *digest;
    };
    const Case cases[] = {
        {"mode1 zero", 1, 0, nullptr, &zero, 2064, "c513682b", "00f700f500000000", "0041000000000000",
         "b4f18ab66709c9b3fdef2721cc323e031b6728f3ca6c57b7c435c96189222250"},
        {"form1 zero", 2, 0, sub_plain, &zero, 2072, "0b888194", "000000000000fb00", "0000000000000000",
         "019d8734ffd82181a112f3b3c485312e8cfc1e37c1fc85374606669356ee35b8"},
        {"mode1 ramp", 1, 16, nullptr, &ramp, 2064, "5e935192", "421328942172d586", "46e94486f12ae20b",
         "24a4cb49d5e7ffb4ba3f3cda43ef5e533ef987bc7b60a642012c95f23e4a08c6"},
        {"form1 ramp", 2, 16, sub_16, &ramp, 2072, "dbcb28e5", "59ff7fd95df93f62", "13fd68aa3fe400e9",
         "1a70f2875ca289125ecab808874a1ede4977ef505fbab5dbad91cfe6d9783080"},
        {"form2 ramp", 3, 16, sub_form2, &ramp, 2348, "4916ef45", nullptr, nullptr,
         "54eb8b81b7a366aaca38e635020643a44616dea5b63f7d00183b99b55c6f927b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> s(2352);
        if (c.kind == 1) cd_sector_build_mode1(s.data(), c.lba, c.data->data());
        if (c.kind == 2) cd_sector_build_mode2_form1(s.data(), c.lba, c.sub, c.data->data());
        if (c.kind == 3) cd_sector_build_mode2_form2(s.data(), c.lba, c.sub, c.data->data());
        EXPECT_EQ(hex(s.data() + c.edc_at, 4), c.edc);
        // Only the first 8 bytes of each field are compared. P takes 172 bytes, so Q starts at
        // 2076 + 172 = 2248. Form 2 has no parity, hence the null entries.
        if (c.p) EXPECT_EQ(hex(s.data() + 2076, 8), c.p);
        if (c.q) EXPECT_EQ(hex(s.data() + 2248, 8), c.q);
        EXPECT_EQ(sha(s), c.digest);
    }
}
