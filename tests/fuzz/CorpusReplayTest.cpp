// A fuzz target's seed corpus replayed through the target's own checks, as a
// fuzzing run starts: a second or two, not a fuzzing run. A check that does
// not hold fails the test and names the seed.

#include "fuzz/FuzzSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

TEST(FuzzCorpus, EverySeedKeepsTheTargetsChecks)
{
    const QDir corpus(QStringLiteral(ZELTO_CORPUS));
    const QStringList seeds = corpus.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(seeds.isEmpty()) << ZELTO_CORPUS;
    std::string seedName;
    fuzzsupport::CheckFailed() = [&](const std::string &what) {
        ADD_FAILURE() << seedName << ": " << what;
    };
    for (const QString &seed : seeds) {
        seedName = seed.toStdString();
        QFile file(corpus.filePath(seed));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << seedName;
        const QByteArray bytes = file.readAll();
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()),
                               std::size_t(bytes.size()));
    }
    fuzzsupport::CheckFailed() = nullptr;
}
