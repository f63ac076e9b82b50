// The store-app list library over a real catalog file, PNG logos written and decoded by
// python3 (checked by pngfix), and a Flatpak installation tree.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "AppListFixtures.h"
#include "HLXAppListHelper.h"
#include "HLXAppListHelperImpl.h"
#include "common/tests/LogTestSupport.h"
#include "platform/FlatpakImport.h"
#include "platform/StateRoot.h"
#include "platform/StoreApps.h"
#include "platform/Text.h"
#include "platform/testsupport/RunCommand.h"

using applisttest::package;

namespace {

// Thirteen characters long, which the length checks of the family name test count on: 14 with the
// terminator.
const std::string kPubId = "1abcdefghjkmn";

// Lines the library hands to its log handler.
class LogCapture {
public:
    // The handler captures this, so the capture must stay at its address and be destroyed before
    // the helper. Tests get that order by declaring the helper first.
    explicit LogCapture(HLXAppListHelper& helper) : helper_(helper) {
        helper_.setLogHandler([this](JV::LogLevel level, const std::u16string& message) {
            // The lock allows the library to log from a thread other than the one that reads the
            // lines.
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back({level, plat::toUtf8(message)});
        });
    }
    // Without this the helper would keep a handler pointing at a destroyed object and could call
    // it while shutting down.
    ~LogCapture() { helper_.setLogHandler(nullptr); }
    // The level must match exactly and the text may be a part of the line, so a message logged at
    // another level does not count.
    bool has(JV::LogLevel level, const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& line : lines_)
            if (line.first == level && line.second.find(text) != std::string::npos) return true;
        return false;
    }
    // Meant for failure messages: each captured line with its level as a number, in order of
    // arrival.
    std::string all() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string text;
        for (const auto& line : lines_) text += std::to_string(static_cast<int>(line.first)) + " " + line.second + "\n";
        return text;
    }

private:
    // Not owned; the destructor still uses it, so the helper has to outlive the capture.
    HLXAppListHelper& helper_;
    std::mutex mutex_;
    std::vector<std::pair<JV::LogLevel, std::string>> lines_;
};

class AppListHelper : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("JV_FLATPAK_INSTALLATIONS", "", 1);
        // Several tests look for Debug lines, so the level set here must let those through. A
        // failed ASSERT in SetUp makes gtest skip the test body.
        ASSERT_TRUE(logtest::setLoggingDword(u"", u"LogLevel", 6));
        logos_ = applisttest::scratchFolder("logos");
    }
    void writeCatalog(const std::vector<plat::Package>& packages) {
        plat::writePackageCatalog(plat::packageCatalogPath(), packages);
    }
    // These are EXPECTs because a gtest ASSERT cannot be used in a function that returns a value.
    // The size in the file name keeps the pictures apart and lets the pixel test rebuild the path,
    // for instance logo44x44.png.
    std::string logo(int w, int h) {
        const std::string path = logos_ + "/logo" + std::to_string(w) + "x" + std::to_string(h) + ".png";
        EXPECT_TRUE(applisttest::writeRgbaPng(path, w, h));
        EXPECT_TRUE(applisttest::pngfixAccepts(path)) << path;
        return path;
    }
    std::string logos_;
};

std::string fullName(const std::string& name, const std::string& publisherId = kPubId) {
    return name + "_1.0.0.0_x64__" + publisherId;
}

TEST(AppListHelperAppItem, DefaultAndCopiedItemsKeepTheirOwnFields) {
    // The const object also makes the compiler check that the getters can be called on a const
    // item.
    const HLXAppListHelperAppItem empty;
    EXPECT_EQ(empty.getAppName(), u"");
    EXPECT_EQ(empty.getPackageFullName(), u"");
    EXPECT_EQ(empty.getAppPublisher(), u"");
    EXPECT_FALSE(empty.hasLogo());

    HLXAppListHelperAppItem first(u"Name", u"Full_1.0.0.0_x64__x", u"Publisher");
    EXPECT_EQ(first.getAppName(), u"Name");
    EXPECT_EQ(first.getPackageFullName(), u"Full_1.0.0.0_x64__x");
    EXPECT_EQ(first.getAppPublisher(), u"Publisher");
    HLXAppListHelperAppItem copy(first);
    // Changing the copy after the copying shows that the flag is not shared with the original.
    copy.setHasLogo(true);
    EXPECT_TRUE(copy.hasLogo());
    EXPECT_FALSE(first.hasLogo());
    EXPECT_EQ(copy.getAppName(), u"Name");
    // Both rules are checked while compiling, so breaking one stops the build instead of failing a
    // test.
    static_assert(!std::is_copy_assignable<HLXAppListHelperAppItem>::value, "no assignment");
    static_assert(!std::is_copy_constructible<HLXAppListHelper>::value, "copies would free one implementation twice");
}

TEST_F(AppListHelper, FiltersKeepCatalogOrderAndFillMissingNamesFromTheFamilyName) {
    // The first row has a logo and the others have none, so the list must carry the logo flag per
    // app.
    const std::string appLogo = logo(44, 44);
    // Eight rows go in and five come out. Runtime.Lib and Lang.Pack fall to their flags, and
    // Builtin.App to its empty display name together with the exact vendor name. Zeta comes before
    // Alpha, so a list sorted by name would fail.
    writeCatalog({
        package(fullName("Zeta.App"), "Zeta", "Zeta Soft", false, false, appLogo),
        package(fullName("Runtime.Lib"), "Runtime", "Vendor", true),
        package(fullName("Lang.Pack"), "Lang", "Vendor", false, true),
        package(fullName("Builtin.App", "8wekyb3d8bbwe"), "", "Microsoft Corporation"),
        package(fullName("Pub.App"), "", ""),
        package(fullName("Named.App", "2bcdefghjkmnp"), "Named", ""),
        package(fullName("Other.App"), "", "Microsoft Corp."),
        package(fullName("Alpha.App"), "Alpha", "Alpha Inc"),
    });
    HLXAppListHelper helper;
    // Attached before the call, because the lines checked at the end are produced while the list
    // is built.
    LogCapture log(helper);
    const auto apps = helper.getStoreApps();

    struct Row {
        std::u16string name, publisher, fullName;
        bool logo;
    };
    const std::vector<Row> expected = {
        {u"Zeta", u"Zeta Soft", plat::toUtf16(fullName("Zeta.App")), true},
        {u"Pub.App", plat::toUtf16(kPubId), plat::toUtf16(fullName("Pub.App")), false},
        // The publisher only is filled in: the display name stays.
        {u"Named", u"2bcdefghjkmnp", plat::toUtf16(fullName("Named.App", "2bcdefghjkmnp")), false},
        // Not exactly the built-in vendor: the name falls back, the publisher stays.
        {u"Other.App", u"Microsoft Corp.", plat::toUtf16(fullName("Other.App")), false},
        {u"Alpha", u"Alpha Inc", plat::toUtf16(fullName("Alpha.App")), false},
    };
    // This has to stop the test on a mismatch: the loop below indexes apps by the positions of
    // expected.
    ASSERT_EQ(apps.size(), expected.size()) << log.all();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(apps[i]->getAppName(), expected[i].name);
        EXPECT_EQ(apps[i]->getAppPublisher(), expected[i].publisher);
        EXPECT_EQ(apps[i]->getPackageFullName(), expected[i].fullName);
        EXPECT_EQ(apps[i]->hasLogo(), expected[i].logo);
    }
    EXPECT_TRUE(log.has(JV::LogLevel::Debug, "Ignored framework or resource package"));
    EXPECT_TRUE(log.has(JV::LogLevel::Debug, "Ingore Microsoft built-in app without display name"));
    // The rejected built-in app leaves two lines, a Debug one with the reason and this Warning
    // with its full name.
    EXPECT_TRUE(log.has(JV::LogLevel::Warning, "Ignore store app due missing display name, id:" +
                                                   fullName("Builtin.App", "8wekyb3d8bbwe")));
    // Pub.App has neither name, so its family name supplies both: the part before the underscore
    // as name, the part after it as publisher.
    EXPECT_TRUE(log.has(JV::LogLevel::Debug, "Using fallback name:Pub.App"));
    EXPECT_TRUE(log.has(JV::LogLevel::Debug, "Using fallback publisher name:" + kPubId));
    EXPECT_TRUE(log.has(JV::LogLevel::Debug, "is framework:yes, is bundle:no, is resource:no"));
}

TEST_F(AppListHelper, LookupAppliesTheSameFiltersAndReportsWhatIsMissing) {
    // One row passes and two are filtered, one by its framework flag and one by the vendor rule,
    // so a null result below is not caused by an absent package.
    writeCatalog({package(fullName("Good.App"), "Good", "Good Inc"), package(fullName("Runtime.Lib"), "R", "V", true),
                  package(fullName("Builtin.App"), "", "Microsoft Corporation")});
    HLXAppListHelper helper;
    LogCapture log(helper);
    const auto good = helper.getAppDetailsWithPackageName(plat::toUtf16(fullName("Good.App")));
    // Stops here on null, as the next line dereferences the item.
    ASSERT_TRUE(good);
    EXPECT_EQ(good->getAppName(), u"Good");
    EXPECT_FALSE(helper.getAppDetailsWithPackageName(plat::toUtf16(fullName("Runtime.Lib"))));
    EXPECT_FALSE(helper.getAppDetailsWithPackageName(plat::toUtf16(fullName("Builtin.App"))));

    // Checked before the lookup of the absent package: the two filtered lookups must not have
    // logged this line, so its later appearance belongs to Missing.App.
    EXPECT_FALSE(log.has(JV::LogLevel::Warning, "empty package object"));
    EXPECT_FALSE(helper.getAppDetailsWithPackageName(plat::toUtf16(fullName("Missing.App"))));
    EXPECT_TRUE(log.has(JV::LogLevel::Warning, "empty package object"));

    // Not a full name at all: the package manager rejects it.
    EXPECT_FALSE(helper.getAppDetailsWithPackageName(u"not a package"));
    // The error code is logged as a signed decimal, and the caller sees null rather than an
    // exception.
    EXPECT_TRUE(log.has(JV::LogLevel::Warning, "Failed to get package with name:not a package, err:-2147024809"))
        << log.all();
}

TEST_F(AppListHelper, AMalformedOrMissingCatalogGivesAnEmptyList) {
    HLXAppListHelper helper;
    LogCapture log(helper);
    EXPECT_TRUE(helper.getStoreApps().empty());  // no catalog, no Flatpak installation
    // writeAll does not create folders, so the part of the catalog path before the last slash is
    // made first.
    ASSERT_TRUE(plat::makeDirectories(plat::packageCatalogPath().substr(0, plat::packageCatalogPath().rfind('/'))));
    ASSERT_TRUE(applisttest::writeAll(plat::packageCatalogPath(), "[Package]\nFullName=A_1_x64__p\nColour=red\n"));
    EXPECT_TRUE(helper.getStoreApps().empty());
    // Both situations return an empty list; this warning is what tells a rejected catalog from one
    // that simply has no apps.
    EXPECT_TRUE(log.has(JV::LogLevel::Warning, "Failed to get store apps, err:-2147024885")) << log.all();
}

TEST(AppListFamilyName, SplitUsesTheTwoCallLengthProtocol) {
    std::uint32_t nameLength = 0;
    std::uint32_t publisherLength = 0;
    // Null buffers with zero lengths ask for the sizes needed. The result 122 reports buffers that
    // are too short, and both lengths are filled in all the same.
    EXPECT_EQ(plat::PackageNameAndPublisherIdFromFamilyName(u"Pub.App_1abcdefghjkmn", &nameLength, nullptr,
                                                            &publisherLength, nullptr),
              122);
    // Lengths include the terminator: "Pub.App" has 7 characters and needs 8, the publisher id has
    // 13 and needs 14.
    EXPECT_EQ(nameLength, 8u);
    EXPECT_EQ(publisherLength, 14u);
    char16_t name[8];
    char16_t publisher[13];
    // One short of the 14 needed, so the id would fit but its terminator would not. nameLength
    // still holds 8 from the first call and matches its buffer, which leaves the publisher as the
    // sole reason for the refusal.
    std::uint32_t shortLength = 13;
    EXPECT_EQ(plat::PackageNameAndPublisherIdFromFamilyName(u"Pub.App_1abcdefghjkmn", &nameLength, name, &shortLength,
                                                            publisher),
              122);
    // The needed length replaces the one passed in, so a caller can allocate and try again.
    EXPECT_EQ(shortLength, 14u);

    struct Case {
        std::u16string family;
        bool ok;
        std::u16string name, publisherId;
    };
    // A split needs exactly one underscore with text on both sides: none, an empty half or a
    // second underscore is refused.
    const Case cases[] = {
        {u"Pub.App_1abcdefghjkmn", true, u"Pub.App", u"1abcdefghjkmn"},
        {u"NoSeparator", false, u"", u""},
        {u"_1abcdefghjkmn", false, u"", u""},
        {u"Name_", false, u"", u""},
        {u"A_B_C", false, u"", u""},
        {u"", false, u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.family));
        // Both outputs start with a marker, so a write on a failing path shows up, even a write of
        // an empty string.
        std::u16string outName = u"untouched";
        std::u16string outPublisher = u"untouched";
        EXPECT_EQ(HLXAppListHelperImpl::familyNameToNameAndPublisherId(c.family, outName, outPublisher), c.ok);
        EXPECT_EQ(outName, c.ok ? c.name : u"untouched");
        EXPECT_EQ(outPublisher, c.ok ? c.publisherId : u"untouched");
    }
}

TEST_F(AppListHelper, LogoPixelsEqualPythonsDecodingWithinTheSizeLimits) {
    struct Case {
        int w, h;
        bool accepted;
    };
    // A side may run from 21 to 199 inclusive; 20 and 200 lie just outside. The last two cases
    // have an acceptable width and are refused for their height alone.
    const Case cases[] = {{44, 44, true}, {21, 21, true}, {199, 199, true}, {20, 20, false},
                          {200, 200, false}, {21, 200, false}, {30, 20, false}};
    std::vector<plat::Package> packages;
    for (const Case& c : cases) {
        // The lookup loop builds the same name again from the size, so both places must keep the
        // same format.
        const std::string name = "Logo" + std::to_string(c.w) + "x" + std::to_string(c.h);
        packages.push_back(package(fullName(name), name, "Pub", false, false, logo(c.w, c.h)));
    }
    writeCatalog(packages);
    HLXAppListHelper helper;
    LogCapture log(helper);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const std::string name = "Logo" + std::to_string(c.w) + "x" + std::to_string(c.h);
        // Start values that no accepted logo could produce: three bytes are not a whole pixel and
        // a size cannot be negative.
        std::vector<uint8_t> pixels = {1, 2, 3};
        int width = -7;
        int height = -7;
        EXPECT_EQ(helper.getStoreAppIconData(plat::toUtf16(fullName(name)), pixels, width, height), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(width, c.w);
            EXPECT_EQ(height, c.h);
            // The cast comes first so that the product is computed in size_t; the largest case
            // gives 199 * 199 * 4 = 158404 bytes.
            ASSERT_EQ(pixels.size(), static_cast<std::size_t>(c.w) * c.h * 4);
            // The python reader returns plain RGBA rows from the top, so a swapped channel order,
            // padded rows or premultiplied alpha would show here.
            EXPECT_EQ(pixels, applisttest::pythonPixels(logos_ + "/logo" + std::to_string(c.w) + "x" +
                                                        std::to_string(c.h) + ".png"));
        } else {
            // A refused logo must leave all three outputs as the caller passed them.
            EXPECT_EQ(pixels, (std::vector<uint8_t>{1, 2, 3}));
            EXPECT_EQ(width, -7);
            EXPECT_EQ(height, -7);
        }
    }
    EXPECT_TRUE(log.has(JV::LogLevel::Debug, "Invalid decoder bitmap format"));
    // The text is matched as a whole, so changing the wording or the order of the values in that
    // log line breaks this test.
    EXPECT_TRUE(log.has(JV::LogLevel::Debug, "created decoder from stream, name:PNG Decoder, w:44, h:44, pixel format:30, alpha mode:1"))
        << log.all();
}

TEST_F(AppListHelper, LogosThatAreNotUsablePngFilesAreRefusedAndLeaveTheOutputs) {
    // The other files are derived from this valid picture, apart from the pipe and the header-only
    // file, so a refusal comes from what was done to it.
    const std::string good = logo(44, 44);
    // A JPEG made from the same picture by ImageMagick.
    const std::string jpeg = logos_ + "/logo.jpg";
    // Needs ImageMagick's convert on the path; without it the test stops here.
    ASSERT_EQ(jvtest::runCommand("convert '" + good + "' '" + jpeg + "'").exitCode, 0);
    // The bytes ff d8 open a JPEG file, which confirms that the conversion did not just copy the
    // PNG.
    ASSERT_EQ(applisttest::readAll(jpeg).substr(0, 2), "\xff\xd8");
    // Cut inside the image data: the header still reads, the pixels do not.
    const std::string truncated = logos_ + "/truncated.png";
    const std::string bytes = applisttest::readAll(good);
    ASSERT_TRUE(applisttest::writeAll(truncated, bytes.substr(0, bytes.size() / 2)));
    EXPECT_FALSE(applisttest::pngfixAccepts(truncated));
    const std::string link = logos_ + "/link.png";
    // The target is a usable PNG, so the refusal has to come from the link itself.
    ASSERT_EQ(::symlink(good.c_str(), link.c_str()), 0);
    const std::string fifo = logos_ + "/fifo.png";
    // Nothing writes to this pipe. An ordinary blocking open for reading would wait for a writer
    // and hang the test, so finishing at all is part of the check.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A header that promises 5000 x 5000 over a few bytes: refused by its size alone.
    const std::string huge = logos_ + "/huge.png";
    // Decoding the claimed size as RGBA would take 5000 * 5000 * 4 = 100,000,000 bytes, so the
    // limits have to be applied before pixel memory is reserved.
    ASSERT_TRUE(applisttest::writeHeaderOnlyPng(huge, 5000, 5000));

    struct Case {
        const char* name;
        std::string logo;
        const char* line;  // the line that names the refusal
        JV::LogLevel level;
    };
    // All but the last end in the Warning about icon data. The oversized header is refused by the
    // limits and leaves the Debug line instead.
    const Case cases[] = {
        {"Jpeg.App", jpeg, "Failed to get app icon data for name:", JV::LogLevel::Warning},
        {"Cut.App", truncated, "Failed to get app icon data for name:", JV::LogLevel::Warning},
        {"Link.App", link, "Failed to get app icon data for name:", JV::LogLevel::Warning},
        {"Fifo.App", fifo, "Failed to get app icon data for name:", JV::LogLevel::Warning},
        {"Gone.App", logos_ + "/missing.png", "Failed to get app icon data for name:", JV::LogLevel::Warning},
        {"NoLogo.App", "", "Failed to get app icon data for name:", JV::LogLevel::Warning},
        {"Huge.App", huge, "Invalid decoder bitmap format", JV::LogLevel::Debug},
    };
    std::vector<plat::Package> packages;
    for (const Case& c : cases) packages.push_back(package(fullName(c.name), c.name, "Pub", false, false, c.logo));
    writeCatalog(packages);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new helper and capture per case, so that a line logged for one logo cannot satisfy the
        // check of the next.
        HLXAppListHelper helper;
        LogCapture log(helper);
        std::vector<uint8_t> pixels = {9};
        int width = 3;
        int height = 4;
        EXPECT_FALSE(helper.getStoreAppIconData(plat::toUtf16(fullName(c.name)), pixels, width, height));
        EXPECT_EQ(pixels, std::vector<uint8_t>{9});
        EXPECT_EQ(width, 3);
        EXPECT_EQ(height, 4);
        EXPECT_TRUE(log.has(c.level, c.line)) << log.all();
        // The level doubles as the marker of a refusal by size: such a case must not also report a
        // decoding failure.
        if (c.level == JV::LogLevel::Debug)  // refused before decoding: no decoding failure
            EXPECT_FALSE(log.has(JV::LogLevel::Warning, "Failed to get app icon data")) << log.all();
    }
    // An app that is not installed: the first line alone.
    HLXAppListHelper helper;
    LogCapture log(helper);
    std::vector<uint8_t> pixels = {9};
    int width = 3;
    int height = 4;
    EXPECT_FALSE(helper.getStoreAppIconData(plat::toUtf16(fullName("Absent.App")), pixels, width, height));
    EXPECT_EQ(pixels, std::vector<uint8_t>{9});
    EXPECT_TRUE(log.has(JV::LogLevel::Debug, "Get app icon for:" + fullName("Absent.App")));
    // The absent app gives false with its outputs kept, yet without a failure warning, unlike an
    // installed app whose logo cannot be read.
    EXPECT_FALSE(log.has(JV::LogLevel::Warning, "Failed"));
}

// Returns an empty string when there is no such file. With several matches the result would hold
// several lines and not be a usable path, so one log per state root is assumed.
std::string findLogFile() {
    const auto r = jvtest::runCommand("find '" + plat::stateRoot() + "' -name applisthelper.log");
    std::string path = r.output;
    while (!path.empty() && path.back() == '\n') path.pop_back();
    return path;
}

TEST_F(AppListHelper, DestroyingAnyHelperClosesTheLogAndTheNextOneReopensIt) {
    // The log file is looked up after the helpers are constructed, since the count below shows
    // that it is already open by then.
    auto first = std::make_unique<HLXAppListHelper>();
    auto second = std::make_unique<HLXAppListHelper>();
    const std::string path = findLogFile();
    // readAll gives an empty string for an unusable path, which would make the later counts of
    // zero meaningless.
    ASSERT_FALSE(path.empty());
    EXPECT_NE(path.find("Velmora"), std::string::npos) << path;
    // Reads the file anew on each call, so the lines must have reached the disk, not just a
    // buffer, by the time of the check.
    auto countOf = [&](const std::string& text) {
        const std::string log = applisttest::readAll(path);
        std::size_t n = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    };
    // Two live helpers have opened the log once: it is shared by the process, not owned by each
    // object.
    EXPECT_EQ(countOf("LOGGING STARTED"), 1u);
    EXPECT_EQ(countOf("LOGGING ENDED"), 0u);
    // The first helper is still alive, yet the shared log is closed at this point.
    second.reset();
    EXPECT_EQ(countOf("LOGGING ENDED"), 1u);
    first.reset();  // already closed: no second closing
    EXPECT_EQ(countOf("LOGGING ENDED"), 1u);
    HLXAppListHelper third;
    // The count goes to 2 in the same file, so reopening appends and keeps the earlier session.
    EXPECT_EQ(countOf("LOGGING STARTED"), 2u);
}

// A Flatpak installation: one app with its desktop entry, AppStream data and icon, its
// runtime, the runtime's Locale extension, and a linked folder that is not followed.
void deploy(const std::string& root, const std::string& kind, const std::string& id, const std::string& metadata) {
    // Builds the layout root/kind/id/arch/branch/commit, where kind is "app" or "runtime". A
    // failed ASSERT in here leaves this function but not the test that called it.
    const std::string branch = root + "/" + kind + "/" + id + "/x86_64/stable";
    const std::string commit = branch + "/0123abcd";
    // Also creates the branch folder, which has to exist before the link is placed in it.
    ASSERT_TRUE(plat::makeDirectories(commit + "/files"));
    // The target is relative, so it resolves within the branch folder wherever the root lies.
    ASSERT_EQ(::symlink("0123abcd", (branch + "/active").c_str()), 0);
    ASSERT_TRUE(applisttest::writeAll(commit + "/metadata", metadata));
}

TEST_F(AppListHelper, FlatpakImportMakesAnAppAFrameworkAndAResourcePackage) {
    const std::string root = applisttest::scratchFolder("flatpak");
    deploy(root, "app", "org.example.Notes", "[Application]\nname=org.example.Notes\nruntime=org.example.Platform/x86_64/46\n");
    // Must repeat the path that deploy builds, commit name included, or the files below land
    // outside the deployed app.
    const std::string app = root + "/app/org.example.Notes/x86_64/stable/0123abcd";
    ASSERT_TRUE(plat::makeDirectories(app + "/export/share/applications"));
    // The translated name stands before the plain one, so a reader that accepted the first key
    // starting with "Name" would return "Notizen".
    ASSERT_TRUE(applisttest::writeAll(app + "/export/share/applications/org.example.Notes.desktop",
                                      "[Desktop Entry]\nName[de]=Notizen\nName=Notes\nExec=notes\n"));
    ASSERT_TRUE(plat::makeDirectories(app + "/files/share/metainfo"));
    ASSERT_TRUE(applisttest::writeAll(app + "/files/share/metainfo/org.example.Notes.metainfo.xml",
                                      "<component><id>org.example.Notes</id><developer id=\"org.example\">"
                                      "<name>Example &amp; Co</name></developer>"
                                      "<releases><release version=\"2.5\" date=\"2024-01-01\"/></releases></component>"));
    ASSERT_TRUE(plat::makeDirectories(app + "/export/share/icons/hicolor/48x48/apps"));
    const std::string icon = app + "/export/share/icons/hicolor/48x48/apps/org.example.Notes.png";
    // 48 x 48 lies within the logo limits, so the same icon can be fetched through the helper at
    // the end.
    ASSERT_TRUE(applisttest::writeRgbaPng(icon, 48, 48));
    deploy(root, "runtime", "org.example.Platform", "[Runtime]\nname=org.example.Platform\n");
    deploy(root, "runtime", "org.example.Platform.Locale", "[Runtime]\nname=org.example.Platform.Locale\n");
    // A folder linked back to the root: skipped, so the walk ends.
    ASSERT_EQ(::symlink(root.c_str(), (root + "/app/org.example.Loop").c_str()), 0);

    // The second root does not exist; it adds no packages and does not spoil the result of the
    // first.
    const auto packages = plat::importFlatpakInstallations({root, root + "/absent"});
    ASSERT_EQ(packages.size(), 3u);
    // The id is derived from the developer's name with "CN=" in front, so the expected full and
    // family names follow from the metadata.
    const std::u16string publisherId = plat::publisherIdOf(u"CN=Example & Co");
    EXPECT_EQ(publisherId.size(), 13u);
    EXPECT_EQ(packages[0].fullName, u"org.example.Notes_2.5.0.0_x64__" + publisherId);
    EXPECT_EQ(packages[0].familyName, u"org.example.Notes_" + publisherId);
    EXPECT_EQ(packages[0].displayName, u"Notes");
    EXPECT_EQ(packages[0].publisherDisplayName, u"Example & Co");
    EXPECT_EQ(packages[0].logo, icon);
    EXPECT_FALSE(packages[0].isFramework || packages[0].isResourcePackage);
    EXPECT_TRUE(packages[1].isFramework);
    EXPECT_FALSE(packages[1].isResourcePackage);
    // Both runtimes have the same kind of metadata, so the Locale ending of the id is what makes
    // this one a resource package rather than a framework.
    EXPECT_TRUE(packages[2].isResourcePackage);
    EXPECT_FALSE(packages[2].isFramework);

    // With no catalog yet the package manager imports the installations itself.
    ::setenv("JV_FLATPAK_INSTALLATIONS", root.c_str(), 1);
    // The environment variable has to be set before the list is requested, as SetUp left it
    // without an installation.
    HLXAppListHelper helper;
    const auto apps = helper.getStoreApps();
    // Three packages are imported but one is listed: the framework and the resource package fall
    // to the usual filters.
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0]->getAppName(), u"Notes");
    EXPECT_EQ(apps[0]->getAppPublisher(), u"Example & Co");
    EXPECT_TRUE(apps[0]->hasLogo());
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
    // The full name from the list is the key for the icon, the same way a caller would go from one
    // to the other.
    EXPECT_TRUE(helper.getStoreAppIconData(apps[0]->getPackageFullName(), pixels, width, height));
    EXPECT_EQ(pixels, applisttest::pythonPixels(icon));
    // Listing has also saved the catalog, and it holds all three packages: filtering happens when
    // apps are listed, not on import.
    EXPECT_EQ(plat::readPackageCatalog(plat::packageCatalogPath()).size(), 3u);
}

}  // namespace
