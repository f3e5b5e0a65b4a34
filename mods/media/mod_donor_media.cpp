#include "mods/media/mod_donor_media.h"

namespace CorvaneV4 {

bool mod_load_donor_media(const std::filesystem::path&, const std::string&, u64, const std::string&,
                          ModDonorMedia& media, std::string* reason) {
    media.reset();
    if (reason) *reason = "unsupported donor media format";
    return false;
}

}  // namespace CorvaneV4
