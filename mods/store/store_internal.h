// What the store's tests reach inside: the rename the move of the older
// "packages" folder uses, so a test can make it fail as a move across file
// systems would and see the copy take over.
#pragma once
#include <filesystem>
#include <system_error>

namespace CorvaneV4 {

using ModStoreRename = void (*)(const std::filesystem::path& from, const std::filesystem::path& to,
                                std::error_code& ec);
// std::filesystem::rename unless a test put another in.
extern ModStoreRename g_mod_store_rename;

}  // namespace CorvaneV4
