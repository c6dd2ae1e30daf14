#include <znk/io/TempFile.h>

#include "Scratch.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>

using namespace quembral::platform::core;

namespace {

// Threads move the folder back and forth while others create files: every
// name must lie in one of the two folders and no name may repeat. The files
// live until the check: a removed file's name may be handed out again.
TEST(TempFileStress, FolderChangesAndCreatesInterleave) {
  scratch::Directory one, two;
  std::wstring const folders[] = {scratch::Directory::Wide(one.root() + "/"),
                                  scratch::Directory::Wide(two.root() + "/")};
  constexpr int kThreads = 6;
  constexpr int kRounds = 200;
  std::vector<std::vector<std::wstring>> names(kThreads);
  std::vector<std::vector<std::unique_ptr<TempFile>>> files(kThreads);
  ASSERT_TRUE(TempFile::SetTempPath(string::WideString(folders[0].c_str())));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        if (t % 2 == 0) {
          TempFile::SetTempPath(string::WideString(folders[(i + t) % 2].c_str()));
        } else {
          files[t].emplace_back(TempFile::Create(nullptr, true, 0));
          names[t].push_back(files[t].back()->getFile().name());
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<std::wstring> seen;
  for (auto const& list : names) {
    for (std::wstring const& name : list) {
      bool const inFolder = name.rfind(folders[0], 0) == 0 || name.rfind(folders[1], 0) == 0;
      EXPECT_TRUE(inFolder);
      EXPECT_TRUE(seen.insert(name).second);
    }
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads / 2 * kRounds));
  TempFile::SetTempPath(string::WideString(L"/tmp/"));
}

}  // namespace
