// Opening a system library by its soname at run time and looking its functions up.
#include <gtest/gtest.h>

#include <cstring>

#include "shared_library.hpp"

namespace halvix {
namespace {

// Opens libraries by soname and resolves names into typed function pointers, checking a call
// through one and the error text for an absent library or function.
TEST(SharedLibrary, CallsAFunctionThroughThePointerItResolved) {
    auto library = SharedLibrary::open("libc.so.6");
    ASSERT_TRUE(library) << library.error();
    // The type comes from the declaration of strlen, so the call below uses its real signature;
    // decltype evaluates nothing.
    decltype(&::strlen) length = nullptr;
    ASSERT_TRUE(library->resolve("strlen", length));
    EXPECT_EQ(length("four"), 4u);
}

TEST(SharedLibrary, NamesWhatIsMissing) {
    auto missing = SharedLibrary::open("libhalvix-absent.so.7");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("libhalvix-absent.so.7"), std::string::npos) << missing.error();

    // A library that does open, so the failure below comes from the function lookup.
    auto library = SharedLibrary::open("libc.so.6");
    ASSERT_TRUE(library) << library.error();
    void (*absent)() = nullptr;
    auto found = library->resolve("halvix_absent_function", absent);
    ASSERT_FALSE(found);
    EXPECT_NE(found.error().find("halvix_absent_function"), std::string::npos) << found.error();
    // Still null as initialised: a failed lookup stores no address.
    EXPECT_EQ(absent, nullptr);
}

} // namespace
} // namespace halvix
