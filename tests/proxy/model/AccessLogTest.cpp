// The access log's line and its writer: real files in a temporary folder, a
// real datagram socket standing in for the log daemon.
#include "proxy/model/AccessLog.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/ProcessTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace zelto::proxy;
using std::chrono::milliseconds;
using std::chrono::system_clock;

// 2026-12-14 00:00:00 UTC and a little.
const system_clock::time_point Noon =
    system_clock::from_time_t(1765670400) + milliseconds(45296789);

// A record with every field set; tests change or clear fields from here. In its line, Noon prints
// as 1765670400 + 45296.789 s = 1765715696.789, and the 215 ms is right-aligned in six places.
AccessRecord Relayed(std::string url)
{
    AccessRecord record;
    record.End = Noon;
    record.Elapsed = milliseconds(215);
    record.Client = "192.168.1.7";
    record.Action = RelayedAction;
    record.Status = 200;
    record.Bytes = 5120;
    record.Method = "GET";
    record.Url = std::move(url);
    record.User = "ann";
    record.Hierarchy = DirectHierarchy;
    record.Peer = "192.0.2.1";
    record.ContentType = "text/html";
    return record;
}

TEST(AccessLogLine, FieldsInTheirPlaces)
{
    struct Case
    {
        const char *Name;
        AccessRecord Record;
        const char *Expected;
    };
    AccessRecord plain = Relayed("http://a.example/");
    AccessRecord refused = Relayed("http://b.example/x");
    refused.Action = DeniedAction;
    refused.Status = 403;
    refused.Bytes = 93;
    // An empty user, peer and content type print as "-", and NoHierarchy prints as HIER_NONE.
    refused.User.clear();
    refused.Hierarchy = NoHierarchy;
    refused.Peer.clear();
    refused.ContentType.clear();
    // 1234567 ms is wider than the six places and prints in full after one space.
    refused.Elapsed = milliseconds(1234567);
    // The URL's space and quote characters are percent-encoded, while its existing %41 stays as it
    // is. In the user name, "%" becomes %25 and the brackets are kept.
    AccessRecord spaced = Relayed("http://a.example/a b\"c'd<e>%41");
    spaced.User = "Ann Lee [ops] 100%";
    spaced.ContentType = "text/html";
    // Bytes outside printable ASCII, the tab and DEL included, are encoded one byte at a time: C3
    // A4 becomes %C3%A4.
    AccessRecord nonAscii = Relayed("http://a.example/\xC3\xA4\t\x7F");
    AccessRecord early = Relayed("http://a.example/");
    // Seven milliseconds past a whole second prints as .007, padded to three digits.
    early.End = system_clock::from_time_t(1765670400) + milliseconds(7);
    const Case cases[] = {
        {"relayed", plain,
         "1765715696.789    215 192.168.1.7 TCP_MISS/200 5120 GET http://a.example/ ann "
         "HIER_DIRECT/192.0.2.1 text/html"},
        {"refused, nothing known", refused,
         "1765715696.789 1234567 192.168.1.7 TCP_DENIED/403 93 GET http://b.example/x - "
         "HIER_NONE/- -"},
        {"blanks and quotes", spaced,
         "1765715696.789    215 192.168.1.7 TCP_MISS/200 5120 GET "
         "http://a.example/a%20b%22c%27d%3Ce%3E%41 Ann%20Lee%20[ops]%20100%25 "
         "HIER_DIRECT/192.0.2.1 text/html"},
        {"bytes outside ASCII", nonAscii,
         "1765715696.789    215 192.168.1.7 TCP_MISS/200 5120 GET http://a.example/%C3%A4%09%7F "
         "ann HIER_DIRECT/192.0.2.1 text/html"},
        {"milliseconds padded", early,
         "1765670400.007    215 192.168.1.7 TCP_MISS/200 5120 GET http://a.example/ ann "
         "HIER_DIRECT/192.0.2.1 text/html"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AccessLogLine(c.Record), c.Expected) << c.Name;
}

TEST(AccessLogLine, StatusWithoutAnswerIsThreeZeros)
{
    AccessRecord dropped = Relayed("http://a.example/");
    dropped.Action = DeniedAction;
    dropped.Status = 0;
    dropped.Bytes = 0;
    // A status of zero prints as three digits, 000.
    EXPECT_NE(AccessLogLine(dropped).find(" TCP_DENIED/000 0 GET "), std::string::npos);
}

// The URL of each line, in order.
std::vector<std::string> Urls(const QString &path)
{
    // The URL is the seventh blank-separated field. The loop stops reading after it, so field
    // holds the URL; on a shorter line it holds the last field read.
    std::vector<std::string> urls;
    for (const std::string &line : testsupport::ReadFileLines(path)) {
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < 7 && fields >> field; ++i) {
        }
        urls.push_back(field);
    }
    return urls;
}

class AccessLogFiles : public ::testing::Test
{
protected:
    AccessLogSettings Settings(LogRotation rotation = LogRotation::None)
    {
        AccessLogSettings settings;
        settings.Path = testsupport::LocalPath(dir.filePath("access.log"));
        settings.Rotation = rotation;
        return settings;
    }
    QString File(const char *name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

// No Flush is called: leaving the scope destroys the log, which must write all 5000 queued lines
// first.
TEST_F(AccessLogFiles, EverythingHandedOverIsWrittenWhenTheLogStops)
{
    {
        AccessLog log(Settings());
        for (int i = 0; i < 5000; ++i)
            log.Add(Relayed("http://a.example/" + std::to_string(i)));
    }
    const std::vector<std::string> urls = Urls(File("access.log"));
    ASSERT_EQ(urls.size(), 5000u);
    EXPECT_EQ(urls.front(), "http://a.example/0");
    EXPECT_EQ(urls.back(), "http://a.example/4999");
}

TEST_F(AccessLogFiles, AppendsToWhatIsThereAndFlushWaitsForTheDisk)
{
    // A line already there must survive: the log appends instead of truncating.
    ASSERT_TRUE(testsupport::WriteFileBytes(File("access.log"), "earlier line\n"));
    AccessLog log(Settings());
    log.Add(Relayed("http://a.example/new"));
    // The file is read right after Flush, so Flush must not return before the queued line is
    // written.
    log.Flush();
    const std::vector<std::string> lines = testsupport::ReadFileLines(File("access.log"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "earlier line");
    EXPECT_EQ(lines[1], AccessLogLine(Relayed("http://a.example/new")));
}

TEST_F(AccessLogFiles, RotatesBySizeKeepingTheNewestOldFiles)
{
    AccessLogSettings settings = Settings(LogRotation::BySize);
    // Two-digit URLs give every line the same length; the +1 is the newline.
    const std::size_t lineSize = AccessLogLine(Relayed("http://a.example/00")).size() + 1;
    settings.MaxBytes = int64_t(3 * lineSize); // three lines a file
    settings.Keep = 2;
    AccessLog log(settings);
    for (int i = 10; i < 20; ++i) { // 10 lines: 3 + 3 + 3 + 1
        log.Add(Relayed("http://a.example/" + std::to_string(i)));
        log.Flush(); // one line per batch as well as many
    }
    log.Flush();
    EXPECT_EQ(Urls(File("access.log")), std::vector<std::string>{"http://a.example/19"});
    EXPECT_EQ(Urls(File("access.log.1")),
              (std::vector<std::string>{"http://a.example/16", "http://a.example/17",
                                        "http://a.example/18"}));
    EXPECT_EQ(Urls(File("access.log.2")),
              (std::vector<std::string>{"http://a.example/13", "http://a.example/14",
                                        "http://a.example/15"}));
    EXPECT_FALSE(QFile::exists(File("access.log.3")));
}

TEST_F(AccessLogFiles, RotatesDailyByTheLinesOwnTime)
{
    AccessLogSettings settings = Settings(LogRotation::Daily);
    settings.Keep = 3;
    AccessLog log(settings);
    // tm_year counts years since 1900. tm_isdst = -1 lets mktime work out daylight saving, so each
    // hour stays within its local day.
    const auto at = [](int day, int hour) {
        // Local noon-ish times, days apart: the same local day within one.
        std::tm local{};
        local.tm_year = 126;
        local.tm_mon = 5;
        local.tm_mday = 10 + day;
        local.tm_hour = hour;
        local.tm_isdst = -1;
        return system_clock::from_time_t(std::mktime(&local));
    };
    const struct
    {
        int Day, Hour;
    } times[] = {{0, 1}, {0, 23}, {1, 0}, {1, 12}, {3, 8}};
    for (const auto &time : times) {
        AccessRecord record = Relayed("http://a.example/" + std::to_string(time.Day) + "-" +
                                      std::to_string(time.Hour));
        record.End = at(time.Day, time.Hour);
        log.Add(record);
    }
    log.Flush();
    EXPECT_EQ(Urls(File("access.log")), std::vector<std::string>{"http://a.example/3-8"});
    EXPECT_EQ(Urls(File("access.log.1")),
              (std::vector<std::string>{"http://a.example/1-0", "http://a.example/1-12"}));
    EXPECT_EQ(Urls(File("access.log.2")),
              (std::vector<std::string>{"http://a.example/0-1", "http://a.example/0-23"}));
}

TEST_F(AccessLogFiles, ReopenFollowsTheNameAfterTheFileWasMoved)
{
    AccessLog log(Settings());
    log.Add(Relayed("http://a.example/before"));
    log.Flush();
    // The move leaves the open file on the moved name, so "still-old" lands in access.log.1 until
    // Reopen.
    ASSERT_TRUE(QFile::rename(File("access.log"), File("access.log.1")));
    log.Add(Relayed("http://a.example/still-old"));
    log.Flush();
    // Reopen opens the configured name again, creating a new access.log.
    log.Reopen();
    log.Add(Relayed("http://a.example/after"));
    log.Flush();
    EXPECT_EQ(Urls(File("access.log.1")),
              (std::vector<std::string>{"http://a.example/before", "http://a.example/still-old"}));
    EXPECT_EQ(Urls(File("access.log")), std::vector<std::string>{"http://a.example/after"});
}

TEST_F(AccessLogFiles, NoLineLostOrDoubledWhileMovedAndRotatedUnderLoad)
{
    AccessLogSettings settings = Settings(LogRotation::BySize);
    // Files of 64 KiB, with 999 kept so no old file is deleted and every line can be counted.
    settings.MaxBytes = 64 << 10;
    settings.Keep = 999;
    AccessLog log(settings);
    constexpr int Threads = 8, Each = 4000;
    std::atomic<bool> adding{true};
    // logrotate's part meanwhile: move the file away and reopen, repeatedly.
    std::thread rotator([&] {
        for (int n = 1; adding; ++n) {
            // Renaming fails while no file exists yet; the result is ignored. Lines written
            // between the rename and Reopen go to the moved file, which is still counted.
            QFile::rename(File("access.log"), dir.filePath(QString("moved.%1").arg(n)));
            log.Reopen();
            std::this_thread::sleep_for(milliseconds(3));
        }
    });
    std::vector<std::thread> sessions;
    for (int t = 0; t < Threads; ++t)
        sessions.emplace_back([&, t] {
            for (int i = 0; i < Each; ++i)
                log.Add(Relayed("http://a.example/" + std::to_string(t) + "/" + std::to_string(i)));
        });
    for (std::thread &thread : sessions)
        thread.join();
    adding = false;
    rotator.join();
    log.Flush();
    std::multiset<std::string> seen;
    int files = 0;
    // Every file in the folder is read: moved.N, access.log.N and access.log.
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files)) {
        ++files;
        for (const std::string &url : Urls(dir.filePath(name)))
            seen.insert(url);
    }
    // More than three files shows that moves and size rotations really happened during the run.
    EXPECT_GT(files, 3);
    // The total and the per-URL counts of one together mean no line was lost or written twice.
    EXPECT_EQ(seen.size(), std::size_t(Threads * Each));
    for (int t = 0; t < Threads; ++t)
        for (int i = 0; i < Each; ++i)
            ASSERT_EQ(seen.count("http://a.example/" + std::to_string(t) + "/" + std::to_string(i)),
                      1u)
                << t << "/" << i;
    EXPECT_EQ(log.Dropped(), 0u);
}

TEST_F(AccessLogFiles, TurnedOffWritesNothingAndAFolderThatIsNotThereIsReported)
{
    // Default settings have no path, so nothing is written and no error is set.
    AccessLogSettings off;
    AccessLog log(off);
    log.Add(Relayed("http://a.example/"));
    log.Flush();
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(log.LastError(), "");

    AccessLogSettings missing;
    missing.Path = testsupport::LocalPath(dir.filePath("no/such/folder/access.log"));
    // Apply changes settings on a running log. The next write fails, and LastError names the path.
    log.Apply(missing);
    log.Add(Relayed("http://a.example/"));
    log.Flush();
    EXPECT_NE(log.LastError().find("no/such/folder/access.log"), std::string::npos)
        << log.LastError();
    // Going back to a writable path clears LastError.
    log.Apply(Settings());
    log.Add(Relayed("http://a.example/back"));
    log.Flush();
    EXPECT_EQ(log.LastError(), "");
    EXPECT_EQ(Urls(File("access.log")), std::vector<std::string>{"http://a.example/back"});
}

// Heard from the log's thread.
struct Notices
{
    // The callback runs on the log's thread while the test reads, so both sides take the mutex.
    std::mutex Mutex;
    std::vector<AccessLogNotice> Heard;
    std::vector<AccessLogNotice> Get()
    {
        std::lock_guard lock(Mutex);
        // Get returns a copy made under the lock, so the caller reads it unlocked.
        return Heard;
    }
};

// A folder the log may not write in: nothing is written, the trouble is told
// once (with the file and the reason) however many lines follow, and when
// the folder takes files again the lines go on and the lost ones are
// counted. Root writes anywhere, so the log's thread runs without the
// capabilities that allow it.
TEST_F(AccessLogFiles, AReadOnlyFolderIsToldOnceAndTheLostLinesCountedWhenItWorksAgain)
{
    const QString folder = File("closed");
    ASSERT_TRUE(QDir().mkpath(folder));
    // 0555 takes write permission off the folder for everyone.
    ASSERT_EQ(::chmod(testsupport::LocalPath(folder).c_str(), 0555), 0);
    AccessLogSettings settings;
    settings.Path = testsupport::LocalPath(folder + "/access.log");
    auto notices = std::make_shared<Notices>();
    ::testing::internal::CaptureStderr();
    std::unique_ptr<AccessLog> log;
    {
        // Only construction sits in this scope. The log's thread starts here and keeps the reduced
        // set after asUser restores the test's own.
        testsupport::DropCapabilities asUser({CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH});
        log = std::make_unique<AccessLog>(settings);
    }
    log->SetNotices([notices](const AccessLogNotice &notice) {
        std::lock_guard lock(notices->Mutex);
        notices->Heard.push_back(notice);
    });
    // Three failing lines, each flushed, still give only one notice.
    for (int i = 0; i < 3; ++i) {
        log->Add(Relayed("http://a.example/lost" + std::to_string(i)));
        log->Flush();
    }
    EXPECT_FALSE(QFile::exists(folder + "/access.log"));
    EXPECT_NE(log->LastError().find("Permission denied"), std::string::npos) << log->LastError();
    ASSERT_EQ(notices->Get().size(), 1u);
    EXPECT_TRUE(notices->Get()[0].Failing);
    EXPECT_EQ(notices->Get()[0].Text, "Access log not written: Permission denied (" +
                                          settings.Path +
                                          "). Lines are counted and tried again with each new "
                                          "one.");

    // Once the folder is writable again, the next line is written and the notice counts the 3
    // lost.
    ASSERT_EQ(::chmod(testsupport::LocalPath(folder).c_str(), 0755), 0);
    log->Add(Relayed("http://a.example/written"));
    log->Flush();
    // The log is destroyed before standard error is read, so its thread's last message is
    // captured.
    log.reset();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Urls(folder + "/access.log"), std::vector<std::string>{"http://a.example/written"});
    ASSERT_EQ(notices->Get().size(), 2u);
    EXPECT_FALSE(notices->Get()[1].Failing);
    EXPECT_EQ(notices->Get()[1].Text,
              "Access log written again; 3 lines could not be written (" + settings.Path + ").");
    // Standard error heard the same, each once.
    std::vector<std::string> lines;
    std::istringstream in(errors);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u) << errors;
    // Standard error prefixes each message, so only the endings are compared.
    EXPECT_TRUE(lines[0].ends_with(": " + notices->Get()[0].Text)) << lines[0];
    EXPECT_TRUE(lines[1].ends_with(": " + notices->Get()[1].Text)) << lines[1];
}

// A disk that fills up while lines are written (the file's size bounded in
// a child process of the test's own, as a full disk bounds it): the file
// holds whole lines only, never a line cut short or two glued together; the
// failure is told once and, once writing works again, how many lines were
// lost.
TEST_F(AccessLogFiles, AFullDiskLeavesWholeLinesAndTheLostOnesAreCounted)
{
    const std::string path = testsupport::LocalPath(File("access.log"));
    const std::string errorsPath = testsupport::LocalPath(File("stderr.txt"));
    // Forking confines the file-size limit and the ignored SIGXFSZ to the child; the parent only
    // reads the results.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child's standard error goes to a file, so the parent can read the two messages.
        const int errors = ::open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(errors, STDERR_FILENO);
        // Past the limit a write fails (EFBIG) instead of ending the process.
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit room{};
        ::getrlimit(RLIMIT_FSIZE, &room);
        rlimit full = room;
        // 8000 bytes holds more than 10 but fewer than 400 lines of this length, which the parent
        // checks.
        full.rlim_cur = 8000;
        ::setrlimit(RLIMIT_FSIZE, &full);
        {
            AccessLogSettings settings;
            settings.Path = path;
            AccessLog log(settings);
            for (int i = 0; i < 400; ++i)
                log.Add(Relayed("http://a.example/" + std::to_string(i)));
            log.Flush();
            ::setrlimit(RLIMIT_FSIZE, &room); // space again
            for (int i = 400; i < 410; ++i)
                log.Add(Relayed("http://a.example/" + std::to_string(i)));
            log.Flush();
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const std::string bytes = testsupport::ReadFileBytes(QString::fromStdString(path));
    ASSERT_TRUE(bytes.ends_with('\n'));
    const std::vector<std::string> lines = testsupport::ReadFileLines(QString::fromStdString(path));
    ASSERT_GT(lines.size(), 10u);
    ASSERT_LT(lines.size(), 400u);
    // Each line whole, in order: the first ones until the disk was full, then
    // the ones after it had room again.
    const std::size_t before = lines.size() - 10;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        std::vector<std::string> fields;
        for (std::string field; in >> field;)
            fields.push_back(field);
        // Ten fields mean the line is whole: not cut short and not joined to the next.
        ASSERT_EQ(fields.size(), 10u) << i << ": " << lines[i];
        const std::size_t n = i < before ? i : 400 + (i - before);
        EXPECT_EQ(fields[6], "http://a.example/" + std::to_string(n)) << i;
    }
    const std::vector<std::string> told =
        testsupport::ReadFileLines(QString::fromStdString(errorsPath));
    ASSERT_EQ(told.size(), 2u);
    EXPECT_NE(told[0].find("Access log not written: File too large (" + path + ")."),
              std::string::npos)
        << told[0];
    // Lost lines are the 410 added minus those in the file; with 85 written, 325 are reported.
    EXPECT_NE(told[1].find("Access log written again; " + std::to_string(410 - lines.size()) +
                           " lines could not be written (" + path + ")."),
              std::string::npos)
        << told[1];
}

TEST_F(AccessLogFiles, SystemLogGetsEachLineAtLocal4Info)
{
    // A log daemon of our own: a datagram socket in the temporary folder.
    const std::string socketPath = testsupport::LocalPath(dir.filePath("log"));
    // A datagram socket, as the system log daemon uses, bound at a path the log is told to send
    // to.
    const int daemon = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(daemon, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(daemon, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // A 5 s receive timeout makes a missing datagram fail the test instead of hanging it.
    timeval wait{5, 0};
    ::setsockopt(daemon, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

    AccessLogSettings settings; // no file
    settings.ToSystemLog = true;
    settings.SystemLogSocket = socketPath;
    AccessLog log(settings);
    log.Add(Relayed("http://a.example/1"));
    log.Add(Relayed("http://a.example/2"));
    log.Flush();
    // 166 is facility local4 (20) × 8 + severity info (6), followed by the tag and this process's
    // pid.
    const std::string prefix = "<166>ZeltoHTTPProxy[" + std::to_string(::getpid()) + "]: ";
    for (const char *url : {"http://a.example/1", "http://a.example/2"}) {
        char buffer[2048];
        // Each line arrives as its own datagram, in the order added.
        const ssize_t n = ::recv(daemon, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0) << "no datagram for " << url;
        EXPECT_EQ(std::string(buffer, std::size_t(n)), prefix + AccessLogLine(Relayed(url)));
    }
    ::close(daemon);
}

} // namespace
