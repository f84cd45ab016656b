/*
 * Tests the scanner package fetch end to end. SetUp zips the library that logs each export call to
 * calls.log together with a program file, serves the zip from a local nginx, and writes an
 * InstallSet.ini in a client folder holding the zip's URL and a freshly made Ed25519 public key.
 * Each test publishes, alters or withholds a detached signature and calls FetchScannerPackage
 * through a CHttpDownloader. It then checks the outcome, the files left in the client folder and
 * the export calls recorded in calls.log. ProgressTexts checks the progress formatting helpers on
 * their own.
 */
#include "scanner/ScannerPackage.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <string>
#include <vector>

#include "net/CHttpDownloader.h"
#include "platform/FileSystem.h"
#include "scanner/ScannerModule.h"
#include "support/NginxServer.h"
#include "support/TempDir.h"
#include "support/ZipArchive.h"

namespace kaldra {
namespace {

// Each instance makes a new Ed25519 key pair with libsodium, so the fixture's key and the
// stranger's key in the rejection test always differ.
struct SigningKey {
    std::string publicHex;
    // The secret half stays here for signing; the public half leaves the constructor as lowercase
    // hex, the form written as UpdateSigningKey.
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret{};

    SigningKey() {
        // sodium_init must run before key generation; it returns 1 when already initialised, so
        // later fixtures still pass the >= 0 check.
        EXPECT_GE(sodium_init(), 0);
        std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pub{};
        crypto_sign_keypair(pub.data(), secret.data());
        // Two hex digits per key byte plus the terminating zero that sodium_bin2hex writes.
        char hex[2 * crypto_sign_PUBLICKEYBYTES + 1];
        sodium_bin2hex(hex, sizeof hex, pub.data(), pub.size());
        publicHex = hex;
    }

    // Returns the raw detached signature of crypto_sign_BYTES bytes, not hex, which is what the
    // tests publish as the .sig file.
    std::string Sign(std::string_view message) const {
        std::string sig(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                             secret.data());
        return sig;
    }
};

// Keeps the file name of every progress report, so a test can check which downloads reported
// progress.
class RecordingSink : public ProgressSink {
public:
    void OnDownloadProgress(const DownloadProgress& progress) override {
        files.push_back(progress.fileName);
    }
    std::vector<std::string> files;
};

// The maker's download server (real nginx) with the package built by the
// real zip program from the stand-in library and a placeholder scanner
// program, and a client program folder pointing at it.
class ScannerPackageTest : public testing::Test {
protected:
    // The package is read back from disk after zipping so the tests sign exactly the bytes nginx
    // serves.
    void SetUp() override {
        const std::string staging = m_server / "staging/";
        ASSERT_TRUE(platform::CreateFolders(staging));
        ASSERT_TRUE(platform::CopyFileTo(KALDRA_SCANNER_STANDIN,
                                         platform::JoinPath(staging, kScannerLibraryFile)));
        m_server.WriteFile("staging/beikescan-morvik.exe", "MZ scanner program");
        ASSERT_TRUE(platform::CreateFolders(m_server / "www"));
#if defined(_WIN32)
        // Windows has no zip program: the client's own writer makes the package.
        ZipHandle zip = CreateArchive(m_server / "www/beikescan-morvik.zip");
        // Adds both files under their bare names, the same entry names zip -j gives on other
        // systems.
        for (const std::string_view name : {kScannerLibraryFile, kScannerProgramFile}) {
            ASSERT_EQ(AddFile(zip, std::string(name), platform::JoinPath(staging, name)),
                      ZipStatus::Ok);
        }
        ASSERT_EQ(CloseWriter(zip), ZipStatus::Ok);
#else
        // -j stores the entries without the staging folder path, so the package holds just the two
        // file names; -q keeps zip quiet.
        ASSERT_EQ(test::RunProgram({"zip", "-q", "-j", m_server / "www/beikescan-morvik.zip",
                                    platform::JoinPath(staging, kScannerLibraryFile),
                                    platform::JoinPath(staging, kScannerProgramFile)}),
                  0);
#endif
        m_package = m_server.ReadFile("www/beikescan-morvik.zip");
        ASSERT_FALSE(m_package.empty());
        // nginx serves the www folder; the client's InstallSet.ini can only be written once nginx
        // reports its URL.
        m_nginx = std::make_unique<test::NginxServer>(m_server / "www");
        ASSERT_TRUE(m_nginx->Running()) << m_nginx->ErrorLog();
        WriteInstallSet(m_nginx->Url("/beikescan-morvik.zip"), m_key.publicHex);
    }

    // Rewrites the whole file each time, so a later call replaces both the URL and the key; an
    // empty URL or key is written as an empty value.
    void WriteInstallSet(const std::string& url, const std::string& key) {
        m_client.WriteFile("InstallSet.ini", "[Install]\r\nScannerPackageUrl=" + url +
                                                 "\r\nUpdateSigningKey=" + key +
                                                 "\r\nDownloadPieceDelayMs=0\r\n");
    }

    // The signature goes beside the package under its name plus .sig; deleting that file is how
    // the tests withhold a signature.
    void PublishSignature(std::string_view signature) {
        m_server.WriteFile("www/beikescan-morvik.zip.sig", signature);
    }

    // A new downloader per call, so nothing carries over between the fetches of one test.
    ScannerPackageResult Fetch(ProgressSink* sink = nullptr) {
        CHttpDownloader engine;
        return FetchScannerPackage(m_client.Path(), engine, sink);
    }

    // Nothing of the package is left in the program folder and nothing was
    // loaded.
    void ExpectNothingInstalled() {
        EXPECT_FALSE(platform::PathExists(m_client / kScannerLibraryFile));
        EXPECT_FALSE(platform::PathExists(m_client / kScannerProgramFile));
        EXPECT_FALSE(platform::PathExists(m_client / "beike.zip"));
        EXPECT_FALSE(platform::PathExists(m_client / "beike.zip.sig"));
        // An empty calls.log means the library was never loaded, since loading alone writes its
        // "load" line.
        EXPECT_EQ(m_client.ReadFile("calls.log"), "");
    }

    test::TempDir m_server;
    test::TempDir m_client;
    SigningKey m_key;
    std::string m_package;
    std::unique_ptr<test::NginxServer> m_nginx;
};

TEST_F(ScannerPackageTest, SignedPackageIsUnpackedAndCalled) {
    // Signs the exact served bytes with the installed key, the one combination that leads to
    // Installed.
    PublishSignature(m_key.Sign(m_package));
    RecordingSink sink;
    // In the calls.log below, GetSettings logs the block as passed in (16 0 0 0) and then fills
    // words 1 to 3 with 7, 9 and 0. SetSettings logs 16 7 9 1, so the caller keeps the two
    // returned words and sets the last word to 1.
    const auto result = Fetch(&sink);
    EXPECT_EQ(result.outcome, ScannerPackageOutcome::Installed);
    EXPECT_EQ(result.downloadResult, kDownloadDone);
    EXPECT_TRUE(ScannerFilesPresent(m_client.Path()));
    EXPECT_EQ(m_client.ReadFile(kScannerProgramFile), "MZ scanner program");
    // Once installed, the downloaded beike.zip and its signature are no longer in the client
    // folder.
    EXPECT_FALSE(platform::PathExists(m_client / "beike.zip"));
    EXPECT_FALSE(platform::PathExists(m_client / "beike.zip.sig"));
    // The full scan of a manual use, with the default settings.
    EXPECT_EQ(m_client.ReadFile("calls.log"),
              "load\nBackgroundUpdate 100\nFullScan 100\nGetSettings 16 0 0 0\n"
              "SetSettings 16 7 9 1\nunload\n");
    // Progress came for the package only.
    ASSERT_FALSE(sink.files.empty());
    for (const auto& file : sink.files) {
        EXPECT_EQ(file, "beikescan-morvik.zip");
    }
}

// Every case must stop before anything is unpacked or loaded, while the package download itself
// still completes with kDownloadDone.
TEST_F(ScannerPackageTest, UnsignedPackageIsNeitherUnpackedNorLoaded) {
    const SigningKey stranger;
    std::string otherContent = m_package;
    // Flips the lowest bit of the last byte, giving a package of the same size whose signature
    // cannot match the served bytes.
    otherContent.back() ^= 0x01;
    struct Case {
        const char* name;
        const char* signature;  // nullptr: none published
        // Published verbatim as the .sig file when signature is not null; "not a signature" is
        // also shorter than crypto_sign_BYTES.
        std::string signatureBytes;
        // Written as UpdateSigningKey; the empty string leaves the client with no key to check
        // against.
        std::string key;
    };
    const Case cases[] = {
        {"no signature on the server", nullptr, {}, m_key.publicHex},
        {"signed by another key", "x", stranger.Sign(m_package), m_key.publicHex},
        {"signature of other bytes", "x", m_key.Sign(otherContent), m_key.publicHex},
        {"signature file is garbage", "x", "not a signature", m_key.publicHex},
        {"no key installed", "x", m_key.Sign(m_package), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's signature first, so a case that publishes none really has
        // none on the server.
        platform::DeleteFileAt(m_server / "www/beikescan-morvik.zip.sig");
        if (c.signature != nullptr) {
            PublishSignature(c.signatureBytes);
        }
        // Rewritten for each case so every case runs with its own key rather than the previous
        // case's.
        WriteInstallSet(m_nginx->Url("/beikescan-morvik.zip"), c.key);
        const auto result = Fetch();
        EXPECT_EQ(result.outcome, ScannerPackageOutcome::SignatureRejected);
        EXPECT_EQ(result.downloadResult, kDownloadDone);
        ExpectNothingInstalled();
    }
}

TEST_F(ScannerPackageTest, PackageThatIsNotFetchedChangesNothing) {
    PublishSignature(m_key.Sign(m_package));
    // A missing package on the server.
    WriteInstallSet(m_nginx->Url("/missing.zip"), m_key.publicHex);
    auto result = Fetch();
    EXPECT_EQ(result.outcome, ScannerPackageOutcome::NotFetched);
    // The server has no such file, so the download is refused and nothing reaches the client
    // folder.
    EXPECT_EQ(result.downloadResult, kDownloadRefused);
    ExpectNothingInstalled();

    // No address installed.
    WriteInstallSet("", m_key.publicHex);
    result = Fetch();
    EXPECT_EQ(result.outcome, ScannerPackageOutcome::NoAddress);
    ExpectNothingInstalled();
}

TEST_F(ScannerPackageTest, PackageAlreadyCurrentIsNotUnpacked) {
    PublishSignature(m_key.Sign(m_package));
    // An old beike.zip with the server's size and time counts as current.
    const std::string old = m_client.WriteFile("beike.zip", m_package);
    // Copies the server's modification time onto the local beike.zip; with the same content the
    // size matches too, which makes the download report kDownloadCurrent.
    const auto serverTime = platform::FileModTime(m_server / "www/beikescan-morvik.zip");
    ASSERT_TRUE(serverTime.has_value());
    ASSERT_TRUE(platform::SetFileModTime(old, *serverTime));
    const auto result = Fetch();
    EXPECT_EQ(result.outcome, ScannerPackageOutcome::NotFetched);
    EXPECT_EQ(result.downloadResult, kDownloadCurrent);
    // When the download reports current, the library is neither unpacked nor loaded.
    EXPECT_FALSE(platform::PathExists(m_client / kScannerLibraryFile));
    EXPECT_EQ(m_client.ReadFile("calls.log"), "");
}

TEST(ScannerPackage, ProgressTexts) {
    struct Case {
        std::int64_t done;
        std::int64_t total;
        const char* text;
        int percent;
    };
    // Sizes are whole KB with the remainder dropped: 1023 bytes shows as 0KB, and 1023*100/2048 =
    // 49.95 gives 49. A zero total gives 0 rather than a division by zero. The 5 and 6 GiB case
    // does not fit in 32 bits and gives 5242880KB/6291456KB and 83 (83.3).
    const Case cases[] = {
        {0, 0, "0KB/0KB", 0},
        {1023, 2048, "0KB/2KB", 49},
        {1024, 2048, "1KB/2KB", 50},
        {3 * 1024 * 1024, 3 * 1024 * 1024, "3072KB/3072KB", 100},
        {5LL * 1024 * 1024 * 1024, 6LL * 1024 * 1024 * 1024, "5242880KB/6291456KB", 83},
    };
    for (const auto& c : cases) {
        DownloadProgress progress;
        progress.doneSize = c.done;
        progress.totalSize = c.total;
        EXPECT_EQ(ScannerProgressText(progress), c.text);
        EXPECT_EQ(ScannerProgressPercent(progress), c.percent) << c.text;
    }
}

}  // namespace
}  // namespace kaldra
