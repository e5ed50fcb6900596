#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "klpath.h"
#include "klprofile.h"
#include "support/tempdir.h"

TEST(Path, DriveStandsForTheDataRootAndBackslashesBecomeSlashes) {
  ScopedEnv root("KALEVO_DATADIR", "/srv/kalevo/");
  struct Case {
    const char *windows, *native;
  } cases[] = {
      {"c:\\zolkar\\som\\letras", "/srv/kalevo/zolkar/som/letras"},
      {"C:/zolkar/som/difones\\", "/srv/kalevo/zolkar/som/difones/"},
      {"d:\\", "/srv/kalevo/"},
      {"c:\\zolkar\\som\\difones\\DIFONES2.IND", "/srv/kalevo/zolkar/som/difones/DIFONES2.IND"},
      {"c:foo", "c:foo"},  // drive-relative: no root to map it to
      {"1:\\x", "1:/x"},
      {"som\\letras\\_65.wav", "som/letras/_65.wav"},
      {"/usr/share/kalevo", "/usr/share/kalevo"},
      {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(nativePath(c.windows), c.native) << c.windows;
}

// Without variables, data and settings are found from where the program
// is: this test runs from <build>/tests, so <build>/share/kalevo and
// <build>/etc, as an installed program in <prefix>/bin or games/.
TEST(Path, DataRootAndSystemDirectoryFromTheProgramsPlace) {
  {
    ScopedEnv root("KALEVO_DATADIR", "/");
    EXPECT_EQ(nativePath("c:\\zolkar"), "/zolkar");
  }
  std::string prefix = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().string();
  EXPECT_EQ(installPrefix(), prefix);
  ScopedEnv root("KALEVO_DATADIR", "");
  ScopedEnv sysdir("KALEVO_SYSDIR", "");
  EXPECT_EQ(dataDirectory(), prefix + "/share/kalevo");
  EXPECT_EQ(nativePath("c:\\zolkar\\som"), prefix + "/share/kalevo/zolkar/som");
  EXPECT_EQ(systemDirectory(), prefix + "/etc");
  EXPECT_TRUE(std::filesystem::is_directory(dataDirectory() + "/zolkar/som/letras"));
}
