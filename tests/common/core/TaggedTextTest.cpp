/*
 * Tests the tagged line text files. ExtractTagValue takes a value from one line, TaggedTextReader
 * splits bytes or a file into trimmed lines, and TaggedTextWriter saves lines so the target
 * changes only at Commit. A save normally goes through a temporary file beside the target. When
 * the folder takes no new file, the writer cuts and rewrites the target in place, keeping the old
 * bytes in a copies folder. That copy lets a failed save, or a later RestoreInterruptedSaves after
 * a killed one, put the old content back. Test hooks and file size limits drive the failure paths,
 * and each hook is cleared before the next test.
 */
#include "common/core/TaggedText.h"
#include "common/core/InPlaceCopies.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "tests/support/FileTestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <utility>
#include <vector>

using zelto::ExtractTagValue;
using zelto::TaggedTextReader;
using zelto::TaggedTextWriter;

namespace {

using testsupport::LocalPath;
using testsupport::ReadFileBytes;

// ASSERT_TRUE inside a void helper ends only this helper; the test that called it keeps running.
void writeFile(const QString &path, const std::string &bytes)
{
    ASSERT_TRUE(testsupport::WriteFileBytes(path, bytes));
}

using Lines = std::vector<std::pair<std::string, bool>>;

// Every line with its endOfFile flag, starting from the at-end query.
Lines readAll(TaggedTextReader &reader)
{
    Lines out;
    // AtEnd is asked first so an empty input gives no lines at all. Calling ReadLine on it would
    // give one empty line instead, as EmptyFileIsAtEndAndReadsAnEmptyLine shows.
    bool eof = reader.AtEnd();
    while (!eof) {
        std::string line;
        // ReadLine sets eof together with the last line, so the last pair carries true and the
        // loop stops right after it.
        reader.ReadLine(eof, line);
        out.emplace_back(line, eof);
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------

struct ExtractCase
{
    std::string line;
    std::string name;
    bool found;
    std::string value; // expected value; "(kept)" when it must stay untouched
};

// Short, stable test names: letters and digits only.
std::string plain(const std::string &text)
{
    // Any other character becomes '_'. For example, "<NAME>Bob</NAME> NAME" gives
    // "_NAME_Bob__NAME__NAME".
    std::string out;
    for (char ch : text)
        out += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return out;
}

// gtest finds this by argument-dependent lookup and uses it to name a failing parameter in its
// messages.
void PrintTo(const ExtractCase &c, std::ostream *os)
{
    *os << plain(c.line + " " + c.name);
}

class ExtractTagValueTest : public ::testing::TestWithParam<ExtractCase>
{
};

TEST_P(ExtractTagValueTest, MatchesTheTable)
{
    const ExtractCase &c = GetParam();
    // The output starts as "(kept)", so a row that must not match can show that a miss leaves the
    // value untouched.
    std::string value = "(kept)";
    EXPECT_EQ(ExtractTagValue(c.line, c.name, value), c.found) << c.line;
    EXPECT_EQ(value, c.value) << c.line;
}

// The tag must open the line and be closed by '>' right after the name, so ACTIONINDEX does not
// match ACTION. Names fold only a-z. A closing tag is cut only when it ends the line, and only
// once, so "<NAME>a</NAME></NAME>" gives "a</NAME>". Everything else, including blanks and '<' or
// '&', stays in the value.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractTagValueTest,
    ::testing::Values(ExtractCase{"<NAME>Bob</NAME>", "NAME", true, "Bob"},
                      ExtractCase{"<name>Bob</Name>", "NAME", true, "Bob"},
                      ExtractCase{"<NAME>Bob</NAME>", "name", true, "Bob"},
                      ExtractCase{"<LocalPort>8080</LocalPort>", "LOCALPORT", true, "8080"},
                      ExtractCase{"<NAME>Bob", "NAME", true, "Bob"},
                      ExtractCase{"<NAME>Bob</NAMEX>", "NAME", true, "Bob</NAMEX>"},
                      ExtractCase{"<NAME>", "NAME", true, ""},
                      ExtractCase{"<NAME></NAME>", "NAME", true, ""},
                      ExtractCase{"<NAME> Bob </NAME>", "NAME", true, " Bob "},
                      ExtractCase{"<NAME>a</NAME></NAME>", "NAME", true, "a</NAME>"},
                      ExtractCase{"<NAMES>x</NAMES>", "NAME", false, "(kept)"},
                      ExtractCase{"x<NAME>y</NAME>", "NAME", false, "(kept)"},
                      ExtractCase{"<NAM", "NAME", false, "(kept)"},
                      ExtractCase{"", "NAME", false, "(kept)"},
                      ExtractCase{"<ACTIONINDEX>1</ACTIONINDEX>", "ACTION", false, "(kept)"},
                      ExtractCase{"<ACTION>a<b>&c</ACTION>", "ACTION", true, "a<b>&c"},
                      ExtractCase{"<MAX_TRAFFIC>5</max_traffic>", "MAX_TRAFFIC", true, "5"},
                      // Only a-z fold: a Latin-1 e-acute does not match its capital.
                      ExtractCase{"<\xE9>v</\xE9>", "\xC9", false, "(kept)"},
                      ExtractCase{"<\xC9>v</\xC9>", "\xC9", true, "v"}));

// ---------------------------------------------------------------------------

struct ReadCase
{
    std::string label;
    std::string bytes;
    Lines expected;
};

void PrintTo(const ReadCase &c, std::ostream *os)
{
    *os << plain(c.label);
}

class ReadLineTest : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(ReadLineTest, SplitsAsTheRulesSay)
{
    const ReadCase &c = GetParam();
    // FromBytes reads from memory, so these cases need no files.
    TaggedTextReader reader = TaggedTextReader::FromBytes(c.bytes);
    EXPECT_EQ(readAll(reader), c.expected) << c.label;
}

// Rules shown by the table: CR LF or a bare LF ends a line, and a lone CR is dropped, so "A\rB"
// reads as "AB". Ctrl-Z ends the text even in the middle of a line. Blanks and controls are
// trimmed at both ends. A final break adds no empty line, but inner empty lines are kept. The
// literals are split after \x1A because the hex escape would otherwise take in a following
// hex-digit letter such as B or C.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadLineTest,
    ::testing::Values(ReadCase{"no final break", "A\r\nB", {{"A", false}, {"B", true}}},
                      ReadCase{"final break", "A\r\nB\r\n", {{"A", false}, {"B", true}}},
                      ReadCase{"bare LF", "A\nB\n", {{"A", false}, {"B", true}}},
                      ReadCase{"lone CR dropped", "A\rB\n", {{"AB", true}}},
                      ReadCase{"Ctrl-Z ends the text",
                               "A\r\n\x1A"
                               "B\r\n",
                               {{"A", true}}},
                      ReadCase{"Ctrl-Z inside a line",
                               "AB\x1A"
                               "CD\r\nE\r\n",
                               {{"AB", true}}},
                      ReadCase{"trim blanks and controls",
                               " \t<NAME>Bob</NAME> \x01\r\n",
                               {{"<NAME>Bob</NAME>", true}}},
                      ReadCase{"empty lines kept",
                               "A\r\n\r\n\r\nB",
                               {{"A", false}, {"", false}, {"", false}, {"B", true}}},
                      ReadCase{"only a break", "\r\n", {{"", true}}},
                      ReadCase{"empty file", "", {}},
                      ReadCase{"only Ctrl-Z",
                               "\x1A"
                               "A\r\n",
                               {}},
                      ReadCase{"high bytes kept", "\xE9t\xE9\r\n", {{"\xE9t\xE9", true}}},
                      ReadCase{"value with CR LF inside",
                               "<NAME>a\r\nb</NAME>\r\n",
                               {{"<NAME>a", false}, {"b</NAME>", true}}}),
    [](const auto &info) { return plain(info.param.label); });

TEST(TaggedTextReader, EmptyFileIsAtEndAndReadsAnEmptyLine)
{
    TaggedTextReader reader = TaggedTextReader::FromBytes("");
    // The reader is at its end before any read, yet ReadLine still works: it sets eof and clears
    // the old text to "".
    EXPECT_TRUE(reader.AtEnd());
    bool eof = false;
    std::string line = "junk";
    reader.ReadLine(eof, line);
    EXPECT_TRUE(eof);
    EXPECT_EQ(line, "");
}

TEST(TaggedTextReader, ReadingPastTheEndKeepsGivingEmptyLines)
{
    // The second read hits the Ctrl-Z, so it gives an empty line with eof set, and the B after it
    // is never seen.
    TaggedTextReader reader = TaggedTextReader::FromBytes("A\r\n\x1A"
                                                          "B");
    bool eof = false;
    std::string line;
    reader.ReadLine(eof, line);
    EXPECT_EQ(line, "A");
    reader.ReadLine(eof, line);
    EXPECT_TRUE(eof);
    EXPECT_EQ(line, "");
}

TEST(TaggedTextReader, LongLineComesBackWhole)
{
    const std::string longLine(10000, 'x');
    // 10,000 characters come back in one piece after the two leading blanks are trimmed, so no
    // internal buffer size cuts a line.
    TaggedTextReader reader = TaggedTextReader::FromBytes("  " + longLine + "\r\nnext");
    EXPECT_EQ(readAll(reader), (Lines{{longLine, false}, {"next", true}}));
}

TEST(TaggedTextReader, IndentedElementReadsAndExtracts)
{
    TaggedTextReader reader = TaggedTextReader::FromBytes("   <NAME>Bob</NAME>   \r\n");
    bool eof = false;
    std::string line, value;
    reader.ReadLine(eof, line);
    ASSERT_TRUE(ExtractTagValue(line, "NAME", value));
    EXPECT_EQ(value, "Bob");
    EXPECT_TRUE(eof);
}

TEST(TaggedTextReader, OpensRealFilesAndRefusesMissingOnesAndFolders)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("data.xml");
    writeFile(path, "one\r\ntwo");
    // Only the owner read bit is left, which is enough for reading.
    QFile::setPermissions(path, QFileDevice::ReadOwner); // read-only still reads

    TaggedTextReader reader;
    ASSERT_EQ(reader.Open(LocalPath(path)), TaggedTextReader::OpenStatus::Ok);
    EXPECT_EQ(readAll(reader), (Lines{{"one", false}, {"two", true}}));

    // A failed Open on a reader that has already been used sets an error text and leaves it at its
    // end, so nothing of the earlier file can still be read.
    EXPECT_EQ(reader.Open(LocalPath(dir.filePath("missing.xml"))),
              TaggedTextReader::OpenStatus::CannotOpen);
    EXPECT_FALSE(reader.ErrorText().empty());
    EXPECT_TRUE(reader.AtEnd());

    // A folder is refused with the same status as a missing file.
    EXPECT_EQ(reader.Open(LocalPath(dir.path())), TaggedTextReader::OpenStatus::CannotOpen);
    EXPECT_TRUE(reader.AtEnd());
}

// ---------------------------------------------------------------------------

// Each writer test starts from an existing file that a failed save must leave
// alone, in a folder of its own.
class TaggedTextWriterTest : public ::testing::Test
{
protected:
    // Each test has its own QTemporaryDir, so Previous is written fresh every time.
    void SetUp() override { writeFile(path, Previous); }

    // The target is the only file in the folder: no temporary file is left.
    bool onlyTargetLeft() const
    {
        // entryList(QDir::Files) lists files only, so a leftover temporary file fails this check.
        return QDir(dir.path()).entryList(QDir::Files) == QStringList{"out.xml"};
    }

    static constexpr const char *Previous = "previous\r\n";
    QTemporaryDir dir;
    // dir is declared before path, so it is already built when path is taken from it.
    QString path = dir.filePath("out.xml");
};

TEST_F(TaggedTextWriterTest, WritesEachLineWithCrLfAndReplacesTheFile)
{
    TaggedTextWriter writer;
    ASSERT_TRUE(writer.Open(LocalPath(path)));
    EXPECT_TRUE(writer.WriteLine("<?xml?>"));
    EXPECT_TRUE(writer.WriteLine(""));
    EXPECT_TRUE(writer.WriteLine("a<&>b"));
    // Nothing replaces the old file before the commit.
    EXPECT_EQ(ReadFileBytes(path), Previous);
    ASSERT_TRUE(writer.Commit()) << writer.ErrorText();
    // Each line ends in CR LF, the empty one included, and '<', '&' and '>' are written unescaped.
    EXPECT_EQ(ReadFileBytes(path), "<?xml?>\r\n\r\na<&>b\r\n");
    EXPECT_TRUE(onlyTargetLeft());
}

TEST_F(TaggedTextWriterTest, OpenFailsWhenTheFileCannotBeCreated)
{
    TaggedTextWriter writer;
    EXPECT_FALSE(writer.Open(LocalPath(dir.filePath("no-such-folder/out.xml"))));
    EXPECT_FALSE(writer.ErrorText().empty());

    QDir(dir.path()).mkdir("folder");
    TaggedTextWriter second;
    // Opening a folder as the target fails, and the folder is left as it was.
    EXPECT_FALSE(second.Open(LocalPath(dir.filePath("folder"))));
    EXPECT_TRUE(QFileInfo(dir.filePath("folder")).isDir());
}

TEST_F(TaggedTextWriterTest, FailurePartWayLeavesThePreviousFileAndNoLeftovers)
{
    const testsupport::WriteFaultGuard fault(2, "No space left on device");
    {
        TaggedTextWriter writer;
        ASSERT_TRUE(writer.Open(LocalPath(path)));
        const std::string line(1000, 'x');
        bool allWritten = true;
        for (int i = 0; i < 200; ++i) // about three buffers' worth
            allWritten = writer.WriteLine(line) && allWritten;
        EXPECT_FALSE(allWritten);
        EXPECT_TRUE(writer.Failed());
        // After a failure Commit refuses, and ErrorText holds the fault's text unchanged, with no
        // full stop added.
        EXPECT_FALSE(writer.Commit());
        EXPECT_EQ(writer.ErrorText(), "No space left on device");
    }
    // Leaving the scope destroyed the writer; the old file and nothing else must remain.
    EXPECT_EQ(ReadFileBytes(path), Previous);
    EXPECT_TRUE(onlyTargetLeft());
}

// A file size limit makes the kernel cut the write short and then refuse it
// with EFBIG: once while the lines are still coming, once only at the commit.
class RealWriteErrorTest : public TaggedTextWriterTest,
                           public ::testing::WithParamInterface<std::pair<rlim_t, int>>
{
};

TEST_P(RealWriteErrorTest, CarriesTheSystemTextAndKeepsThePreviousFile)
{
    const auto [limit, lineCount] = GetParam();

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // With SIGXFSZ ignored, going past the size limit makes write fail with EFBIG instead of
    // ending the process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = limit;
    // Only the soft limit is lowered, so the old limits can be set back afterwards.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool opened = false;
    bool committed = true;
    std::string error;
    {
        TaggedTextWriter writer;
        opened = writer.Open(LocalPath(path));
        // If Open fails, no lines are written, and the later EXPECT_TRUE(opened) reports it.
        for (int i = 0; opened && i < lineCount; ++i)
            writer.WriteLine(std::string(1000, 'y'));
        committed = writer.Commit();
        error = writer.ErrorText();
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(opened);
    EXPECT_FALSE(committed);
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
    EXPECT_EQ(ReadFileBytes(path), Previous);
    EXPECT_TRUE(onlyTargetLeft());
}

// 100 lines of 1,002 bytes (100,200 bytes) pass 4096 while lines are still being written. 3 lines
// (3,006 bytes) pass 1500 only when Commit writes them out.
INSTANTIATE_TEST_SUITE_P(Sizes, RealWriteErrorTest,
                         ::testing::Values(std::pair<rlim_t, int>{4096, 100},
                                           std::pair<rlim_t, int>{1500, 3}));

TEST_F(TaggedTextWriterTest, AbandonedWriterLeavesThePreviousFile)
{
    {
        TaggedTextWriter writer;
        ASSERT_TRUE(writer.Open(LocalPath(path)));
        // No Commit: the destructor must drop the half-written save.
        writer.WriteLine("half");
    }
    EXPECT_EQ(ReadFileBytes(path), Previous);
    EXPECT_TRUE(onlyTargetLeft());
}

// A writable file in a folder that takes no new file: no temporary file can
// be made beside it, so it is written in place.
class InPlaceWriteTest : public TaggedTextWriterTest
{
protected:
    void SetUp() override
    {
        TaggedTextWriterTest::SetUp();
        // In-place saves keep their copies in this test's own folder instead of the user's data
        // folder.
        zelto::SetInPlaceCopyFolderForTesting(LocalPath(copies.path()));
    }
    void TearDown() override
    {
        // All three hooks are cleared, so later tests save with the normal copy folder and no
        // faults.
        zelto::SetInPlaceCopyFolderForTesting({});
        zelto::TaggedTextWriter::SetStopAfterTruncateForTesting(false);
        zelto::TaggedTextWriter::SetWriteFaultForTesting(nullptr);
    }
    QStringList Copies() const { return QDir(copies.path()).entryList(QDir::Files); }

    // Runs `work` with the folder read-only and its permissions enforced.
    void InReadOnlyFolder(const std::function<void()> &work)
    {
        const testsupport::ReadOnlyFolderScope readOnly(dir.path());
        // ASSERT_TRUE fails the test if work could not be run with permissions enforced.
        ASSERT_TRUE(testsupport::WithFilePermissionsEnforced(work));
    }

    QTemporaryDir copies; // the user's data folder
};

TEST_F(InPlaceWriteTest, SaveSucceedsAndNoNewFileCanBeMade)
{
    zelto::FileResult saved, created;
    bool inPlace = false;
    // With the folder read-only: saving the existing file succeeds in place, a fresh writer on it
    // reports InPlace, and saving a new file fails because nothing can be created.
    InReadOnlyFolder([&] {
        saved = zelto::SaveTaggedLines(LocalPath(path), {"<A>", "b"}, "Zelto Test");
        TaggedTextWriter writer;
        inPlace = writer.Open(LocalPath(path)) && writer.InPlace();
        created = zelto::SaveTaggedLines(LocalPath(dir.filePath("new.xml")), {"x"}, "Zelto Test");
    });
    EXPECT_TRUE(saved.Ok) << saved.Text;
    EXPECT_TRUE(inPlace);
    EXPECT_EQ(ReadFileBytes(path), "<A>\r\nb\r\n");
    EXPECT_TRUE(onlyTargetLeft());
    // A file that does not exist yet still cannot be saved there.
    EXPECT_FALSE(created.Ok);
    // rfind(prefix, 0) == 0 tests that the text starts with the prefix.
    EXPECT_EQ(created.Text.rfind("Unable to save ", 0), 0u) << created.Text;
}

// The file is cut while it is written; a failure part-way puts the old bytes
// back.
TEST_F(InPlaceWriteTest, FailurePartWayWritesTheOldBytesBack)
{
    std::size_t sizeWhenFailing = 0;
    // The hook gets the number of each write, and text returned from it fails that write. Here
    // write 2 fails after write 1 has put one buffer into the cut file, and that size is recorded.
    zelto::TaggedTextWriter::SetWriteFaultForTesting([&](int n) -> std::optional<std::string> {
        if (n != 2)
            return std::nullopt;
        sizeWhenFailing = ReadFileBytes(path).size();
        return "No space left on device";
    });
    zelto::FileResult result;
    InReadOnlyFolder([&] {
        std::vector<std::string> lines(200, std::string(1000, 'x')); // three writes' worth
        result = zelto::SaveTaggedLines(LocalPath(path), lines, "Zelto Test");
    });
    zelto::TaggedTextWriter::SetWriteFaultForTesting(nullptr);
    EXPECT_FALSE(result.Ok);
    // The saved result adds a full stop to the fault's text and carries the caption it was given.
    EXPECT_EQ(result.Text, "No space left on device.");
    EXPECT_EQ(result.Caption, "Zelto Test");
    EXPECT_EQ(sizeWhenFailing, TaggedTextWriter::BufferSize); // the first write was in
    EXPECT_EQ(ReadFileBytes(path), Previous);
    EXPECT_TRUE(onlyTargetLeft());
}

// The old bytes are in the data folder, synced, before the file is cut, and
// go once the new content is on disk (or the old written back).
TEST_F(InPlaceWriteTest, OldBytesAreKeptAsideWhileTheFileIsCut)
{
    QStringList copiesWhileCut;
    std::string copyWhileCut;
    // Returning nullopt fails no write; the hook only looks into the copies folder while the file
    // is cut.
    zelto::TaggedTextWriter::SetWriteFaultForTesting([&](int) -> std::optional<std::string> {
        copiesWhileCut = Copies();
        if (!copiesWhileCut.isEmpty())
            copyWhileCut = ReadFileBytes(copies.filePath(copiesWhileCut[0]));
        return std::nullopt;
    });
    zelto::FileResult saved;
    InReadOnlyFolder(
        [&] { saved = zelto::SaveTaggedLines(LocalPath(path), {"new"}, "Zelto Test"); });
    EXPECT_TRUE(saved.Ok) << saved.Text;
    ASSERT_EQ(copiesWhileCut.size(), 1);
    EXPECT_TRUE(copyWhileCut.ends_with(Previous)) << copyWhileCut;
    // The copy holds the target's path and a newline first, then the old bytes.
    EXPECT_TRUE(copyWhileCut.starts_with(LocalPath(path) + '\n')) << copyWhileCut;
    EXPECT_EQ(ReadFileBytes(path), "new\r\n");
    EXPECT_TRUE(Copies().isEmpty());
    // After a save that succeeds, nothing is left for the next start to restore.
    EXPECT_TRUE(zelto::RestoreInterruptedSaves().empty());
}

// A save killed after the truncate: at the next start, a file found empty or
// cut gets its old bytes back with a message; one that holds its old or its
// whole new content is left alone.
TEST_F(InPlaceWriteTest, SaveKilledAfterTheTruncateIsRestoredAtTheNextStart)
{
    // 200 lines of 1,002 bytes make 200,400 bytes, so the new content takes several writes.
    const std::vector<std::string> lines(200, std::string(1000, 'n')); // several writes
    std::string whole;
    for (const std::string &line : lines)
        whole += line + "\r\n";
    struct Case
    {
        const char *name;
        std::string foundAtStart; // what the killed save left in the file
        bool restored;
    };
    const Case cases[] = {
        {"empty", "", true},
        {"cut", whole.substr(0, zelto::TaggedTextWriter::BufferSize), true},
        {"whole new content", whole, false},
        {"old content", Previous, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, Previous);
        // With this hook the save stops right after the file is cut, leaving it empty with its
        // copy kept, as a killed save would.
        zelto::TaggedTextWriter::SetStopAfterTruncateForTesting(true);
        zelto::FileResult saved;
        InReadOnlyFolder(
            [&] { saved = zelto::SaveTaggedLines(LocalPath(path), lines, "Zelto Test"); });
        zelto::TaggedTextWriter::SetStopAfterTruncateForTesting(false);
        EXPECT_FALSE(saved.Ok);
        EXPECT_EQ(ReadFileBytes(path), ""); // killed right after the truncate
        ASSERT_EQ(Copies().size(), 1);
        // The file is then set to what a kill at a later point could have left.
        writeFile(path, c.foundAtStart);

        // The next start.
        const auto interrupted = zelto::RestoreInterruptedSaves();
        ASSERT_EQ(interrupted.size(), 1u);
        EXPECT_EQ(interrupted[0].Path, LocalPath(path));
        EXPECT_EQ(interrupted[0].Restored, c.restored);
        EXPECT_EQ(interrupted[0].Error, "");
        EXPECT_EQ(ReadFileBytes(path), c.restored ? std::string(Previous) : c.foundAtStart);
        // A message is produced only when the old content was restored; otherwise the text is
        // empty.
        EXPECT_EQ(zelto::InterruptedSaveText(interrupted[0]),
                  c.restored ? "The last save of " + LocalPath(path) +
                                   " did not finish and left the file cut short. Its previous "
                                   "content has been restored."
                             : "");
        EXPECT_TRUE(Copies().isEmpty());
        EXPECT_TRUE(zelto::RestoreInterruptedSaves().empty());
    }
}

// With no copy there is no in-place write: the file stays as it was.
TEST_F(InPlaceWriteTest, NoCopyNoWrite)
{
    QFile blocker(copies.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A path part that is a plain file makes "file/saving" impossible to create, so no copy can be
    // kept.
    zelto::SetInPlaceCopyFolderForTesting(LocalPath(copies.filePath("file/saving")));
    zelto::FileResult saved;
    InReadOnlyFolder(
        [&] { saved = zelto::SaveTaggedLines(LocalPath(path), {"new"}, "Zelto Test"); });
    EXPECT_FALSE(saved.Ok);
    EXPECT_EQ(saved.Text.rfind("Can't keep a copy of the file while it is written: ", 0), 0u)
        << saved.Text;
    // The copy is needed before the cut, so the file is never touched.
    EXPECT_EQ(ReadFileBytes(path), Previous);
}

// A real refusal by the system (the file size limit) part-way through.
TEST_F(InPlaceWriteTest, RealWriteErrorWritesTheOldBytesBack)
{
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // 4096 bytes against 100 lines of 1,002 bytes makes the write fail part-way, after the file
    // has already been cut.
    small.rlim_cur = 4096;
    zelto::FileResult result;
    InReadOnlyFolder([&] {
        // The limit is set and put back inside work, so it covers only the save.
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        result = zelto::SaveTaggedLines(
            LocalPath(path), std::vector<std::string>(100, std::string(1000, 'y')), "Zelto Test");
        setrlimit(RLIMIT_FSIZE, &old);
    });
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(result.Ok);
    EXPECT_NE(result.Text.find("too large"), std::string::npos) << result.Text;
    EXPECT_EQ(ReadFileBytes(path), Previous);
}

// ---------------------------------------------------------------------------

TEST(TaggedTextHelpers, ReadOnlyMeansTheOwnerWriteBitIsOff)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("f.xml");
    // A missing file does not count as read-only.
    EXPECT_FALSE(zelto::IsReadOnlyFile(LocalPath(path))); // missing
    writeFile(path, "x");
    EXPECT_FALSE(zelto::IsReadOnlyFile(LocalPath(path)));
    // Only read bits stay set: the owner write bit is off.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    EXPECT_TRUE(zelto::IsReadOnlyFile(LocalPath(path)));
}

TEST(TaggedTextHelpers, OneLineValueAndFullStop)
{
    // CR LF becomes two spaces, and a lone CR, LF or Ctrl-Z one space each, while tabs stay. So
    // "a\r\nb\rc\nd\x1Ae\tf" gives "a  b c d e\tf".
    EXPECT_EQ(zelto::OneLineValue("a\r\nb\rc\nd\x1A"
                                  "e\tf"),
              "a  b c d e\tf");
    // A full stop is added only when the text lacks one; an empty text gives ".".
    EXPECT_EQ(zelto::WithFullStop("Disk full"), "Disk full.");
    EXPECT_EQ(zelto::WithFullStop("Disk full."), "Disk full.");
    EXPECT_EQ(zelto::WithFullStop(""), ".");
    // Whole strings are compared with ASCII case folded, so an extra "x" makes them differ.
    EXPECT_TRUE(zelto::SameTextAscii("<User>", "<USER>"));
    EXPECT_FALSE(zelto::SameTextAscii("<USER>x", "<USER>"));
}
