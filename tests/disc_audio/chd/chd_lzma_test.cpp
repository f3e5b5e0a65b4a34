// The cdlz LZMA decoder against liblzma: streams liblzma's encoder makes
// with the CHD settings decode to their input, and damaged or mismatched
// streams get the same verdict from both decoders (and, when both accept
// one, the same bytes).
#include "disc_audio/chd/chd_lzma.h"

#include <gtest/gtest.h>

#include <lzma.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {
// Raw LZMA1 as the CHD encoder writes it: lc 3, lp 0, pb 2, no end marker.
std::vector<u8> compress(const std::vector<u8>& data) {
    lzma_options_lzma opt{};
    EXPECT_FALSE(lzma_lzma_preset(&opt, 9));
    opt.lc = 3;
    opt.lp = 0;
    opt.pb = 2;
    opt.dict_size = 1u << 16;
    opt.ext_flags = 0;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::vector<u8> out(data.size() * 2 + 1024);
    size_t used = 0;
    EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(), out.data(), &used, out.size()), LZMA_OK);
    out.resize(used);
    return out;
}

// liblzma's verdict, read the way the reader used it before: output full
// and no error.
bool reference_decode(const std::vector<u8>& src, u8* dst, u32 dst_len) {
    lzma_options_lzma opt{};
    EXPECT_FALSE(lzma_lzma_preset(&opt, 9));
    opt.dict_size = dst_len < LZMA_DICT_SIZE_MIN ? LZMA_DICT_SIZE_MIN : dst_len;
    opt.lc = 3;
    opt.lp = 0;
    opt.pb = 2;
    opt.ext_flags = 0;
    opt.ext_size_low = dst_len;
    opt.ext_size_high = 0;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&s, filters) != LZMA_OK) return false;
    s.next_in = src.data();
    s.avail_in = src.size();
    s.next_out = dst;
    s.avail_out = dst_len;
    const lzma_ret r = lzma_code(&s, LZMA_FINISH);
    const bool ok = s.avail_out == 0 && (r == LZMA_STREAM_END || r == LZMA_OK);
    lzma_end(&s);
    return ok;
}

// Sector-like data of one kind: 0 coin tosses (all literals), 1 short
// noisy runs among zeros (long repeats at distance 1), 2 words (short
// matches and repeated distances), 3 copies of far-back stretches (long
// distances, the slots with direct and aligned bits).
std::vector<u8> sample(std::mt19937& rng, int kind, u32 size) {
    std::vector<u8> d(size);
    static const char words[] = "MODEL TEXTURE level sound 0000 \x01\xff";
    for (u32 i = 0; i < size; ++i) {
        switch (kind) {
        case 0: d[i] = u8(rng()); break;
        case 1: d[i] = i % 2352 < 300 ? u8(rng()) : 0; break;
        case 2: d[i] = u8(words[rng() % (sizeof words - 1)]); break;
        default: d[i] = i > 4096 && rng() % 16 ? d[i - 4000 - rng() % 4] : u8(rng() % 7); break;
        }
    }
    return d;
}
}  // namespace

TEST(ChdLzma, DecodesWhatTheEncoderMade) {
    std::mt19937 rng(1);
    auto z = std::make_unique<ChdLzma>();
    for (int kind = 0; kind < 4; ++kind) {
        for (u32 size : {1u, 2u, 5u, 2352u, 8u * 2352u, 50000u}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " size " << size);
            const std::vector<u8> data = sample(rng, kind, size);
            const std::vector<u8> packed = compress(data);
            std::vector<u8> out(size + 1, 0xA5);
            ASSERT_TRUE(chd_lzma_decode(z.get(), packed.data(), u32(packed.size()), out.data(), size));
            EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
            EXPECT_EQ(out[size], 0xA5) << "nothing written past the output";
        }
    }
}

// Flipped bits, bytes overwritten, cut or extended input, noise after a
// zero byte, and an output size that is not the stream's.
TEST(ChdLzma, DamagedStreamsGetLiblzmasVerdict) {
    std::mt19937 rng(7);
    auto z = std::make_unique<ChdLzma>();
    u32 accepted = 0, rejected = 0;
    for (int round = 0; round < 120; ++round) {
        const u32 size = 1 + rng() % 12000;
        const std::vector<u8> data = sample(rng, round % 4, size);
        const std::vector<u8> packed = compress(data);
        for (int damage = 0; damage < 12; ++damage) {
            std::vector<u8> src = packed;
            switch (damage % 6) {
            case 0: src[rng() % src.size()] ^= u8(1u << (rng() % 8)); break;
            case 1:
                for (int k = 0; k < 4; ++k) src[rng() % src.size()] = u8(rng());
                break;
            case 2: src.resize(rng() % src.size()); break;
            case 3: src.resize(src.size() - std::min<size_t>(src.size(), rng() % 3)); break;
            case 4: src.insert(src.end(), {u8(rng()), u8(rng())}); break;
            default:
                for (u8& b : src) b = u8(rng());
                src[0] = 0;
                break;
            }
            u32 out_len = size;
            if (damage >= 6) out_len = rng() % 2 ? size - std::min<u32>(size - 1, rng() % 3) : 1 + rng() % (size + 64);
            std::vector<u8> ours(out_len, 0x11), theirs(out_len, 0x22);
            const bool ok = chd_lzma_decode(z.get(), src.data(), u32(src.size()), ours.data(), out_len);
            ASSERT_EQ(ok, reference_decode(src, theirs.data(), out_len))
                << "round " << round << " damage " << damage << " input " << src.size() << " output " << out_len;
            if (ok) {
                ASSERT_TRUE(ours == theirs) << "round " << round << " damage " << damage;
                ++accepted;
            } else {
                ++rejected;
            }
        }
    }
    // Both verdicts occur, or the comparison proves little.
    EXPECT_GT(accepted, 100u);
    EXPECT_GT(rejected, 100u);
}

TEST(ChdLzma, RefusesStreamsThatCannotStart) {
    auto z = std::make_unique<ChdLzma>();
    u8 out[16];
    const u8 short_input[4] = {0, 0, 0, 0};
    EXPECT_FALSE(chd_lzma_decode(z.get(), short_input, 4, out, 16));
    const std::vector<u8> packed = compress(std::vector<u8>(16, 'x'));
    std::vector<u8> bad_lead = packed;
    bad_lead[0] = 1;   // the range coder's first byte is always zero
    EXPECT_FALSE(chd_lzma_decode(z.get(), bad_lead.data(), u32(bad_lead.size()), out, 16));
}
