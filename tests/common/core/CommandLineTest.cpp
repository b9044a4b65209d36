#include "common/core/CommandLine.h"

#include <gtest/gtest.h>

#include <vector>

using zelto::AnswerCommandLine;

namespace {

std::optional<int> Answer(std::vector<const char *> arguments)
{
    arguments.insert(arguments.begin(), "ZeltoIDS");
    return AnswerCommandLine(int(arguments.size()), const_cast<char **>(arguments.data()),
                             "Zelto IDS", "A port monitor.");
}

TEST(CommandLine, AnswersHelpAndVersionAndOtherwiseStartsTheProgram)
{
    EXPECT_EQ(Answer({"--version"}), 0);
    EXPECT_EQ(Answer({"-v"}), 0);
    EXPECT_EQ(Answer({"--help"}), 0);
    EXPECT_EQ(Answer({"-h"}), 0);
    // No options of its own: anything else is Qt's or nobody's, and the
    // program starts.
    EXPECT_EQ(Answer({}), std::nullopt);
    EXPECT_EQ(Answer({"-platform", "offscreen"}), std::nullopt);
    EXPECT_EQ(Answer({"--no-such-option", "file.zids"}), std::nullopt);
}

} // namespace
