// The per-user data folder by the XDG base directory rule.
#include "platform/user_folders.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

namespace {

struct FolderCase {
    const char *name;
    const char *data_home; // null: unset
    const char *home;
    // Empty when no folder can be worked out.
    const char *folder;
};

TEST(UserFolders, DataFolderTable)
{
    // A data home counts only when it is an absolute path; a relative, empty or unset one falls
    // back to .local/share under the home folder.
    const FolderCase rows[] = {
        {"data home", "/data", "/home/p", "/data/velmorant"},
        {"relative data home", "data", "/home/p", "/home/p/.local/share/velmorant"},
        {"empty data home", "", "/home/p", "/home/p/.local/share/velmorant"},
        {"no data home", nullptr, "/home/p", "/home/p/.local/share/velmorant"},
        {"nothing known", nullptr, nullptr, ""},
        {"empty home", nullptr, "", ""},
    };
    for (const FolderCase &row : rows) {
        SCOPED_TRACE(row.name);
        // Made anew for each row, so that the variables are put back before the next row sets its
        // own.
        test_support::ScopedEnv env;
        env.set("XDG_DATA_HOME", row.data_home).set("HOME", row.home);
        EXPECT_EQ(psx::user_data_folder(), std::filesystem::path(row.folder));
    }
}

} // namespace
