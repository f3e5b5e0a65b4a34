// Launch-time disc inspection: readable?, ISO9660?, boot serial and region,
// expected-serial match, table-of-contents fingerprint, and the netplay
// requirements check. Stateless: opens and closes everything it reads.
#pragma once
#include <string>
#include "platform/types.h"

struct DiscInspection {
    u8 opened = 0;             // the image (CHD) or its data file could be opened
    u8 iso_found = 0;          // an ISO9660 primary volume descriptor was found
    std::string volume_id;     // bytes 40..71, trailing spaces and tabs removed
    std::string serial;        // ABCD-12345, or empty
    std::string region;        // "PAL", "NTSC-U", "NTSC-J" or empty
    u8 serial_expected = 0;
    u8 serial_matches = 0;
    u8 checksum_computed = 0;
    u32 checksum = 0;          // CRC-32 of the whole image
    u8 checksum_compare_requested = 0;
    u8 checksum_matches = 0;
    u8 is_cue = 0;             // copied from the mount plan
    u8 fallback = 0;
    u8 redirected = 0;
    u8 toc_mounted = 0;        // the mount path opened as a DiscImage
    i32 tracks = 0;
    u32 leadout = 0;
    std::string toc_fingerprint;  // 64 lower-case hex digits
    u8 cut_short = 0;          // the image ends before its layout or volume does
    std::string cut_short_message;
    u8 netplay_ok = 1;
    std::string netplay_message;
    std::string message;       // the inspection's diagnostic, or empty
};

struct DiscNetplayRequirements {
    u8 require_full_cue = 0;
    i32 required_tracks = 0;       // <= 0: any
    u8 require_leadout = 0;
    u32 required_leadout = 0;
    std::string required_toc_fingerprint;  // empty: any
};

void disc_inspect_image(DiscInspection* out, const std::string& path, const std::string& expected_serial,
                        u32 expected_checksum, bool compare_checksum, bool compute_checksum,
                        const DiscNetplayRequirements* requirements);
std::string disc_region_from_serial(const std::string& serial);
std::string disc_parse_boot_serial(const u8* bytes, size_t size);
bool buffer_contains(const u8* bytes, size_t size, const std::string& text);
void disc_netplay_requirements(DiscInspection* inspection, const DiscNetplayRequirements& requirements);
// The text whose SHA-256 is the TOC fingerprint (exposed for tools and tests).
struct DiscImage;
std::string disc_toc_fingerprint_text(const DiscImage* image);
