// The toolchain feed, served from this machine: downloads checked against
// their published SHA-256, the update check through the JSON interface or
// the latest-release redirect, and the addresses that are allowed at all.
#include "codegen_fixture.h"
#include "loopback_http.h"
#include "zip_fixture.h"

#include "devices/checksum/psx_checksum.h"

namespace {

using namespace codegen_test;

// Relative to the server root. SetUp exports the /owner/repo/ base and publish serves the zip
// here, with its digest at the same path plus .sha256, so these strings must change together.
constexpr const char *kDownload = "/owner/repo/releases/latest/download/cmake-clang-v1-linux-x64.zip";
constexpr const char *kApi = "/api/repos/owner/repo/releases/latest";

// The 65-byte buffer holds two hex digits for each of the 32 digest bytes, 64 in all, and the
// terminator.
std::string sha256_hex(const std::vector<uint8_t> &bytes)
{
    uint8_t digest[32];
    char hex[65];
    psx_sha256_compute(bytes.data(), bytes.size(), digest);
    psx_sha256_hex(digest, hex);
    return hex;
}

TEST(CodegenFeed, AllowedAddresses)
{
    struct Case {
        const char *address;
        bool allowed, loopback;
    } cases[] = {
        {"https://example.org/o/r", true, false},
        {"http://example.org/o/r", false, false},
        {"http://127.0.0.1:8080/o/r", true, true},
        {"http://localhost/o/r", true, true},
        {"http://[::1]:99/x", true, true},
        {"http://127.0.0.1:80@example.org/", false, false},
        {"https://user@example.org/", false, false},
        {"http://127.0.0.1.example.org/", false, false},
        {"ftp://127.0.0.1/", false, false},
        {"file:///etc/passwd", false, false},
        {"-o/etc/passwd", false, false},
        {"https://example.org/a b", false, false},
        {"https://", false, false},
        {"", false, false},
    };
    for (const Case &c : cases) {
        // Starts at true so that a call which leaves the flag untouched fails on the rows that
        // expect false, the refused ones included.
        bool loopback = true;
        EXPECT_EQ(toolchain_address_allowed(c.address, &loopback), c.allowed) << c.address;
        EXPECT_EQ(loopback, c.loopback) << c.address;
    }
    EXPECT_FALSE(toolchain_address_allowed(nullptr));
}

TEST(CodegenFeed, LatestTagFromTheAnswer)
{
    // The answer is either a JSON body or the address a redirect ended at. In an address the tag
    // runs up to a ?, a #, a blank or a line end, so v1.0.16?x=1 gives v1.0.16.
    struct Case {
        const char *answer, *tag;
    } cases[] = {
        {"{\"url\": \"x\", \"tag_name\": \"v1.0.15\", \"name\": \"y\"}", "v1.0.15"},
        {"{\"tag_name\":\"1.0.14\"}", "1.0.14"},
        {"https://host/o/r/releases/tag/v1.0.16?x=1", "v1.0.16"},
        {"https://host/o/r/releases/tag/v1.0.16#notes", "v1.0.16"},
        {"https://host/o/r/releases/tag/v1.0.17\r\n", "v1.0.17"},
        {"https://host/o/r/releases/tag/1.2 trailing", "1.2"},
        {"https://host/o/r/releases/latest", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        // The filler shows that an answer without a tag empties the buffer and does not just
        // return 0.
        char tag[64] = "unchanged";
        EXPECT_EQ(toolchain_latest_tag_from(c.answer, tag, sizeof tag), c.tag[0] ? 1 : 0) << c.answer;
        EXPECT_STREQ(tag, c.tag) << c.answer;
    }
    // Four bytes hold three characters and the terminator. A tag that does not fit is cut, and the
    // call still returns 1.
    char small[4];
    EXPECT_EQ(toolchain_latest_tag_from("{\"tag_name\": \"v1.0.15\"}", small, sizeof small), 1);
    EXPECT_STREQ(small, "v1.");
}

class CodegenDownload : public CodegenTest {
protected:
    void SetUp() override
    {
        CodegenTest::SetUp();
        if (psx::process_find_on_path("curl").empty())
            GTEST_SKIP() << "needs curl";
        ::setenv("QUENLET_TOOLCHAIN_FEED", (server.address() + "/owner/repo/").c_str(), 1);
        ::setenv("QUENLET_TOOLCHAIN_FEED_API", (server.address() + kApi).c_str(), 1);
    }
    // Publishes a pack of the version, with the digest file beside it (of
    // other bytes when the digest is to be wrong).
    void publish(const char *version, bool right_digest = true)
    {
        // Built outside the cache folder, so a pack found in the cache later can only have come
        // through the download.
        make_pack(dir / "published", version);
        const std::vector<uint8_t> zip = test_zip::build(test_zip::entries_of_folder(dir / "published"));
        server.serve(kDownload, {200, std::string(zip.begin(), zip.end()), ""});
        // The wrong digest is still 64 well-formed hex digits, so the refusal has to come from the
        // comparison and not from a parsing failure.
        const std::string digest = sha256_hex(right_digest ? zip : std::vector<uint8_t>{1, 2, 3});
        server.serve(std::string(kDownload) + ".sha256", {200, digest + "  cmake-clang-v1-linux-x64.zip\n", ""});
    }
    int download()
    {
        // Cleared before each call, because some tests download twice and an old message could
        // satisfy the second check.
        error[0] = '\0';
        return host_download_and_install_toolchain(nullptr, nullptr, error, sizeof error);
    }
    LoopbackHttp server;
    char error[256] = {};
};

TEST_F(CodegenDownload, ADownloadMatchingItsDigestInstalls)
{
    publish("1.0.15");
    EXPECT_EQ(download(), 1) << error;
    // The download address does not name 1.0.15. The folder name has to come from the version in
    // the pack's own manifest.
    EXPECT_TRUE(fs::exists(cache() / "1.0.15/bin/cmake"));
    EXPECT_EQ(host_portable_cmake_ready(), 1);
    EXPECT_TRUE(temp_folder_clean());
}

TEST_F(CodegenDownload, ADownloadNotMatchingItsDigestInstallsNothing)
{
    publish("1.0.15", false);
    EXPECT_EQ(download(), 0);
    EXPECT_STREQ(error, "The downloaded toolchain does not match its published SHA-256; nothing was installed.");
    EXPECT_FALSE(fs::exists(cache() / "1.0.15"));
    EXPECT_TRUE(temp_folder_clean());

    // The zip is still served and only its digest is gone. A digest that cannot be fetched must
    // block the install just as a wrong one does.
    server.serve(std::string(kDownload) + ".sha256", {404, "", ""});
    EXPECT_EQ(download(), 0);
    EXPECT_NE(std::string(error).find("SHA-256"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(cache() / "1.0.15"));
}

TEST_F(CodegenDownload, AFailedDownload)
{
    // Nothing was published, so the request fails. Exit 22 is curl's status for an HTTP error when
    // it is told to fail on one.
    EXPECT_EQ(download(), 0);
    EXPECT_EQ(std::string(error).rfind("Toolchain download failed (curl exit 22)", 0), 0u) << error;
    EXPECT_TRUE(temp_folder_clean());
}

TEST_F(CodegenDownload, NothingIsFetchedWithoutAnAllowedFeed)
{
    ::unsetenv("QUENLET_TOOLCHAIN_FEED");
    EXPECT_EQ(download(), 0);
    EXPECT_NE(std::string(error).find("QUENLET_TOOLCHAIN_FEED"), std::string::npos) << error;
    ::setenv("QUENLET_TOOLCHAIN_FEED", "http://example.org/owner/repo", 1);
    EXPECT_EQ(download(), 0);
    EXPECT_NE(std::string(error).find("https://"), std::string::npos) << error;
    // The interface variable still points at this server, so an empty list also shows that neither
    // attempt turned to that address instead.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CodegenDownload, EnsureDownloadsWhenAllowed)
{
    // Published before the first call, so the refusal below comes from the 0 argument and not from
    // a missing pack.
    publish("1.0.15");
    char err[256];
    EXPECT_EQ(host_ensure_toolchain_with_progress(0, nullptr, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(host_ensure_toolchain_with_progress(1, nullptr, err, sizeof err, nullptr, nullptr), 1) << err;
    EXPECT_EQ(host_toolchain_is_ready(), 1);
}

class CodegenUpdate : public CodegenDownload {
protected:
    void SetUp() override
    {
        CodegenDownload::SetUp();
        // Written straight into the cache as the installed version that the update check compares
        // with.
        make_pack(cache() / "1.0.14", "1.0.14");
    }
    int check() { return host_toolchain_update_available(installed, sizeof installed, latest, sizeof latest); }
    char installed[64] = {};
    char latest[64] = {};
};

TEST_F(CodegenUpdate, TheJsonInterfaceNamesTheLatestRelease)
{
    // The published tag has a leading v and the installed version has none. The comparison copes
    // with both forms, while latest keeps the tag as it was published.
    server.serve(kApi, {200, "{\"tag_name\": \"v1.0.15\", \"assets\": []}", ""});
    EXPECT_EQ(check(), 1);
    EXPECT_STREQ(installed, "1.0.14");
    EXPECT_STREQ(latest, "v1.0.15");
    server.serve(kApi, {200, "{\"tag_name\": \"1.0.14\"}", ""});
    EXPECT_EQ(check(), 0);
    EXPECT_STREQ(latest, "1.0.14");
    EXPECT_TRUE(temp_folder_clean());
}

TEST_F(CodegenUpdate, TheLatestReleasePageRedirectsWhenTheInterfaceFails)
{
    // The interface address is not served here, which forces the second route. The query is part
    // of the served path but must not end up in the tag.
    server.serve("/owner/repo/releases/latest", {302, "", server.address() + "/owner/repo/releases/tag/v1.0.16?x=1"});
    server.serve("/owner/repo/releases/tag/v1.0.16?x=1", {200, "release page", ""});
    EXPECT_EQ(check(), 1);
    EXPECT_STREQ(latest, "v1.0.16");
    EXPECT_TRUE(temp_folder_clean());
}

TEST_F(CodegenUpdate, TheSkipVariable)
{
    server.serve(kApi, {200, "{\"tag_name\": \"v1.0.15\"}", ""});
    ::setenv("QUENLET_TOOLCHAIN_SKIP_UPDATE", "0", 1);
    EXPECT_EQ(check(), 1);
    // Counted after the one check that may ask, so an equal count at the end proves that the
    // skipped checks sent no request.
    const size_t asked = server.requests().size();
    for (const char *skip : {"1", "yes"}) {
        ::setenv("QUENLET_TOOLCHAIN_SKIP_UPDATE", skip, 1);
        EXPECT_EQ(check(), 0) << skip;
        // The first check left v1.0.15 in this buffer, so an empty string means that a skipped
        // check clears it.
        EXPECT_STREQ(latest, "") << skip;
    }
    EXPECT_EQ(server.requests().size(), asked);
}

TEST_F(CodegenUpdate, NoAnswerMeansNoUpdate)
{
    // Neither route has an answer. That counts as no update, and the installed version is still
    // reported.
    EXPECT_EQ(check(), 0);
    EXPECT_STREQ(latest, "");
    EXPECT_STREQ(installed, "1.0.14");
    // Callers that want only the yes or no may pass null buffers of size 0.
    EXPECT_EQ(host_toolchain_update_available(nullptr, 0, nullptr, 0), 0);
    EXPECT_TRUE(temp_folder_clean());
}

} // namespace
