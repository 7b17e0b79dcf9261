/*
 * Checks the path rules the engine applies: ASCII-only lower-casing, the four location classes,
 * splitting of file names and extensions, the quarantine-folder exclusion, which files count as
 * complete, and when IsMicrosoftFile accepts a file. The pure string rules run without a fixture.
 * The rules that read the QuarantineDir setting, file contents or signatures use StandinTest,
 * whose PutFile and MarkSigned prepare what each case reads.
 */
#include "engine/path_classes.h"
#include "engine/verdict.h"
#include "standin_fixture.h"

TEST(PathClassesTest, LowerCasingTouchesOnlyAsciiLetters) {
  // Only A to Z are folded: both accented É keep their case, and digits and spaces are unchanged.
  EXPECT_EQ(ToLowerAscii(std::wstring_view(L"C:\\WINDOWS\\\u00C9T\u00C9 Z9")), L"c:\\windows\\\u00C9t\u00C9 z9");
}

TEST(PathClassesTest, ClassesByPath) {
  // Each row fixes all four answers for one path, which shows the classes overlap:
  // C:\Windows\WinSxS is both core and excluded, while WinSxS at the drive root is core only. The
  // System32x row shows that a core pattern needs the separator after the folder name, and the
  // accented ÁPPDATA row shows that only ASCII letters are folded before matching.
  const struct {
    const wchar_t* path;
    bool system, user_writable, core, excluded;
  } cases[] = {
      {L"C:\\WINDOWS\\System32\\drivers\\x.sys", true, false, true, false},  // upper case lower-cased first
      {L"C:\\Windows\\System32x\\a.exe", false, false, true, false},         // pattern ends with a separator
      {L"D:\\Program Files (x86)\\App\\a.exe", true, false, false, false},   // any drive
      {L"C:\\Users\\Public\\Documents\\a.exe", false, true, false, false},
      {L"C:\\Users\\bob\\Desktop\\a.exe", false, true, false, false},
      {L"C:\\Users\\bob\\Documents\\a.exe", false, false, false, false},
      {L"C:\\Users\\bob\\\u00C1PPDATA\\a.exe", false, false, false, false},  // accented letter stays
      {L"C:\\Users\\bob\\AppData\\Local\\Temp\\a.exe", false, true, false, false},
      {L"C:\\pagefile.sys", false, false, false, true},
      {L"D:\\$Recycle.Bin\\S-1-5\\x.exe", false, false, false, true},
      {L"C:\\Windows\\WinSxS\\x.dll", false, false, true, true},
      {L"C:\\WinSxS\\x.dll", false, false, true, false},
      {L"C:\\$WINDOWS.~BT\\Sources\\setup.exe", false, false, true, false},
      {L"X:\\EFI\\Microsoft\\Boot\\bootmgfw.efi", false, false, true, false},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE takes narrow text, so each wide character is copied into a char; this reads
    // correctly for the ASCII paths.
    SCOPED_TRACE(testing::Message() << std::string(c.path, c.path + wcslen(c.path)));
    EXPECT_EQ(IsSystemLocation(c.path), c.system);
    EXPECT_EQ(IsUserWritableLocation(c.path), c.user_writable);
    EXPECT_EQ(IsWindowsCorePath(c.path), c.core);
    EXPECT_EQ(IsExcludedFromScan(c.path), c.excluded);
  }
}

TEST(PathClassesTest, FileNameAndExtension) {
  // The rows show the splitting rules. Either slash separates names, and the drive colon in
  // C:evil.js ends the prefix. The name keeps a stream part after a later colon, but the extension
  // is taken before that colon. A name that is only dots, or whose only dot leads, has no
  // extension, and a trailing dot is an extension of its own.
  const struct {
    const wchar_t* path;
    const wchar_t* name;
    const wchar_t* ext;
  } cases[] = {
      {L"C:\\a\\Setup.EXE", L"Setup.EXE", L".EXE"},
      {L"C:/a/b.tar.gz", L"b.tar.gz", L".gz"},
      {L"C:\\a\\.profile", L".profile", L""},      // a leading dot does not count
      {L"C:\\a\\.tmp", L".tmp", L""},
      {L"C:\\a\\..", L"..", L""},
      {L"C:\\a\\.", L".", L""},
      {L"C:\\a\\noext", L"noext", L""},
      {L"C:\\a\\x.txt:evil.exe", L"x.txt:evil.exe", L".txt"},  // a stream name ends the name
      {L"C:evil.js", L"evil.js", L".js"},
      {L"trailing.", L"trailing.", L"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.path, c.path + wcslen(c.path)));
    EXPECT_EQ(FileNameOf(c.path), c.name);
    EXPECT_EQ(ExtensionOf(c.path), c.ext);
  }
}

using PathFilesTest = StandinTest;

// The folder matches as a case-insensitive prefix at the start of the path, with no separator
// required after it. So QuarantineOld matches, while the same folder under D:\C does not.
TEST_F(PathFilesTest, QuarantineFolderIsAPrefixWithoutSeparatorInAnyCase) {
  QuarantineDir = L"C:\\ProgramData\\KestruneAV\\Quarantine";
  EXPECT_TRUE(IsExcludedFromScan(L"c:\\programdata\\kestruneav\\quarantine\\x.exe.quarantine"));
  EXPECT_TRUE(IsExcludedFromScan(L"C:\\ProgramData\\KestruneAV\\QuarantineOld\\a.exe"));
  EXPECT_FALSE(IsExcludedFromScan(L"D:\\C\\ProgramData\\KestruneAV\\Quarantine\\a.exe"));
  // With QuarantineDir empty, its own path is no longer excluded.
  QuarantineDir.clear();
  EXPECT_FALSE(IsExcludedFromScan(L"C:\\ProgramData\\KestruneAV\\Quarantine\\a.exe"));
}

TEST_F(PathFilesTest, CompleteFilesOnly) {
  // Partial-download and temp names count in any case, and .crdownload before a final .pdf still
  // marks the file as partial.
  for (const wchar_t* name : {L"setup.exe.crdownload", L"movie.part", L"a.TMP", L"report.crdownload.pdf", L"x.opdownload"}) {
    PutFile(std::wstring(L"C:\\dl\\") + name, "data");
  }
  // An empty file, a folder and a missing path are not complete either. A file named just .tmp is
  // complete because, as the name tests show, a leading dot gives no extension.
  PutFile(L"C:\\dl\\empty.exe", "");
  PutFile(L"C:\\dl\\.tmp", "data");
  PutFile(L"C:\\dl\\ok.exe", "data");
  const struct {
    const wchar_t* path;
    bool complete;
  } cases[] = {
      {L"C:\\dl\\setup.exe.crdownload", false}, {L"C:\\dl\\movie.part", false},
      {L"C:\\dl\\a.TMP", false},                {L"C:\\dl\\report.crdownload.pdf", false},
      {L"C:\\dl\\x.opdownload", false},         {L"C:\\dl\\empty.exe", false},
      {L"C:\\dl", false},                       {L"C:\\dl\\missing.exe", false},
      {L"C:\\dl\\.tmp", true},                  {L"C:\\dl\\ok.exe", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.path, c.path + wcslen(c.path)));
    EXPECT_EQ(IsCompleteFile(c.path), c.complete);
  }
}

TEST_F(PathFilesTest, MicrosoftFilesNeedASignatureOnlyOutsideWindowsFolders) {
  EXPECT_TRUE(IsMicrosoftFile(L"C:\\Windows\\Temp\\x.exe"));
  EXPECT_TRUE(IsMicrosoftFile(L"C:\\Program Files\\WindowsApps\\x.exe"));
  EXPECT_FALSE(IsMicrosoftFile(L"C:\\Apps\\Microsoft\\tool.exe"));
  // Of the two signed files, which differ only in their folder, only the one under the Microsoft
  // folder counts; files under the Windows folders count without any signature.
  standin::MarkSigned(L"C:\\Apps\\Microsoft\\tool.exe");
  EXPECT_TRUE(IsMicrosoftFile(L"C:\\Apps\\Microsoft\\tool.exe"));
  standin::MarkSigned(L"C:\\Apps\\Other\\tool.exe");
  EXPECT_FALSE(IsMicrosoftFile(L"C:\\Apps\\Other\\tool.exe"));
}
