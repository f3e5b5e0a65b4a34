// MDEC decoding a 320x240 frame (300 macroblocks) to 24-bit pixels, fed as
// DMA channel 0 hands it over; once decode only, once with the pixels read
// back word by word as channel 1 does.
#include <benchmark/benchmark.h>

#include <vector>

#include "devices/mdec.h"

namespace {

const u16 k_basis[64] = {
    0x5A82, 0x5A82, 0x5A82, 0x5A82, 0x5A82, 0x5A82, 0x5A82, 0x5A82, 0x7D8A, 0x6A6D, 0x471C, 0x18F8, 0xE707,
    0xB8E3, 0x9592, 0x8275, 0x7641, 0x30FB, 0xCF04, 0x89BE, 0x89BE, 0xCF04, 0x30FB, 0x7641, 0x6A6D, 0xE707,
    0x8275, 0xB8E3, 0x471C, 0x7D8A, 0x18F8, 0x9592, 0x5A82, 0xA57D, 0xA57D, 0x5A82, 0x5A82, 0xA57D, 0xA57D,
    0x5A82, 0x471C, 0x8275, 0x18F8, 0x6A6D, 0x9592, 0xE707, 0x7D8A, 0xB8E3, 0x30FB, 0x89BE, 0x7641, 0xCF04,
    0xCF04, 0x7641, 0x89BE, 0x30FB, 0x18F8, 0xB8E3, 0x6A6D, 0x8275, 0x7D8A, 0x9592, 0x471C, 0xE707,
};

struct Rng {
    u32 s = 0x1234567u;
    u32 next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};

// Scale and quantisation tables as a game sets them up.
void load_tables(void) {
    mdec_write_command_word(3u << 29);
    for (int i = 0; i < 64; i += 2) mdec_write_command_word(k_basis[i] | (u32)k_basis[i + 1] << 16);
    mdec_write_command_word((2u << 29) | 1);
    for (int i = 0; i < 32; ++i) mdec_write_command_word(0x08080808u);
}

// A movie-like frame: each block a DC word and 3-12 AC terms, mostly early
// in the zig-zag, then the end of block; padded to 32-word DMA blocks.
std::vector<u32> frame_words(void) {
    Rng rng;
    std::vector<u16> p;
    for (int mb = 0; mb < 300; ++mb)
        for (int b = 0; b < 6; ++b) {
            p.push_back((u16)((2 << 10) | (rng.next() % 512)));
            const int terms = 3 + (int)(rng.next() % 10);
            for (int t = 0; t < terms; ++t) p.push_back((u16)(((rng.next() % 3) << 10) | ((rng.next() % 64 - 32) & 0x3FF)));
            p.push_back(0xFE00);
        }
    while (p.size() % 64) p.push_back(0xFE00);
    std::vector<u32> words;
    words.push_back((1u << 29) | (2u << 27) | (u32)(p.size() / 2));
    for (size_t i = 0; i < p.size(); i += 2) words.push_back(p[i] | (u32)p[i + 1] << 16);
    return words;
}

void BM_Frame320x240Decode24(benchmark::State& state) {
    mdec_reset();
    load_tables();
    const std::vector<u32> words = frame_words();
    for (auto _ : state) {
        mdec_control_write(0x1F801824, 0x80000000);   // drop the previous frame's pixels
        benchmark::DoNotOptimize(mdec_dma_write_words(words.data(), (u32)words.size()));
    }
}
BENCHMARK(BM_Frame320x240Decode24)->Unit(benchmark::kMicrosecond);

void BM_Frame320x240DecodeAndRead24(benchmark::State& state) {
    mdec_reset();
    load_tables();
    const std::vector<u32> words = frame_words();
    for (auto _ : state) {
        mdec_dma_write_words(words.data(), (u32)words.size());
        u32 sum = 0;
        while (mdec_dma_out_ready()) sum += mdec_dma_read_word();
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_Frame320x240DecodeAndRead24)->Unit(benchmark::kMicrosecond);

}  // namespace
