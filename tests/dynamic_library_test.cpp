#include "platform/dynamic_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "app_library.h"
#include "support/run_process.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;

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

// The libraries that are loaded on first use (decoders, the media engine, the trash's GIO) must
// not come back into the program's link, where they would be loaded, and their constructors run,
// at every start.
TEST(DynamicLibrary, LibrariesLoadedOnFirstUseAreNotLinkedIntoTheViewer) {
  const fs::path library = fs::path(KAVLO_BINARY).parent_path() / kAppLibrary;
  for (const fs::path& file : {fs::path(KAVLO_BINARY), library}) {
    const ProcessResult ldd = run_process({"/usr/bin/ldd", file.string()});
    ASSERT_EQ(ldd.exit_status, 0) << ldd.err;
    ASSERT_NE(ldd.out.find("libc.so"), std::string::npos) << ldd.out;
    for (const char* name : {"libheif", "libde265", "libx265", "libdav1d", "libaom", "libmpv", "libOpenEXR", "libIex",
                             "libtiff", "libwebp", "libgif", "libsquish", "libgio", "libgobject"})
      EXPECT_EQ(ldd.out.find(name), std::string::npos) << name << " is linked into " << file << ":\n" << ldd.out;
  }
}

// The executable starts the first look and makes the photo's window while the program's library
// loads: it needs only libjpeg, xcb and Xlib. A window system or toolkit linked into it would be
// loaded before the first look could begin.
TEST(DynamicLibrary, TheExecutableLinksOnlyWhatTheFirstLookNeeds) {
  const ProcessResult elf = run_process({"/usr/bin/readelf", "-d", KAVLO_BINARY});
  ASSERT_EQ(elf.exit_status, 0) << elf.err;
  // The sanitizers' runtimes come first in their build. Xlib is the early picture's painter's.
  const std::set<std::string> allowed = {"libc.so.6",     "libm.so.6",    "libgcc_s.so.1", "libstdc++.so.6",
                                         "libjpeg.so.62", "libxcb.so.1",  "libX11.so.6",   "libfmt.so.9",
                                         "libasan.so.8",  "libubsan.so.1"};
  const std::regex needed(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
  int count = 0;
  for (auto it = std::sregex_iterator(elf.out.begin(), elf.out.end(), needed); it != std::sregex_iterator(); ++it) {
    ++count;
    EXPECT_TRUE(allowed.contains((*it)[1].str())) << (*it)[1].str() << " is linked into the executable";
  }
  EXPECT_GT(count, 0) << elf.out;
}

}  // namespace
}  // namespace kavlo
