/*
 * Checks how the resource loader rewrites paths and how it reads, lists and looks up files below a
 * resource folder. The path tests need no files; the others use a fixture that points a loader at
 * a temporary folder, which each test fills itself. A buffer filled by LoadResource goes back to
 * the same loader through FreeResource before the variable is used again.
 */
#include <Nimbara/ResourceLoader.h>

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <string>

using namespace Nimbara;
using NimbaraTest::TempFolder;

namespace {

struct PathCase {
    const char* input;
    const char* expected;
};

TEST(ResourceLoaderPaths, Normalize)
{
    // A run of mixed separators becomes one slash, except that a leading pair stays double, as
    // network share paths need. Dot segments are not resolved and case is kept.
    const PathCase cases[] = {
        {"..\\..\\Resources\\/Shaders/Sky.cg", "../../Resources/Shaders/Sky.cg"},
        {"\\\\server\\share\\\\res", "//server/share/res"},
        {"//server//share", "//server/share"},
        {"a\\\\b//c\\/d", "a/b/c/d"},
        {"./x/../y/", "./x/../y/"},
        {"Case/Stays.TGA", "Case/Stays.TGA"},
        {"", ""},
    };
    for (const PathCase& c : cases)
        EXPECT_EQ(ResourceLoader::NormalizePath(c.input), c.expected) << c.input;
}

TEST(ResourceLoaderPaths, JoinIgnoresATrailingSeparator)
{
    EXPECT_EQ(ResourceLoader::JoinPath("..\\..\\Resources\\", "Shaders/Sky.cg"), "../../Resources/Shaders/Sky.cg");
    EXPECT_EQ(ResourceLoader::JoinPath("../../Resources", "Shaders/Sky.cg"), "../../Resources/Shaders/Sky.cg");
}

TEST(ResourceLoaderPaths, RendererLibraryFolder)
{
    ResourceLoader loader;
    loader.SetResourceDirPath("./Resources/");
    // The resource folder keeps its trailing slash and the library part adds its own, hence the
    // double slash. A folder set explicitly is normalized and ends in one slash, and null returns
    // to the path derived from the resource folder.
    EXPECT_STREQ(loader.GetRendererLibraryPath(), "./Resources//gcc/x64/");
    loader.SetRendererLibraryDirPath("C:\\renderers\\\\x");
    EXPECT_STREQ(loader.GetRendererLibraryPath(), "C:/renderers/x/");
    loader.SetRendererLibraryDirPath(nullptr);
    EXPECT_STREQ(loader.GetRendererLibraryPath(), "./Resources//gcc/x64/");
}

class ResourceLoaderFiles : public ::testing::Test
{
protected:
    void SetUp() override { loader.SetResourceDirPath(folder.Path().c_str()); }

    // Declared before the loader, so the folder is destroyed after it.
    TempFolder folder;
    ResourceLoader loader;
};

TEST_F(ResourceLoaderFiles, BinaryAndTextReads)
{
    folder.Write("ten.bin", "0123456789");
    char* buffer = nullptr;
    unsigned int size = 0;
    ASSERT_TRUE(loader.LoadResource("ten.bin", buffer, size, true));
    // Text mode adds a terminating zero and counts it: 10 characters give a size of 11.
    EXPECT_EQ(size, 11u);
    EXPECT_EQ(buffer[10], '\0');
    loader.FreeResource(buffer);

    ASSERT_TRUE(loader.LoadResource("ten.bin", buffer, size, false));
    EXPECT_EQ(size, 10u);
    // Binary mode adds no terminator, so the text must be built from the size.
    EXPECT_EQ(std::string(buffer, size), "0123456789");
    loader.FreeResource(buffer);

    // Text mode reads each CR LF as LF; binary mode keeps the bytes.
    const std::string crlf = "a\r\nb\r\nc\r\n";
    folder.Write("sub/dir/crlf.txt", crlf);
    ASSERT_TRUE(loader.LoadResource("sub\\dir/crlf.txt", buffer, size, true));
    // Nine bytes, less three CRs, plus the terminator: 7.
    EXPECT_EQ(size, crlf.size() - 3 + 1);
    EXPECT_STREQ(buffer, "a\nb\nc\n");
    loader.FreeResource(buffer);
    ASSERT_TRUE(loader.LoadResource("sub/dir/crlf.txt", buffer, size, false));
    EXPECT_EQ(size, crlf.size());
    loader.FreeResource(buffer);
    loader.FreeResource(nullptr);
}

TEST_F(ResourceLoaderFiles, EmptyFileAndFailures)
{
    folder.Write("empty", "");
    // The outputs start with junk, which shows that the call overwrites them. In text mode an
    // empty file still succeeds with a buffer holding only the terminator, and that buffer has to
    // be freed too.
    char* buffer = reinterpret_cast<char*>(1);
    unsigned int size = 99;
    ASSERT_TRUE(loader.LoadResource("empty", buffer, size, true));
    EXPECT_EQ(size, 1u);
    loader.FreeResource(buffer);

    buffer = reinterpret_cast<char*>(1);
    size = 99;
    EXPECT_FALSE(loader.LoadResource("missing", buffer, size, true));
    // A failed load resets both outputs, so the junk pointer cannot reach FreeResource.
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(size, 0u);
    // A folder is not a file.
    folder.MakeFolder("folder");
    EXPECT_FALSE(loader.LoadResource("folder", buffer, size, false));
    EXPECT_FALSE(loader.LoadResource(nullptr, buffer, size, false));
}

TEST_F(ResourceLoaderFiles, ListingSkipsFoldersAndSortsBytewise)
{
    folder.Write("textures/b.tga", "b");
    folder.Write("textures/A.tga", "A");
    folder.Write("textures/_c.tga", "c");
    folder.MakeFolder("textures/sub");
    NbVector<NbString> files;
    // The listing replaces what the vector held: the stale entry must be gone on success, and the
    // old names on failure.
    files.emplace_back("stale");
    ASSERT_TRUE(loader.GetFilesInDirectory("textures", files));
    ASSERT_EQ(files.size(), 3u);
    // Byte order puts A (65) before the underscore (95) and b (98); a comparison that ignores case
    // could order them differently.
    EXPECT_EQ(files[0], "A.tga");
    EXPECT_EQ(files[1], "_c.tga");
    EXPECT_EQ(files[2], "b.tga");

    EXPECT_FALSE(loader.GetFilesInDirectory("no-such-folder", files));
    EXPECT_TRUE(files.empty());
}

TEST_F(ResourceLoaderFiles, Exists)
{
    folder.Write("Clouds/a.in", "x");
    int64_t modified = -1;
    EXPECT_TRUE(loader.ResourceExists("Clouds\\a.in", modified, nullptr));
    EXPECT_GT(modified, 0);
    modified = -1;
    // A folder passed as the last argument takes the place of the resource folder, so a.in is
    // found without its Clouds prefix.
    EXPECT_TRUE(loader.ResourceExists("a.in", modified, (folder.Path() + "Clouds").c_str()));
    // A folder counts as existing here, although LoadResource refuses to read one.
    EXPECT_TRUE(loader.ResourceExists("Clouds", modified, nullptr));
    modified = -1;
    EXPECT_FALSE(loader.ResourceExists("Clouds/b.in", modified, nullptr));
    // A failed lookup leaves the time as it was, unlike LoadResource, which clears its outputs.
    EXPECT_EQ(modified, -1);
}

}  // namespace
