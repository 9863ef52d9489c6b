// The file provider through the broker's slots: methods, statuses and the
// confinement of client paths to the host's temporary and log directories.

#include "ProviderFixture.h"

#include "common/Base64.h"
#include "support/ScopedFileSizeLimit.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>

namespace fs = std::filesystem;
using namespace provtest;

namespace {

// Tests the file provider end to end through the broker: each test calls a provider method by name
// with a list of named arguments, then checks the returned status, the output arguments and the
// files under the host root. The helpers below each build one method's argument list, so most
// tests deal only in file names, Base64 text and sizes. Failure checks look at both sides: the
// call returns nothing but a failed status, and the host tree stays as it was. Some tests also
// read the part of /var/log/vynconf.log written by the call to see which check failed. The suite
// runs once for each broker flavour listed at the bottom.
class FileProviderTest : public ProviderTest {
protected:
    // The third name is the InstanceID that the enumeration test expects to get back for the
    // single instance.
    FileProviderTest()
        : ProviderTest("vynFileProvider", "VYN_FileProvider", "VYN_FileProviderInstance") {}

    // dataString is Base64 text and dataSize is the number of decoded bytes to write: "YWJj"
    // decodes to "abc", so size 3 writes all three bytes, and "ZGVm" with size 2 writes only "de".
    Outcome append(const std::string& name, const std::string& data, CMPIUint32 size) {
        return invoke("appendFile", {{"fileName", Value::string(name)},
                                     {"dataString", Value::string(data)},
                                     {"dataSize", Value::uint32(size)}});
    }
    Outcome read(const std::string& name) {
        return invoke("readFile", {{"fileName", Value::string(name)}});
    }
    Outcome list(const std::string& dir) {
        return invoke("listDirectory", {{"dirName", Value::string(dir)}});
    }
    Outcome remove(const std::string& name) {
        return invoke("deleteFile", {{"fileName", Value::string(name)}});
    }
    // A null extension or format leaves that argument out of the call; an empty string is still
    // sent, and the provider treats the two differently.
    Outcome sequenced(CMPIUint32 n, const char* extension, const char* format) {
        Entries in = {{"numFiles", Value::uint32(n)}};
        if (extension) in.push_back({"fileExtension", Value::string(extension)});
        if (format) in.push_back({"numberFormat", Value::string(format)});
        return invoke("createSequencedFiles", in);
    }

    // Nothing came back but a failed status.
    static void expectFailedWithoutOutput(const Outcome& o) {
        // A failed status is not enough on its own: the call must also return no instances and no
        // output arguments.
        EXPECT_EQ(o.rc, CMPI_RC_ERR_FAILED);
        EXPECT_TRUE(o.items.empty());
        EXPECT_TRUE(o.out.empty());
    }

    // Only the direct entries of the host's /tmp are listed, by name, so that refused calls can be
    // shown to have created nothing there.
    std::set<std::string> tmpEntries() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(hostFile("/tmp")))
            names.insert(e.path().filename().string());
        return names;
    }
};

TEST_P(FileProviderTest, InstanceOperationsCheckNamespaceClassAndId) {
    Outcome names = broker_.enumInstanceNames(path(kNamespace, "VYN_FileProvider", nullptr));
    EXPECT_EQ(names.rc, CMPI_RC_OK);
    ASSERT_EQ(names.items.size(), 1u);
    const Value* id = minibroker::findEntry(names.items[0].path.keys, "InstanceID");
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->text, "VYN_FileProviderInstance");
    EXPECT_TRUE(names.done);

    // The enumerations answer 5 for a foreign namespace too.
    EXPECT_EQ(broker_.enumInstances(path("root/other", "VYN_FileProvider", nullptr)).rc,
              CMPI_RC_ERR_INVALID_CLASS);

    struct Case {
        const char* ns;
        const char* cls;
        const char* id;
        CMPIrc rc;
    };
    // The rows show the order of the checks: a foreign namespace with a foreign class gives
    // INVALID_NAMESPACE, so the namespace is checked before the class, and the class before the
    // id, where a wrong or missing id gives NOT_FOUND.
    const Case cases[] = {
        {kNamespace, "VYN_FileProvider", "VYN_FileProviderInstance", CMPI_RC_OK},
        {"root/other", "VYN_Other", "x", CMPI_RC_ERR_INVALID_NAMESPACE},
        {kNamespace, "VYN_Other", "VYN_FileProviderInstance", CMPI_RC_ERR_INVALID_CLASS},
        {kNamespace, "VYN_FileProvider", "VYN_CLI_Engine", CMPI_RC_ERR_NOT_FOUND},
        {kNamespace, "VYN_FileProvider", nullptr, CMPI_RC_ERR_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ns) + " " + c.cls + " " + (c.id ? c.id : "(no id)"));
        Outcome got = broker_.getInstance(path(c.ns, c.cls, c.id));
        EXPECT_EQ(got.rc, c.rc);
        EXPECT_EQ(got.items.size(), c.rc == CMPI_RC_OK ? 1u : 0u);
        // The invocation is checked against the same path as getInstance and must give the same
        // status; it returns output only when that status is OK.
        Outcome invoked = broker_.invoke(path(c.ns, c.cls, c.id), "createFile", {});
        EXPECT_EQ(invoked.rc, c.rc);
        EXPECT_EQ(invoked.out.empty(), c.rc != CMPI_RC_OK);
    }
    // Method names compare case-sensitively.
    EXPECT_EQ(invoke("CreateFile").rc, CMPI_RC_ERR_METHOD_NOT_FOUND);
    // Deleting is refused as unsupported even for the provider's own valid path.
    EXPECT_EQ(broker_.deleteInstance(path()).rc, CMPI_RC_ERR_NOT_SUPPORTED);
}

TEST_P(FileProviderTest, AppendThenReadRoundTrips) {
    // "YWJj" is the Base64 form of "abc".
    Outcome appended = append("/tmp/a.bin", "YWJj", 3);
    EXPECT_EQ(appended.rc, CMPI_RC_OK);
    EXPECT_EQ(returnedValue(appended), 0);
    EXPECT_TRUE(appended.done);
    EXPECT_EQ(vyntest::readFile(hostFile("/tmp/a.bin")), "abc");

    Outcome got = read("/tmp/a.bin");
    EXPECT_EQ(got.rc, CMPI_RC_OK);
    EXPECT_EQ(returnedValue(got), 0);
    ASSERT_NE(got.outArg("dataString"), nullptr);
    EXPECT_EQ(got.outArg("dataString")->text, "YWJj");
    ASSERT_NE(got.outArg("dataSize"), nullptr);
    EXPECT_EQ(got.outArg("dataSize")->type, CMPI_uint32);
    EXPECT_EQ(got.outArg("dataSize")->scalar.uint32, 3u);

    // A second append adds; a smaller dataSize writes only that many bytes.
    EXPECT_EQ(append("/tmp/a.bin", "ZGVm", 2).rc, CMPI_RC_OK);
    EXPECT_EQ(vyntest::readFile(hostFile("/tmp/a.bin")), "abcde");

    // Every byte value survives read, then append into a new file.
    std::string binary;
    for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
    vyntest::writeFile(hostFile("/tmp/bin"), binary);
    Outcome whole = read("/tmp/bin");
    ASSERT_EQ(whole.rc, CMPI_RC_OK);
    // The text that the read returns is passed straight back to append, so all 256 byte values
    // must survive both encoding and decoding.
    EXPECT_EQ(append("/tmp/copy", whole.outArg("dataString")->text, 256).rc, CMPI_RC_OK);
    EXPECT_EQ(vyntest::readFile(hostFile("/tmp/copy")), binary);

    // An empty file reads as empty text and size 0.
    vyntest::writeFile(hostFile("/tmp/empty"), "");
    Outcome empty = read("/tmp/empty");
    EXPECT_EQ(empty.rc, CMPI_RC_OK);
    EXPECT_EQ(empty.outArg("dataString")->text, "");
    EXPECT_EQ(empty.outArg("dataSize")->scalar.uint32, 0u);
}

TEST_P(FileProviderTest, MalformedAppendsWriteNothing) {
    struct Case {
        const char* why;
        const char* data;
        CMPIUint32 size;
    };
    // Each row must fail and create no file. For example, "YWI=" decodes to the two bytes "ab", so
    // a size of 3 reaches into the padding, and "YWJj" holds only 3 bytes, so 4 is too many.
    const Case cases[] = {
        {"length not a multiple of 4", "YWJ", 2},
        {"character outside the alphabet", "YW*j", 3},
        {"character the lenient decoder skips", "YW\x01j", 3},
        {"padding inside the text", "YW=jYWJj", 6},
        {"size beyond the text", "YWJj", 4},
        {"size reaching into the padding", "YWI=", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        expectFailedWithoutOutput(append("/tmp/bad", c.data, c.size));
        EXPECT_FALSE(vyntest::fileExists(hostFile("/tmp/bad")));
    }
    // dataSize is left out entirely.
    expectFailedWithoutOutput(invoke("appendFile", {{"fileName", Value::string("/tmp/bad")},
                                                    {"dataString", Value::string("YWJj")}}));
    // dataSize is sent as a signed integer; an unsigned 32-bit value is required.
    expectFailedWithoutOutput(invoke("appendFile", {{"fileName", Value::string("/tmp/bad")},
                                                    {"dataString", Value::string("YWJj")},
                                                    {"dataSize", Value::sint32(3)}}));
    EXPECT_FALSE(vyntest::fileExists(hostFile("/tmp/bad")));
    // Exactly the bytes the client sent before the padding are accepted.
    EXPECT_EQ(append("/tmp/ok", "YWI=", 2).rc, CMPI_RC_OK);
    EXPECT_EQ(vyntest::readFile(hostFile("/tmp/ok")), "ab");
}

// An upload of three chunks onto a file system that fills within the K-th
// (files of the process may not grow past a bound, as on a full disk; the
// write past it fails with EFBIG): that append fails naming the file and why,
// the file holds the chunks before it and no part of it, and the same chunk
// sent again once there is room leaves the upload whole.
TEST_P(FileProviderTest, AnAppendTheFileSystemCannotTakeFailsAndLeavesNoPartOfIt) {
    const std::string chunks[] = {"first-8b", "second8b", "third-8b"};
    const std::string name = "/tmp/upload.bin";
    const std::string file = hostFile(name);
    // For chunk k, the chunks before it are first appended whole. The size limit is then set to
    // three bytes past them, so the k-th 8-byte chunk cannot fit: for k = 1 the file holds 8
    // bytes, the limit is 11, and the append would need 16.
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE("chunk " + std::to_string(k + 1));
        std::filesystem::remove(file);
        std::string expected;
        for (std::size_t i = 0; i < k; ++i) {
            std::string text;
            ASSERT_EQ(b64Encode(reinterpret_cast<const unsigned char*>(chunks[i].data()), 8, text), 0);
            ASSERT_EQ(append(name, text, 8).rc, CMPI_RC_OK);
            expected += chunks[i];
        }
        std::string text;
        ASSERT_EQ(b64Encode(reinterpret_cast<const unsigned char*>(chunks[k].data()), 8, text), 0);
        // The limit lives only inside the lambda, so it is lifted before the checks and before the
        // retry.
        const Outcome full = [&] {
            const vyntest::ScopedFileSizeLimit limit(expected.size() + 3);
            return append(name, text, 8);
        }();
        EXPECT_EQ(full.rc, CMPI_RC_ERR_FAILED);
        EXPECT_TRUE(full.out.empty());
        EXPECT_EQ(full.msg, "Cannot write \"" + name + "\": " + std::strerror(EFBIG));
        EXPECT_EQ(vyntest::readFile(file), expected);

        // Because the retry ends as the earlier chunks plus this one, the three bytes the limit
        // allowed were not left behind by the failed append.
        EXPECT_EQ(append(name, text, 8).rc, CMPI_RC_OK);
        EXPECT_EQ(vyntest::readFile(file), expected + chunks[k]);
    }
}

TEST_P(FileProviderTest, FailuresAreTracedInTheOrderOfTheChecks) {
    // A path outside the temporary directory is refused where the file is
    // opened, so the checks of the text come first; a read whose parent is
    // missing fails where the file is looked at.
    struct Case {
        const char* method;
        const char* name;
        const char* data;
        CMPIUint32 size;
        const char* trace;
    };
    // For each "/etc/x" row the trace is a text error, even though the path is refused, so the
    // checks of the text run before the path is opened. Only a well-formed call reaches the append
    // and its error code.
    const Case cases[] = {
        {"appendFile", "/etc/x", "YWJ", 2, "Failed to calculate buffer size"},
        {"appendFile", "/etc/x", "YWJj", 4, "Data size mismatch"},
        {"appendFile", "/etc/x", "YW*j", 3, "Failed to decode dataString"},
        {"appendFile", "/etc/x", "YWJj", 3, "File append failed with code d for file /etc/x"},
        {"appendFile", "/tmp/no/x", "YWJj", 3, "File append failed with code 2 for file /tmp/no/x"},
        {"readFile", "/tmp/no/x", nullptr, 0, "Failed to stat file /tmp/no/x code 2"},
        {"readFile", "/tmp/missing", nullptr, 0, "Failed to stat file /tmp/missing code 2"},
        {"readFile", "/etc/x", nullptr, 0, "Failed to open file /etc/x code d"},
    };
    const std::string log = hostFile("/var/log/vynconf.log");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.name + " " + (c.data ? c.data : ""));
        // Only the trace written after this offset is searched. The log may not exist before the
        // first call, so the offset then starts at 0.
        const std::size_t start =
            vyntest::fileExists(log) ? vyntest::readFile(log).size() : 0;
        expectFailedWithoutOutput(c.data ? append(c.name, c.data, c.size) : read(c.name));
        const std::string traced = vyntest::readFile(log).substr(start);
        EXPECT_NE(traced.find(c.trace), std::string::npos) << traced;
    }
    // None of the refused appends to /etc/x created the file.
    EXPECT_FALSE(vyntest::fileExists(hostFile("/etc/x")));
}

TEST_P(FileProviderTest, DeleteFileRemovesFilesAndEmptyDirectories) {
    vyntest::writeFile(hostFile("/tmp/file"), "x");
    fs::create_directories(hostFile("/tmp/empty"));
    fs::create_directories(hostFile("/tmp/full"));
    vyntest::writeFile(hostFile("/tmp/full/inner"), "y");
    // A trailing slash is accepted for an empty directory. A directory that still has an entry,
    // and /tmp itself, are refused.
    EXPECT_EQ(remove("/tmp/file").rc, CMPI_RC_OK);
    EXPECT_EQ(remove("/tmp/empty/").rc, CMPI_RC_OK);
    expectFailedWithoutOutput(remove("/tmp/full"));
    expectFailedWithoutOutput(remove("/tmp"));
    EXPECT_FALSE(vyntest::fileExists(hostFile("/tmp/file")));
    EXPECT_FALSE(vyntest::fileExists(hostFile("/tmp/empty")));
    EXPECT_TRUE(vyntest::fileExists(hostFile("/tmp/full/inner")));
}

TEST_P(FileProviderTest, NameEndingInSlashIsNoFile) {
    vyntest::writeFile(hostFile("/tmp/file"), "x");
    // Names ending in "/" or "/." are refused by all three methods, whether the target is missing
    // or is a regular file. Nothing is created and the file keeps its content.
    for (const char* name : {"/tmp/new/", "/tmp/file/", "/tmp/file/."}) {
        SCOPED_TRACE(name);
        expectFailedWithoutOutput(append(name, "YWJj", 3));
        expectFailedWithoutOutput(read(name));
        expectFailedWithoutOutput(remove(name));
    }
    EXPECT_FALSE(vyntest::fileExists(hostFile("/tmp/new")));
    EXPECT_EQ(vyntest::readFile(hostFile("/tmp/file")), "x");
}

TEST_P(FileProviderTest, PathsOutsideTheirDirectoriesAreRefused) {
    const std::string secret = hostFile("/etc/secret");
    vyntest::writeFile(secret, "keep");
    vyntest::writeFile(hostFile("/var/log/app.log"), "log");
    // Each entry set up here is a way around a plain path check: a symlink to a file outside, a
    // symlink to a directory outside, a FIFO and a hard link.
    ASSERT_EQ(symlink(secret.c_str(), hostFile("/tmp/link").c_str()), 0);
    fs::create_directories(hostFile("/tmp/sub"));
    ASSERT_EQ(symlink(hostFile("/etc").c_str(), hostFile("/tmp/sub/etcdir").c_str()), 0);
    ASSERT_EQ(mkfifo(hostFile("/tmp/fifo").c_str(), 0600), 0);
    // A second name in the shared directory for a file that lives elsewhere.
    ASSERT_EQ(link(secret.c_str(), hostFile("/tmp/hard").c_str()), 0);

    // Refused for both read and append: a file outside, a path climbing out with "..", a relative
    // path, each special entry set up above, the directory itself, and an empty name.
    const char* const refusedEverywhere[] = {
        "/etc/secret", "/tmp/../etc/secret", "tmp/a", "/tmp/link",
        "/tmp/sub/etcdir/secret", "/tmp/fifo", "/tmp/hard", "/tmp", "",
    };
    for (const char* name : refusedEverywhere) {
        SCOPED_TRACE(name);
        expectFailedWithoutOutput(read(name));
        expectFailedWithoutOutput(append(name, "YWJj", 3));
    }
    // A log file is in the removal list as well: files under /var/log can be read but not deleted.
    for (const char* name : {"/etc/secret", "/tmp/../etc/secret", "/tmp/link", "/tmp/fifo",
                             "/tmp/sub/etcdir/secret", "/var/log/app.log"}) {
        SCOPED_TRACE(name);
        expectFailedWithoutOutput(remove(name));
    }
    // Logs may be read, never written.
    EXPECT_EQ(read("/var/log/app.log").rc, CMPI_RC_OK);
    expectFailedWithoutOutput(append("/var/log/app.log", "YWJj", 3));
    expectFailedWithoutOutput(append("/var/log/new.log", "YWJj", 3));
    expectFailedWithoutOutput(list("/etc"));
    expectFailedWithoutOutput(list("/tmp/sub/etcdir"));
    expectFailedWithoutOutput(list("/tmp/../etc"));

    EXPECT_EQ(vyntest::readFile(secret), "keep");
    EXPECT_EQ(vyntest::readFile(hostFile("/var/log/app.log")), "log");
    EXPECT_FALSE(vyntest::fileExists(hostFile("/var/log/new.log")));
    EXPECT_FALSE(vyntest::fileExists(hostFile("/tmp/a")));
    // lstat looks at the links and the FIFO themselves, so refused calls must not have removed or
    // replaced them. The mode check uses the FIFO's result.
    struct stat st;
    EXPECT_EQ(lstat(hostFile("/tmp/link").c_str(), &st), 0);
    EXPECT_EQ(lstat(hostFile("/tmp/fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_P(FileProviderTest, ListDirectoryGivesRegularFilesOnly) {
    vyntest::writeFile(hostFile("/tmp/one"), "1");
    vyntest::writeFile(hostFile("/tmp/two"), "2");
    fs::create_directories(hostFile("/tmp/subdir"));
    vyntest::writeFile(hostFile("/tmp/subdir/inner"), "3");

    // Only regular files are listed, by full path; the subdirectory is left out, and the results
    // are the same with or without a trailing slash.
    Outcome plain = list("/tmp");
    Outcome slashed = list("/tmp/");
    EXPECT_EQ(plain.rc, CMPI_RC_OK);
    EXPECT_EQ(returnedValue(plain), 0);
    std::vector<std::string> a = outTexts(plain, "children");
    std::vector<std::string> b = outTexts(slashed, "children");
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, (std::vector<std::string>{"/tmp/one", "/tmp/two"}));
    EXPECT_EQ(a, b);

    EXPECT_EQ(outTexts(list("/tmp/subdir"), "children"),
              std::vector<std::string>{"/tmp/subdir/inner"});

    vyntest::writeFile(hostFile("/var/log/vynconf.extra"), "x");
    std::vector<std::string> logs = outTexts(list("/var/log/"), "children");
    EXPECT_NE(std::find(logs.begin(), logs.end(), "/var/log/vynconf.extra"), logs.end());

    // A missing directory still gives OK and a return value of 0, but with no children argument at
    // all rather than an empty array.
    Outcome missing = list("/tmp/nowhere");
    EXPECT_EQ(missing.rc, CMPI_RC_OK);
    EXPECT_EQ(returnedValue(missing), 0);
    EXPECT_EQ(missing.outArg("children"), nullptr);

    // "..x" is an ordinary name, not a step up to the parent, so the call lists a missing
    // directory.
    Outcome empty = list("/tmp/subdir/..x");
    EXPECT_EQ(empty.rc, CMPI_RC_OK);
    EXPECT_EQ(empty.outArg("children"), nullptr);
}

TEST_P(FileProviderTest, CreateFileMakesDistinctEmptyFiles) {
    Outcome first = invoke("createFile");
    Outcome second = invoke("createFile");
    ASSERT_EQ(first.rc, CMPI_RC_OK);
    ASSERT_EQ(second.rc, CMPI_RC_OK);
    EXPECT_EQ(returnedValue(first), 0);
    const std::string a = first.outArg("fileName")->text;
    const std::string b = second.outArg("fileName")->text;
    EXPECT_NE(a, b);
    for (const std::string& name : {a, b}) {
        // Each name is /tmp/TOV followed by digits. The file is empty, and its mode gives no
        // permission to group or others.
        EXPECT_TRUE(std::regex_match(name, std::regex("/tmp/TOV[0-9]+"))) << name;
        struct stat st;
        ASSERT_EQ(stat(hostFile(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_size, 0);
        EXPECT_EQ(st.st_mode & 0077, 0u);
    }
    EXPECT_EQ(remove(a).rc, CMPI_RC_OK);
    EXPECT_FALSE(vyntest::fileExists(hostFile(a)));
    // A second delete of the same name fails, because the file is already gone.
    expectFailedWithoutOutput(remove(a));
}

TEST_P(FileProviderTest, SequencedFilesShareOneStem) {
    Outcome o = sequenced(3, ".img", "%03d");
    ASSERT_EQ(o.rc, CMPI_RC_OK);
    EXPECT_EQ(returnedValue(o), 0);
    std::vector<std::string> names = outTexts(o, "fileNames");
    ASSERT_EQ(names.size(), 3u);
    std::smatch m;
    // With "%03d" the numbers start at 1 after one shared stem: stem001.img, stem002.img,
    // stem003.img.
    ASSERT_TRUE(std::regex_match(names[0], m, std::regex("(/tmp/TOV[0-9]+)001\\.img")));
    EXPECT_EQ(names[1], m[1].str() + "002.img");
    EXPECT_EQ(names[2], m[1].str() + "003.img");
    for (const std::string& name : names) EXPECT_TRUE(vyntest::fileExists(hostFile(name)));

    std::vector<std::string> plain = outTexts(sequenced(2, nullptr, nullptr), "fileNames");
    ASSERT_EQ(plain.size(), 2u);
    // With no format given, the numbers are two digits wide, so the second file ends in "02".
    EXPECT_TRUE(std::regex_match(plain[1], std::regex("/tmp/TOV[0-9]+02")));
    EXPECT_EQ(outTexts(sequenced(1, "", ""), "fileNames").size(), 1u);

    // Zero files gives an output argument that is present but empty, unlike listDirectory, which
    // leaves out its argument when there is nothing to list.
    Outcome none = sequenced(0, nullptr, nullptr);
    EXPECT_EQ(none.rc, CMPI_RC_OK);
    ASSERT_NE(none.outArg("fileNames"), nullptr);
    EXPECT_TRUE(none.outArg("fileNames")->elements.empty());
}

TEST_P(FileProviderTest, SequencedFilesRefuseUnsafeArguments) {
    const std::set<std::string> before = tmpEntries();
    struct Case {
        CMPIUint32 n;
        const char* extension;
        const char* format;
    };
    // The refused rows include formats that are not a single integer field, widths of 10 or more,
    // a zero width, a left-justified width, an extension with a path in it, a ten-character
    // extension, and 1001 files.
    const Case cases[] = {
        {2, nullptr, "%s"},    {2, nullptr, "%n"},     {2, nullptr, "%x"},
        {2, nullptr, "%10d"},  {2, nullptr, "%-3d"},   {2, nullptr, "%d%d"},
        {2, nullptr, "%0d"},   {2, nullptr, "abc"},    {2, "/../x", nullptr},
        {2, "0123456789", nullptr}, {1001, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.extension ? c.extension : "-") + " " +
                     (c.format ? c.format : "-") + " " + std::to_string(c.n));
        expectFailedWithoutOutput(sequenced(c.n, c.extension, c.format));
    }
    expectFailedWithoutOutput(invoke("createSequencedFiles"));
    expectFailedWithoutOutput(
        invoke("createSequencedFiles", {{"numFiles", Value::string("3")}}));
    // No refused call left any entry in /tmp.
    EXPECT_EQ(tmpEntries(), before);
    // This call marks the accepted edge of the limits above: a nine-character extension together
    // with a width of 9 still passes.
    EXPECT_EQ(sequenced(2, "123456789", "%9d").rc, CMPI_RC_OK);
}

TEST_P(FileProviderTest, MissingArgumentsFail) {
    for (const char* method : {"appendFile", "readFile", "deleteFile", "listDirectory"}) {
        SCOPED_TRACE(method);
        expectFailedWithoutOutput(invoke(method));
        // The argument is present but has the wrong type, so it fails the same way as a missing
        // one.
        expectFailedWithoutOutput(invoke(method, {{"fileName", Value::uint32(1)},
                                                  {"dirName", Value::uint32(1)}}));
    }
    expectFailedWithoutOutput(read("/tmp/missing"));
    expectFailedWithoutOutput(invoke("createSequencedFiles"));
    // Each of these phrases must appear somewhere in the trace written by the calls above.
    const std::string trace = vyntest::readFile(hostFile("/var/log/vynconf.log"));
    EXPECT_NE(trace.find("Exception in getting arg 'fileName'"), std::string::npos);
    EXPECT_NE(trace.find("Exception in getting arguments"), std::string::npos);
    EXPECT_NE(trace.find("Exception in retrieving argument"), std::string::npos);
    EXPECT_NE(trace.find("Failed to stat file /tmp/missing code 2"), std::string::npos) << trace;
}

// Every TEST_P runs once for each broker flavour, and flavourParamName gives each run its name.
INSTANTIATE_TEST_SUITE_P(Flavours, FileProviderTest,
                         ::testing::Values(Flavour::Sfcb, Flavour::Pegasus), flavourParamName);

}  // namespace
