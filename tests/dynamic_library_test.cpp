#include "platform/dynamic_library.h"

#include <gtest/gtest.h>

#include "support/run_process.h"

namespace kavlo {
namespace {

TEST(DynamicLibrary, BindsSymbolsAndNamesWhatIsMissing) {
  const auto missing = DynamicLibrary::open("libkavlo-no-such-library.so.1");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("libkavlo-no-such-library.so.1"), std::string::npos) << missing.error();

  auto libm = DynamicLibrary::open("libm.so.6");
  ASSERT_TRUE(libm) << libm.error();
  double (*cosine)(double) = nullptr;
  double (*absent)(double) = nullptr;
  EXPECT_FALSE(libm->bind("kavlo_no_such_function", absent));
  EXPECT_EQ(absent, nullptr);
  EXPECT_NE(libm->error().find("kavlo_no_such_function"), std::string::npos) << libm->error();
  // A failed lookup leaves the library usable.
  ASSERT_TRUE(libm->bind("cos", cosine)) << libm->error();
  EXPECT_EQ(cosine(0.0), 1.0);
}

// The decoders that are loaded on first use must not come back into the executable's link, where
// they would be loaded, and their constructors run, at every start.
TEST(DynamicLibrary, LazyDecodersAreNotLinkedIntoTheViewer) {
  const ProcessResult ldd = run_process({"/usr/bin/ldd", KAVLO_BINARY});
  ASSERT_EQ(ldd.exit_status, 0) << ldd.err;
  ASSERT_NE(ldd.out.find("libc.so"), std::string::npos) << ldd.out;
  for (const char* library : {"libheif", "libde265", "libx265", "libdav1d", "libaom", "libmpv"})
    EXPECT_EQ(ldd.out.find(library), std::string::npos) << library << " is linked:\n" << ldd.out;
}

}  // namespace
}  // namespace kavlo
